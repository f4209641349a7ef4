// A temporary folder that removes itself, and small helpers of the folder-workspace tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/errorinfo.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "workspaces_test_support.h"

namespace workspaces_test {

class temp_folder {
public:
    temp_folder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("vorn_ws_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
        // Resolves symbolic links in the temporary path, so that expected paths match resolved
        // ones character by character. The folder has to exist before canonical can be called.
        m_path = std::filesystem::canonical(m_path);
    }
    ~temp_folder()
    {
        std::error_code error;
        // Gives the owner access again in case a test took it away, but on the top folder only; a
        // test must restore subfolders itself. The error_code forms keep the destructor from
        // throwing.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_path, error);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::wstring wide() const { return text::from_utf8(m_path.string()); }
    std::wstring at(const std::string& name) const { return text::from_utf8((m_path / name).string()); }
    void file(const std::string& name, const std::string& bytes = "x") const
    {
        // The stream is a temporary, so the file is closed and its bytes are written out by the
        // end of this statement. An existing file is overwritten, and a parent folder in the name
        // must already exist.
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }
    void folder(const std::string& name) const { std::filesystem::create_directories(m_path / name); }

private:
    std::filesystem::path m_path;
};

// The description of the thread's error info, consumed; empty when there is none.
inline std::wstring take_error_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    return wide(text.get());
}

}  // namespace workspaces_test
