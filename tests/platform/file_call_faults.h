// Stands between the platform's file replacement and the system while it lives: records the
// write, flush and rename calls in order and injects the faults a row asks for.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/file_calls.h"

namespace platform_test {

struct file_call_plan {
    // Each write is given at most this many bytes (0: the call takes nothing).
    std::size_t write_limit = std::numeric_limits<std::size_t>::max();
    // From this write call on (counting from 1), writes fail with write_error; 0: never.
    int failing_write = 0;
    int write_error = 0;
    int fsync_error = 0;
    // Runs just before the rename reaches the system.
    std::function<void()> before_rename;
};

class file_call_faults {
public:
    explicit file_call_faults(file_call_plan plan = {}) : m_plan(std::move(plan))
    {
        file_calls::set_table({
            [this](int fd, const void* data, std::size_t size) -> ssize_t {
                ++m_writes;
                // A layer that asks again after nothing was taken would ask for ever.
                if (m_took_nothing) {
                    calls.push_back("write again after nothing was taken");
                    errno = ENOSPC;
                    return -1;
                }
                calls.push_back("write");
                if (m_plan.failing_write != 0 && m_writes >= m_plan.failing_write) {
                    errno = m_plan.write_error;
                    return -1;
                }
                const ssize_t n = ::write(fd, data, size < m_plan.write_limit ? size : m_plan.write_limit);
                m_took_nothing = n == 0 && size > 0;
                return n;
            },
            [this](int fd) {
                calls.push_back("fsync");
                if (m_plan.fsync_error != 0) {
                    errno = m_plan.fsync_error;
                    return -1;
                }
                return ::fsync(fd);
            },
            [this](const char* from, const char* to) {
                calls.push_back("rename");
                if (m_plan.before_rename)
                    m_plan.before_rename();
                return ::rename(from, to);
            },
            {},  // the kernel's copies as they are
            {},
        });
    }
    ~file_call_faults() { file_calls::set_table({}); }
    file_call_faults(const file_call_faults&) = delete;
    file_call_faults& operator=(const file_call_faults&) = delete;

    // The calls in order, writes folded into one "write" each run.
    std::vector<std::string> sequence() const
    {
        std::vector<std::string> out;
        for (const auto& call : calls)
            if (out.empty() || out.back() != call || call != "write")
                out.push_back(call);
        return out;
    }

    std::vector<std::string> calls;

private:
    file_call_plan m_plan;
    int m_writes = 0;
    bool m_took_nothing = false;
};

}  // namespace platform_test
