// A fresh registry store in memory for each test, with a clock the test sets, a temporary
// folder that removes itself, and a count of the saves of a store's file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/registry_store.h"
#include "platform/winreg.h"

class temp_folder {
public:
    temp_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-registry-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~temp_folder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Counts the saves of a store file from its making on: each save renames a finished
// temporary file into place, which the folder's watch reports.
class save_counter {
public:
    explicit save_counter(const std::filesystem::path& file)
        : m_name(file.filename().string()), m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, file.parent_path().c_str(), IN_MOVED_TO);
    }
    ~save_counter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    save_counter(const save_counter&) = delete;
    save_counter& operator=(const save_counter&) = delete;

    // The saves so far; -1 when the folder cannot be watched.
    int saves()
    {
        if (m_fd < 0)
            return -1;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++m_saves;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_saves;
    }

private:
    std::string m_name;
    int m_fd;
    int m_saves = 0;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The store's text form without its last-write lines.
inline std::string without_times(const std::string& dump)
{
    std::istringstream in(dump);
    std::string result;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("time=", 0) != 0)
            result += line + "\n";
    }
    return result;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry_store_reset();
        registry_set_clock([this] { return m_now; });
    }
    void TearDown() override
    {
        registry_store_reset();
        registry_set_clock({});
    }

    // Creates (or opens) `path` under `root`; the handle is closed by the store's reset.
    static HKEY create(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr),
            ERROR_SUCCESS)
            << "creating key";
        return key;
    }

    static HKEY open(HKEY root, const wchar_t* path, REGSAM access = KEY_READ)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), ERROR_SUCCESS) << "opening key";
        return key;
    }

    // Writes a REG_SZ as callers do: the text and its terminator in wchar_t units.
    static LSTATUS set_text(HKEY key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
    {
        return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    static LSTATUS set_dword(HKEY key, const wchar_t* name, DWORD value)
    {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

    // The text of a string value up to its terminator, or "<error N>".
    static std::wstring query_text(HKEY key, const wchar_t* name)
    {
        wchar_t buffer[256] = {};
        DWORD size = sizeof buffer - sizeof(wchar_t);
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        if (status != ERROR_SUCCESS)
            return L"<error " + std::to_wstring(status) + L">";
        return buffer;
    }

    static ULONGLONG ticks(const FILETIME& t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

    static ULONGLONG last_write(HKEY key)
    {
        FILETIME t{};
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, &t),
            ERROR_SUCCESS);
        return ticks(t);
    }

    ULONGLONG m_now = 1000;
};
