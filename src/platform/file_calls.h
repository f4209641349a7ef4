// The system calls through which the platform's files are replaced (compound files and the
// registry's store file): write, flush to disk and rename; and the kernel's copies between two
// files that file streams' CopyTo makes (copy_file_range, then sendfile where that is
// refused). They go through one process-wide table so that a test can stand between the layer
// and the system: count the calls, make a write accept fewer bytes than asked, or fail a call
// with the errno of its choice.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace file_calls {

// Each member, when set, is called instead of the system's own call of the same name and
// answers as that call does (-1 with errno set for a failure). An empty member is the
// system's call.
struct table {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
    std::function<ssize_t(int from, off_t* from_offset, int to, off_t* to_offset, std::size_t size, unsigned flags)>
        copy_file_range;
    std::function<ssize_t(int to, int from, off_t* from_offset, std::size_t size)> sendfile;
};

// Replaces the table; an empty table gives the system's calls back. A call already under way
// finishes with the table it started with.
void set_table(table calls);

ssize_t write(int fd, const void* data, std::size_t size);
int fsync(int fd);
int rename(const char* from, const char* to);
ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, std::size_t size, unsigned flags);
ssize_t sendfile(int to, int from, off_t* from_offset, std::size_t size);

}  // namespace file_calls
