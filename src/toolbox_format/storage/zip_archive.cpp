// Loading a zip archive, its name index, reading entries and recording pending changes.
#include "toolbox_format/storage/zip_archive.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "platform/fileapi.h"
#include "platform/objidl.h"
#include "platform/stream_factory.h"
#include "platform/text.h"
#include "platform/unknwn.h"

namespace lib_utbx::zip {

namespace fs = std::filesystem;

namespace {

bool is_folder_name(std::wstring_view name) { return !name.empty() && name.back() == L'/'; }

// Entries whose stored bytes take no more than this are read into memory at once from
// the archive's open file; larger ones get a file of their own while their stream lives.
constexpr std::uint32_t small_entry_size = 64 * 1024;
// How far one read of the file reaches past a small entry: the entries that follow it in the
// file, as a toolbox's tools are read one after the other, come from the same read.
constexpr std::uint64_t read_ahead_size = 64 * 1024;

// Creates the file and never overwrites one: without STGM_CREATE in the mode, a TRUE create flag
// makes the call fail when the path exists. So the removal after a failed write can only hit the
// file made here.
bool write_empty_archive(const std::wstring& path)
{
    com_ptr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE, 0, TRUE, nullptr, stream.put())))
        return false;
    // A zip archive without entries is nothing but its end of central directory record.
    const std::string bytes = detail::end_record(0, 0, 0);
    ULONG written = 0;
    if (SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
        written == bytes.size() && SUCCEEDED(stream->Commit(STGC_DEFAULT)))
        return true;
    // The stream must let go of the file first, because Windows does not delete a file that is
    // open without delete sharing.
    stream.reset();
    std::error_code ignored;
    fs::remove(fs::path(text::to_utf8(path)), ignored);
    return false;
}

}  // namespace

// The delay goes through m_wait, a replaceable function; open_with_retry does without the second
// attempt when it is empty.
archive::archive() : m_index(8), m_wait([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); })
{
    m_index.max_load_factor(1.0f);
}

archive::~archive() = default;

// Returns false so that a bool method can end with `return fail(...)`; methods that give a pointer
// call it and return null themselves.
bool archive::fail(std::wstring text)
{
    m_error = detail::zip_error(text);
    return false;
}

// The stamp is size and last write time, which load compares to decide whether the directory must
// be read again. Empty on failure, with m_error set.
std::optional<archive::file_stamp> archive::stamp_of(const fs::path& file)
{
    // Looked at before every read, to see a file another program replaced: one look at the
    // file system for both.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(text::from_utf8(file.native()).c_str(), GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0) {
        // Joins two 32-bit halves; widening before the shift keeps the high one: high 1 and low 2
        // give 4294967298.
        const auto wide = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
        return file_stamp{wide(data.nFileSizeHigh, data.nFileSizeLow),
                          wide(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
    }
    // What cannot be looked at is told as the file system library tells it.
    std::error_code ec;
    static_cast<void>(fs::file_size(file, ec));
    if (!ec)
        static_cast<void>(fs::last_write_time(file, ec));
    // The file may have become readable between the two looks, or be of a kind the first one
    // refuses; the failure still needs an error code to report.
    if (!ec)
        ec = std::make_error_code(std::errc::io_error);
    fail(L"cannot read the size and time of " + text::from_utf8(file.string()) + L": " + text::from_utf8(ec.message()));
    return std::nullopt;
}

// At most two attempts with one wait between them. `attempt` must therefore be repeatable, and
// m_error is set only when the last one failed.
bool archive::open_with_retry(const fs::path& file, const std::wstring& path, const std::function<bool()>& attempt)
{
    if (attempt())
        return true;
    // The retry is for a file another program holds for a moment; a missing one stays missing.
    std::error_code ec;
    if (fs::exists(file, ec) && m_wait) {
        m_wait(retry_delay);
        if (attempt())
            return true;
    }
    return fail(L"cannot open " + path);
}

// The result of open_with_retry is not needed here: a null reader says the same, and m_error is
// already set then.
com_ptr<IStream> archive::open_reader(const fs::path& file, const std::wstring& path)
{
    com_ptr<IStream> reader;
    const std::wstring name = text::from_utf8(file.string());
    open_with_retry(file, path, [&] {
        return SUCCEEDED(SHCreateStreamOnFileEx(name.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, 0, FALSE, nullptr,
                                                reader.put()));
    });
    return reader;
}

bool archive::open(const std::wstring& path)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] { return load(path); });
}

// Makes the members match the file at the path. An unchanged stamp costs no directory read;
// otherwise the directory is read into locals first, so a file that cannot be opened or parsed
// leaves the loaded archive in place. Open calls it for a new path, read_entry before every read.
bool archive::load(const std::wstring& requested)
{
    const bool same_file = m_stamp && requested == m_path;
    const std::wstring path = requested;  // may be m_path itself
    const fs::path file = same_file ? m_file : fs::path(text::to_utf8(path));
    // Taken before the file is opened and read. If the file is replaced in between, the stored
    // stamp is the older one, and the next load sees a difference and reads again.
    const std::optional<file_stamp> stamp = stamp_of(file);
    if (!stamp)
        return false;
    // The index still fits the file, so only a missing reader is opened again; bytes read ahead
    // through an earlier reader are dropped.
    if (same_file && *stamp == *m_stamp) {
        if (m_reader)
            return true;
        com_ptr<IStream> reader = open_reader(m_file, m_path);
        if (!reader)
            return false;
        m_reader = std::move(reader);
        m_ahead.reset();
        return true;
    }

    com_ptr<IStream> reader = open_reader(file, path);
    if (!reader)
        return false;
    std::optional<detail::directory> directory = detail::read_central_directory(*reader, m_error);
    if (!directory)
        return false;
    // A list, because the index keeps pointers to its elements: they must hold while more entries
    // are appended and when the whole list is moved into m_entries.
    std::list<loaded_entry> entries;
    name_index index(8);
    index.max_load_factor(1.0f);
    index.reserve(directory->entries.size());
    // Every record, a dropped duplicate's too, ends where the next one in the file begins.
    std::vector<std::uint32_t> starts;
    starts.reserve(directory->entries.size());
    for (const entry& e : directory->entries)
        starts.push_back(e.local_offset);
    std::sort(starts.begin(), starts.end());
    // Searches for the first start strictly above the given one, so records that share an offset
    // share an end. With starts 0, 100, 100, 250 and the directory at 400, a record at 100 ends at
    // 250 and the one at 250 ends at 400.
    const auto record_end = [&](std::uint32_t start) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), start);
        return next == starts.end() ? directory->directory_offset : *next;
    };
    // Names that fail is_safe_stored_name never enter the index, yet their entries stay in
    // m_entries, so their duplicates are dropped through this second set. Its views point into
    // list elements that remain, since only an entry whose insertion was refused is popped.
    std::unordered_set<std::wstring_view, detail::name_hash, std::equal_to<>> unlisted;
    for (entry& e : directory->entries) {
        // The element is created in the list first, so that the address given to the index is its
        // final one.
        loaded_entry& loaded = entries.emplace_back();
        loaded.extent = record_end(e.local_offset) - e.local_offset;
        loaded.record = std::move(e);
        loaded.listed = is_safe_stored_name(loaded.record.name);
        const bool first = loaded.listed ? index.insert(&loaded).second : unlisted.insert(loaded.record.name).second;
        if (!first)
            entries.pop_back();  // the first of equal names wins
    }

    // When the same path was merely changed on disk, pending changes survive and index_pending
    // applies them to the new entries. Another path starts without any.
    if (!same_file) {
        m_additions.clear();
        m_removals.clear();
        m_renames.clear();
    }
    m_path = path;
    m_file = file;
    m_entries = std::move(entries);
    m_index = std::move(index);
    m_data_end = directory->directory_offset;
    m_comment = std::move(directory->comment);
    m_stamp = stamp;
    m_reader = std::move(reader);
    m_ahead.reset();
    // These pointers led into the old entry list, which is gone; index_pending fills the vector
    // again.
    m_names.clear();
    for (loaded_entry& e : m_entries)
        e.indexed = e.listed;
    index_pending();
    return true;
}

// Builds the lookup state anew from m_entries and the pending changes, without looking at the
// file. Clearing comes first, as the index may still point to additions that were already
// released.
void archive::rebuild_index()
{
    m_index.clear();
    m_names.clear();
    m_index.reserve(m_entries.size() + m_additions.size());
    for (loaded_entry& e : m_entries) {
        e.indexed = e.listed;
        if (e.listed)
            m_index.insert(&e);
    }
    index_pending();
}

// Lays the pending changes over an index of loaded entries, then sorts the loaded names for
// enumerate. It expects `indexed` to equal `listed` in every entry beforehand. Renames are not
// applied: a renamed entry is still found by its old name.
void archive::index_pending()
{
    const auto unindex = [](detail::indexed_record* record) {
        if (!record->is_addition)
            static_cast<loaded_entry*>(record)->indexed = false;
    };
    m_added_names.clear();
    // Removals go before additions, because a name can be in both: remove a loaded "a", then add a
    // new "a". The other way round, the removal would take the new entry out.
    for (const std::wstring& name : m_removals) {
        if (const auto found = m_index.find(name); found != m_index.end()) {
            unindex(*found);
            m_index.erase(found);
        }
    }
    for (const auto& addition : m_additions) {
        // A hit here is a loaded entry that was not removed, as when the file on disk was replaced
        // by one that has the added name too. The addition wins and the loaded entry is hidden.
        if (const auto found = m_index.find(std::wstring_view(addition->record.name)); found != m_index.end()) {
            unindex(*found);
            // Set elements cannot be changed in place, so the node is taken out, pointed at the
            // addition and put back. Both records have the same name, hence the same hash, and no
            // new node is allocated.
            auto node = m_index.extract(found);
            node.value() = addition.get();
            m_index.insert(std::move(node));
        } else {
            m_index.insert(addition.get());
        }
        m_added_names.insert(addition.get());
    }
    m_names.clear();
    m_names.reserve(m_entries.size());
    // Hidden entries are included; enumerate skips them by `indexed`, so a later removal needs no
    // change to this vector.
    for (loaded_entry& e : m_entries) {
        if (e.listed)
            m_names.push_back(&e);
    }
    // A directory mostly lists its names in a few ordered runs (all of them, or a
    // toolbox's own files and then its tools): merging those costs less than sorting.
    constexpr int most_merges = 8;
    const auto begin = m_names.begin();
    const auto end = m_names.end();
    auto sorted = std::is_sorted_until(begin, end, record_name_less{});
    // Everything before `sorted` is in order, and each round merges the next run into it. For b,
    // c, a, d the first run is b, c, and one merge with a, d finishes. Eight merges take in nine
    // runs; from a tenth on, the sort below does the rest.
    for (int merges = 0; sorted != end && merges < most_merges; ++merges) {
        const auto run = std::is_sorted_until(sorted, end, record_name_less{});
        std::inplace_merge(begin, sorted, run, record_name_less{});
        sorted = run;
    }
    if (sorted != end)
        std::sort(begin, end, record_name_less{});
}

// Gives a loaded entry or an addition; `is_addition` tells which type the record may be cast to.
// Null for names that are absent or removed.
detail::indexed_record* archive::index_find(std::wstring_view name) const
{
    const auto found = m_index.find(name);
    return found == m_index.end() ? nullptr : *found;
}

// Enters the addition in both name sets or in neither. The name must not be in the index yet: the
// insertion would then do nothing, and undoing it would erase the other record. Callers check this
// through contains.
void archive::index_insert(detail::pending_write* addition)
{
    m_index.insert(addition);
    try {
        m_added_names.insert(addition);
    } catch (...) {
        m_index.erase(addition);
        throw;
    }
}

// Takes the name out of lookup and enumeration but frees nothing. An addition must still be alive
// here, since m_added_names finds it by the name in its record.
void archive::index_erase(std::wstring_view name)
{
    const auto found = m_index.find(name);
    if (found == m_index.end())
        return;
    detail::indexed_record* record = *found;
    m_index.erase(found);
    if (record->is_addition)
        m_added_names.erase(record);
    else
        static_cast<loaded_entry*>(record)->indexed = false;
}

// Sees the archive with additions and removals applied. A rename target is not found here, which
// is why callers that need a free name ask is_rename_target as well.
bool archive::contains(std::wstring_view name) const { return m_index.contains(name); }

bool archive::is_rename_target(std::wstring_view name) const
{
    return std::any_of(m_renames.begin(), m_renames.end(), [&](const auto& r) { return r.second == name; });
}

bool archive::has_pending() const { return !m_additions.empty() || !m_removals.empty() || !m_renames.empty(); }

// An empty prefix fits every name, so this is the first accepted one in name order, or an empty
// string.
std::wstring archive::find_entry(const name_visitor& accept) const { return enumerate({}, accept); }

// Visits names in ascending order until the visitor returns true and gives that name, or an empty
// string when it never does. With loaded a and c, c removed and b added, it visits a, then b. The
// iterators live across visitor calls, so a visitor must not change the archive.
std::wstring archive::enumerate(std::wstring_view prefix, const name_visitor& visitor) const
{
    utbx::error_type ignored;
    return detail::guarded(ignored, std::wstring(), [&] {
        // The loaded names and the added ones, merged; the two never share a name.
        auto loaded = std::lower_bound(m_names.begin(), m_names.end(), prefix, record_name_less{});
        auto added = m_added_names.lower_bound(prefix);
        // Steps over entries that were removed or replaced by an addition. Names with the prefix
        // lie next to each other in sorted order, so the first one without it ends this side.
        const auto loaded_under = [&] {
            while (loaded != m_names.end() && !(*loaded)->indexed)
                ++loaded;
            return loaded != m_names.end() && (*loaded)->record.name.starts_with(prefix);
        };
        const auto added_under = [&] {
            return added != m_added_names.end() && (*added)->record.name.starts_with(prefix);
        };
        for (;;) {
            const bool has_loaded = loaded_under();
            const bool has_added = added_under();
            if (!has_loaded && !has_added)
                return std::wstring();
            const bool take_loaded = has_loaded && (!has_added || (*loaded)->record.name < (*added)->record.name);
            const std::wstring& name = take_loaded ? (*loaded++)->record.name : (*added++)->record.name;
            if (visitor(name))
                return name;
        }
    });
}

std::unique_ptr<std::istream> archive::open_entry_for_read(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, std::unique_ptr<std::istream>(), [&] { return read_entry(name); });
}

// Additions come from memory. Small loaded entries are read whole, from the read-ahead buffer
// where possible, and larger ones are streamed from a file of their own. Headers are checked
// before a stream is handed out.
std::unique_ptr<std::istream> archive::read_entry(const std::wstring& name)
{
    if (!m_stamp) {
        fail(L"no archive is open");
        return nullptr;
    }
    // Must come before the lookup: when the file was replaced, load builds new entries and earlier
    // record pointers become invalid.
    if (!load(m_path))
        return nullptr;
    detail::indexed_record* found = index_find(name);
    if (found == nullptr) {
        fail(L"no entry " + name);
        return nullptr;
    }
    if (is_folder_name(name)) {
        fail(L"a folder entry has no data: " + name);
        return nullptr;
    }
    if (found->is_addition) {
        // The stream gets a share in the addition, whose data it reads, so the addition can leave
        // m_additions while the stream exists.
        const auto addition = static_cast<detail::pending_write*>(found)->shared_from_this();
        if (addition->status != detail::pending_write::state::complete) {
            fail(L"entry is still being written or failed: " + name);
            return nullptr;
        }
        const std::string_view data = addition->data;
        return std::make_unique<zistream>(addition, data, addition->record, m_streams);
    }

    auto& loaded = static_cast<loaded_entry&>(*found);
    const entry& e = loaded.record;
    if ((e.flags & flag_encrypted) != 0) {
        fail(L"encrypted entries are not supported: " + name);
        return nullptr;
    }
    if (e.method != method_stored && e.method != method_deflate) {
        fail(L"unsupported compression method " + std::to_wstring(e.method) + L": " + name);
        return nullptr;
    }
    // Stored data must have equal sizes, and deflate data cannot expand beyond a fixed ratio. The
    // product is formed in 64 bits so that it does not wrap for large entries.
    if (e.method == method_stored ? e.size != e.compressed_size
                                  : e.size > std::uint64_t{e.compressed_size} * detail::max_deflate_ratio) {
        fail(L"declared size impossible for the stored data: " + name);
        return nullptr;
    }
    // A small entry comes with its local header in one read, when the local header's
    // lengths are those of the central one, as they usually are.
    const bool small = e.compressed_size <= small_entry_size;
    // Only a guess at the local header's length, since its extra field may differ from the central
    // one. A wrong guess costs another read, not a wrong result.
    const std::size_t header_guess = detail::local_header_size + std::size_t{e.name_length} + e.extra.size();
    detail::stored_reader in(*m_reader, m_data_end, header_guess + (small ? e.compressed_size : 0));
    const std::uint64_t span_end = std::min<std::uint64_t>(e.local_offset + header_guess + e.compressed_size, m_data_end);
    // Reads that fall outside what was read ahead go to the file as they always did.
    const bool ahead = small && read_ahead(e.local_offset, span_end);
    if (ahead)
        in.lend(*m_ahead, m_ahead_start);
    const std::optional<detail::local_record> local = detail::read_local_record(in, e, m_error);
    if (!local)
        return nullptr;
    // The central record and the local header it points to must agree on the stored name,
    // otherwise the offset leads to some other entry's data.
    if (e.stored_name != local->name) {
        fail(L"local header names another entry: " + name);
        return nullptr;
    }
    // Remembers that the record was once seen to end within its extent. With offset 100 and extent
    // 150, data at 140 of 110 bytes fits exactly (140 + 110 - 100 = 150); 111 bytes would not.
    // Reading goes on either way.
    loaded.checked = loaded.checked || local->data_offset + e.compressed_size - e.local_offset <= loaded.extent;
    if (small) {
        if (in.read(local->data_offset, e.compressed_size).size() != e.compressed_size) {
            fail(L"entry data is truncated: " + name);
            return nullptr;
        }
        const std::uint64_t data_end = local->data_offset + e.compressed_size;
        // Checked again with the real data offset, because a longer local extra field can push the
        // data past the end of the buffer. The stream shares the buffer, so replacing m_ahead
        // later does not free it.
        if (ahead && local->data_offset >= m_ahead_start && data_end <= m_ahead_start + m_ahead->size()) {
            const std::string_view data = std::string_view(*m_ahead).substr(
                static_cast<std::size_t>(local->data_offset - m_ahead_start), e.compressed_size);
            return std::make_unique<zistream>(m_ahead, data, e, m_streams);
        }
        // `start` receives the file offset of the buffer's first byte. With start 1000 and data at
        // 1045, the view begins at index 45.
        std::uint64_t start = 0;
        auto bytes = std::make_shared<std::string>(in.take(start));
        const std::string_view data =
            std::string_view(*bytes).substr(static_cast<std::size_t>(local->data_offset - start), e.compressed_size);
        return std::make_unique<zistream>(std::move(bytes), data, e, m_streams);
    }
    // The stream reads on after this call returns, so it has its own file position, apart from
    // m_reader, which other reads use.
    auto file = std::make_shared<std::ifstream>();
    if (!open_with_retry(m_file, m_path, [&] {
            file->clear();
            file->open(m_file, std::ios::binary);
            return file->is_open();
        }))
        return nullptr;
    file->seekg(static_cast<std::streamoff>(local->data_offset));
    std::streambuf& buffer = *file->rdbuf();
    return std::make_unique<zistream>(std::move(file), buffer, e, m_streams);
}

// Makes m_ahead cover the file range from `offset` up to `end`. On false the earlier buffer is
// kept and the caller reads from the file directly.
bool archive::read_ahead(std::uint64_t offset, std::uint64_t end)
{
    if (end <= offset || end > m_data_end)
        return false;
    if (m_ahead && offset >= m_ahead_start && end <= m_ahead_start + m_ahead->size())
        return true;
    // At least the wanted span, normally 64 KiB, but never into the central directory. With
    // m_data_end 100000, a 300-byte span at 50000 asks for 65536 bytes and is cut to 50000.
    const auto want = static_cast<std::size_t>(std::min(std::max(end - offset, read_ahead_size), m_data_end - offset));
    detail::stored_reader file(*m_reader, m_data_end, want);
    const std::string_view got = file.read(offset, want);
    // Fewer bytes than asked for are fine as long as the span itself is there.
    if (got.size() < end - offset)
        return false;
    std::uint64_t start = 0;
    // A new string each time, never a refill of the old one: streams handed out earlier may still
    // hold views into that.
    m_ahead = std::make_shared<std::string>(file.take(start));
    m_ahead_start = start;
    return true;
}

// The addition belongs to no container until enter_addition is called, so dropping it before then
// leaves no trace.
std::shared_ptr<detail::pending_write> archive::new_addition(const std::wstring& name)
{
    auto addition = std::make_shared<detail::pending_write>();
    addition->record.name = name;
    addition->record.flags = detail::flags_for_writing(0, name);
    set_dos_time(addition->record);
    return addition;
}

// The index holds plain pointers and m_additions is the owner, so the addition goes there first
// and is taken back when indexing throws.
void archive::enter_addition(const std::shared_ptr<detail::pending_write>& addition)
{
    m_additions.push_back(addition);
    try {
        index_insert(addition.get());
    } catch (...) {
        m_additions.pop_back();
        throw;
    }
}

// Records an addition and returns the stream that fills it; the archive file is not touched. The
// name counts as existing at once, but read_entry refuses it until its status is complete.
std::unique_ptr<std::ostream> archive::open_entry_for_write(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, std::unique_ptr<std::ostream>(), [&]() -> std::unique_ptr<std::ostream> {
        if (!m_stamp) {
            fail(L"no archive is open");
            return nullptr;
        }
        if (!is_valid_entry_name(name)) {
            fail(L"invalid entry name: " + name);
            return nullptr;
        }
        if (contains(name) || is_rename_target(name)) {
            fail(L"entry exists: " + name);
            return nullptr;
        }
        const auto addition = new_addition(name);
        // Made before the addition is entered, so a failing stream constructor leaves no pending
        // entry behind.
        auto stream = std::make_unique<zostream>(addition, m_streams);
        enter_addition(addition);
        return stream;
    });
}

// Takes the name with or without its final slash: "a/b" and "a/b/" both become "a/b/".
bool archive::add_directory(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] {
        if (!m_stamp)
            return fail(L"no archive is open");
        std::wstring folder = name;
        if (is_folder_name(folder))
            folder.pop_back();
        // Zip name lengths are 16-bit. The slash is still to be added, so the name may have at
        // most 65534 bytes here, 65535 with it.
        if (!is_valid_entry_name(folder) || utf16_to_utf8(folder)->size() >= 0xFFFF)
            return fail(L"invalid entry name: " + name);
        folder += L'/';
        if (contains(folder) || is_rename_target(folder))
            return fail(L"entry exists: " + folder);
        const auto addition = new_addition(folder);
        // Stored, not deflate: other readers reject a deflate entry without even the two
        // bytes of an empty deflate stream.
        addition->record.method = method_stored;
        // No stream will ever write to a folder, so it is complete from the start.
        addition->status = detail::pending_write::state::complete;
        enter_addition(addition);
        return true;
    });
}

// Removing a name twice succeeds both times. An unknown name gives false with m_error left empty.
bool archive::remove_entry(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] {
        detail::indexed_record* found = index_find(name);
        if (found == nullptr)
            return m_removals.contains(name);
        if (found->is_addition) {
            // The addition may have stood in front of a loaded entry of the same name.
            const bool shadows = std::any_of(m_entries.begin(), m_entries.end(), [&](const loaded_entry& e) {
                return e.listed && e.record.name == name;
            });
            // Without this, the next index_pending would bring the loaded entry back once the
            // addition in front of it is gone.
            if (shadows)
                m_removals.insert(name);
            // This share keeps the record alive while it is taken out of the name sets and then
            // out of m_additions.
            const auto addition = static_cast<detail::pending_write*>(found)->shared_from_this();
            index_erase(name);
            std::erase(m_additions, addition);
        } else {
            m_removals.insert(name);
            index_erase(name);
        }
        // A rename of a removed entry is pointless, and dropping it frees its target: after
        // renaming a to b and removing a, b can be used again.
        std::erase_if(m_renames, [&](const auto& r) { return r.first == name; });
        return true;
    });
}

// Only notes the pair; lookup, enumeration and reading keep using the old name. After a to b,
// renaming b fails because no such entry is found, and adding a new a fails because a still
// exists.
bool archive::rename_entry(const std::wstring& name, const std::wstring& new_name)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] {
        if (!contains(name))
            return fail(L"no entry " + name);
        // A rename cannot turn a file into a folder or back, as the trailing slash alone tells
        // them apart.
        if (!is_safe_stored_name(new_name) || is_folder_name(name) != is_folder_name(new_name) ||
            utf16_to_utf8(new_name)->size() > 0xFFFF)
            return fail(L"invalid entry name: " + new_name);
        if (contains(new_name) || is_rename_target(new_name))
            return fail(L"entry exists: " + new_name);
        if (std::any_of(m_renames.begin(), m_renames.end(), [&](const auto& r) { return r.first == name; }))
            return fail(L"entry is being renamed already: " + name);
        m_renames.emplace_back(name, new_name);
        return true;
    });
}

void archive::discard_pending()
{
    m_error = {};
    m_additions.clear();
    m_removals.clear();
    m_renames.clear();
    // The name sets still point to the additions just released, so they must be rebuilt before
    // anything looks a name up. Loaded entries that were removed or replaced show again.
    detail::guarded(m_error, false, [&] {
        rebuild_index();
        return true;
    });
}

bool create_empty_archive(const std::wstring& path)
{
    utbx::error_type ignored;
    return detail::guarded(ignored, false, [&] { return write_empty_archive(path); });
}

}  // namespace lib_utbx::zip
