// Elmcore's catalog path: a path text of a data element, split into its folder, base name
// and extension. Either separator is read; a path keeps its own separators.
#pragma once

#include <string>

class GPCatalogPath {
public:
    GPCatalogPath() = default;
    explicit GPCatalogPath(std::wstring path) : m_path(std::move(path)) {}

    const std::wstring& GetPath() const noexcept { return m_path; }
    void SetPath(std::wstring path) { m_path = std::move(path); }
    // The last component, trailing separators ignored ("b.tbx" for "/a/b.tbx/").
    std::wstring GetName() const;
    // The last component without its extension ("b" for "/a/b.tbx").
    std::wstring GetBaseName() const;
    // The extension with its dot (".tbx"), or empty.
    std::wstring GetExtension() const;
    // The path up to the last component, without a trailing separator.
    std::wstring GetParent() const;
    // Replaces the extension of the last component (`extension` with its dot; empty
    // removes it).
    void SetExtension(const std::wstring& extension);

private:
    std::wstring m_path;
};
