#include "toolbox_format/storage/toolbox_io.h"

#include <utility>

namespace lib_utbx {

std::wstring toolbox_io::enumerate_root(const entry_visitor& visitor) { return enumerate(visitor, L""); }

bool toolbox_io::holds(std::wstring_view, std::string_view) { return false; }

namespace {
// What the kept text buffers may hold at most: a tool's content file is a few kilobytes.
constexpr std::size_t kept_bytes_limit = 16 * 1024;
constexpr std::size_t kept_text_limit = 16 * 1024;
}  // namespace

toolbox_io::text_buffers toolbox_io::take_text_buffers() noexcept
{
    std::scoped_lock lock(m_text_buffers_lock);
    return std::exchange(m_text_buffers, {});
}

void toolbox_io::keep_text_buffers(text_buffers buffers) noexcept
{
    if (buffers.bytes.capacity() > kept_bytes_limit)
        std::string().swap(buffers.bytes);
    if (buffers.text.capacity() > kept_text_limit)
        std::wstring().swap(buffers.text);
    buffers.bytes.clear();
    buffers.text.clear();
    std::scoped_lock lock(m_text_buffers_lock);
    if (buffers.bytes.capacity() > m_text_buffers.bytes.capacity())
        m_text_buffers.bytes.swap(buffers.bytes);
    if (buffers.text.capacity() > m_text_buffers.text.capacity())
        m_text_buffers.text.swap(buffers.text);
}

bool finish_entry(std::ostream& out)
{
    if (auto* finishable = dynamic_cast<finishable_stream*>(&out))
        return finishable->finish() && !out.fail();
    out.flush();
    return !out.fail();
}

}  // namespace lib_utbx
