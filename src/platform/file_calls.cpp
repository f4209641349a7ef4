/*
 * Sends each wrapped call to the matching function of the installed table, or to the system when
 * there is none. A wrapper takes its own reference through current(), then makes the call with the
 * mutex already released. A slow call therefore holds up no other, and an installed function may
 * itself use these wrappers or set_table. Until set_table installs something the pointer is null
 * and the system answers.
 */
#include "platform/file_calls.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace file_calls {
namespace {

struct state {
    std::mutex mutex;
    // Shared, so that a call holds the table it started with while another thread replaces it.
    std::shared_ptr<const table> calls;
};

// Never destroyed: the registry may still save while the process exits.
state& the_state()
{
    static state* const instance = new state;
    return *instance;
}

std::shared_ptr<const table> current()
{
    state& s = the_state();
    std::scoped_lock lock(s.mutex);
    return s.calls;
}

}  // namespace

void set_table(table calls)
{
    // Must be worked out before the move below. A table with no member set is stored as null.
    const bool any = calls.write || calls.fsync || calls.rename || calls.copy_file_range || calls.sendfile;
    auto made = any ? std::make_shared<const table>(std::move(calls)) : nullptr;
    state& s = the_state();
    // Locked after `made` is declared, so the old table swapped into it is released only once the
    // mutex is free.
    std::scoped_lock lock(s.mutex);
    s.calls.swap(made);
}

ssize_t write(int fd, const void* data, std::size_t size)
{
    if (const auto calls = current(); calls && calls->write)
        return calls->write(fd, data, size);
    return ::write(fd, data, size);
}

int fsync(int fd)
{
    if (const auto calls = current(); calls && calls->fsync)
        return calls->fsync(fd);
    return ::fsync(fd);
}

int rename(const char* from, const char* to)
{
    if (const auto calls = current(); calls && calls->rename)
        return calls->rename(from, to);
    return ::rename(from, to);
}

ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, std::size_t size, unsigned flags)
{
    if (const auto calls = current(); calls && calls->copy_file_range)
        return calls->copy_file_range(from, from_offset, to, to_offset, size, flags);
    return ::copy_file_range(from, from_offset, to, to_offset, size, flags);
}

ssize_t sendfile(int to, int from, off_t* from_offset, std::size_t size)
{
    if (const auto calls = current(); calls && calls->sendfile)
        return calls->sendfile(to, from, from_offset, size);
    return ::sendfile(to, from, from_offset, size);
}

}  // namespace file_calls
