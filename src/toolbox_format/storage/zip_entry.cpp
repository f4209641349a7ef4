// Entry names and time stamps of the zip container.
#include "toolbox_format/storage/zip_entry.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/text.h"

namespace lib_utbx::zip {

namespace {

// Turns entry names and comments between wide text and stored bytes, decides which names are
// acceptable, and packs local time into the two 16-bit stamp fields. Stored bytes are tried as
// UTF-8 first and fall back to code page 437 when the flags allow it. Reading and creating share
// one set of name rules: the check for stored names drops a folder's trailing slash and hands the
// rest to the check for new names. Stamping reads the clock under a lock and leaves range clamping
// and bit packing to a function that depends on its argument alone.
bool has_utf8_form(wchar_t c)
{
    const auto code = static_cast<std::uint32_t>(c);
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// Neither empty nor "." nor "..", told from the lengths: every name of an archive is tested
// when it is opened.
bool is_valid_step(std::wstring_view step)
{
    // Equal first and last dots within two characters leave just "." and ".."; ".a" ends in
    // another character and "..." is too long, so both pass.
    return !step.empty() && !(step.size() <= 2 && step.front() == L'.' && step.back() == L'.');
}

// The upper half of IBM code page 437; the lower half is ASCII.
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::wstring cp437_to_utf16(std::string_view bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Without the unsigned cast a signed char of 0x80 or more would turn negative and miss the
        // table; 0x82 must give index 2, which is U+00E9.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(cp437_high[byte - 0x80]));
    }
    return text;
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
    // Empty input also takes this path and gives empty text, not none.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::wstring(bytes.begin(), bytes.end());
    // The platform decoder replaces every malformed sequence, so well-formed input is
    // exactly the input that survives the round trip unchanged.
    std::wstring wide = text::from_utf8(bytes);
    if (text::to_utf8(wide) != bytes)
        return std::nullopt;
    return wide;
}

std::optional<std::wstring> stored_text_to_utf16(std::string_view bytes, std::uint16_t flags)
{
    std::optional<std::wstring> text = utf8_to_utf16(bytes);
    // A lone byte 0x82 is malformed UTF-8: without the flag it becomes U+00E9 here, with the flag
    // the result stays none.
    if (!text && (flags & flag_utf8_names) == 0)
        text = cp437_to_utf16(bytes);
    return text;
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
        // Counts the encoded length without converting: 21845 characters of three bytes make 65535
        // and still fit, one more does not.
        utf8_bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    if (utf8_bytes > std::numeric_limits<std::uint16_t>::max())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find(L'/', start);
        // The last step has no slash after it, so npos is passed on as the count and takes the
        // rest. For "a/" that rest is empty, which refuses the name.
        if (!is_valid_step(name.substr(start, slash == std::wstring_view::npos ? slash : slash - start)))
            return false;
        if (slash == std::wstring_view::npos)
            return true;
        start = slash + 1;
    }
}

bool is_safe_stored_name(std::wstring_view name)
{
    // Just one slash is dropped: "dir//" still ends in an empty step and "/" becomes empty, so
    // both are refused.
    if (!name.empty() && name.back() == L'/')
        name.remove_suffix(1);
    return is_valid_entry_name(name);
}

dos_stamp dos_stamp_from(const std::tm& local)
{
    const int year = local.tm_year + 1900;
    // Day and month count from 1, so the earliest date is 33 and not 0.
    if (year < 1980)
        return {0, static_cast<std::uint16_t>(1 + 1 * 32)};
    if (year > 2107)
        return {static_cast<std::uint16_t>(58 / 2 + 59 * 32 + 23 * 2048),
                static_cast<std::uint16_t>(31 + 12 * 32 + (2107 - 1980) * 512)};
    // A leap second (tm_sec 60) still fits: 30 two-second units stay below the minute field.
    const unsigned time = static_cast<unsigned>(local.tm_sec / 2 + local.tm_min * 32 + local.tm_hour * 2048);
    // 2024-03-15 gives 15 + 3 * 32 + 44 * 512 = 22639. The clamps above keep the year offset
    // within 0 to 127, its seven bits.
    const unsigned date = static_cast<unsigned>(local.tm_mday + (local.tm_mon + 1) * 32 + (year - 1980) * 512);
    return {static_cast<std::uint16_t>(time), static_cast<std::uint16_t>(date)};
}

void set_dos_time(entry& e)
{
    const std::time_t now = std::time(nullptr);
    // Zeroed so that a failed conversion reads as the year 1900, which the clamp turns into the
    // 1980 stamp.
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
