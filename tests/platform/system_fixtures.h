// Small helpers for the tests of the operating-system services: a folder that deletes
// itself, an environment variable that gets its old value back, and a shell command's run.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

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

// What a shell command printed (standard output and error together) and its exit status;
// -1 when it could not be started or did not exit by itself.
struct command_run {
    int status = -1;
    std::string output;
};

inline command_run run_command(const std::string& command)
{
    command_run run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace system_test
