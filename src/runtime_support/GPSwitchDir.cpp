// The working-directory guard.
#include "runtime_support/GPSwitchDir.h"

#include <string>

#include "platform/debug_output.h"
#include "platform/environment.h"

namespace {

// The current directory however long it is; empty when it cannot be read (it was removed,
// say), in which case there would be nowhere to come back to.
String current_directory()
{
    for (;;) {
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);
        if (needed == 0)
            return String();
        std::wstring path(needed, L'\0');
        const DWORD length = GetCurrentDirectoryW(needed, path.data());
        if (length == 0)
            return String();
        if (length < needed) {
            path.resize(length);
            return String(std::move(path));
        }
        // It changed between the two calls: ask again.
    }
}

// Runs in the destructor too, so a line that cannot be formatted is dropped.
void trace(LPCWSTR pattern, const String& folder) noexcept
{
    try {
        String line;
        line.Format(pattern, folder);
        OutputDebugStringW(line);
    } catch (...) {
    }
}

}  // namespace

GPSwitchDir::GPSwitchDir(String target)
{
    if (target.IsEmpty())
        return;
    m_saved = current_directory();
    if (m_saved.IsEmpty())
        return;
    if (SetCurrentDirectoryW(target))
        trace(L"CWD ChangeDir to %s\n", target);
    else
        m_saved.Empty();
}

GPSwitchDir::~GPSwitchDir()
{
    ChangeBack();
}

bool GPSwitchDir::ChangeBack()
{
    if (m_saved.IsEmpty())
        return false;
    trace(L"CWD ChangeBack to %s\n", m_saved);
    const bool changed = SetCurrentDirectoryW(m_saved) != FALSE;
    m_saved.Empty();
    return changed;
}
