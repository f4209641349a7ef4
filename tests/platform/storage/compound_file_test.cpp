// The plain reader and writer: names, round trips, the directory's red-black trees, and
// files in version 4 of the format.
#include "platform/storage/compound_file.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/storage/compound_file_reader.h"
#include "platform/storage/compound_file_writer.h"
#include "platform/text.h"
#include "storage_test_support.h"

namespace {

using compound_file::element;
using storage_test::pattern;
using storage_test::stream_element;
using storage_test::write_to_memory;

// Little-endian read. The top byte is widened to unsigned before its shift, because as an int a
// value of 0x80 or more would be shifted into the sign bit. The index is not checked, so `at + 3`
// must lie inside the vector.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Uses EXPECT because ASSERT returns without a value and so cannot be used in a function that
// returns one. After a failed read the caller still gets an element, so tests check the child
// count or a pointer before they rely on the contents.
element read_back(const std::vector<std::uint8_t>& file)
{
    element root;
    EXPECT_EQ(compound_file::read(file, root), S_OK);
    return root;
}

TEST(CompoundFileNames, KeysIgnoreCaseAndOrderByLengthFirst)
{
    using compound_file::make_key;
    EXPECT_EQ(make_key(L"Tool1"), make_key(L"TOOL1"));
    EXPECT_EQ(make_key(L"caf\u00E9"), make_key(L"CAF\u00C9"));
    EXPECT_EQ(make_key(L"\u0436"), make_key(L"\u0416"));
    EXPECT_NE(make_key(L"Tool1"), make_key(L"Tool2"));
    // Length decides before any letter does: two characters sort ahead of three, although Z comes
    // after A.
    EXPECT_TRUE(compound_file::key_less(make_key(L"Zz"), make_key(L"aaa")));
    EXPECT_TRUE(compound_file::key_less(make_key(L"abc"), make_key(L"ABD")));
    // Names that differ only in case have equal keys, so neither may be less than the other.
    EXPECT_FALSE(compound_file::key_less(make_key(L"abc"), make_key(L"ABC")));
}

TEST(CompoundFileNames, ValidNames)
{
    // The limit is 31 UTF-16 units, since a directory entry has 64 bytes for the name and its
    // terminator. It is counted in units and not in wchar_t: U+1F600 is one wchar_t here but two
    // units in the file, so 15 of them plus "x" make 31 and 16 make 32.
    const struct {
        std::wstring name;
        bool valid;
    } rows[] = {
        {L"Version", true},
        {std::wstring(31, L'x'), true},
        {std::wstring(32, L'x'), false},
        {std::wstring(15, static_cast<wchar_t>(0x1F600)) + L"x", true},  // 31 UTF-16 units
        {std::wstring(16, static_cast<wchar_t>(0x1F600)), false},        // 32 units
        {L"", false},
        {L"a/b", false},
        {L"a\\b", false},
        {L"a:b", false},
        {L"a!b", false},
        {L"\x05SummaryInformation", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.name));
        EXPECT_EQ(compound_file::is_valid_name(row.name), row.valid);
    }
}

TEST(CompoundFile, StreamsRoundTripAroundTheMiniStreamCutoff)
{
    // The sizes sit on both sides of each boundary: the 64-byte mini sector, the 512-byte sector
    // and the 4096-byte cutoff. A stream of 4095 bytes goes into the mini stream, one of 4096 into
    // sectors of its own.
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 70000};
    element root = compound_file::make_root();
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        root.insert(stream_element(L"S" + std::to_wstring(sizes[i]), pattern(sizes[i], static_cast<std::uint32_t>(i))));
    const std::vector<std::uint8_t> file = write_to_memory(root);
    EXPECT_EQ(file.size() % 512, 0u);
    const element back = read_back(file);
    ASSERT_EQ(back.children.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        // Looked up with a small "s" to show that the key ignores case, while the stored name must
        // keep its capital.
        const element* e = back.find(compound_file::make_key(L"s" + std::to_wstring(sizes[i])));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, L"S" + std::to_wstring(sizes[i]));
        EXPECT_EQ(*e->bytes, pattern(sizes[i], static_cast<std::uint32_t>(i)));
    }
}

TEST(CompoundFile, EmptyRootRoundTrips)
{
    const std::vector<std::uint8_t> file = write_to_memory(compound_file::make_root());
    EXPECT_TRUE(read_back(file).children.empty());
}

// Enough FAT sectors to need the DIFAT chain (more than 109), and a large mini stream.
TEST(CompoundFile, LargeFileUsesTheDifat)
{
    // 8 MiB fill 16384 sectors of 512 bytes. A FAT sector maps 128 of them, so this stream alone
    // needs 128 FAT sectors, more than the 109 the header can list. The small streams are 100 to
    // 399 bytes long, all below the cutoff, and so fill the mini stream.
    element root = compound_file::make_root();
    root.insert(stream_element(L"Big", pattern(8u << 20, 1)));
    for (int i = 0; i < 2000; ++i)
        root.insert(stream_element(L"Small" + std::to_wstring(i), pattern(100 + i % 300, static_cast<std::uint32_t>(i))));
    const std::vector<std::uint8_t> file = write_to_memory(root);
    // The header holds the number of FAT sectors at 0x2C and the number of DIFAT sectors at 0x48.
    EXPECT_GT(u32(file, 0x2C), 109u);
    EXPECT_GE(u32(file, 0x48), 1u);
    const element back = read_back(file);
    ASSERT_EQ(back.children.size(), 2001u);
    EXPECT_EQ(*back.find(compound_file::make_key(L"Big"))->bytes, pattern(8u << 20, 1));
    EXPECT_EQ(*back.find(compound_file::make_key(L"Small1999"))->bytes, pattern(100 + 1999 % 300, 1999));
}

TEST(CompoundFile, NestedStoragesRoundTrip)
{
    element root = compound_file::make_root();
    element outer;
    outer.name = L"Outer";
    // The key is set by hand along with the name, because the lookup below goes by key.
    outer.key = compound_file::make_key(outer.name);
    outer.is_storage = true;
    outer.clsid = guid_from_literal("12345678-1234-5678-9ABC-DEF012345678");
    outer.state_bits = 7;
    outer.modified = {11, 22};
    // 5000 bytes are above the cutoff and the 10 bytes of "Top" below it, so both kinds of stream
    // storage are used, at different depths.
    outer.insert(stream_element(L"Inner", pattern(5000, 3)));
    root.insert(std::move(outer));
    root.insert(stream_element(L"Top", pattern(10, 4)));
    const element back = read_back(write_to_memory(root));
    const element* o = back.find(compound_file::make_key(L"outer"));
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->is_storage);
    EXPECT_EQ(o->clsid, guid_from_literal("12345678-1234-5678-9ABC-DEF012345678"));
    EXPECT_EQ(o->state_bits, 7u);
    EXPECT_EQ(o->modified.dwHighDateTime, 22u);
    ASSERT_EQ(o->children.size(), 1u);
    EXPECT_EQ(*o->children[0].bytes, pattern(5000, 3));
}

// Checks each storage's sibling tree in the written directory: a search tree in the
// format's name order, black top, no red entry with a red child, and one black height.
class DirectoryTree {
public:
    // Follows the directory's sector chain from the header's start field and joins the pieces, so
    // that entry `id` lies at `id * 128`. The header takes the first 512 bytes, which puts sector
    // n at `(n + 1) * 512`. The guard ends the walk if the chain runs in a circle.
    explicit DirectoryTree(const std::vector<std::uint8_t>& file) : m_file(file)
    {
        std::uint32_t sector = u32(file, 0x30);
        for (std::size_t guard = 0; sector != 0xFFFFFFFE && guard < 100000; ++guard) {
            m_directory.insert(m_directory.end(), file.begin() + (sector + 1) * 512, file.begin() + (sector + 2) * 512);
            sector = fat(sector);
        }
    }

    // For a storage this is the top of the tree of its children. Entry 0 is the root storage.
    std::uint32_t child(std::uint32_t id) const { return u32(m_directory, id * 128 + 76); }

    // Visits the tree under `top` in order, returns its black height (or -1 when broken).
    int check(std::uint32_t top, std::vector<compound_file::name_key>& in_order, bool parent_red = false) const
    {
        // An absent child counts as a black leaf of height 1. A black entry without children
        // therefore returns 2, and a red one returns 1.
        if (top == 0xFFFFFFFF)
            return 1;
        const bool red = m_directory[top * 128 + 67] == 0;
        // Returns before the key is added, so a broken tree also leaves `in_order` short.
        if (red && parent_red)
            return -1;
        const int left = check(u32(m_directory, top * 128 + 68), in_order, red);
        in_order.push_back(key(top));
        const int right = check(u32(m_directory, top * 128 + 72), in_order, red);
        // A -1 from either side is passed up to the top, as is a difference between the two black
        // heights.
        if (left < 0 || right < 0 || left != right)
            return -1;
        return left + (red ? 0 : 1);
    }

    bool is_red(std::uint32_t id) const { return m_directory[id * 128 + 67] == 0; }

private:
    // Looks only at the FAT sectors listed in the header, which map 109 * 128 = 13952 sectors,
    // plenty for the small files checked here. Sector 130, for example, is entry 2 of the second
    // listed FAT sector.
    std::uint32_t fat(std::uint32_t sector) const
    {
        const std::uint32_t fat_sector = u32(m_file, 0x4C + 4 * (sector / 128));
        return u32(m_file, (fat_sector + 1) * 512 + 4 * (sector % 128));
    }

    compound_file::name_key key(std::uint32_t id) const
    {
        std::wstring name;
        // Offset 64 holds the name's length in bytes with its terminator: "TOOL5" is stored as 12,
        // which gives 5 units. The low byte is enough, as the length never exceeds 64.
        const std::size_t units = m_directory[id * 128 + 64] / 2 - 1;
        for (std::size_t i = 0; i < units; ++i)
            name.push_back(static_cast<wchar_t>(m_directory[id * 128 + 2 * i] | m_directory[id * 128 + 2 * i + 1] << 8));
        return compound_file::make_key(name);
    }

    // A reference and not a copy: the file's bytes must outlive the tree.
    const std::vector<std::uint8_t>& m_file;
    std::vector<std::uint8_t> m_directory;
};

TEST(CompoundFile, DirectoryIsARedBlackTreeForEveryCount)
{
    // Starts at 1 because an empty root has no top entry whose colour could be read. The numbers
    // in the names never repeat, since 37 and 101 have no common factor and i stays below 101; i =
    // 3 gives "t10".
    for (int count = 1; count <= 70; ++count) {
        SCOPED_TRACE(count);
        element root = compound_file::make_root();
        // Names of different lengths and cases, so that the order is not the insertion order.
        for (int i = 0; i < count; ++i)
            root.insert(stream_element((i % 2 ? L"t" : L"TOOL") + std::to_wstring((i * 37) % 101), {}));
        const std::vector<std::uint8_t> file = write_to_memory(root);
        const DirectoryTree tree(file);
        std::vector<compound_file::name_key> in_order;
        const std::uint32_t top = tree.child(0);
        EXPECT_FALSE(tree.is_red(top));
        EXPECT_GT(tree.check(top, in_order), 0);
        // Comes before the order check, because a tree that had lost a branch could still be
        // sorted.
        ASSERT_EQ(in_order.size(), static_cast<std::size_t>(count));
        EXPECT_TRUE(std::is_sorted(in_order.begin(), in_order.end(), compound_file::key_less));
    }
}

// A version-4 file (4096-byte sectors, 64-bit sizes) made by hand: FAT in sector 0, the
// directory in 1, the mini FAT in 2, the mini stream in 3, a 5000-byte stream in 4 and 5.
std::vector<std::uint8_t> version4_file()
{
    // The header is padded to a whole sector, so sector n starts at `(n + 1) * ss` and the six
    // sectors make a file of seven times `ss`.
    constexpr std::size_t ss = 4096;
    std::vector<std::uint8_t> f(ss * 7, 0);
    const std::uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.data(), sig, 8);
    put16(f, 0x18, 0x3E);
    put16(f, 0x1A, 4);
    put16(f, 0x1C, 0xFFFE);
    // Sector sizes are stored as powers of two: 1 << 12 is 4096 and, on the next line, 1 << 6 is
    // the 64-byte mini sector.
    put16(f, 0x1E, 12);
    put16(f, 0x20, 6);
    put32(f, 0x28, 1);  // directory sectors
    put32(f, 0x2C, 1);  // FAT sectors
    put32(f, 0x30, 1);
    put32(f, 0x38, 4096);
    put32(f, 0x3C, 2);
    put32(f, 0x40, 1);
    // No DIFAT chain: the one FAT sector, number 0, is listed in the header itself, and the other
    // 108 places are marked free.
    put32(f, 0x44, 0xFFFFFFFE);
    put32(f, 0x4C, 0);
    for (std::size_t i = 1; i < 109; ++i)
        put32(f, 0x4C + 4 * i, 0xFFFFFFFF);
    const std::size_t fat = ss;
    for (std::size_t i = 0; i < ss / 4; ++i)
        put32(f, fat + 4 * i, 0xFFFFFFFF);
    // One FAT entry per sector. Sector 0 is marked as the FAT itself, sectors 1 to 3 are chains of
    // a single sector, and 4 leads to 5, where the 5000-byte stream ends.
    put32(f, fat + 0, 0xFFFFFFFD);
    put32(f, fat + 4, 0xFFFFFFFE);
    put32(f, fat + 8, 0xFFFFFFFE);
    put32(f, fat + 12, 0xFFFFFFFE);
    put32(f, fat + 16, 5);
    put32(f, fat + 20, 0xFFFFFFFE);
    auto entry = [&](std::size_t id, const std::u16string& name, std::uint8_t type, std::uint32_t left,
                     std::uint32_t right, std::uint32_t child, std::uint32_t start, std::uint64_t size) {
        const std::size_t at = 2 * ss + id * 128;
        for (std::size_t i = 0; i < name.size(); ++i)
            put16(f, at + 2 * i, name[i]);
        // The length is in bytes and includes the terminator, so "Big" gives 8. The terminator is
        // already there, as the buffer starts out zeroed.
        put16(f, at + 64, static_cast<std::uint16_t>(2 * name.size() + 2));
        f[at + 66] = type;
        f[at + 67] = 1;
        put32(f, at + 68, left);
        put32(f, at + 72, right);
        put32(f, at + 76, child);
        put32(f, at + 116, start);
        put32(f, at + 120, static_cast<std::uint32_t>(size));
        put32(f, at + 124, static_cast<std::uint32_t>(size >> 32));
    };
    // Marks all 32 entries of the sector as unused and unlinked first. The three real entries must
    // be written after this loop or it would wipe them.
    for (std::size_t id = 0; id < ss / 128; ++id)
        entry(id, u"", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
    // The root's start and size describe the mini stream: sector 3, with 128 bytes for the two
    // mini sectors that 100 bytes need.
    entry(0, u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3, 128);
    // "Small" hangs to the right of "Big" because the longer name sorts later.
    entry(1, u"Big", 2, 0xFFFFFFFF, 2, 0xFFFFFFFF, 4, 5000);
    // At 100 bytes the stream is below the cutoff, so its start of 0 counts mini sectors, not
    // sectors.
    entry(2, u"Small", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 100);
    const std::size_t mini_fat = 3 * ss;
    for (std::size_t i = 0; i < ss / 4; ++i)
        put32(f, mini_fat + 4 * i, 0xFFFFFFFF);
    // Mini sector 0 leads to 1, which ends the chain: 64 bytes in the first and 36 in the second.
    put32(f, mini_fat + 0, 1);
    put32(f, mini_fat + 4, 0xFFFFFFFE);
    const std::vector<std::uint8_t> small = pattern(100, 1);
    std::memcpy(f.data() + 4 * ss, small.data(), small.size());
    const std::vector<std::uint8_t> big = pattern(5000, 2);
    std::memcpy(f.data() + 5 * ss, big.data(), big.size());
    return f;
}

TEST(CompoundFile, ReadsVersion4)
{
    const element back = read_back(version4_file());
    ASSERT_EQ(back.children.size(), 2u);
    EXPECT_EQ(*back.find(compound_file::make_key(L"big"))->bytes, pattern(5000, 2));
    EXPECT_EQ(*back.find(compound_file::make_key(L"small"))->bytes, pattern(100, 1));
}

// Version 3 keeps 32-bit sizes; writers have left other values in the upper half.
TEST(CompoundFile, Version3IgnoresTheUpperHalfOfSizes)
{
    element root = compound_file::make_root();
    root.insert(stream_element(L"Data", pattern(5000, 9)));
    std::vector<std::uint8_t> file = write_to_memory(root);
    const std::size_t directory = (u32(file, 0x30) + 1) * 512;
    // Entry 0 is the root and entry 1 the only stream. Offset 124 is the upper half of its size;
    // if the reader used it, the size would be far beyond the end of the file.
    put32(file, directory + 128 + 124, 0xDEADBEEF);
    EXPECT_EQ(*read_back(file).find(compound_file::make_key(L"Data"))->bytes, pattern(5000, 9));
}

TEST(CompoundFile, WriterPassesOnTheSinksFailure)
{
    element root = compound_file::make_root();
    root.insert(stream_element(L"Data", pattern(5000, 9)));
    std::size_t calls = 0;
    // The sink fails on its third call. The count must stay at 3, which shows that the writer
    // stops at the first failure and does not call the sink again.
    const HRESULT hr = compound_file::write(root, [&calls](const std::uint8_t*, std::size_t) {
        return ++calls == 3 ? STG_E_WRITEFAULT : S_OK;
    });
    EXPECT_EQ(hr, STG_E_WRITEFAULT);
    EXPECT_EQ(calls, 3u);
}

}  // namespace
