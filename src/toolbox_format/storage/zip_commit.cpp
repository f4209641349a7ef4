// Committing a zip archive: the new archive is written to a file beside the old one,
// flushed to the disk and renamed over it, so that a failure at any point leaves the old
// file as it was.
#include <algorithm>
#include <atomic>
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

// Buffered writes to the new archive, counting its bytes; the fault seam is asked before
// each write that reaches the file.
class archive_writer {
public:
    archive_writer(IStream& stream, const archive::fault_hook& fault) : m_stream(stream), m_fault(fault)
    {
        m_buffer.reserve(write_chunk);
    }

    bool write(std::string_view bytes)
    {
        m_position += bytes.size();
        if (m_buffer.size() + bytes.size() <= write_chunk) {
            m_buffer += bytes;
            return m_ok;
        }
        if (!flush())
            return false;
        while (m_ok && !bytes.empty()) {
            const std::string_view piece = bytes.substr(0, write_chunk);
            write_out(piece);
            bytes.remove_prefix(piece.size());
        }
        return m_ok;
    }

    bool flush()
    {
        if (!m_buffer.empty()) {
            write_out(m_buffer);
            m_buffer.clear();
        }
        return m_ok;
    }

    std::uint64_t position() const { return m_position; }

private:
    void write_out(std::string_view bytes)
    {
        if (!m_ok)
            return;
        if (m_fault && !m_fault(archive::commit_step::write)) {
            m_ok = false;
            return;
        }
        ULONG written = 0;
        const HRESULT hr = m_stream.Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        m_ok = SUCCEEDED(hr) && written == bytes.size();
    }

    IStream& m_stream;
    const archive::fault_hook& m_fault;
    std::string m_buffer;
    std::uint64_t m_position = 0;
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
    // What the new file holds: kept entries in file order, renamed ones, additions.
    struct output {
        entry record;
        const entry* source = nullptr;  // a loaded entry, copied from the old file
        const detail::pending_write* addition = nullptr;
        bool listed = true;
        bool named_anew = false;  // renamed or added: the name is written from its text
    };
    std::unordered_map<std::wstring, std::wstring, detail::name_hash, std::equal_to<>> new_names;
    for (const auto& [old_name, new_name] : m_renames) {
        if (!contains(old_name))
            return fail(L"entry to rename is gone: " + old_name);
        new_names.emplace(old_name, new_name);
    }
    std::vector<output> outputs;
    outputs.reserve(m_entries.size() + m_additions.size());
    for (const loaded_entry& e : m_entries) {
        if (e.listed) {
            // Left out: removed, standing behind an addition of the same name, or renamed.
            const auto found = m_index.find(e.record.name);
            if (found == m_index.end() || found->second.record != &e.record || new_names.contains(e.record.name))
                continue;
        }
        outputs.push_back(output{e.record, &e.record, nullptr, e.listed, false});
    }
    for (const auto& [old_name, new_name] : m_renames) {
        const slot& renamed = m_index.find(old_name)->second;
        if (renamed.addition)
            continue;  // written with the additions
        outputs.push_back(output{*renamed.record, renamed.record, nullptr, true, true});
        outputs.back().record.name = new_name;
    }
    for (const auto& addition : m_additions) {
        outputs.push_back(output{addition->record, nullptr, addition.get(), true, true});
        if (const auto renamed = new_names.find(addition->record.name); renamed != new_names.end())
            outputs.back().record.name = renamed->second;
    }
    if (outputs.size() > detail::max_entries)
        return fail(L"more than 65535 entries need ZIP64, which is not supported");
    std::unordered_set<std::wstring_view, detail::name_hash> names;
    for (const output& o : outputs) {
        if (o.listed && !names.insert(o.record.name).second)
            return fail(L"two entries would have the name " + o.record.name);
    }

    if (m_fault && !m_fault(commit_step::create))
        return fail(L"cannot create a file beside " + m_path);
    temporary_file file;
    if (FAILED(create_beside(target, file)))
        return fail(L"cannot create a file beside " + m_path);
    if (m_stream_hook)
        file.stream = m_stream_hook(std::move(file.stream));
    std::istream& source = *m_reader;
    archive_writer out(*file.stream, m_fault);
    const auto write_failed = [this] { return fail(L"cannot write the new archive beside " + m_path); };
    const auto too_large = [this] { return fail(L"archive would reach 4 GiB, which needs ZIP64"); };

    std::vector<loaded_entry> written;
    written.reserve(outputs.size());
    std::string chunk(write_chunk, '\0');
    for (output& o : outputs) {
        if (out.position() > detail::max_offset)
            return too_large();
        if (o.named_anew) {
            const std::optional<std::string> name = utf16_to_utf8(o.record.name);
            if (!name || name->size() > 0xFFFF)
                return fail(L"entry name cannot be written: " + o.record.name);
            o.record.stored_name = *name;
            o.record.name_length = static_cast<std::uint16_t>(name->size());
            o.record.flags = detail::flags_for_writing(o.record.flags, o.record.name);
        }
        o.record.local_offset = static_cast<std::uint32_t>(out.position());
        if (o.addition) {
            if (!out.write(detail::local_header(o.record, o.record.stored_name, {})) || !out.write(o.addition->data))
                return write_failed();
        } else {
            const std::optional<detail::local_record> local =
                detail::read_local_record(source, *o.source, m_data_end, m_error);
            if (!local)
                return false;
            // The local record as stored but for a new name: other tools depend on what we
            // do not read (with the descriptor flag, an encrypted entry's password check
            // byte is taken from its time instead of its CRC).
            const std::string_view name = o.named_anew ? std::string_view(o.record.stored_name) : local->name;
            const std::uint16_t flags =
                o.named_anew ? detail::flags_for_writing(local->flags, o.record.name) : local->flags;
            const auto name_length = static_cast<std::uint16_t>(name.size());
            if (!out.write(detail::copied_local_header(local->header, flags, name_length)) || !out.write(name) ||
                !out.write(local->extra))
                return write_failed();
            // The compressed bytes as they are: the entry is never recompressed.
            for (std::uint64_t left = o.record.compressed_size; left > 0;) {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
                source.read(chunk.data(), static_cast<std::streamsize>(count));
                if (static_cast<std::size_t>(source.gcount()) != count)
                    return fail(L"entry data is truncated: " + o.record.name);
                if (!out.write(std::string_view(chunk).substr(0, count)))
                    return write_failed();
                left -= count;
            }
            if (!out.write(detail::read_data_descriptor(source, *o.source, *local, m_data_end)))
                return write_failed();
        }
        written.push_back(loaded_entry{std::move(o.record), o.listed});
    }

    const std::uint64_t directory_offset = out.position();
    if (directory_offset > detail::max_offset)
        return too_large();
    for (const loaded_entry& e : written) {
        if (!out.write(detail::central_header(e.record)))
            return write_failed();
    }
    const std::uint64_t directory_size = out.position() - directory_offset;
    if (directory_size > detail::max_offset)
        return too_large();
    if (!out.write(detail::end_record(static_cast<std::uint16_t>(written.size()),
                                      static_cast<std::uint32_t>(directory_size),
                                      static_cast<std::uint32_t>(directory_offset), m_comment)) ||
        !out.flush())
        return write_failed();
    if ((m_fault && !m_fault(commit_step::flush)) || FAILED(file.stream->Commit(STGC_DEFAULT)))
        return fail(L"cannot flush the new archive beside " + m_path);
    file.stream.reset();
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

    m_entries = std::move(written);
    m_data_end = directory_offset;
    m_additions.clear();
    m_removals.clear();
    m_renames.clear();
    // A stamp that cannot be read makes the next operation reload, which is harmless.
    m_stamp = stamp_of(m_file).value_or(file_stamp{});
    m_error = {};
    rebuild_index();
    return true;
}

}  // namespace lib_utbx::zip
