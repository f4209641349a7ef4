// Small helpers for the tests of the operating-system services: a folder that deletes
// itself and an environment variable that gets its old value back.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/environment.h"
#include "platform/text.h"

namespace system_test {

class scratch_folder {
public:
    scratch_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-system-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        m_path = pattern;
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class scoped_variable {
public:
    explicit scoped_variable(std::wstring name) : m_name(std::move(name))
    {
        if (const char* old = ::getenv(text::to_utf8(m_name).c_str()))
            m_old = text::from_utf8(old);
    }
    scoped_variable(std::wstring name, const wchar_t* value) : scoped_variable(std::move(name))
    {
        SetEnvironmentVariableW(m_name.c_str(), value);
    }
    ~scoped_variable() { SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }
    scoped_variable(const scoped_variable&) = delete;
    scoped_variable& operator=(const scoped_variable&) = delete;

private:
    std::wstring m_name;
    std::optional<std::wstring> m_old;
};

inline std::wstring wide(const std::filesystem::path& path) { return text::from_utf8(path.string()); }

}  // namespace system_test
