// Setting replaced entries aside through the toolbox's storage.
#include "toolbox_format/content/safe_remove.h"

#include <filesystem>
#include <istream>
#include <memory>

#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/zip_io.h"

namespace lib_utbx {

namespace {

constexpr std::wstring_view backup_suffix = L".bak";

// Whether the entry holds anything: a folder with an entry under it, or a file with a byte.
// Throws what the storage's walk of a folder throws.
bool holds_anything(toolbox_io& storage, std::wstring_view path)
{
    if (!storage.enumerate([](const std::wstring&) { return true; }, path).empty())
        return true;
    utbx::error_type ignored;
    std::unique_ptr<std::istream> in = storage.open_read(path, ignored);
    // What cannot be opened (a folder, or an entry whose bytes cannot be had) counts as
    // empty only when it is a folder, which the walk above found empty.
    return in && in->peek() != std::istream::traits_type::eof();
}

}  // namespace

void safe_remove(backup_list& list, std::error_code& error, toolbox_io& storage, std::wstring_view path)
{
    error.clear();
    try {
        if (!storage.exists(path))
            return;
        // An archive keeps every change pending until its commit, and a failed operation's
        // changes are dropped: removing the entry there already sets it aside, and a ".bak"
        // name would only show after the commit, too late to be removed.
        if (dynamic_cast<zip_io*>(&storage) != nullptr || !holds_anything(storage, path)) {
            if (!storage.remove(path))
                error = std::make_error_code(std::errc::io_error);
            return;
        }
        std::wstring backup(path);
        do
            backup += backup_suffix;
        while (storage.exists(backup));
        if (storage.rename(path, backup).failed()) {
            error = std::make_error_code(std::errc::io_error);
            return;
        }
        list.push_front(std::move(backup));
    } catch (const std::filesystem::filesystem_error& e) {
        error = e.code();
    }
}

void drop_backup_list(backup_list& list) { list.clear(); }

void remove_backups(backup_list& list, toolbox_io& storage)
{
    while (!list.empty()) {
        try {
            storage.remove(list.front());
        } catch (const std::exception&) {
            // A backup that cannot be removed stays; the replacing operation succeeded.
        }
        list.pop_front();
    }
}

}  // namespace lib_utbx
