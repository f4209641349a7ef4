// Helpers for the tests of toolbox content: a scratch folder, toolbox records over a folder
// storage, and a folder storage whose writes of chosen entries fail.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/storage_fixtures.h"

namespace content_test {

namespace fs = std::filesystem;
using storage_test::file_bytes;
using storage_test::put_file;
using system_test::wide;

// A folder storage that refuses to write the entries whose file names it is given.
class refusing_fs_io final : public lib_utbx::fs_io {
public:
    explicit refusing_fs_io(std::set<std::wstring> refused) : m_refused(std::move(refused)) {}

    std::unique_ptr<std::ostream> open_write(std::wstring_view entry_path, utbx::error_type& error,
                                             bool overwrite) override
    {
        const std::wstring path(entry_path);
        const std::size_t slash = path.find_last_of(L"/\\");
        if (m_refused.count(slash == std::wstring::npos ? path : path.substr(slash + 1)) > 0) {
            error = {1, L"Cannot save file :" + path};
            return nullptr;
        }
        return fs_io::open_write(entry_path, error, overwrite);
    }

private:
    std::set<std::wstring> m_refused;
};

// A new record for the toolbox at `path`, its storage not yet initialized.
inline utbx::toolbox_content_view new_record(const fs::path& path,
                                             std::unique_ptr<lib_utbx::toolbox_io> storage = nullptr)
{
    utbx::toolbox_content_view record;
    record.path = wide(path);
    record.storage = storage ? std::move(storage) : std::make_unique<lib_utbx::fs_io>();
    return record;
}

// The record of an existing folder toolbox as its content reads; `error` gets the result.
inline utbx::toolbox_content_view open_record(const fs::path& path, utbx::error_type& error,
                                              std::wstring_view localization = L"")
{
    utbx::toolbox_content_view record = new_record(path);
    if (!record.storage->initialize(record.path, false)) {
        error = {1, L"toolbox initialize()"};
        return record;
    }
    error = lib_utbx::read_toolbox_content(record, localization);
    return record;
}

// The names in a folder, sorted; with `deep` every path below it.
inline std::set<std::string> listing(const fs::path& folder, bool deep = false)
{
    std::set<std::string> names;
    if (deep) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.insert(fs::relative(entry.path(), folder).string());
    } else {
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace content_test
