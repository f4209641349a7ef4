// Committing a zip archive: the new archive is written to a file beside the old one,
// flushed to the disk and renamed over it, so that a failure at any point leaves the old
// file as it was.
#include <algorithm>
#include <atomic>
#include <list>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/environment.h"
#include "platform/objidl.h"
#include "platform/stream_factory.h"
#include "platform/text.h"
#include "platform/unknwn.h"
#include "toolbox_format/storage/zip_archive.h"

namespace lib_utbx::zip {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t write_chunk = 64 * 1024;
constexpr int temporary_name_attempts = 16;
// Reads of local headers take this much, so that small records after them come along.
constexpr std::size_t header_window = 4 * 1024;

// Buffered writes to the new archive, counting its bytes, and copies of spans of the old
// file, which neighbouring spans join and which stay in the operating system where it can;
// the fault seam is asked before each write and each piece of a copy that reaches the file.
class archive_writer {
public:
    archive_writer(IStream& stream, const archive::fault_hook& fault) : m_stream(stream), m_fault(fault)
    {
        m_buffer.reserve(write_chunk);
    }

    bool write(std::string_view bytes)
    {
        if (!copy_out())
            return false;
        m_position += bytes.size();
        if (m_buffer.size() + bytes.size() <= write_chunk) {
            m_buffer += bytes;
            return m_ok;
        }
        if (!flush_buffer())
            return false;
        while (m_ok && !bytes.empty()) {
            const std::string_view piece = bytes.substr(0, write_chunk);
            write_out(piece);
            bytes.remove_prefix(piece.size());
        }
        return m_ok;
    }

    // The `count` bytes at `offset` of `source`, as they are.
    bool copy(IStream& source, std::uint64_t offset, std::uint64_t count)
    {
        if (m_copy_source == &source && m_copy_offset + m_copy_count == offset) {
            m_copy_count += count;
        } else {
            if (!copy_out())
                return false;
            m_copy_source = &source;
            m_copy_offset = offset;
            m_copy_count = count;
        }
        m_position += count;
        return m_ok;
    }

    bool flush() { return copy_out() && flush_buffer(); }

    std::uint64_t position() const { return m_position; }
    // After a failed copy whose source ended early: where its bytes ran out.
    std::optional<std::uint64_t> short_source() const { return m_short_source; }

private:
    bool flush_buffer()
    {
        if (!m_buffer.empty()) {
            write_out(m_buffer);
            m_buffer.clear();
        }
        return m_ok;
    }

    void write_out(std::string_view bytes)
    {
        if (!m_ok || !allowed())
            return;
        ULONG written = 0;
        const HRESULT hr = m_stream.Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        m_ok = SUCCEEDED(hr) && written == bytes.size();
    }

    bool copy_out()
    {
        if (m_copy_count == 0 || !flush_buffer())
            return m_ok;
        IStream& source = *m_copy_source;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(m_copy_offset);
        m_ok = SUCCEEDED(source.Seek(at, STREAM_SEEK_SET, nullptr));
        for (std::uint64_t done = 0; m_ok && done < m_copy_count;) {
            if (!allowed())
                break;
            ULARGE_INTEGER piece;
            piece.QuadPart = std::min<std::uint64_t>(m_copy_count - done, write_chunk);
            ULARGE_INTEGER read{};
            ULARGE_INTEGER written{};
            const HRESULT hr = source.CopyTo(&m_stream, piece, &read, &written);
            if (read.QuadPart < piece.QuadPart && SUCCEEDED(hr))
                m_short_source = m_copy_offset + done + read.QuadPart;
            m_ok = SUCCEEDED(hr) && read.QuadPart == piece.QuadPart && written.QuadPart == piece.QuadPart;
            done += piece.QuadPart;
        }
        m_copy_count = 0;
        return m_ok;
    }

    bool allowed()
    {
        if (m_fault && !m_fault(archive::commit_step::write))
            m_ok = false;
        return m_ok;
    }

    IStream& m_stream;
    const archive::fault_hook& m_fault;
    std::string m_buffer;
    std::uint64_t m_position = 0;
    IStream* m_copy_source = nullptr;
    std::uint64_t m_copy_offset = 0;
    std::uint64_t m_copy_count = 0;  // queued, not yet copied
    std::optional<std::uint64_t> m_short_source;
    bool m_ok = true;
};

// Removes the new file unless the commit got as far as renaming it into place.
class temporary_file {
public:
    temporary_file() = default;
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file()
    {
        stream.reset();
        if (!path.empty()) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }

    fs::path path;
    com_ptr<IStream> stream;
};

std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

// Creates a new file, never an existing one, beside `target`.
HRESULT create_beside(const fs::path& target, temporary_file& file)
{
    static std::atomic<unsigned> counter{0};
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const fs::path candidate = target.parent_path() /
            (target.filename().string() + "." + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(counter.fetch_add(1)) + ".tmp");
        hr = SHCreateStreamOnFileEx(wide(candidate).c_str(), STGM_WRITE, 0, TRUE, nullptr, file.stream.put());
        if (SUCCEEDED(hr)) {
            file.path = candidate;
            return hr;
        }
        if (hr != STG_E_FILEALREADYEXISTS)
            return hr;
    }
    return hr;
}

}  // namespace

bool archive::commit()
{
    m_error = {};
    return detail::guarded(m_error, false, [&] { return commit_changes(); });
}

bool archive::commit_changes()
{
    if (!has_pending())
        return true;
    if (!m_stamp)
        return fail(L"no archive is open");
    for (const auto& addition : m_additions) {
        if (addition->status != detail::pending_write::state::complete)
            return fail(L"entry is still being written or failed: " + addition->record.name);
    }
    if (!load(m_path))
        return false;
    // Replace what a symbolic link points to, not the link.
    fs::path target = m_file;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(m_file, ec);
        if (ec)
            return fail(L"cannot resolve " + m_path + L": " + text::from_utf8(ec.message()));
    }
    return commit_to(target);
}

bool archive::commit_to(const fs::path& target)
{
    // The new name of each record a rename names.
    std::unordered_map<const detail::indexed_record*, const std::wstring*> new_names;
    for (const auto& [old_name, new_name] : m_renames) {
        detail::indexed_record* renamed = index_find(old_name);
        if (renamed == nullptr)
            return fail(L"entry to rename is gone: " + old_name);
        new_names.emplace(renamed, &new_name);
    }
    const auto renamed_to = [&](const detail::indexed_record* record) -> const std::wstring* {
        if (new_names.empty())
            return nullptr;
        const auto found = new_names.find(record);
        return found == new_names.end() ? nullptr : found->second;
    };
    // The new file holds the kept loaded entries in file order, then the renamed ones, then
    // the additions. Left out: removed entries and those standing behind an addition of the
    // same name; they are no longer in the index.
    const auto is_kept = [&](const loaded_entry& e) { return !e.listed || (e.indexed && !renamed_to(&e)); };
    // A renamed or added entry, written from its new name.
    struct named_output {
        detail::indexed_record* source;  // a loaded entry or an addition
        const std::wstring& name;
        std::list<loaded_entry>::iterator place{};  // of a loaded entry
        std::wstring text{};                         // a copy of the new name of a loaded entry
        std::string stored_name{};
        std::uint16_t flags = 0;
        std::uint32_t local_offset = 0;
        std::uint32_t extent = 0;
    };
    std::vector<named_output> named;
    for (const auto& [old_name, new_name] : m_renames) {
        detail::indexed_record* renamed = index_find(old_name);
        if (!renamed->is_addition)  // renamed additions come with the additions
            named.push_back(named_output{renamed, new_name});
    }
    // m_names holds the listed loaded entries, the index those of them still indexed and
    // the additions.
    const std::size_t renamed_count = named.size();
    const std::size_t dropped_count = m_names.size() - (m_index.size() - m_additions.size());
    const std::size_t kept_count = m_entries.size() - dropped_count - renamed_count;
    if (!named.empty()) {
        std::unordered_map<const detail::indexed_record*, std::list<loaded_entry>::iterator> places;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->listed && it->indexed && renamed_to(&*it))
                places.emplace(&*it, it);
        }
        for (named_output& n : named)
            n.place = places.at(n.source);
    }
    for (const auto& addition : m_additions) {
        const std::wstring* renamed = renamed_to(addition.get());
        named.push_back(named_output{addition.get(), renamed ? *renamed : addition->record.name});
    }
    if (kept_count + named.size() > detail::max_entries)
        return fail(L"more than 65535 entries need ZIP64, which is not supported");
    // Kept names are those of the index and differ; a new name may meet one of them or
    // another new one.
    {
        std::unordered_set<std::wstring_view, detail::name_hash> later;
        for (const named_output& n : named) {
            const detail::indexed_record* holder = &n.name != &n.source->record.name ? index_find(n.name) : nullptr;
            const bool meets_kept = holder != nullptr && !holder->is_addition && !renamed_to(holder);
            if (meets_kept || !later.insert(n.name).second)
                return fail(L"two entries would have the name " + n.name);
        }
    }
    for (named_output& n : named) {
        const std::optional<std::string> stored = utf16_to_utf8(n.name);
        if (!stored || stored->size() > 0xFFFF)
            return fail(L"entry name cannot be written: " + n.name);
        n.stored_name = *stored;
        n.flags = detail::flags_for_writing(n.source->record.flags, n.name);
    }

    if (m_fault && !m_fault(commit_step::create))
        return fail(L"cannot create a file beside " + m_path);
    temporary_file file;
    if (FAILED(create_beside(target, file)))
        return fail(L"cannot create a file beside " + m_path);
    if (m_stream_hook)
        file.stream = m_stream_hook(std::move(file.stream));
    IStream& source = *m_reader;
    archive_writer out(*file.stream, m_fault);
    const auto write_failed = [&]() -> bool {
        if (const auto at = out.short_source()) {
            for (const loaded_entry& e : m_entries) {
                if (*at >= e.record.local_offset && *at - e.record.local_offset < e.extent)
                    return fail(L"entry data is truncated: " + e.record.name);
            }
        }
        return fail(L"cannot write the new archive beside " + m_path);
    };
    const auto too_large = [this] { return fail(L"archive would reach 4 GiB, which needs ZIP64"); };

    // Kept entries: each local record as stored, from its header to the next record, so
    // header, data and whatever follows the data (a data descriptor of any form: with or
    // without its signature, with 64-bit sizes, or holding values the directory does not),
    // neighbours in one copy. Other tools depend on what we do not read (with the
    // descriptor flag, an encrypted entry's password check byte is taken from its time
    // instead of its CRC). Headers not yet checked come through one buffer in file order,
    // so that those of small neighbouring records come in one read.
    detail::stored_reader headers(source, m_data_end, header_window);
    // The local header of `e`, checked: its data must end before the next record.
    const auto check_local = [&](loaded_entry& e) -> std::optional<detail::local_record> {
        std::optional<detail::local_record> local = detail::read_local_record(headers, e.record, m_error);
        if (!local)
            return std::nullopt;
        if (local->data_offset + e.record.compressed_size - e.record.local_offset > e.extent) {
            fail(L"entries overlap: " + e.record.name);
            return std::nullopt;
        }
        e.checked = true;
        return local;
    };
    std::vector<std::uint32_t> kept_offsets;
    kept_offsets.reserve(kept_count);
    for (loaded_entry& e : m_entries) {
        if (!is_kept(e))
            continue;
        if (out.position() > detail::max_offset)
            return too_large();
        if (!e.checked && !check_local(e))
            return false;
        kept_offsets.push_back(static_cast<std::uint32_t>(out.position()));
        if (!out.copy(source, e.record.local_offset, e.extent))
            return write_failed();
    }
    // Renamed entries: the same but for the name, its length and the UTF-8 flag (what
    // follows the data comes along as it is); additions from memory.
    for (named_output& n : named) {
        if (out.position() > detail::max_offset)
            return too_large();
        const entry& e = n.source->record;
        n.local_offset = static_cast<std::uint32_t>(out.position());
        if (n.source->is_addition) {
            entry header = e;
            header.flags = n.flags;
            if (!out.write(detail::local_header(header, n.stored_name, {})) ||
                !out.write(static_cast<const detail::pending_write*>(n.source)->data))
                return write_failed();
        } else {
            auto& loaded = *static_cast<loaded_entry*>(n.source);
            const std::optional<detail::local_record> local = check_local(loaded);
            if (!local)
                return false;
            const std::uint16_t flags = detail::flags_for_writing(local->flags, n.name);
            const auto name_length = static_cast<std::uint16_t>(n.stored_name.size());
            const std::uint64_t rest = e.local_offset + std::uint64_t{loaded.extent} - local->data_offset;
            if (!out.write(detail::copied_local_header(local->header, flags, name_length)) ||
                !out.write(n.stored_name) || !out.write(local->extra) || !out.copy(source, local->data_offset, rest))
                return write_failed();
        }
        n.extent = static_cast<std::uint32_t>(out.position() - n.local_offset);
    }

    const std::uint64_t directory_offset = out.position();
    if (directory_offset > detail::max_offset)
        return too_large();
    // The headers go out in runs of about directory_run bytes, not one write each.
    constexpr std::size_t directory_run = 64 * 1024;
    std::string directory;
    directory.reserve(directory_run + 1024);
    const auto write_run = [&](bool last) {
        if (!last && directory.size() < directory_run)
            return true;
        const bool written = out.write(directory);
        directory.clear();
        return written;
    };
    {
        auto offset = kept_offsets.begin();
        for (const loaded_entry& e : m_entries) {
            if (!is_kept(e))
                continue;
            detail::append_central_header(directory, e.record, e.record.stored_name, e.record.flags, *offset++);
            if (!write_run(false))
                return write_failed();
        }
    }
    for (const named_output& n : named) {
        detail::append_central_header(directory, n.source->record, n.stored_name, n.flags, n.local_offset);
        if (!write_run(false))
            return write_failed();
    }
    if (!write_run(true))
        return write_failed();
    const std::uint64_t directory_size = out.position() - directory_offset;
    if (directory_size > detail::max_offset)
        return too_large();
    if (!out.write(detail::end_record(static_cast<std::uint16_t>(kept_count + named.size()),
                                      static_cast<std::uint32_t>(directory_size),
                                      static_cast<std::uint32_t>(directory_offset), m_comment)) ||
        !out.flush())
        return write_failed();
    if ((m_fault && !m_fault(commit_step::flush)) || FAILED(file.stream->Commit(STGC_DEFAULT)))
        return fail(L"cannot flush the new archive beside " + m_path);
    file.stream.reset();

    // What the records need once the new file is in place, made now, so that nothing can
    // fail after the rename: the records of the additions, the names in their new order.
    std::list<loaded_entry> added;
    std::vector<std::pair<const std::wstring*, loaded_entry*>> fresh;  // renamed and added, by new name
    for (named_output& n : named) {
        if (n.source->is_addition) {
            loaded_entry& e = added.emplace_back();
            e.record = n.source->record;
            e.record.name = n.name;
            e.record.stored_name = n.stored_name;
            e.record.name_length = static_cast<std::uint16_t>(n.stored_name.size());
            e.record.flags = n.flags;
            e.record.local_offset = n.local_offset;
            e.extent = n.extent;
            e.checked = true;
            fresh.emplace_back(&e.record.name, &e);
        } else {
            n.text = n.name;
            fresh.emplace_back(&n.name, static_cast<loaded_entry*>(n.source));
        }
    }
    // The renamed ones still carry their old names; they are ordered by the new ones.
    const auto name_of = [&](const loaded_entry* e) -> const std::wstring& {
        const std::wstring* renamed = renamed_to(e);
        return renamed ? *renamed : e->record.name;
    };
    const auto by_new_name = [&](const loaded_entry* a, const loaded_entry* b) { return name_of(a) < name_of(b); };
    // Few names leave and join by search, many by a pass and a merge.
    constexpr std::size_t searched_names = 64;
    std::vector<loaded_entry*> names;
    names.reserve(m_names.size() + fresh.size());
    if (m_removals.size() + m_additions.size() + renamed_count <= searched_names) {
        names = m_names;
        const auto leave = [&](std::wstring_view name) {
            const auto at = std::lower_bound(names.begin(), names.end(), name, record_name_less{});
            if (at != names.end() && (*at)->record.name == name && (!(*at)->indexed || renamed_to(*at)))
                names.erase(at);
        };
        for (const std::wstring& name : m_removals)
            leave(name);
        for (const auto& addition : m_additions)
            leave(addition->record.name);  // a loaded entry it stood in front of
        for (std::size_t i = 0; i < renamed_count; ++i)
            leave(named[i].source->record.name);
    } else {
        for (loaded_entry* e : m_names) {
            if (e->indexed && !renamed_to(e))
                names.push_back(e);
        }
    }
    std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    if (fresh.size() <= searched_names) {
        for (const auto& item : fresh)
            names.insert(std::upper_bound(names.begin(), names.end(), item.second, by_new_name), item.second);
    } else {
        const auto middle = static_cast<std::ptrdiff_t>(names.size());
        for (const auto& item : fresh)
            names.push_back(item.second);
        std::inplace_merge(names.begin(), names.begin() + middle, names.end(), by_new_name);
    }

    // A file that is open cannot be replaced everywhere; the next read opens the new one.
    m_reader.reset();
    std::error_code ec;
    const fs::perms mode = fs::status(target, ec).permissions();
    if (!ec)
        fs::permissions(file.path, mode, ec);  // best effort: the default mode is still usable
    if (m_fault && !m_fault(commit_step::rename))
        return fail(L"cannot replace " + m_path);
    fs::rename(file.path, target, ec);
    if (ec)
        return fail(L"cannot replace " + m_path + L": " + text::from_utf8(ec.message()));
    file.path.clear();

    // The records become those of the new file, in its order: the kept ones stay where
    // they are, renamed ones move behind them, additions come last. The index keeps its
    // nodes; only the renamed and added names change in it.
    {
        auto offset = kept_offsets.begin();
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (is_kept(*it)) {
                (it++)->record.local_offset = *offset++;
            } else if (it->listed && !it->indexed) {
                it = m_entries.erase(it);
            } else {
                ++it;  // renamed: moved below
            }
        }
    }
    auto next_added = added.begin();
    for (named_output& n : named) {
        detail::indexed_record* old = n.source;
        loaded_entry* now = nullptr;
        if (old->is_addition) {
            const auto node = next_added++;
            now = &*node;
            m_entries.splice(m_entries.end(), added, node);
        } else {
            now = static_cast<loaded_entry*>(old);
            m_entries.splice(m_entries.end(), m_entries, n.place);
        }
        auto index_node = m_index.extract(old);
        if (!old->is_addition) {
            now->record.name = std::move(n.text);
            now->record.stored_name = std::move(n.stored_name);
            now->record.name_length = static_cast<std::uint16_t>(now->record.stored_name.size());
            now->record.flags = n.flags;
            now->record.local_offset = n.local_offset;
            now->extent = n.extent;
            now->checked = true;
        }
        index_node.value() = now;
        m_index.insert(std::move(index_node));
        now->indexed = true;
    }
    m_names = std::move(names);
    m_added_names.clear();
    m_data_end = directory_offset;
    m_additions.clear();
    m_removals.clear();
    m_renames.clear();
    // A stamp that cannot be read makes the next operation reload, which is harmless.
    m_stamp = stamp_of(m_file).value_or(file_stamp{});
    m_error = {};
    return true;
}

}  // namespace lib_utbx::zip
