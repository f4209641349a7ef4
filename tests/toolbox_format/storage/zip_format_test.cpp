/*
 * Compares the name hash with a slow, byte-wise model of the same function over names chosen for
 * their encoding edge cases.
 */
#include "toolbox_format/storage/zip_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using lib_utbx::zip::detail::name_hash;

// FNV-1a 64 byte by byte over the UTF-16LE form: a character beyond the BMP as its
// surrogate pair, anything past U+10FFFF as its low 16 bits.
std::uint64_t reference_hash(const std::wstring& name)
{
    std::vector<unsigned char> bytes;
    const auto unit = [&](std::uint32_t u) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>((u >> 8) & 0xFF));
    };
    for (const wchar_t c : name) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give 0xD83D and its lower
            // ten bits 0x200 give 0xDE00.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            // Drops the high bits, so 0x110041 is hashed as the single unit 0x0041.
            unit(code & 0xFFFF);
        }
    }
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char b : bytes)
        hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

TEST(ZipNameHash, IsFnv1aOverTheUtf16UnitsLowByteFirst)
{
    // A fixed value ties the hash to the algorithm independently of the model above, which could
    // otherwise share a mistake with it.
    EXPECT_EQ(name_hash{}(L"abc"), 0xCEC64E155111225Dull);  // the bytes 61 00 62 00 63 00
    const std::wstring names[] = {
        L"",
        L"toolbox.content",
        L"Tool0001.tool/tool.content",
        L"caf\u00e9 \u00ff\u0100",
        L"\u4e2d\u6587/\uffff",
        L"\U0001F600 \U0010FFFF",
        std::wstring(1, static_cast<wchar_t>(0x110041)),
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(name_hash{}(name), reference_hash(name));
    }
}

}  // namespace
