#include "toolbox_format/storage/replacing_file_stream.h"

#include <atomic>
#include <exception>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "platform/environment.h"

namespace lib_utbx {
namespace {

// Room left in the name for the suffix, below every file system's name limit.
constexpr std::size_t name_part = 64;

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

replacing_file_stream::replacing_file_stream(std::filesystem::path target)
    : std::ostream(nullptr), m_target(std::move(target)), m_exceptions_at_open(std::uncaught_exceptions())
{
    m_temporary = temporary_beside(m_target);
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(m_temporary, ignored)))
        return;
    if (m_buffer.open(m_temporary, std::ios::out | std::ios::binary | std::ios::trunc) == nullptr)
        return;
    m_open = true;
    rdbuf(&m_buffer);
    // The replacement keeps the old file's permissions.
    const auto old = std::filesystem::status(m_target, ignored);
    if (std::filesystem::is_regular_file(old))
        std::filesystem::permissions(m_temporary, old.permissions(), ignored);
}

replacing_file_stream::replacing_file_stream(std::filesystem::path target, keeper keep)
    : replacing_file_stream(std::move(target))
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
    const bool written = !fail();
    m_open = false;
    const bool closed = m_buffer.close() != nullptr;
    std::error_code error;
    if (written && closed) {
        bool placed = false;
        if (m_keep) {
            placed = m_keep(m_temporary);
        } else {
            std::filesystem::rename(m_temporary, m_target, error);
            placed = !error;
        }
        if (placed) {
            m_closed_ok = true;
            return true;
        }
    }
    std::filesystem::remove(m_temporary, error);
    setstate(std::ios::badbit);
    return false;
}

void replacing_file_stream::discard()
{
    if (!m_open)
        return;
    m_open = false;
    m_buffer.close();
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
    setstate(std::ios::badbit);
}

}  // namespace lib_utbx
