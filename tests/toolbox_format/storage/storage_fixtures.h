// Helpers for the tests of the toolbox storage: a scratch folder with byte-level file access,
// and a storage whose streams fail on demand.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/objidl.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "platform/unknwn.h"
#include "runtime_support/fakes.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace storage_test {

namespace fs = std::filesystem;

inline void put_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

// A folder storage bound to a fresh scratch folder.
class folder_fixture {
public:
    folder_fixture()
    {
        if (!m_storage.initialize(wide(m_folder.path()), false))
            throw std::runtime_error("cannot bind the scratch folder");
    }

    const fs::path& folder() const { return m_folder.path(); }
    fs::path file(const std::string& name) const { return m_folder.path() / name; }
    lib_utbx::fs_io& storage() { return m_storage; }

private:
    system_test::scratch_folder m_folder;
    lib_utbx::fs_io m_storage;
};

// A stream buffer that refuses every byte.
class refusing_buffer final : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// A storage whose reads and writes fail in the ways a real one can: a read stream already
// failed, an open that throws, a write stream that refuses bytes. What is not scripted
// answers as an empty storage would.
class failing_storage final : public lib_utbx::toolbox_io {
public:
    enum class failure { none, failed_read_stream, throwing_open, refusing_write };
    explicit failing_storage(failure kind) : m_kind(kind) {}

    bool initialize(std::wstring_view, bool) override { return true; }
    std::wstring path() const override { return {}; }
    bool exists(std::wstring_view) override { return false; }
    bool remove(std::wstring_view) override { return false; }
    std::wstring enumerate(const entry_visitor&, std::wstring_view) override { return {}; }
    std::unique_ptr<std::istream> open_read(std::wstring_view, utbx::error_type&) override
    {
        if (m_kind == failure::throwing_open)
            throw std::runtime_error("device gone");
        auto in = std::make_unique<std::istringstream>("{}");
        if (m_kind == failure::failed_read_stream)
            in->setstate(std::ios::badbit);
        return in;
    }
    utbx::error_type make_directory(std::wstring_view, bool) override { return {}; }
    utbx::error_type rename(std::wstring_view, std::wstring_view) override { return {}; }
    std::unique_ptr<std::ostream> open_write(std::wstring_view, utbx::error_type&, bool) override
    {
        if (m_kind == failure::throwing_open)
            throw std::runtime_error("device gone");
        return std::make_unique<std::ostream>(&m_refusing);
    }
    utbx::error_type commit_changes() override { return {}; }
    void discard_changes() override {}

private:
    failure m_kind;
    refusing_buffer m_refusing;
};

// What a faulty_stream is told to do, and what it saw; shared by every stream a hook makes.
struct stream_faults {
    int short_at = 0;          // that write (counted from 1) takes a byte less, answering S_OK
    bool fail_commit = false;  // the flush to the device fails
    int writes = 0;
    int commits = 0;
};

// A file's stream that fails as a disk can: a write that takes fewer bytes than it was given
// and still succeeds, a flush to the device that fails. Everything else goes to the file.
class faulty_stream final : public runtime_test::fake_object<IStream> {
public:
    faulty_stream(com_ptr<IStream> file, stream_faults& faults) : m_file(std::move(file)), m_faults(faults) {}

    // The hook (of a zip archive, a folder storage or a replacing file stream) that wraps
    // each new file's stream in one.
    static std::function<com_ptr<IStream>(com_ptr<IStream>)> hook(stream_faults& faults)
    {
        return [&faults](com_ptr<IStream> file) { return adopt<IStream>(new faulty_stream(std::move(file), faults)); };
    }

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override { return m_file->Read(buffer, size, read); }
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (++m_faults.writes == m_faults.short_at && size > 0)
            --size;
        return m_file->Write(buffer, size, written);
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        return m_file->Seek(move, origin, position);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return m_file->SetSize(size); }
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        return m_file->CopyTo(target, size, read, written);
    }
    STDMETHODIMP Commit(DWORD flags) override
    {
        ++m_faults.commits;
        return m_faults.fail_commit ? STG_E_MEDIUMFULL : m_file->Commit(flags);
    }
    STDMETHODIMP Revert() override { return m_file->Revert(); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override
    {
        return m_file->LockRegion(offset, size, type);
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override
    {
        return m_file->UnlockRegion(offset, size, type);
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return m_file->Stat(stat, flags); }
    STDMETHODIMP Clone(IStream** copy) override { return m_file->Clone(copy); }

private:
    com_ptr<IStream> m_file;
    stream_faults& m_faults;
};

// Puts a folder holding a file where `path` is: a rename onto it then fails.
inline void turn_into_full_folder(const fs::path& path)
{
    fs::remove_all(path);
    fs::create_directory(path);
    put_file(path / "inside", "inside");
}

}  // namespace storage_test
