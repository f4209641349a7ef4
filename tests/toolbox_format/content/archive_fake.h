// An archive-like storage for the tests of toolbox content, standing in for the zip storage
// until it is in place: the toolbox is one file on disk, its entries live in memory, and
// changes stay pending until commit_changes rewrites the file. The file holds the entries in a
// plain form of its own (not a zip); what matters to the content code is that no entry is a
// file on disk and that every write goes through the storage.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace content_test {

class archive_fake final : public lib_utbx::toolbox_io {
public:
    using entries = std::map<std::wstring, std::string>;

    // Writes of entries whose names are in `refused` fail, as does the commit with `fail_commit`.
    explicit archive_fake(std::set<std::wstring> refused = {}, bool fail_commit = false)
        : m_refused(std::move(refused)), m_fail_commit(fail_commit)
    {
    }

    bool initialize(std::wstring_view path, bool create) override
    {
        const std::filesystem::path file(text::to_utf8(path));
        std::error_code error;
        if (std::filesystem::is_directory(file, error))
            return false;
        if (!std::filesystem::exists(file, error)) {
            if (!create)
                return false;
            m_path = path;
            return write_file({});
        }
        m_path = path;
        return read_file();
    }

    std::wstring path() const override { return m_path; }

    bool exists(std::wstring_view entry_path) override
    {
        const auto name = resolve(entry_path);
        if (!name)
            return false;
        if (name->empty() || m_pending.count(*name) > 0)
            return true;
        const std::wstring folder = *name + L"/";
        for (const auto& [entry, bytes] : m_pending) {
            if (entry.starts_with(folder))
                return true;
        }
        return false;
    }

    bool remove(std::wstring_view entry_path) override { return rename(entry_path, L"").ok(); }

    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override
    {
        const auto start = resolve(prefix);
        if (!start)
            return {};
        for (const auto& [name, bytes] : m_pending) {
            if (name.starts_with(*start) && visitor(name))
                return name;
        }
        return {};
    }

    std::unique_ptr<std::istream> open_read(std::wstring_view entry_path, utbx::error_type& error) override
    {
        const auto name = resolve(entry_path);
        const auto found = name ? m_pending.find(*name) : m_pending.end();
        if (found == m_pending.end()) {
            error = {1, L"Cannot open file :" + std::wstring(entry_path)};
            return nullptr;
        }
        return std::make_unique<std::istringstream>(found->second);
    }

    utbx::error_type make_directory(std::wstring_view, bool) override { return {}; }

    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override
    {
        const auto source = resolve(from);
        if (!source)
            return {1, L"invalid entry path: " + std::wstring(from)};
        const std::wstring folder = source->empty() ? std::wstring() : *source + L"/";
        entries kept;
        entries moved;
        for (auto& [name, bytes] : m_pending) {
            if (name == *source || name.starts_with(folder))
                moved.emplace(name.substr(source->size()), std::move(bytes));
            else
                kept.emplace(name, std::move(bytes));
        }
        if (!to.empty()) {
            const auto target = resolve(to);
            if (!target)
                return {1, L"invalid entry path: " + std::wstring(to)};
            for (auto& [rest, bytes] : moved)
                kept.emplace(*target + rest, std::move(bytes));
        }
        m_pending = std::move(kept);
        return {};
    }

    std::unique_ptr<std::ostream> open_write(std::wstring_view entry_path, utbx::error_type& error,
                                             bool overwrite) override
    {
        const auto name = resolve(entry_path);
        if (!name || name->empty() || m_refused.count(file_name(*name)) > 0 ||
            (!overwrite && m_pending.count(*name) > 0)) {
            error = {1, L"Cannot save file :" + std::wstring(entry_path)};
            return nullptr;
        }
        return std::make_unique<entry_stream>(m_pending, *name);
    }

    utbx::error_type commit_changes() override
    {
        if (m_fail_commit || !write_file(m_pending))
            return {5, L"commit failed: " + m_path};
        m_committed = m_pending;
        return {};
    }

    void discard_changes() override { m_pending = m_committed; }

    const entries& committed() const { return m_committed; }

private:
    // The entry is stored when the stream goes, unless it failed.
    class entry_stream final : public std::ostringstream {
    public:
        entry_stream(entries& target, std::wstring name) : m_target(target), m_name(std::move(name)) {}
        ~entry_stream() override
        {
            if (!fail())
                m_target[m_name] = str();
        }

    private:
        entries& m_target;
        std::wstring m_name;
    };

    static std::wstring file_name(const std::wstring& name)
    {
        const std::size_t slash = name.rfind(L'/');
        return slash == std::wstring::npos ? name : name.substr(slash + 1);
    }

    // The entry name of a path: relative, or absolute below the archive; none for anything
    // that leaves it.
    std::optional<std::wstring> resolve(std::wstring_view entry_path) const
    {
        std::wstring name(entry_path);
        for (wchar_t& c : name) {
            if (c == L'\\')
                c = L'/';
        }
        if (name == m_path)
            return std::wstring();
        if (name.starts_with(m_path + L"/"))
            name.erase(0, m_path.size() + 1);
        else if (name.starts_with(L"/"))
            return std::nullopt;
        if (name.find(L"..") != std::wstring::npos)
            return std::nullopt;
        while (name.ends_with(L"/"))
            name.pop_back();
        return name;
    }

    bool write_file(const entries& content) const
    {
        std::ofstream out(text::to_utf8(m_path), std::ios::binary | std::ios::trunc);
        for (const auto& [name, bytes] : content) {
            const std::string utf8 = text::to_utf8(name);
            out << utf8.size() << ' ' << utf8 << ' ' << bytes.size() << ' ' << bytes;
        }
        return static_cast<bool>(out.flush());
    }

    bool read_file()
    {
        std::ifstream in(text::to_utf8(m_path), std::ios::binary);
        entries loaded;
        std::size_t size = 0;
        while (in >> size) {
            std::string name(size, '\0');
            in.get();
            in.read(name.data(), static_cast<std::streamsize>(size));
            in >> size;
            std::string bytes(size, '\0');
            in.get();
            in.read(bytes.data(), static_cast<std::streamsize>(size));
            if (!in)
                return false;
            loaded.emplace(text::from_utf8(name), std::move(bytes));
        }
        m_committed = loaded;
        m_pending = std::move(loaded);
        return true;
    }

    std::wstring m_path;
    entries m_committed;
    entries m_pending;
    std::set<std::wstring> m_refused;
    bool m_fail_commit;
};

}  // namespace content_test
