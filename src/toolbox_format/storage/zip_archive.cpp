// Loading a zip archive, its name index, reading entries and recording pending changes.
#include "toolbox_format/storage/zip_archive.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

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

// Bytes in memory as a read-only stream buffer, kept alive by their owner (a pending
// addition, which may leave the archive while the stream lives, or a copy).
class memory_source : public std::streambuf {
public:
    memory_source(std::shared_ptr<void> owner, std::string& bytes) : m_owner(std::move(owner))
    {
        setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    }

private:
    std::shared_ptr<void> m_owner;
};

struct copied_bytes {
    std::string bytes;
    std::optional<memory_source> source;
};

bool write_empty_archive(const std::wstring& path)
{
    com_ptr<IStream> stream;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE, 0, TRUE, nullptr, stream.put())))
        return false;
    const std::string bytes = detail::end_record(0, 0, 0);
    ULONG written = 0;
    if (SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
        written == bytes.size() && SUCCEEDED(stream->Commit(STGC_DEFAULT)))
        return true;
    stream.reset();
    std::error_code ignored;
    fs::remove(fs::path(text::to_utf8(path)), ignored);
    return false;
}

}  // namespace

archive::archive() : m_index(8), m_wait([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); })
{
    m_index.max_load_factor(1.0f);
}

archive::~archive() = default;

bool archive::fail(std::wstring text)
{
    m_error = detail::zip_error(text);
    return false;
}

std::optional<archive::file_stamp> archive::stamp_of(const fs::path& file)
{
    std::error_code ec;
    file_stamp stamp;
    stamp.size = fs::file_size(file, ec);
    if (!ec)
        stamp.write_time = fs::last_write_time(file, ec);
    if (ec) {
        fail(L"cannot read the size and time of " + text::from_utf8(file.string()) + L": " +
             text::from_utf8(ec.message()));
        return std::nullopt;
    }
    return stamp;
}

bool archive::open_file(std::ifstream& in, const fs::path& file, const std::wstring& path)
{
    in.open(file, std::ios::binary);
    if (in.is_open())
        return true;
    // The retry is for a file another program holds for a moment; a missing one stays missing.
    std::error_code ec;
    if (fs::exists(file, ec) && m_wait) {
        m_wait(retry_delay);
        in.clear();
        in.open(file, std::ios::binary);
        if (in.is_open())
            return true;
    }
    return fail(L"cannot open " + path);
}

bool archive::open(const std::wstring& path)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] { return load(path); });
}

bool archive::load(const std::wstring& requested)
{
    const std::wstring path = requested;  // may be m_path itself
    const fs::path file(text::to_utf8(path));
    const std::optional<file_stamp> stamp = stamp_of(file);
    if (!stamp)
        return false;
    const bool same_file = m_stamp && path == m_path;
    if (same_file && *stamp == *m_stamp) {
        if (m_reader)
            return true;
        auto reader = std::make_unique<std::ifstream>();
        if (!open_file(*reader, m_file, m_path))
            return false;
        m_reader = std::move(reader);
        return true;
    }

    auto reader = std::make_unique<std::ifstream>();
    if (!open_file(*reader, file, path))
        return false;
    std::optional<detail::directory> directory = detail::read_central_directory(*reader, m_error);
    if (!directory)
        return false;
    std::vector<loaded_entry> entries;
    entries.reserve(directory->entries.size());
    std::unordered_set<std::wstring, detail::name_hash, std::equal_to<>> seen;
    seen.reserve(directory->entries.size());
    for (entry& e : directory->entries) {
        if (!seen.insert(e.name).second)
            continue;  // the first of equal names wins
        const bool listed = is_safe_stored_name(e.name);
        entries.push_back(loaded_entry{std::move(e), listed});
    }

    if (!same_file) {
        m_additions.clear();
        m_removals.clear();
        m_renames.clear();
    }
    m_path = path;
    m_file = file;
    m_entries = std::move(entries);
    m_data_end = directory->directory_offset;
    m_comment = std::move(directory->comment);
    m_stamp = stamp;
    m_reader = std::move(reader);
    rebuild_index();
    return true;
}

void archive::rebuild_index()
{
    m_index.clear();
    m_names.clear();
    m_index.reserve(m_entries.size() + m_additions.size());
    for (const loaded_entry& e : m_entries) {
        if (e.listed)
            index_insert(e.record.name, slot{&e.record, nullptr});
    }
    for (const std::wstring& name : m_removals)
        index_erase(name);
    for (const auto& addition : m_additions)
        index_insert(addition->record.name, slot{&addition->record, addition});
}

void archive::index_insert(const std::wstring& name, slot value)
{
    m_index.insert_or_assign(name, std::move(value));
    m_names.insert(name);
}

void archive::index_erase(const std::wstring& name)
{
    m_index.erase(name);
    m_names.erase(name);
}

bool archive::contains(std::wstring_view name) const { return m_index.find(name) != m_index.end(); }

bool archive::is_rename_target(std::wstring_view name) const
{
    return std::any_of(m_renames.begin(), m_renames.end(), [&](const auto& r) { return r.second == name; });
}

bool archive::has_pending() const { return !m_additions.empty() || !m_removals.empty() || !m_renames.empty(); }

std::wstring archive::find_entry(const name_visitor& accept) const { return enumerate({}, accept); }

std::wstring archive::enumerate(std::wstring_view prefix, const name_visitor& visitor) const
{
    utbx::error_type ignored;
    return detail::guarded(ignored, std::wstring(), [&] {
        for (auto it = m_names.lower_bound(prefix); it != m_names.end() && it->starts_with(prefix); ++it) {
            if (visitor(*it))
                return *it;
        }
        return std::wstring();
    });
}

std::unique_ptr<std::istream> archive::open_entry_for_read(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, std::unique_ptr<std::istream>(), [&] { return read_entry(name); });
}

std::unique_ptr<std::istream> archive::read_entry(const std::wstring& name)
{
    if (!m_stamp) {
        fail(L"no archive is open");
        return nullptr;
    }
    if (!load(m_path))
        return nullptr;
    const auto found = m_index.find(name);
    if (found == m_index.end()) {
        fail(L"no entry " + name);
        return nullptr;
    }
    if (is_folder_name(name)) {
        fail(L"a folder entry has no data: " + name);
        return nullptr;
    }
    if (const auto& addition = found->second.addition) {
        if (addition->status != detail::pending_write::state::complete) {
            fail(L"entry is still being written or failed: " + name);
            return nullptr;
        }
        auto source = std::make_shared<memory_source>(addition, addition->data);
        std::streambuf& buffer = *source;
        return std::make_unique<zistream>(std::move(source), buffer, addition->record);
    }

    const entry& e = *found->second.record;
    if ((e.flags & flag_encrypted) != 0) {
        fail(L"encrypted entries are not supported: " + name);
        return nullptr;
    }
    if (e.method != method_stored && e.method != method_deflate) {
        fail(L"unsupported compression method " + std::to_wstring(e.method) + L": " + name);
        return nullptr;
    }
    if (e.method == method_stored ? e.size != e.compressed_size
                                  : e.size > std::uint64_t{e.compressed_size} * detail::max_deflate_ratio) {
        fail(L"declared size impossible for the stored data: " + name);
        return nullptr;
    }
    const std::optional<detail::local_record> local = detail::read_local_record(*m_reader, e, m_data_end, m_error);
    if (!local)
        return nullptr;
    if (e.stored_name != local->name) {
        fail(L"local header names another entry: " + name);
        return nullptr;
    }
    if (e.compressed_size <= small_entry_size) {
        auto copy = std::make_shared<copied_bytes>();
        copy->bytes.resize(e.compressed_size);
        m_reader->read(copy->bytes.data(), static_cast<std::streamsize>(copy->bytes.size()));
        if (static_cast<std::size_t>(m_reader->gcount()) != copy->bytes.size()) {
            fail(L"entry data is truncated: " + name);
            return nullptr;
        }
        std::streambuf& buffer = copy->source.emplace(nullptr, copy->bytes);
        return std::make_unique<zistream>(std::move(copy), buffer, e);
    }
    auto file = std::make_shared<std::ifstream>();
    if (!open_file(*file, m_file, m_path))
        return nullptr;
    file->seekg(static_cast<std::streamoff>(local->data_offset));
    std::streambuf& buffer = *file->rdbuf();
    return std::make_unique<zistream>(std::move(file), buffer, e);
}

std::shared_ptr<detail::pending_write> archive::new_addition(const std::wstring& name)
{
    auto addition = std::make_shared<detail::pending_write>();
    addition->record.name = name;
    addition->record.flags = detail::flags_for_writing(0, name);
    set_dos_time(addition->record);
    return addition;
}

void archive::enter_addition(const std::shared_ptr<detail::pending_write>& addition)
{
    m_additions.push_back(addition);
    try {
        index_insert(addition->record.name, slot{&addition->record, addition});
    } catch (...) {
        m_additions.pop_back();
        index_erase(addition->record.name);
        throw;
    }
}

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
        auto stream = std::make_unique<zostream>(addition);
        enter_addition(addition);
        return stream;
    });
}

bool archive::add_directory(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] {
        if (!m_stamp)
            return fail(L"no archive is open");
        std::wstring folder = name;
        if (is_folder_name(folder))
            folder.pop_back();
        if (!is_valid_entry_name(folder) || utf16_to_utf8(folder)->size() >= 0xFFFF)
            return fail(L"invalid entry name: " + name);
        folder += L'/';
        if (contains(folder) || is_rename_target(folder))
            return fail(L"entry exists: " + folder);
        const auto addition = new_addition(folder);
        // Stored, not deflate: other readers reject a deflate entry without even the two
        // bytes of an empty deflate stream.
        addition->record.method = method_stored;
        addition->status = detail::pending_write::state::complete;
        enter_addition(addition);
        return true;
    });
}

bool archive::remove_entry(const std::wstring& name)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] {
        const auto found = m_index.find(name);
        if (found == m_index.end())
            return m_removals.contains(name);
        if (const auto addition = found->second.addition) {
            // The addition may have stood in front of a loaded entry of the same name.
            const bool shadows = std::any_of(m_entries.begin(), m_entries.end(), [&](const loaded_entry& e) {
                return e.listed && e.record.name == name;
            });
            if (shadows)
                m_removals.insert(name);
            std::erase(m_additions, addition);
        } else {
            m_removals.insert(name);
        }
        index_erase(name);
        std::erase_if(m_renames, [&](const auto& r) { return r.first == name; });
        return true;
    });
}

bool archive::rename_entry(const std::wstring& name, const std::wstring& new_name)
{
    m_error = {};
    return detail::guarded(m_error, false, [&] {
        if (!contains(name))
            return fail(L"no entry " + name);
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
