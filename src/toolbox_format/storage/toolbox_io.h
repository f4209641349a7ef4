// The storage of one zip-based toolbox: a folder (fs_io) or an archive (zip_io) holding the
// same layout of entries. Every reader and writer of toolbox content goes through this
// interface and never learns which of the two it works on.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "runtime_support/error_type.h"

namespace lib_utbx {

// Entry paths name a file or folder of the storage. A relative path is relative to the
// storage's root (the folder, or the archive's content); '\' and '/' both separate steps.
// An absolute path that lies under the root names the same entry as its relative form.
// A path that would leave the root names nothing: one with a step "..", a NUL, a leading
// '\' (a root-relative or network form) or a drive letter with ':' and a separator (forms of
// another system, which name nothing here). Reads and writes of it fail, exists and remove
// give false, enumerate visits nothing.
//
// Changes are made by a series of operations followed by one commit_changes, or by
// discard_changes when a step failed. A folder storage applies every change at once (its
// commit and discard do nothing) unless begin_changes asked it to hold its writes and
// removals; an archive storage keeps every change pending until the commit.
//
// No operation throws for a missing entry or a failed read or write: they answer false, an
// empty text, no stream or an error result. The only exception that leaves a storage, apart
// from running out of memory, is a failure of the file system while enumerate walks a
// folder (std::filesystem::filesystem_error). A storage is used by one thread at a time.
//
// Created with new by its owner, initialized once, deleted through the virtual destructor.
class toolbox_io {
public:
    // Offered each entry's path text; true ends the enumeration at that entry.
    using entry_visitor = std::function<bool(const std::wstring& entry_path)>;

    // Releases the storage; changes not committed are lost.
    virtual ~toolbox_io() = default;

    // Binds the storage to the toolbox at `path`; with `create` a missing toolbox is created
    // empty. false: the storage cannot be used.
    virtual bool initialize(std::wstring_view path, bool create) = 0;

    // A copy of the path the storage is bound to (empty before initialize succeeds).
    virtual std::wstring path() const = 0;

    // true when a file or folder entry is at `entry_path`.
    virtual bool exists(std::wstring_view entry_path) = 0;

    // Removes the entry (a folder with everything in it); true on success.
    virtual bool remove(std::wstring_view entry_path) = 0;

    // Offers the entries under `prefix`, at every depth, one at a time; each path text ends
    // with the entry's own name (what precedes it is the implementation's). Returns the
    // first path text for which `visitor` answers true, else an empty text.
    virtual std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) = 0;

    // Offers the entries directly in the root, a folder without what lies in it, one at a
    // time, with path texts as enumerate gives them; returns as enumerate does. This default,
    // for a storage that cannot list its root alone, is enumerate with an empty prefix: it
    // offers the deeper entries too, and a visitor that wants the root's own entries only
    // tests that the entry's own name is an entry of the root.
    virtual std::wstring enumerate_root(const entry_visitor& visitor);

    // A stream positioned at the entry's first byte, or none with `error` set. Later read
    // errors show only in the stream's own state.
    virtual std::unique_ptr<std::istream> open_read(std::wstring_view entry_path,
                                                    utbx::error_type& error) = 0;

    // Creates a folder entry. An existing one gives code 41 ("directory is not empty: ")
    // unless `replace` is set, which first removes it with everything in it.
    virtual utbx::error_type make_directory(std::wstring_view path, bool replace) = 0;

    // Moves a file or folder entry to `to`; an empty `to` removes `from` with everything in
    // it.
    virtual utbx::error_type rename(std::wstring_view from, std::wstring_view to) = 0;

    // A stream that writes the entry, or none with `error` set. The entry is complete when
    // the stream is destroyed, which must happen before commit_changes. A stream destroyed
    // in a failed state (failbit or badbit), or while an exception unwinds, leaves the entry
    // as it was: writers that give up set badbit before letting the stream go. Without
    // `overwrite` an archive storage refuses an entry that exists, while a folder storage
    // replaces the file all the same.
    virtual std::unique_ptr<std::ostream> open_write(std::wstring_view entry_path,
                                                     utbx::error_type& error,
                                                     bool overwrite) = 0;

    // true when writing `bytes` to the entry would change nothing in the storage: the entry
    // is a file that holds exactly these bytes, and rewriting it would leave it the same.
    // This default, for a storage whose rewrite changes more than the bytes (an archive gives
    // a rewritten entry a new time stamp), is false.
    virtual bool holds(std::wstring_view entry_path, std::string_view bytes);

    // Asks the storage to hold the writes and removals that follow until commit_changes, and
    // to drop them at discard_changes, so that a failed edit of several entries leaves none
    // of them changed. While they are held, exists and open_read answer as if they were
    // made. This default, for a storage that holds every change anyway, does nothing.
    virtual void begin_changes() {}

    // Makes every change since the last commit permanent.
    virtual utbx::error_type commit_changes() = 0;

    // Forgets every change since the last commit; called after a failed edit.
    virtual void discard_changes() = 0;

    // Buffers for reading an entry's text, kept from one read to the next (while they are
    // small): reading many small entries in a row then allocates no large block for each,
    // and a large block costs more than the rest of a small read. Any thread may take them;
    // one that finds them taken gets empty ones.
    struct text_buffers {
        std::string bytes;
        std::wstring text;
    };
    text_buffers take_text_buffers() noexcept;
    // Keeps what is given, emptied, for the next take; too large a buffer is let go.
    void keep_text_buffers(text_buffers buffers) noexcept;

private:
    std::mutex m_text_buffers_lock;
    text_buffers m_text_buffers;
};

// The storage's text buffers while this lives.
class scoped_text_buffers {
public:
    explicit scoped_text_buffers(toolbox_io& storage) noexcept
        : m_storage(storage), m_buffers(storage.take_text_buffers())
    {
    }
    ~scoped_text_buffers() { m_storage.keep_text_buffers(std::move(m_buffers)); }
    scoped_text_buffers(const scoped_text_buffers&) = delete;
    scoped_text_buffers& operator=(const scoped_text_buffers&) = delete;

    std::string& bytes() noexcept { return m_buffers.bytes; }
    std::wstring& text() noexcept { return m_buffers.text; }

private:
    toolbox_io& m_storage;
    toolbox_io::text_buffers m_buffers;
};

// A write stream of open_write that can complete its entry before it is destroyed, so that a
// writer learns whether the entry really reached the storage (a folder storage moves its
// temporary file into place only then).
class finishable_stream {
public:
    // Completes the entry; false when that failed, the old entry then staying as it was.
    // Later calls answer the first one's result.
    virtual bool finish() = 0;

protected:
    ~finishable_stream() = default;
};

// Completes an entry stream of open_write: finish() where the stream offers it, else its
// state after a flush. Writers call it before they report success.
bool finish_entry(std::ostream& out);

}  // namespace lib_utbx
