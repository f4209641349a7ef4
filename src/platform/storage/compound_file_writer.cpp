/*
 * Turns an element tree into the bytes of a compound file and hands them to a sink strictly in
 * file order. writer::run numbers the entries and fixes the size and place of each region, then
 * emits header, FAT, DIFAT, directory, mini FAT, mini stream and big streams. Early parts hold the
 * sector numbers of later ones, so the order of the emit calls must match the layout in lay_out.
 * Stream bytes are read from the caller's tree during emission, so the tree must not change until
 * run returns.
 */
#include "platform/storage/compound_file_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/result_macros.h"
#include "platform/storage/compound_file_format.h"
#include "platform/text.h"

namespace compound_file {
namespace {

using namespace format;

constexpr std::size_t sector_size = 512;
constexpr std::size_t entries_per_sector = sector_size / directory_entry_size;
constexpr std::size_t ids_per_sector = sector_size / 4;
// The last id in a DIFAT sector links to the next such sector, which leaves 127 of the 128 for FAT
// sectors.
constexpr std::size_t ids_per_difat = ids_per_sector - 1;

// Rounds up without forming value + unit - 1, which could overflow. 513 in units of 512 gives 1 +
// 1 = 2, and 0 gives 0.
std::uint64_t divide_up(std::uint64_t value, std::uint64_t unit) { return value / unit + (value % unit != 0); }

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One directory slot in the making: number_entries sets the source and the tree links, lay_out
// sets start and size. A stream's start counts mini sectors when its size is below
// mini_stream_cutoff and file sectors otherwise.
struct dir_entry {
    const element* source = nullptr;
    bool root = false;
    std::uint32_t left = no_stream;
    std::uint32_t right = no_stream;
    std::uint32_t child = no_stream;
    std::uint8_t colour = colour_black;
    std::uint32_t start = end_of_chain;
    std::uint64_t size = 0;
};

// Serves a single run: number_entries and lay_out fill the members, and the emit methods only read
// them. The tree and the sink are held by reference and must outlive the writer.
class writer {
public:
    writer(const element& root, const byte_sink& sink) : m_root(root), m_sink(sink) {}

    HRESULT run()
    {
        number_entries();
        RETURN_IF_FAILED(lay_out());
        RETURN_IF_FAILED(emit_header());
        RETURN_IF_FAILED(emit_fat());
        RETURN_IF_FAILED(emit_difat());
        RETURN_IF_FAILED(emit_directory());
        RETURN_IF_FAILED(emit_mini_fat());
        RETURN_IF_FAILED(emit_mini_stream());
        return emit_big_streams();
    }

private:
    // Numbers the entries breadth-first: the root is 0 and each storage's elements take
    // consecutive numbers in name order, so that a sibling tree is a range of numbers.
    void number_entries()
    {
        m_entries.push_back({&m_root, true});
        // The vector grows while it is walked, hence the index. A root with children A and B,
        // where A holds C, gives root 0, A 1, B 2 and C 3.
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const element& storage = *m_entries[i].source;
            if (!storage.is_storage || storage.children.empty())
                continue;
            const auto first = static_cast<std::uint32_t>(m_entries.size());
            for (const element& child : storage.children)
                m_entries.push_back({&child});
            const std::size_t n = storage.children.size();
            // Becomes the depth of the deepest level: 1 element gives 0, 2 or 3 give 1, 4 to 7
            // give 2.
            std::size_t height = 0;
            while ((std::size_t{2} << height) <= n)
                ++height;
            m_entries[i].child = link_tree(first, 0, n, 0, height);
        }
    }

    // Makes entries first+lo .. first+hi-1 a balanced search tree and returns its top.
    // Every level above the deepest one is full, so all levels are black but the deepest,
    // which is red when it is not the top: each path then has the same number of black
    // entries and no red entry has a red child.
    std::uint32_t link_tree(std::uint32_t first, std::size_t lo, std::size_t hi, std::size_t depth, std::size_t height)
    {
        if (lo >= hi)
            return no_stream;
        // Names are not compared here, so the children must already be in the format's name order.
        // With four elements the top is 2, its left is 1 with 0 below it, and its right is 3; 0
        // alone reaches depth 2 and is red.
        const std::size_t mid = lo + (hi - lo) / 2;
        dir_entry& e = m_entries[first + mid];
        e.colour = depth == height && depth > 0 ? colour_red : colour_black;
        e.left = link_tree(first, lo, mid, depth + 1, height);
        m_entries[first + mid].right = link_tree(first, mid + 1, hi, depth + 1, height);
        return static_cast<std::uint32_t>(first + mid);
    }

    // Emits nothing, so content too large for the format fails before the sink has received a
    // byte.
    HRESULT lay_out()
    {
        std::uint64_t mini_sectors = 0;
        std::uint64_t big_sectors = 0;
        for (dir_entry& e : m_entries) {
            if (e.root || e.source->is_storage)
                continue;
            e.size = e.source->bytes->size();
            if (e.size > max_stream_size)
                return STG_E_MEDIUMFULL;
            if (e.size == 0)
                continue;
            if (e.size < mini_stream_cutoff) {
                // Counted from the start of the mini stream, so this value is already final. A
                // 100-byte stream takes two 64-byte mini sectors, and the next one starts two
                // further on.
                e.start = static_cast<std::uint32_t>(mini_sectors);
                mini_sectors += divide_up(e.size, mini_sector_size);
            } else {
                e.start = static_cast<std::uint32_t>(big_sectors);  // made absolute below
                big_sectors += divide_up(e.size, sector_size);
            }
        }
        m_mini_sectors = mini_sectors;
        m_directory_sectors = divide_up(m_entries.size(), entries_per_sector);
        m_mini_fat_sectors = divide_up(mini_sectors, ids_per_sector);
        m_mini_stream_sectors = divide_up(mini_sectors * mini_sector_size, sector_size);
        const std::uint64_t data = m_directory_sectors + m_mini_fat_sectors + m_mini_stream_sectors + big_sectors;
        // The FAT must also map its own sectors and those of the DIFAT; grow until it fits.
        std::uint64_t fat = 1;
        std::uint64_t difat = 0;
        // A larger FAT can only need more sectors, so fat climbs until it covers itself. With data
        // = 1000, fat = 1 needs 1001 / 128 rounded up, which is 8; fat = 8 needs 1008 / 128, again
        // 8, and the loop ends.
        for (;;) {
            difat = fat > header_difat_entries ? divide_up(fat - header_difat_entries, ids_per_difat) : 0;
            const std::uint64_t needed = divide_up(data + fat + difat, ids_per_sector);
            if (needed <= fat)
                break;
            fat = needed;
        }
        m_fat_sectors = fat;
        m_difat_sectors = difat;
        m_total_sectors = data + fat + difat;
        // Big-stream starts were cut to 32 bits before this check; past it, nothing was lost, as
        // they lie below the total.
        if (m_total_sectors > max_regular_sector)
            return STG_E_MEDIUMFULL;
        // The FAT begins at sector 0 and the DIFAT follows it directly.
        m_first_directory = fat + difat;
        m_first_mini_fat = m_first_directory + m_directory_sectors;
        m_first_mini_stream = m_first_mini_fat + m_mini_fat_sectors;
        m_first_big = m_first_mini_stream + m_mini_stream_sectors;
        for (dir_entry& e : m_entries)
            if (!e.root && !e.source->is_storage && e.size >= mini_stream_cutoff)
                e.start += static_cast<std::uint32_t>(m_first_big);
        // The root entry describes the mini stream as a whole: its first file sector, and its
        // length with the padding of the mini sectors included.
        dir_entry& root = m_entries[0];
        root.size = mini_sectors * mini_sector_size;
        if (root.size > max_stream_size)
            return STG_E_MEDIUMFULL;
        root.start = root.size != 0 ? static_cast<std::uint32_t>(m_first_mini_stream) : end_of_chain;
        return S_OK;
    }

    // An empty vector's data pointer may be null, so the sink is not called for zero bytes.
    HRESULT put(const std::uint8_t* data, std::size_t size) { return size == 0 ? S_OK : m_sink(data, size); }

    // The size must not exceed sector_size, the length of the zero block. Callers pass the unused
    // rest of a sector or mini sector, which is always smaller.
    HRESULT pad(std::size_t size)
    {
        static const std::uint8_t zeros[sector_size] = {};
        return put(zeros, size);
    }

    HRESULT put_ids(const std::vector<std::uint32_t>& ids)
    {
        std::vector<std::uint8_t> bytes(ids.size() * 4);
        for (std::size_t i = 0; i < ids.size(); ++i)
            put32(bytes.data() + 4 * i, ids[i]);
        return put(bytes.data(), bytes.size());
    }

    HRESULT emit_header()
    {
        std::uint8_t h[header_size] = {};
        std::memcpy(h, signature, sizeof signature);
        put16(h + at_minor_version, minor_version);
        put16(h + at_major_version, 3);
        put16(h + at_byte_order, byte_order_mark);
        // The shifts give the sector sizes as powers of two: 2^9 = 512 and 2^6 = 64.
        put16(h + at_sector_shift, 9);
        put16(h + at_mini_sector_shift, 6);
        put32(h + at_fat_sectors, static_cast<std::uint32_t>(m_fat_sectors));
        put32(h + at_first_directory, static_cast<std::uint32_t>(m_first_directory));
        put32(h + at_mini_cutoff, static_cast<std::uint32_t>(mini_stream_cutoff));
        put32(h + at_first_mini_fat, m_mini_fat_sectors != 0 ? static_cast<std::uint32_t>(m_first_mini_fat) : end_of_chain);
        put32(h + at_mini_fat_sectors, static_cast<std::uint32_t>(m_mini_fat_sectors));
        put32(h + at_first_difat, m_difat_sectors != 0 ? static_cast<std::uint32_t>(m_fat_sectors) : end_of_chain);
        put32(h + at_difat_sectors, static_cast<std::uint32_t>(m_difat_sectors));
        // FAT sectors are numbered from 0, so the one at index i has id i. With 8 of them the
        // header lists 0 to 7 and marks the other slots free.
        for (std::size_t i = 0; i < header_difat_entries; ++i)
            put32(h + at_difat + 4 * i, i < m_fat_sectors ? static_cast<std::uint32_t>(i) : free_sector);
        return put(h, sizeof h);
    }

    // Links a run of neighbouring sectors. With first = 5 and count = 3, table[5] = 6, table[6] =
    // 7 and table[7] = end_of_chain; a count of 0 changes nothing.
    static void chain(std::vector<std::uint32_t>& table, std::uint64_t first, std::uint64_t count)
    {
        for (std::uint64_t i = 0; i < count; ++i)
            table[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : end_of_chain;
    }

    HRESULT emit_fat()
    {
        std::vector<std::uint32_t> fat(m_fat_sectors * ids_per_sector, free_sector);
        // FAT and DIFAT sectors carry marker values and are not chained; slots beyond the end of
        // the file stay free_sector.
        std::fill_n(fat.begin(), m_fat_sectors, fat_sector);
        std::fill_n(fat.begin() + m_fat_sectors, m_difat_sectors, difat_sector);
        chain(fat, m_first_directory, m_directory_sectors);
        chain(fat, m_first_mini_fat, m_mini_fat_sectors);
        chain(fat, m_first_mini_stream, m_mini_stream_sectors);
        for (const dir_entry& e : m_entries)
            if (!e.root && !e.source->is_storage && e.size >= mini_stream_cutoff)
                chain(fat, e.start, divide_up(e.size, sector_size));
        return put_ids(fat);
    }

    HRESULT emit_difat()
    {
        for (std::uint64_t d = 0; d < m_difat_sectors; ++d) {
            std::vector<std::uint32_t> ids(ids_per_sector, free_sector);
            for (std::size_t j = 0; j < ids_per_difat; ++j) {
                // Continues where the header's 109 ids stop: slot 0 of DIFAT sector 1 stands for
                // FAT sector 109 + 127 + 0 = 236.
                const std::uint64_t fat = header_difat_entries + d * ids_per_difat + j;
                if (fat < m_fat_sectors)
                    ids[j] = static_cast<std::uint32_t>(fat);
            }
            ids[ids_per_difat] = d + 1 < m_difat_sectors ? static_cast<std::uint32_t>(m_fat_sectors + d + 1) : end_of_chain;
            RETURN_IF_FAILED(put_ids(ids));
        }
        return S_OK;
    }

    static void encode_entry(const dir_entry& e, std::uint8_t* out)
    {
        // Fields not written below rely on this: the name's terminator and, for a stream, the
        // class, state bits and times.
        std::memset(out, 0, directory_entry_size);
        const element& source = *e.source;
        const std::u16string name = e.root ? std::u16string(u"Root Entry") : text::to_utf16(source.name);
        for (std::size_t i = 0; i < name.size(); ++i)
            put16(out + 2 * i, static_cast<std::uint16_t>(name[i]));
        // Counted in bytes with the terminator: the root's 10 characters give 2 * 11 = 22.
        put16(out + at_name_length, static_cast<std::uint16_t>(2 * (name.size() + 1)));
        out[at_type] = e.root ? type_root : source.is_storage ? type_storage : type_stream;
        out[at_colour] = e.colour;
        put32(out + at_left, e.left);
        put32(out + at_right, e.right);
        put32(out + at_child, e.child);
        if (source.is_storage) {
            put32(out + at_clsid, source.clsid.Data1);
            put16(out + at_clsid + 4, source.clsid.Data2);
            put16(out + at_clsid + 6, source.clsid.Data3);
            std::memcpy(out + at_clsid + 8, source.clsid.Data4, 8);
            put32(out + at_state_bits, source.state_bits);
            // The root's creation time is always zero in this format.
            if (!e.root) {
                put32(out + at_created, source.created.dwLowDateTime);
                put32(out + at_created + 4, source.created.dwHighDateTime);
            }
            put32(out + at_modified, source.modified.dwLowDateTime);
            put32(out + at_modified + 4, source.modified.dwHighDateTime);
        }
        // A storage below the root owns no sectors and stores 0, while an empty stream stores
        // end_of_chain.
        put32(out + at_start, source.is_storage && !e.root ? 0 : e.start);
        put32(out + at_size, static_cast<std::uint32_t>(e.size));
    }

    HRESULT emit_directory()
    {
        std::vector<std::uint8_t> bytes(m_directory_sectors * sector_size);
        // The directory fills whole sectors: five entries take two sectors of four slots. The
        // three spare slots need no_stream links, because a link of 0 would name the root entry.
        for (std::size_t i = 0; i < m_directory_sectors * entries_per_sector; ++i) {
            std::uint8_t* out = bytes.data() + i * directory_entry_size;
            if (i < m_entries.size()) {
                encode_entry(m_entries[i], out);
            } else {
                put32(out + at_left, no_stream);
                put32(out + at_right, no_stream);
                put32(out + at_child, no_stream);
            }
        }
        return put(bytes.data(), bytes.size());
    }

    HRESULT emit_mini_fat()
    {
        if (m_mini_fat_sectors == 0)
            return S_OK;
        // Indexed by mini sector, not by file sector, so the starts apply as lay_out first set
        // them.
        std::vector<std::uint32_t> mini_fat(m_mini_fat_sectors * ids_per_sector, free_sector);
        for (const dir_entry& e : m_entries)
            if (!e.root && !e.source->is_storage && e.size != 0 && e.size < mini_stream_cutoff)
                chain(mini_fat, e.start, divide_up(e.size, mini_sector_size));
        return put_ids(mini_fat);
    }

    HRESULT emit_mini_stream()
    {
        // Must visit the entries in the same order as lay_out, or the data would not lie at the
        // recorded starts. emit_big_streams has the same rule.
        for (const dir_entry& e : m_entries) {
            if (e.root || e.source->is_storage || e.size == 0 || e.size >= mini_stream_cutoff)
                continue;
            RETURN_IF_FAILED(put(e.source->bytes->data(), e.size));
            RETURN_IF_FAILED(pad(divide_up(e.size, mini_sector_size) * mini_sector_size - e.size));
        }
        // Fills up the last file sector: 3 mini sectors are 192 bytes, so 512 - 192 = 320 zeros
        // follow.
        return pad(m_mini_stream_sectors * sector_size - m_mini_sectors * mini_sector_size);
    }

    HRESULT emit_big_streams()
    {
        for (const dir_entry& e : m_entries) {
            if (e.root || e.source->is_storage || e.size < mini_stream_cutoff)
                continue;
            RETURN_IF_FAILED(put(e.source->bytes->data(), e.size));
            // 5000 bytes take 10 sectors, so 5120 - 5000 = 120 zeros follow.
            RETURN_IF_FAILED(pad(divide_up(e.size, sector_size) * sector_size - e.size));
        }
        return S_OK;
    }

    const element& m_root;
    const byte_sink& m_sink;
    std::vector<dir_entry> m_entries;
    // Counted in mini sectors; the other sizes below are in file sectors. The m_first members are
    // absolute sector numbers, with sector 0 right after the header.
    std::uint64_t m_mini_sectors = 0;
    std::uint64_t m_directory_sectors = 0;
    std::uint64_t m_mini_fat_sectors = 0;
    std::uint64_t m_mini_stream_sectors = 0;
    std::uint64_t m_fat_sectors = 0;
    std::uint64_t m_difat_sectors = 0;
    std::uint64_t m_total_sectors = 0;
    std::uint64_t m_first_directory = 0;
    std::uint64_t m_first_mini_fat = 0;
    std::uint64_t m_first_mini_stream = 0;
    std::uint64_t m_first_big = 0;
};

}  // namespace

HRESULT write(const element& root, const byte_sink& sink) noexcept
{
    // The function is noexcept, so whatever the tables, the name conversion or the sink throw has
    // to become an HRESULT here.
    try {
        return writer(root, sink).run();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        return STG_E_UNKNOWN;
    }
}

}  // namespace compound_file
