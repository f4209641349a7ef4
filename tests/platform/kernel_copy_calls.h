// Stands between file streams' copies and the kernel while it lives: counts the bytes each of
// the kernel's copies (copy_file_range, sendfile) moved, and refuses either with the errno of
// the plan, from the call the plan names on, so that a copy takes the next way.
#pragma once

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>

#include "platform/file_calls.h"

namespace platform_test {

struct kernel_copy_plan {
    std::string name;
    // From this call on (counting from 1) the call fails with its errno; 0: never.
    int refused_range_call = 0;
    int range_errno = EXDEV;
    int refused_sendfile_call = 0;
    int sendfile_errno = EINVAL;
    // Each call is given at most this many bytes, so that a copy takes several calls.
    std::size_t call_limit = std::numeric_limits<std::size_t>::max();
};

class kernel_copy_calls {
public:
    explicit kernel_copy_calls(kernel_copy_plan plan = {}) : m_plan(std::move(plan))
    {
        file_calls::table calls;
        calls.copy_file_range = [this](int from, off_t* from_offset, int to, off_t* to_offset, std::size_t size,
                                       unsigned flags) -> ssize_t {
            ++range_calls;
            if (m_plan.refused_range_call != 0 && range_calls >= m_plan.refused_range_call) {
                errno = m_plan.range_errno;
                return -1;
            }
            const ssize_t n = ::copy_file_range(from, from_offset, to, to_offset, limited(size), flags);
            if (n > 0)
                range_bytes += static_cast<std::size_t>(n);
            return n;
        };
        calls.sendfile = [this](int to, int from, off_t* from_offset, std::size_t size) -> ssize_t {
            ++sendfile_calls;
            if (m_plan.refused_sendfile_call != 0 && sendfile_calls >= m_plan.refused_sendfile_call) {
                errno = m_plan.sendfile_errno;
                return -1;
            }
            const ssize_t n = ::sendfile(to, from, from_offset, limited(size));
            if (n > 0)
                sendfile_bytes += static_cast<std::size_t>(n);
            return n;
        };
        file_calls::set_table(std::move(calls));
    }
    ~kernel_copy_calls() { file_calls::set_table({}); }
    kernel_copy_calls(const kernel_copy_calls&) = delete;
    kernel_copy_calls& operator=(const kernel_copy_calls&) = delete;

    int range_calls = 0;
    int sendfile_calls = 0;
    std::size_t range_bytes = 0;
    std::size_t sendfile_bytes = 0;

private:
    std::size_t limited(std::size_t size) const { return size < m_plan.call_limit ? size : m_plan.call_limit; }

    kernel_copy_plan m_plan;
};

}  // namespace platform_test
