#include "toolbox_format/storage/replacing_file_stream.h"

#include <atomic>
#include <exception>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/environment.h"
#include "platform/stream_factory.h"
#include "platform/text.h"

namespace lib_utbx {
namespace {

// Room left in the name for the suffix, below every file system's name limit.
constexpr std::size_t name_part = 64;
constexpr std::size_t buffer_size = 64 * 1024;

// A name no other writer picks: hidden, after the target, with the process, a counter and
// a random number of this process.
std::filesystem::path temporary_beside(const std::filesystem::path& target)
{
    static std::atomic<unsigned long long> counter{0};
    static const unsigned long long seed = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device();
    }();
    // Built by appending: GCC 12's optimiser warns falsely (-Wrestrict) on "." + string.
    std::string name = ".";
    name += target.filename().string().substr(0, name_part);
    name += ".tmp-";
    name += std::to_string(GetCurrentProcessId());
    name += '-';
    name += std::to_string(seed);
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

}  // namespace

replacing_file_stream::file_buffer::file_buffer()
{
    m_bytes.resize(buffer_size);
    setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
}

bool replacing_file_stream::file_buffer::drain()
{
    const auto pending = static_cast<ULONG>(pptr() - pbase());
    setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
    if (!m_ok || pending == 0)
        return m_ok;
    ULONG written = 0;
    m_ok = m_stream && SUCCEEDED(m_stream->Write(m_bytes.data(), pending, &written)) && written == pending;
    return m_ok;
}

replacing_file_stream::file_buffer::int_type replacing_file_stream::file_buffer::overflow(int_type c)
{
    if (!drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

replacing_file_stream::replacing_file_stream(std::filesystem::path target, stream_hook hook)
    : std::ostream(nullptr), m_target(std::move(target)), m_exceptions_at_open(std::uncaught_exceptions())
{
    m_temporary = temporary_beside(m_target);
    // A new file, never one that is there already.
    com_ptr<IStream> file;
    if (FAILED(SHCreateStreamOnFileEx(text::from_utf8(m_temporary.string()).c_str(), STGM_WRITE, 0, TRUE, nullptr,
                                      file.put())))
        return;
    if (hook)
        file = hook(std::move(file));
    m_buffer.attach(std::move(file));
    m_open = true;
    rdbuf(&m_buffer);
    if (!m_buffer.stream()) {
        setstate(std::ios::badbit);
        return;
    }
    // The replacement keeps the old file's permissions.
    std::error_code ignored;
    const auto old = std::filesystem::status(m_target, ignored);
    if (std::filesystem::is_regular_file(old))
        std::filesystem::permissions(m_temporary, old.permissions(), ignored);
}

replacing_file_stream::replacing_file_stream(std::filesystem::path target, keeper keep, stream_hook hook)
    : replacing_file_stream(std::move(target), std::move(hook))
{
    m_keep = std::move(keep);
}

replacing_file_stream::~replacing_file_stream()
{
    try {
        if (std::uncaught_exceptions() > m_exceptions_at_open)
            discard();
        else
            close();
    } catch (...) {
    }
}

bool replacing_file_stream::close()
{
    if (!m_open)
        return false;
    m_open = false;
    // The new bytes reach the device before the file takes the old one's place, so that a
    // crash cannot leave the target empty.
    const bool written = !fail() && m_buffer.drain() && m_buffer.stream() != nullptr &&
                         SUCCEEDED(m_buffer.stream()->Commit(STGC_DEFAULT));
    m_buffer.release();
    if (written) {
        bool placed = false;
        if (m_keep) {
            placed = m_keep(m_temporary);
        } else {
            std::error_code error;
            std::filesystem::rename(m_temporary, m_target, error);
            placed = !error;
        }
        if (placed) {
            m_closed_ok = true;
            return true;
        }
    }
    remove_temporary();
    setstate(std::ios::badbit);
    return false;
}

void replacing_file_stream::discard()
{
    if (!m_open)
        return;
    m_open = false;
    remove_temporary();
    setstate(std::ios::badbit);
}

void replacing_file_stream::remove_temporary()
{
    m_buffer.release();
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

}  // namespace lib_utbx
