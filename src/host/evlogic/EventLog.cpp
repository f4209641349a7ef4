// The event log over its file or an installed sink.
#include "host/evlogic/EventLog.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/environment.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// Sends each line to the installed sink or, without one, to the file named by the setting, which
// is opened and closed anew for each line. One mutex guards both the sink and the writes, so lines
// from several threads of the process do not mix. The setting is read again on each call, so a
// change of it takes effect at the next line.
std::mutex& log_lock()
{
    static std::mutex lock;
    return lock;
}

EventLog::sink& installed_sink()
{
    static EventLog::sink current;
    return current;
}

std::wstring log_file()
{
    const DWORD size = GetEnvironmentVariableW(L"VORN_EVENT_LOG", nullptr, 0);
    if (size == 0)
        return {};
    // The first size counts the terminating null and the second length does not: for the value
    // `a.log` they are 6 and 5. A length that is not below the size means the value grew between
    // the calls, and is taken as no file.
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(L"VORN_EVENT_LOG", buffer.data(), size);
    return length > 0 && length < size ? std::wstring(buffer.data(), length) : std::wstring();
}

}  // namespace

bool EventLog::IsEnabled()
{
    {
        std::scoped_lock lock(log_lock());
        if (installed_sink())
            return true;
    }
    return !log_file().empty();
}

void EventLog::Write(const std::wstring& text, int type, bool flush)
{
    try {
        std::scoped_lock lock(log_lock());
        if (installed_sink()) {
            // The sink runs with the lock held, so it must not call EventLog itself: the mutex is
            // not recursive.
            installed_sink()(text, type);
            return;
        }
        const std::wstring path = log_file();
        if (path.empty())
            return;
        std::FILE* file = std::fopen(text::to_utf8(path).c_str(), "ab");
        if (file == nullptr)
            return;
        const std::string line = text::to_utf8(text::format(L"%d\t%s\n", type, text.c_str()));
        std::fwrite(line.data(), 1, line.size(), file);
        if (flush)
            std::fflush(file);
        std::fclose(file);
    } catch (...) {
        // A log line that cannot be written is dropped.
    }
}

EventLog::sink EventLog::SetSink(sink replacement)
{
    std::scoped_lock lock(log_lock());
    sink old = std::move(installed_sink());
    installed_sink() = std::move(replacement);
    return old;
}
