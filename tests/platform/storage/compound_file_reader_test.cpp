// Damaged and foreign files: each one is refused with a storage error, never a crash, a hang
// or an allocation sized by the damage (the test build runs under the sanitizers).
#include "platform/storage/compound_file_reader.h"

#include <functional>

#include <gtest/gtest.h>

#include "storage_test_support.h"

namespace {

using compound_file::element;
using storage_test::pattern;
using storage_test::stream_element;

// A valid file with a regular stream "Big" (5000 bytes, 10 sectors), and "Tiny" (100
// bytes) and "Small" (200 bytes) in the mini stream; the tests damage one thing in it.
class DamagedFile {
public:
    DamagedFile()
    {
        element root = compound_file::make_root();
        root.insert(stream_element(L"Big", pattern(5000, 1)));
        root.insert(stream_element(L"Tiny", pattern(100, 2)));
        root.insert(stream_element(L"Small", pattern(200, 3)));
        bytes = storage_test::write_to_memory(root);
    }

    std::uint32_t u32(std::size_t at) const
    {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
    void put32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put16(std::size_t at, std::uint16_t v)
    {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }

    static std::size_t sector(std::uint32_t id) { return (std::size_t{id} + 1) * 512; }
    // The FAT entry of a sector (the FAT starts in the header's first DIFAT slot).
    std::size_t fat_entry(std::uint32_t id) const { return sector(u32(0x4C)) + 4 * id; }
    // The directory entry with this name; the directory of this small file is one sector.
    std::size_t entry(const std::u16string& name) const
    {
        const std::size_t directory = sector(u32(0x30));
        for (std::size_t at = directory; at < directory + 512; at += 128) {
            std::u16string found;
            for (std::size_t i = 0; i + 1 < std::size_t{bytes[at + 64]} / 2; ++i)
                found.push_back(static_cast<char16_t>(bytes[at + 2 * i] | bytes[at + 2 * i + 1] << 8));
            if (found == name)
                return at;
        }
        throw std::runtime_error("no such entry");
    }
    std::uint32_t id_of(const std::u16string& name) const
    {
        return static_cast<std::uint32_t>((entry(name) - sector(u32(0x30))) / 128);
    }
    std::uint32_t start(const std::u16string& name) const { return u32(entry(name) + 116); }

    std::vector<std::uint8_t> bytes;
};

TEST(CompoundFileReader, TheUndamagedFileReads)
{
    const DamagedFile file;
    element root;
    ASSERT_EQ(compound_file::read(file.bytes, root), S_OK);
    EXPECT_EQ(root.children.size(), 3u);
}

TEST(CompoundFileReader, DamagedFilesAreRefused)
{
    const struct {
        const char* name;
        HRESULT expected;
        std::function<void(DamagedFile&)> damage;
    } rows[] = {
        {"empty file", STG_E_FILEALREADYEXISTS, [](DamagedFile& f) { f.bytes.clear(); }},
        {"plain text", STG_E_FILEALREADYEXISTS,
         [](DamagedFile& f) { f.bytes.assign({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}); }},
        {"wrong signature", STG_E_FILEALREADYEXISTS, [](DamagedFile& f) { f.bytes[7] ^= 0xFF; }},
        {"truncated header", STG_E_INVALIDHEADER, [](DamagedFile& f) { f.bytes.resize(300); }},
        {"wrong byte order", STG_E_INVALIDHEADER, [](DamagedFile& f) { f.put16(0x1C, 0xFEFF); }},
        {"unknown major version", STG_E_INVALIDHEADER, [](DamagedFile& f) { f.put16(0x1A, 5); }},
        {"sector size of another version", STG_E_INVALIDHEADER, [](DamagedFile& f) { f.put16(0x1E, 12); }},
        {"odd mini sector size", STG_E_INVALIDHEADER, [](DamagedFile& f) { f.put16(0x20, 7); }},
        {"odd mini stream cutoff", STG_E_INVALIDHEADER, [](DamagedFile& f) { f.put32(0x38, 8192); }},
        {"no FAT sectors", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x2C, 0); }},
        {"FAT sector count beyond the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x2C, 0x7FFFFFFF); }},
        {"FAT sectors beyond what the DIFAT holds", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x2C, 110); f.bytes.resize(512 * 200); }},
        {"DIFAT sector count beyond the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x48, 0x40000000); }},
        {"DIFAT chain outside the file", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(0x2C, 110); f.put32(0x48, 1); f.put32(0x44, 0x00FFFFFF); f.bytes.resize(512 * 200); }},
        {"FAT sector outside the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x4C, 0x00FFFFFF); }},
        {"directory chain loops", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.fat_entry(f.u32(0x30)), f.u32(0x30)); }},
        {"directory starts outside the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x30, 0x00FFFFFF); }},
        {"directory chain runs into the FAT", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(0x30, f.u32(0x4C)); }},
        {"stream chain loops", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(f.fat_entry(f.start(u"Big") + 1), f.start(u"Big")); }},
        {"stream chain points outside the file", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(f.fat_entry(f.start(u"Big")), 0x00ABCDEF); }},
        {"stream chain points at a free sector mark", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(f.fat_entry(f.start(u"Big") + 2), 0xFFFFFFFF); }},
        {"stream chain ends early", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(f.fat_entry(f.start(u"Big") + 3), 0xFFFFFFFE); }},
        {"stream size beyond the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.entry(u"Big") + 120, 0xFFFFFFF0); }},
        {"stream bytes cut off at the end of the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.bytes.resize(f.bytes.size() - 500); }},
        {"two streams share sectors", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(f.entry(u"Small") + 116, f.start(u"Tiny")); }},
        {"small stream larger than the mini stream", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.entry(u"Tiny") + 120, 4000); }},
        {"mini stream size beyond the file", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.entry(u"Root Entry") + 120, 0x7FFFFFFF); }},
        {"mini FAT chain loops", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.fat_entry(f.u32(0x3C)), f.u32(0x3C)); }},
        {"mini stream chain loops", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) { f.put32(f.sector(f.u32(0x3C)) + 4 * (f.start(u"Small") + 1), f.start(u"Small")); }},
        {"first entry is not the root", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.bytes[f.entry(u"Root Entry") + 66] = 1; }},
        {"directory cycle through a sibling", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) {
             const std::size_t top = f.entry(u"Root Entry");
             const std::uint32_t first = f.u32(top + 76);
             f.put32(f.sector(f.u32(0x30)) + 128 * first + 68, first);
         }},
        {"directory cycle back to the root", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.entry(u"Small") + 72, 0); }},
        {"child outside the directory", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put32(f.entry(u"Root Entry") + 76, 5000); }},
        {"link to an unused entry", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.bytes[f.entry(u"Tiny") + 66] = 0; }},
        {"entry of an unknown type", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.bytes[f.entry(u"Tiny") + 66] = 7; }},
        {"odd name length", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put16(f.entry(u"Tiny") + 64, 9); }},
        {"name length past the field", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put16(f.entry(u"Tiny") + 64, 66); }},
        {"empty name", STG_E_DOCFILECORRUPT, [](DamagedFile& f) { f.put16(f.entry(u"Tiny") + 64, 2); }},
        {"two names equal but for case", STG_E_DOCFILECORRUPT,
         [](DamagedFile& f) {
             const std::size_t at = f.entry(u"Tiny");
             const char16_t name[] = u"TINY";
             for (int i = 0; i < 4; ++i)
                 f.put16(at + 2 * i, name[i]);
             // Make "Small" a second "tiny": same length and letters.
             const std::size_t small = f.entry(u"Small");
             const char16_t other[] = u"tiny";
             for (int i = 0; i < 4; ++i)
                 f.put16(small + 2 * i, other[i]);
             f.put16(small + 8, 0);
             f.put16(small + 64, 10);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DamagedFile file;
        row.damage(file);
        ASSERT_NE(file.bytes, DamagedFile().bytes);
        element root;
        EXPECT_EQ(compound_file::read(file.bytes, root), row.expected);
    }
}

compound_file::element nested(std::size_t depth)
{
    element root = compound_file::make_root();
    element* at = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        element storage;
        storage.name = L"Level" + std::to_wstring(i);
        storage.key = compound_file::make_key(storage.name);
        storage.is_storage = true;
        at = &at->insert(std::move(storage));
    }
    at->insert(stream_element(L"Leaf", pattern(10, 1)));
    return root;
}

TEST(CompoundFileReader, StorageNestingIsBounded)
{
    element root;
    EXPECT_EQ(compound_file::read(storage_test::write_to_memory(nested(compound_file::max_storage_depth)), root), S_OK);
    EXPECT_EQ(compound_file::read(storage_test::write_to_memory(nested(compound_file::max_storage_depth + 1)), root),
              STG_E_DOCFILECORRUPT);
}

// A prefix of a valid file is refused, unless all it lacks is padding after the last stream.
TEST(CompoundFileReader, EveryTruncationIsHandled)
{
    const DamagedFile file;
    for (std::size_t size = 0; size < file.bytes.size(); size += 37) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        element root;
        const HRESULT hr = compound_file::read(cut, root);
        if (hr == S_OK)
            EXPECT_EQ(*root.find(compound_file::make_key(L"Big"))->bytes, pattern(5000, 1));
        else
            EXPECT_TRUE(FAILED(hr));
    }
}

}  // namespace
