// Entry names and time stamps of the zip container.
#include "toolbox_format/storage/zip_entry.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/text.h"

namespace lib_utbx::zip {

namespace {

bool has_utf8_form(wchar_t c)
{
    const auto code = static_cast<std::uint32_t>(c);
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

bool is_valid_step(std::wstring_view step)
{
    return !step.empty() && step != L"." && step != L"..";
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::wstring_view name)
{
    for (const wchar_t c : name) {
        if (!has_utf8_form(c))
            return std::nullopt;
    }
    return text::to_utf8(name);
}

std::optional<std::wstring> utf8_to_utf16(std::string_view bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::wstring(bytes.begin(), bytes.end());
    // The platform decoder replaces every malformed sequence, so well-formed input is
    // exactly the input that survives the round trip unchanged.
    std::wstring wide = text::from_utf8(bytes);
    if (text::to_utf8(wide) != bytes)
        return std::nullopt;
    return wide;
}

bool is_valid_entry_name(std::wstring_view name)
{
    if (name.empty())
        return false;
    std::size_t utf8_bytes = 0;
    for (const wchar_t c : name) {
        if (c == L'\0' || c == L'\\' || c == L':' || !has_utf8_form(c))
            return false;
        const auto code = static_cast<std::uint32_t>(c);
        utf8_bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    if (utf8_bytes > std::numeric_limits<std::uint16_t>::max())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find(L'/', start);
        if (!is_valid_step(name.substr(start, slash == std::wstring_view::npos ? slash : slash - start)))
            return false;
        if (slash == std::wstring_view::npos)
            return true;
        start = slash + 1;
    }
}

bool is_safe_stored_name(std::wstring_view name)
{
    if (!name.empty() && name.back() == L'/')
        name.remove_suffix(1);
    return is_valid_entry_name(name);
}

dos_stamp dos_stamp_from(const std::tm& local)
{
    const int year = local.tm_year + 1900;
    if (year < 1980)
        return {0, static_cast<std::uint16_t>(1 + 1 * 32)};
    if (year > 2107)
        return {static_cast<std::uint16_t>(58 / 2 + 59 * 32 + 23 * 2048),
                static_cast<std::uint16_t>(31 + 12 * 32 + (2107 - 1980) * 512)};
    // A leap second (tm_sec 60) still fits: 30 two-second units stay below the minute field.
    const unsigned time = static_cast<unsigned>(local.tm_sec / 2 + local.tm_min * 32 + local.tm_hour * 2048);
    const unsigned date = static_cast<unsigned>(local.tm_mday + (local.tm_mon + 1) * 32 + (year - 1980) * 512);
    return {static_cast<std::uint16_t>(time), static_cast<std::uint16_t>(date)};
}

void set_dos_time(entry& e)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    {
        // std::localtime hands out one shared buffer.
        static std::mutex buffer_lock;
        std::scoped_lock lock(buffer_lock);
        if (const std::tm* shared = std::localtime(&now))
            local = *shared;
    }
    const dos_stamp stamp = dos_stamp_from(local);
    e.time = stamp.time;
    e.date = stamp.date;
}

}  // namespace lib_utbx::zip
