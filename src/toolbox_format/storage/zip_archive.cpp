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

// The bytes of a complete pending addition as a read-only stream buffer; holds the
// addition so that the bytes outlive its removal from the archive.
class pending_source : public std::streambuf {
public:
    explicit pending_source(std::shared_ptr<detail::pending_write> addition) : m_addition(std::move(addition))
    {
        char* begin = m_addition->data.data();
        setg(begin, begin, begin + m_addition->data.size());
    }

private:
    std::shared_ptr<detail::pending_write> m_addition;
};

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

bool archive::open_file(std::ifstream& in)
{
    in.open(m_file, std::ios::binary);
    if (in.is_open())
        return true;
    // The retry is for a file another program holds for a moment; a missing one stays missing.
    std::error_code ec;
    if (fs::exists(m_file, ec) && m_wait) {
        m_wait(retry_delay);
        in.clear();
        in.open(m_file, std::ios::binary);
        if (in.is_open())
            return true;
    }
    return fail(L"cannot open " + m_path);
}

bool archive::open(const std::wstring& requested)
{
    m_error = {};
    const std::wstring path = requested;  // may be m_path itself, which changes below
    const fs::path file(text::to_utf8(path));
    const std::wstring old_path = std::exchange(m_path, path);
    const fs::path old_file = std::exchange(m_file, file);
    const auto restore = [&] {
        m_path = old_path;
        m_file = old_file;
        return false;
    };

    const std::optional<file_stamp> stamp = stamp_of(file);
    if (!stamp)
        return restore();
    if (m_stamp && path == old_path && *stamp == *m_stamp)
        return true;

    std::ifstream in;
    if (!open_file(in))
        return restore();
    std::optional<detail::directory> directory = detail::read_central_directory(in, m_error);
    if (!directory)
        return restore();

    std::vector<loaded_entry> entries;
    entries.reserve(directory->entries.size());
    std::unordered_set<std::wstring, detail::name_hash, std::equal_to<>> seen;
    for (entry& e : directory->entries) {
        if (!seen.insert(e.name).second)
            continue;  // the first of equal names wins
        const bool listed = is_safe_stored_name(e.name);
        entries.push_back(loaded_entry{std::move(e), listed});
    }
    if (path != old_path) {
        m_additions.clear();
        m_removals.clear();
        m_renames.clear();
    }
    m_entries = std::move(entries);
    m_data_end = directory->directory_offset;
    m_stamp = stamp;
    rebuild_index();
    return true;
}

void archive::rebuild_index()
{
    m_index.clear();
    m_names.clear();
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
    for (auto it = m_names.lower_bound(prefix); it != m_names.end() && it->starts_with(prefix); ++it) {
        if (visitor(*it))
            return *it;
    }
    return {};
}

std::unique_ptr<std::istream> archive::open_entry_for_read(const std::wstring& name)
{
    if (!m_stamp) {
        fail(L"no archive is open");
        return nullptr;
    }
    if (!open(m_path))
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
        auto source = std::make_shared<pending_source>(addition);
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
    auto file = std::make_shared<std::ifstream>();
    if (!open_file(*file))
        return nullptr;
    const std::optional<detail::local_record> local = detail::read_local_record(*file, e, m_data_end, m_error);
    if (!local)
        return nullptr;
    if (utf16_to_utf8(e.name) != local->name) {
        fail(L"local header names another entry: " + name);
        return nullptr;
    }
    file->clear();
    file->seekg(static_cast<std::streamoff>(local->data_offset));
    std::streambuf& buffer = *file->rdbuf();
    return std::make_unique<zistream>(std::move(file), buffer, e);
}

std::unique_ptr<std::ostream> archive::open_entry_for_write(const std::wstring& name)
{
    m_error = {};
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
    auto addition = std::make_shared<detail::pending_write>();
    addition->record.name = name;
    addition->record.flags = detail::flags_for_writing(0, name);
    set_dos_time(addition->record);
    m_additions.push_back(addition);
    index_insert(name, slot{&addition->record, addition});
    return std::make_unique<zostream>(std::move(addition));
}

bool archive::add_directory(const std::wstring& name)
{
    m_error = {};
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
    auto addition = std::make_shared<detail::pending_write>();
    addition->record.name = folder;
    // Stored, not deflate: other readers reject a deflate entry without even the two
    // bytes of an empty deflate stream.
    addition->record.method = method_stored;
    addition->record.flags = detail::flags_for_writing(0, folder);
    set_dos_time(addition->record);
    addition->status = detail::pending_write::state::complete;
    m_additions.push_back(addition);
    index_insert(folder, slot{&addition->record, addition});
    return true;
}

bool archive::remove_entry(const std::wstring& name)
{
    m_error = {};
    const auto found = m_index.find(name);
    if (found == m_index.end())
        return m_removals.contains(name);
    if (const auto addition = found->second.addition) {
        std::erase(m_additions, addition);
        // The addition may have stood in front of a loaded entry of the same name.
        const bool shadows = std::any_of(m_entries.begin(), m_entries.end(), [&](const loaded_entry& e) {
            return e.listed && e.record.name == name;
        });
        if (shadows)
            m_removals.insert(name);
    } else {
        m_removals.insert(name);
    }
    index_erase(name);
    std::erase_if(m_renames, [&](const auto& r) { return r.first == name; });
    return true;
}

bool archive::rename_entry(const std::wstring& name, const std::wstring& new_name)
{
    m_error = {};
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
}

void archive::discard_pending()
{
    m_additions.clear();
    m_removals.clear();
    m_renames.clear();
    rebuild_index();
}

bool create_empty_archive(const std::wstring& path)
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

}  // namespace lib_utbx::zip
