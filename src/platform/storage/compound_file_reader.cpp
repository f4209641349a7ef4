/*
 * Turns the bytes of a compound file into a tree of elements. The header gives the sector size and
 * the places of the tables; the FAT then links sectors into chains, through which the directory,
 * the mini stream and the stream contents are read. Each step needs the tables loaded by the one
 * before it. Sectors are marked as they are claimed, so loops and overlaps are refused, and
 * numbers from the file are checked before they index anything. The tree reaches the caller only
 * when the whole read has succeeded.
 */
#include "platform/storage/compound_file_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/result_macros.h"
#include "platform/storage/compound_file_format.h"
#include "platform/text.h"

namespace compound_file {
namespace {

using namespace format;

// Asks follow_chain to go on to the end-of-chain mark, for chains whose length is not known
// beforehand.
constexpr std::size_t to_end = std::numeric_limits<std::size_t>::max();

// Loads little-endian values byte by byte, so neither alignment nor the host's byte order matters:
// bytes 34 12 give 0x1234.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t u64(const std::uint8_t* p) { return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32; }

FILETIME filetime(const std::uint8_t* p) { return FILETIME{u32(p), u32(p + 4)}; }

// Copies the fields that the root and other entries have in common. The first three CLSID parts
// are little-endian numbers, while the last eight bytes are taken as they are.
void read_attributes(const std::uint8_t* e, element& out)
{
    out.clsid.Data1 = u32(e + at_clsid);
    out.clsid.Data2 = u16(e + at_clsid + 4);
    out.clsid.Data3 = u16(e + at_clsid + 6);
    std::memcpy(out.clsid.Data4, e + at_clsid + 8, 8);
    out.state_bits = u32(e + at_state_bits);
    out.created = filetime(e + at_created);
    out.modified = filetime(e + at_modified);
}

// Rounds up without adding to `value` first, which could overflow: 1000 bytes in units of 512 give
// 1 + 1 = 2.
std::uint64_t divide_up(std::uint64_t value, std::uint64_t unit) { return value / unit + (value % unit != 0); }

// Follows a chain through `table`, marking every sector in `used`; a sector already marked
// (a loop, or a chain crossing another one) or outside the table ends it as corrupt.
// With `wanted` set, exactly that many sectors are taken; else up to the end-of-chain mark.
HRESULT follow_chain(const std::vector<std::uint32_t>& table, std::vector<std::uint8_t>& used,
                     std::uint32_t start, std::size_t wanted, std::vector<std::uint32_t>& chain)
{
    chain.clear();
    if (wanted != to_end) {
        // A sector can be taken only once, so a chain longer than `used` is impossible. Checking
        // this first also keeps a huge count from reaching reserve.
        if (wanted > used.size())
            return STG_E_DOCFILECORRUPT;
        chain.reserve(wanted);
    }
    std::uint32_t sector = start;
    while (wanted == to_end ? sector != end_of_chain : chain.size() < wanted) {
        if (sector >= used.size() || sector >= table.size() || used[sector])
            return STG_E_DOCFILECORRUPT;
        used[sector] = 1;
        chain.push_back(sector);
        // With `wanted` set, the link after the last sector is fetched but not judged, so such a
        // chain need not finish with the end mark.
        sector = table[sector];
    }
    return S_OK;
}

// Holds the tables and claim marks for one pass over one file. The file is a span and is not
// owned, so its bytes must outlive the reader.
class reader {
public:
    explicit reader(std::span<const std::uint8_t> file) : m_file(file) {}

    HRESULT run(element& root)
    {
        // Checked before the header's length, so data without the signature gets a different error
        // from a compound file that is cut short.
        if (m_file.size() < sizeof signature || std::memcmp(m_file.data(), signature, sizeof signature) != 0)
            return STG_E_FILEALREADYEXISTS;
        RETURN_IF_FAILED(read_header());
        RETURN_IF_FAILED(read_fat());
        RETURN_IF_FAILED(read_directory());
        RETURN_IF_FAILED(read_mini_stream());
        return build_tree(root);
    }

private:
    HRESULT read_header()
    {
        if (m_file.size() < header_size)
            return STG_E_INVALIDHEADER;
        const std::uint8_t* h = m_file.data();
        const std::uint16_t major = u16(h + at_major_version);
        const std::uint16_t shift = u16(h + at_sector_shift);
        if (u16(h + at_byte_order) != byte_order_mark)
            return STG_E_INVALIDHEADER;
        // Only two pairs are accepted: version 3 with 512-byte sectors and version 4 with
        // 4096-byte sectors.
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
            return STG_E_INVALIDHEADER;
        if (u16(h + at_mini_sector_shift) != 6 || u32(h + at_mini_cutoff) != mini_stream_cutoff)
            return STG_E_INVALIDHEADER;
        m_version4 = major == 4;
        m_sector_size = std::size_t{1} << shift;
        // A last sector cut short still counts; reading it supplies zeros for metadata and
        // refuses stream bytes that are not in the file.
        const std::uint64_t sectors = m_file.size() > m_sector_size ? divide_up(m_file.size() - m_sector_size, m_sector_size) : 0;
        // The header takes up one whole sector and is not counted: 2048 bytes in 512-byte sectors
        // give 3. The cap keeps valid numbers below the special ones, so a plain range check also
        // refuses end_of_chain and free_sector.
        m_sector_count = static_cast<std::size_t>(std::min<std::uint64_t>(sectors, max_regular_sector));
        m_fat_sectors = u32(h + at_fat_sectors);
        m_difat_sectors = u32(h + at_difat_sectors);
        m_first_difat = u32(h + at_first_difat);
        m_first_directory = u32(h + at_first_directory);
        m_first_mini_fat = u32(h + at_first_mini_fat);
        // The last 4 bytes of a DIFAT sector link to the next one, leaving 127 entries in 512
        // bytes. One such sector therefore allows up to 109 + 127 = 236 FAT sectors.
        const std::uint64_t per_difat = m_sector_size / 4 - 1;
        if (m_fat_sectors == 0 || m_fat_sectors > m_sector_count || m_difat_sectors > m_sector_count ||
            m_fat_sectors > header_difat_entries + m_difat_sectors * per_difat)
            return STG_E_DOCFILECORRUPT;
        return S_OK;
    }

    // Copies a sector's bytes, zero-filling what lies past the end of the file.
    void copy_sector(std::uint32_t sector, std::uint8_t* out) const
    {
        // The header sits before sector 0, hence the + 1: with 512-byte sectors, sector 2 starts
        // at 1536. Widening first keeps the product from overflowing 32 bits.
        const std::uint64_t offset = (static_cast<std::uint64_t>(sector) + 1) * m_sector_size;
        const std::size_t present = offset < m_file.size() ? std::min<std::size_t>(m_sector_size, m_file.size() - offset) : 0;
        if (present != 0)
            std::memcpy(out, m_file.data() + offset, present);
        std::memset(out + present, 0, m_sector_size - present);
    }

    // Gathers the numbers of the FAT sectors, first from the header and then along the DIFAT
    // chain, and joins those sectors into one table indexed by sector number.
    HRESULT read_fat()
    {
        m_used.assign(m_sector_count, 0);
        std::vector<std::uint32_t> fat_ids;
        fat_ids.reserve(m_fat_sectors);
        const std::size_t in_header = std::min<std::size_t>(m_fat_sectors, header_difat_entries);
        for (std::size_t i = 0; i < in_header; ++i)
            fat_ids.push_back(u32(m_file.data() + at_difat + 4 * i));
        std::vector<std::uint8_t> sector(m_sector_size);
        const std::size_t per_difat = m_sector_size / 4 - 1;
        std::uint32_t difat = m_first_difat;
        // Stops at the stated count of DIFAT sectors or as soon as enough numbers are found, so
        // the closing link is not looked at.
        for (std::uint32_t k = 0; k < m_difat_sectors && fat_ids.size() < m_fat_sectors; ++k) {
            if (difat >= m_sector_count || m_used[difat])
                return STG_E_DOCFILECORRUPT;
            m_used[difat] = 1;
            copy_sector(difat, sector.data());
            for (std::size_t j = 0; j < per_difat && fat_ids.size() < m_fat_sectors; ++j)
                fat_ids.push_back(u32(sector.data() + 4 * j));
            difat = u32(sector.data() + 4 * per_difat);
        }
        if (fat_ids.size() < m_fat_sectors)
            return STG_E_DOCFILECORRUPT;
        const std::size_t per_sector = m_sector_size / 4;
        m_fat.resize(fat_ids.size() * per_sector);
        for (std::size_t i = 0; i < fat_ids.size(); ++i) {
            const std::uint32_t id = fat_ids[i];
            // The tables claim their own sectors too, so a later chain that runs into the FAT is
            // refused.
            if (id >= m_sector_count || m_used[id])
                return STG_E_DOCFILECORRUPT;
            m_used[id] = 1;
            copy_sector(id, sector.data());
            for (std::size_t j = 0; j < per_sector; ++j)
                m_fat[i * per_sector + j] = u32(sector.data() + 4 * j);
        }
        return S_OK;
    }

    HRESULT read_directory()
    {
        // The directory's length is not taken from the header, so its chain is followed to the end
        // mark.
        std::vector<std::uint32_t> chain;
        RETURN_IF_FAILED(follow_chain(m_fat, m_used, m_first_directory, to_end, chain));
        if (chain.empty())
            return STG_E_DOCFILECORRUPT;
        m_directory.resize(chain.size() * m_sector_size);
        for (std::size_t i = 0; i < chain.size(); ++i)
            copy_sector(chain[i], m_directory.data() + i * m_sector_size);
        // A 512-byte sector holds 4 entries. As the chain is not empty, entry 0 exists and may be
        // read below.
        m_entry_count = m_directory.size() / directory_entry_size;
        if (entry(0)[at_type] != type_root)
            return STG_E_DOCFILECORRUPT;
        return S_OK;
    }

    const std::uint8_t* entry(std::size_t id) const { return m_directory.data() + id * directory_entry_size; }

    // Version 3 keeps 32-bit sizes; the upper half of the field may hold leftovers and is ignored.
    std::uint64_t entry_size(std::size_t id) const
    {
        return m_version4 ? u64(entry(id) + at_size) : u32(entry(id) + at_size);
    }

    // Reads `size` bytes along a chain of regular sectors; every byte must be in the file.
    HRESULT read_sectors(std::uint32_t start, std::uint64_t size, std::vector<std::uint8_t>& out)
    {
        const std::uint64_t wanted = divide_up(size, m_sector_size);
        // Compared at 64 bits, before the narrowing cast further down. It also bounds the later
        // resize by the size of the file.
        if (wanted > m_sector_count)
            return STG_E_DOCFILECORRUPT;
        std::vector<std::uint32_t> chain;
        RETURN_IF_FAILED(follow_chain(m_fat, m_used, start, static_cast<std::size_t>(wanted), chain));
        out.resize(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::uint64_t offset = (static_cast<std::uint64_t>(chain[i]) + 1) * m_sector_size;
            // The last sector is usually used in part: for 1000 bytes the copies are 512 and then
            // 488.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_sector_size, size - i * m_sector_size));
            // The offset is tested first, so that the subtraction after it cannot wrap.
            if (offset > m_file.size() || n > m_file.size() - offset)
                return STG_E_DOCFILECORRUPT;
            std::memcpy(out.data() + i * m_sector_size, m_file.data() + offset, n);
        }
        return S_OK;
    }

    // The root entry's start and size describe the mini stream, a chain of regular sectors that
    // holds the contents of small streams. It has to be loaded before build_tree asks for any of
    // them.
    HRESULT read_mini_stream()
    {
        const std::uint64_t size = entry_size(0);
        if (size != 0)
            RETURN_IF_FAILED(read_sectors(u32(entry(0) + at_start), size, m_mini_stream));
        if (m_first_mini_fat != end_of_chain) {
            std::vector<std::uint32_t> chain;
            RETURN_IF_FAILED(follow_chain(m_fat, m_used, m_first_mini_fat, to_end, chain));
            const std::size_t per_sector = m_sector_size / 4;
            m_mini_fat.resize(chain.size() * per_sector);
            std::vector<std::uint8_t> sector(m_sector_size);
            for (std::size_t i = 0; i < chain.size(); ++i) {
                copy_sector(chain[i], sector.data());
                for (std::size_t j = 0; j < per_sector; ++j)
                    m_mini_fat[i * per_sector + j] = u32(sector.data() + 4 * j);
            }
        }
        // One mark for each 64-byte piece, with a part piece counted: a size of 130 gives 3. An
        // empty mini stream gives none, so a small stream with content is then refused.
        m_mini_used.assign(static_cast<std::size_t>(divide_up(size, mini_sector_size)), 0);
        return S_OK;
    }

    HRESULT read_mini_sectors(std::uint32_t start, std::uint64_t size, std::vector<std::uint8_t>& out)
    {
        std::vector<std::uint32_t> chain;
        // The numbers here index the mini stream, not the file, so they have their own table and
        // marks. No separate size check is needed, since follow_chain refuses more pieces than
        // there are marks.
        RETURN_IF_FAILED(follow_chain(m_mini_fat, m_mini_used, start, static_cast<std::size_t>(divide_up(size, mini_sector_size)), chain));
        out.resize(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::size_t offset = std::size_t{chain[i]} * mini_sector_size;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(mini_sector_size, size - i * mini_sector_size));
            if (offset > m_mini_stream.size() || n > m_mini_stream.size() - offset)
                return STG_E_DOCFILECORRUPT;
            std::memcpy(out.data() + i * mini_sector_size, m_mini_stream.data() + offset, n);
        }
        return S_OK;
    }

    // One entry of the walk: its directory number, the position of its storage in the visit order,
    // and how deep it lies below the root.
    struct visit {
        std::uint32_t id;
        std::size_t parent;  // index into the visit order
        std::size_t depth;
    };

    // Walks the sibling trees breadth-first from the root; an entry reached twice means the
    // links form a cycle (or share a subtree), which is corrupt.
    HRESULT collect(std::vector<visit>& order) const
    {
        std::vector<std::uint8_t> seen(m_entry_count, 0);
        // Marked from the start, so a link back to the root counts as a cycle.
        seen[0] = 1;
        order.push_back({0, 0, 0});
        std::vector<std::uint32_t> pending;
        // The list serves as the queue of the walk and grows inside the loop. It is therefore
        // reached by index, as push_back may move its contents.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint8_t type = entry(order[i].id)[at_type];
            if (type != type_root && type != type_storage)
                continue;
            pending.push_back(u32(entry(order[i].id) + at_child));
            // Visits the siblings in one storage's tree with an explicit stack, so a long
            // one-sided tree cannot exhaust the call stack. Their order does not matter, as
            // sort_children sets it later.
            while (!pending.empty()) {
                const std::uint32_t id = pending.back();
                pending.pop_back();
                if (id == no_stream)
                    continue;
                if (id >= m_entry_count || seen[id])
                    return STG_E_DOCFILECORRUPT;
                seen[id] = 1;
                const std::uint8_t* e = entry(id);
                if (e[at_type] != type_storage && e[at_type] != type_stream)
                    return STG_E_DOCFILECORRUPT;
                // The root has depth 0, so a storage at depth 64 is accepted and one at 65 is
                // refused. A stream has no children and may lie one level deeper.
                if (e[at_type] == type_storage && order[i].depth + 1 > max_storage_depth)
                    return STG_E_DOCFILECORRUPT;
                order.push_back({id, i, order[i].depth + 1});
                pending.push_back(u32(e + at_left));
                pending.push_back(u32(e + at_right));
            }
        }
        return S_OK;
    }

    // Fills one element from its directory entry, including a stream's content; a storage's
    // children are added later by build_tree.
    HRESULT fill(std::uint32_t id, element& out)
    {
        const std::uint8_t* e = entry(id);
        const std::uint16_t name_bytes = u16(e + at_name_length);
        // The length includes the closing zero, so 4 is a name of one unit and 64 is one of 31. An
        // odd length would split a unit.
        if (name_bytes < 4 || name_bytes > 64 || name_bytes % 2 != 0)
            return STG_E_DOCFILECORRUPT;
        std::u16string units(name_bytes / 2 - 1, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(u16(e + 2 * i));
        out.name = text::from_utf16(units);
        out.key = make_key(out.name);
        read_attributes(e, out);
        out.is_storage = e[at_type] == type_storage;
        if (out.is_storage)
            return S_OK;
        out.bytes = std::make_shared<std::vector<std::uint8_t>>();
        const std::uint64_t size = entry_size(id);
        // An empty stream keeps its empty vector, and its start field is not looked at.
        if (size == 0)
            return S_OK;
        const std::uint32_t start = u32(e + at_start);
        // The size alone decides where the content lies: 4095 bytes are read from the mini stream,
        // 4096 from regular sectors.
        return size < mini_stream_cutoff ? read_mini_sectors(start, size, *out.bytes) : read_sectors(start, size, *out.bytes);
    }

    // Puts the children into the order that the binary search in element expects, whatever order
    // the file's links gave. Equal keys end up side by side, so comparing neighbours finds names
    // that differ only in case.
    static HRESULT sort_children(element& storage)
    {
        std::sort(storage.children.begin(), storage.children.end(),
                  [](const element& a, const element& b) { return key_less(a.key, b.key); });
        const auto twin = std::adjacent_find(storage.children.begin(), storage.children.end(),
                                             [](const element& a, const element& b) { return a.key == b.key; });
        return twin == storage.children.end() ? S_OK : STG_E_DOCFILECORRUPT;
    }

    // Builds the elements in a flat list that runs parallel to the visit order, then folds it into
    // a tree from the end.
    HRESULT build_tree(element& root)
    {
        std::vector<visit> order;
        RETURN_IF_FAILED(collect(order));
        std::vector<element> built(order.size());
        // The root keeps the fixed name from make_root; the name stored in its entry is not read.
        built[0] = make_root();
        read_attributes(entry(0), built[0]);
        for (std::size_t i = 1; i < order.size(); ++i)
            RETURN_IF_FAILED(fill(order[i].id, built[i]));
        // Breadth-first order puts every element after its storage: going backwards, each
        // storage is complete by the time it moves into its own parent.
        for (std::size_t i = order.size(); i-- > 1;) {
            if (built[i].is_storage)
                RETURN_IF_FAILED(sort_children(built[i]));
            built[order[i].parent].children.push_back(std::move(built[i]));
        }
        RETURN_IF_FAILED(sort_children(built[0]));
        // Reached only when everything has succeeded, so on failure the caller's element is
        // unchanged.
        root = std::move(built[0]);
        return S_OK;
    }

    std::span<const std::uint8_t> m_file;
    bool m_version4 = false;
    std::size_t m_sector_size = 512;
    std::size_t m_sector_count = 0;
    std::uint32_t m_fat_sectors = 0;
    std::uint32_t m_difat_sectors = 0;
    std::uint32_t m_first_difat = end_of_chain;
    std::uint32_t m_first_directory = end_of_chain;
    std::uint32_t m_first_mini_fat = end_of_chain;
    std::vector<std::uint32_t> m_fat;
    // One mark per sector, shared by the tables, the directory and the stream chains, so that no
    // two of them can claim the same sector.
    std::vector<std::uint8_t> m_used;
    std::vector<std::uint8_t> m_directory;
    std::size_t m_entry_count = 0;
    std::vector<std::uint8_t> m_mini_stream;
    std::vector<std::uint32_t> m_mini_fat;
    std::vector<std::uint8_t> m_mini_used;
};

}  // namespace

// Exceptions end here and become result codes, since one leaving a noexcept function would end the
// process. Running out of memory keeps a code of its own.
HRESULT read(std::span<const std::uint8_t> file, element& root) noexcept
{
    try {
        return reader(file).run(root);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        return STG_E_UNKNOWN;
    }
}

}  // namespace compound_file
