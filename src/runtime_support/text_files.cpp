// Saving a text file as UTF-8; splitting comma-separated lists.
#include "runtime_support/text_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/environment.h"
#include "platform/text.h"
#include "runtime_support/save_error.h"

namespace fs = std::filesystem;

namespace {

constexpr int save_failure = 5;
// Tries at a free temporary name before giving up.
constexpr int temporary_name_attempts = 64;

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

std::atomic<unsigned> g_temporary_counter{0};

std::wstring system_text(int error)
{
    return text::from_utf8(std::generic_category().message(error));
}

// A failure with the system's text for `error` as the reason.
struct save_failed {
    int error;
};

fs::path file_system_path(const std::wstring& path)
{
    std::wstring slashed = path;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    return fs::path(text::to_utf8(slashed));
}

// A new file beside `target`, made exclusively so that nothing already there (a planted
// link, another save's file) is ever written through.
unique_file create_temporary(const fs::path& target, fs::path& temporary)
{
    // Built by appending: GCC 12's optimiser warns falsely (-Wrestrict) on the chain of +.
    std::string stem = ".";
    stem += target.filename().string();
    stem += '.';
    stem += std::to_string(GetCurrentProcessId());
    stem += '.';
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        temporary = target.parent_path() / (stem + std::to_string(g_temporary_counter.fetch_add(1)) + ".tmp");
        errno = 0;
        if (std::FILE* file = std::fopen(temporary.c_str(), "wbx"))
            return unique_file(file);
        if (errno != EEXIST)
            throw save_failed{errno != 0 ? errno : EIO};
    }
    throw save_failed{EEXIST};
}

void write_all(std::FILE* file, const std::string& bytes)
{
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw save_failed{errno != 0 ? errno : EIO};
    if (std::fflush(file) != 0)
        throw save_failed{errno != 0 ? errno : EIO};
}

void close(unique_file& file)
{
    errno = 0;
    if (std::fclose(file.release()) != 0)
        throw save_failed{errno != 0 ? errno : EIO};
}

void save(const fs::path& target, std::wstring_view text, bool read_only)
{
    std::error_code error;
    const fs::file_status old_status = fs::status(target, error);
    const bool replacing = !error && fs::exists(old_status);
    if (replacing && (old_status.permissions() & fs::perms::owner_write) == fs::perms::none)
        throw save_failed{EACCES};

    fs::path temporary;
    unique_file file = create_temporary(target, temporary);
    try {
        write_all(file.get(), text::to_utf8(text));
        close(file);
        // The new file keeps the mode the old one had.
        if (replacing)
            fs::permissions(temporary, old_status.permissions(), fs::perm_options::replace, error);
        fs::rename(temporary, target);
    } catch (...) {
        file.reset();
        fs::remove(temporary, error);
        throw;
    }
    if (read_only) {
        constexpr fs::perms write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        fs::permissions(target, write_bits, fs::perm_options::remove);
    }
}

}  // namespace

namespace lib_utbx {

utbx::error_type save_text_file(const std::wstring& path, std::wstring_view text, int /*unused*/, bool read_only)
{
    try {
        try {
            save(file_system_path(path), text, read_only);
            return {};
        } catch (const save_failed& failure) {
            return make_save_error(save_failure, path, system_text(failure.error));
        } catch (const std::exception& e) {
            return make_save_error(save_failure, path, text::from_utf8(e.what()));
        }
    } catch (...) {
        // Out of memory while composing the message: the code alone.
        return utbx::error_type(save_failure);
    }
}

std::vector<std::wstring> split_commas(const std::wstring& text) noexcept
{
    try {
        std::vector<std::wstring> pieces;
        std::wistringstream in(text);
        std::wstring piece;
        while (std::getline(in, piece, L','))
            pieces.push_back(piece);
        return pieces;
    } catch (...) {
        return {};
    }
}

}  // namespace lib_utbx
