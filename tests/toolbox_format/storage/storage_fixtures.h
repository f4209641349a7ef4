// Helpers for the tests of the toolbox storage: a scratch folder with byte-level file access,
// and a storage whose streams fail on demand.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/system_fixtures.h"
#include "platform/text.h"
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

}  // namespace storage_test
