// The library's own reader and writer of the zip container of an archive toolbox: the
// entries of one file, an index of their names, and the additions, removals and renames
// that stay in memory until a commit writes the new archive.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/objidl.h"
#include "platform/unknwn.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/storage/zip_entry.h"
#include "toolbox_format/storage/zip_format.h"
#include "toolbox_format/storage/zip_streams.h"

namespace lib_utbx::zip {

// The container is ZIP restricted to one disk, no ZIP64, no encryption, and methods
// stored and deflate. Archives written by other tools are read as far as they keep to
// that (data descriptors included); everything else is refused with last_error() set,
// never misread; their other entries (encrypted ones, say) are listed and kept through
// commits but cannot be read. Operations report failure by their result (false or none)
// and leave the reason in last_error(), a code-5 result. An archive object is used by one
// thread at a time; the file may be changed by others, which the next operation notices
// by its size and last write time and answers by reloading, pending changes kept.
class archive {
public:
    // Offered one name at a time; true stops the walk at that name.
    using name_visitor = std::function<bool(const std::wstring& name)>;
    // Waits before the single retry of a file that exists but could not be opened.
    using wait_function = std::function<void(std::chrono::milliseconds)>;

    // The steps of a commit that touch the disk, for the failure seam.
    enum class commit_step { create, write, flush, rename };
    // Test seam: asked before each such step; false makes the step fail as an I/O error.
    using fault_hook = std::function<bool(commit_step)>;
    // Test seam: the stream a commit writes the new file through, made from the file's own
    // (a stand-in that writes short, say).
    using stream_hook = std::function<com_ptr<IStream>(com_ptr<IStream> file)>;

    static constexpr std::chrono::milliseconds retry_delay{500};

    // An empty archive bound to no file.
    archive();
    ~archive();
    archive(const archive&) = delete;
    archive& operator=(const archive&) = delete;

    // Binds the archive to the file at `path`, or rechecks it: the central directory is
    // read again unless this path was loaded and its size and last write time are
    // unchanged. A reload keeps the pending changes: removals stay out of the index and
    // additions take their names, in front of a loaded entry of the same name. A file
    // that cannot be read leaves the archive as it was. A name that occurs twice keeps
    // its first entry; later ones are dropped at the next commit. Entries whose names are
    // not safe (is_safe_stored_name) stay in the file and are never listed. Binding to
    // another file forgets the pending changes.
    bool open(const std::wstring& path);

    // The path of the last successful open; empty before one.
    const std::wstring& path() const { return m_path; }

    // The names in the index: listed loaded entries, less pending removals, plus pending
    // additions (an addition's name is taken as soon as its stream is opened).
    std::size_t size() const { return m_index.size(); }
    bool empty() const { return m_index.empty(); }
    bool contains(std::wstring_view name) const;

    // The first name, in name order, that `accept` takes; empty when none.
    std::wstring find_entry(const name_visitor& accept) const;
    // Offers the names that begin with `prefix` (all names for an empty one) in name
    // order, at a cost of the names offered rather than of the archive; returns the
    // first the visitor takes, or empty.
    std::wstring enumerate(std::wstring_view prefix, const name_visitor& visitor) const;

    // A stream over the data of the file entry `name` (rechecking the file first), or
    // of the pending addition of that name once its stream has closed. None for a
    // folder, an unknown name, an encrypted entry, a method other than stored or
    // deflate, declared sizes that the data cannot have, or a local header that is
    // damaged or lies outside the data. The stream turns bad at the end when the data's
    // size or CRC does not match the directory.
    std::unique_ptr<std::istream> open_entry_for_read(const std::wstring& name);

    // A stream that writes a new deflated entry `name` into memory. Needs a bound
    // archive, a valid name (is_valid_entry_name) and a name that is not taken (nor the
    // target of a pending rename). The stream is a zostream: the entry is complete once
    // it has finished, or been destroyed, after a clean write; it reaches the file at the
    // next commit.
    std::unique_ptr<std::ostream> open_entry_for_write(const std::wstring& name);

    // Adds the folder entry `name` + "/" (a trailing "/" may be given already), stored
    // with no data.
    bool add_directory(const std::wstring& name);

    // True when `name` is now absent: it was taken out of the index (a pending addition
    // is dropped, a loaded entry becomes a pending removal), or it is a pending removal
    // already. False for a name that was never there.
    bool remove_entry(const std::wstring& name);

    // Records that `name` is to be called `new_name` from the next commit on; until then
    // the old name still resolves and the new one does not. The old name must be in the
    // index and not renamed already; the new one must be safe, of the same kind (folder
    // or file), and free.
    bool rename_entry(const std::wstring& name, const std::wstring& new_name);

    // Forgets every pending change; the index is that of the loaded entries again.
    void discard_pending();

    // Writes the archive with every pending change to a new file beside it, flushes it
    // to the disk and renames it over the old one. Kept entries come first in file order,
    // each local record (its header and everything up to the next record: data and a data
    // descriptor of whatever form) and central header copied byte for byte but for the
    // offset of the local header; then renamed ones, the same but for
    // the name, its length and the UTF-8 flag; then additions. The archive comment stays.
    // Only after that has succeeded do the entries, the index and the pending lists
    // change; on failure the old file is untouched, the new one is removed, nothing in
    // memory changes and discard_pending() still works.
    // Fails while an addition is unwritten or its stream failed, when the result would
    // need ZIP64 (more than 65535 entries, 4 GiB), or when a kept entry is damaged.
    // Nothing pending: true, and the file is not touched.
    bool commit();

    // The reason of the last failure: {0, empty} after an operation that succeeded.
    const utbx::error_type& last_error() const { return m_error; }

    void set_retry_wait(wait_function wait) { m_wait = std::move(wait); }
    void set_fault_hook(fault_hook hook) { m_fault = std::move(hook); }
    void set_stream_hook(stream_hook hook) { m_stream_hook = std::move(hook); }

private:
    struct loaded_entry : detail::indexed_record {
        // Bytes from the local header to the next record (or the directory) in the loaded
        // file: header, name, extra field, data and whatever follows the data, a data
        // descriptor of any form included. A commit copies them as they are.
        std::uint32_t extent = 0;
        // The local header has been read and the data found to end within the extent.
        bool checked = false;
        bool listed = true;    // a safe name, offered by the index
        bool indexed = false;  // the index holds this record: listed, not removed, not shadowed
    };
    // The index holds the records and finds them by their names.
    struct record_name_hash {
        using is_transparent = void;
        std::size_t operator()(const detail::indexed_record* r) const noexcept
        {
            return detail::name_hash{}(r->record.name);
        }
        std::size_t operator()(std::wstring_view name) const noexcept { return detail::name_hash{}(name); }
    };
    struct record_name_equal {
        using is_transparent = void;
        static std::wstring_view name(const detail::indexed_record* r) { return r->record.name; }
        static std::wstring_view name(std::wstring_view n) { return n; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            return name(a) == name(b);
        }
    };
    using name_index = std::unordered_set<detail::indexed_record*, record_name_hash, record_name_equal>;
    struct record_name_less {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            return record_name_equal::name(a) < record_name_equal::name(b);
        }
    };
    struct file_stamp {
        std::uint64_t size = 0;
        std::uint64_t write_time = 0;  // in the platform's file time units
        bool operator==(const file_stamp&) const = default;
    };

    bool fail(std::wstring text);
    std::optional<file_stamp> stamp_of(const std::filesystem::path& file);
    bool load(const std::wstring& path);
    std::unique_ptr<std::istream> read_entry(const std::wstring& name);
    // Makes m_ahead hold the bytes [offset, end) when the file has them, reading from
    // `offset` on as far as the read-ahead reaches; false when it cannot.
    bool read_ahead(std::uint64_t offset, std::uint64_t end);
    std::shared_ptr<detail::pending_write> new_addition(const std::wstring& name);
    void enter_addition(const std::shared_ptr<detail::pending_write>& addition);
    // Runs `attempt` (which opens the file), and once more after the retry delay when it
    // fails while the file exists; false with the error set when it still fails.
    bool open_with_retry(const std::filesystem::path& file, const std::wstring& path,
                         const std::function<bool()>& attempt);
    com_ptr<IStream> open_reader(const std::filesystem::path& file, const std::wstring& path);
    void rebuild_index();
    // Takes the pending removals out of m_index, which holds the listed loaded entries, and
    // enters the pending additions; then puts the names in order.
    void index_pending();
    // Enters a new addition under its name, which is free.
    void index_insert(detail::pending_write* addition);
    void index_erase(std::wstring_view name);
    detail::indexed_record* index_find(std::wstring_view name) const;
    bool is_rename_target(std::wstring_view name) const;
    bool has_pending() const;
    bool commit_changes();
    bool commit_to(const std::filesystem::path& target);

    std::wstring m_path;
    std::filesystem::path m_file;
    std::optional<file_stamp> m_stamp;  // set once loaded
    // The loaded file, open for reading while its stamp holds; a reload replaces it and
    // the commit closes it before renaming the new file into place.
    com_ptr<IStream> m_reader;
    // Bytes of m_reader's file from m_ahead_start on, read ahead for the small entries that
    // follow; shared with the entry streams reading from them, and dropped with the reader.
    std::shared_ptr<std::string> m_ahead;
    std::uint64_t m_ahead_start = 0;
    std::uint64_t m_data_end = 0;        // entries' data ends where the central directory starts
    std::string m_comment;               // the archive comment, written back by a commit

    // File order. A list, so that the index's pointers stay valid through commits.
    std::list<loaded_entry> m_entries;
    name_index m_index;
    // The index's names in order: the listed loaded entries (those no longer in the index
    // are passed over) and, apart, the pending additions.
    std::vector<loaded_entry*> m_names;
    std::set<detail::indexed_record*, record_name_less> m_added_names;

    std::vector<std::shared_ptr<detail::pending_write>> m_additions;
    std::set<std::wstring, std::less<>> m_removals;
    std::vector<std::pair<std::wstring, std::wstring>> m_renames;  // {old name, new name}

    // Shared with the entry streams, which may outlive the archive.
    std::shared_ptr<detail::zlib_streams> m_streams = std::make_shared<detail::zlib_streams>();
    utbx::error_type m_error;
    wait_function m_wait;
    fault_hook m_fault;
    stream_hook m_stream_hook;
};

// Creates the file at `path` holding only an end record for no entries (22 bytes). An
// existing file is never replaced: a file that failed to load may still hold data.
bool create_empty_archive(const std::wstring& path);

}  // namespace lib_utbx::zip
