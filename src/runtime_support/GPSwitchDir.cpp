// The working-directory guard.
#include "runtime_support/GPSwitchDir.h"

#include <string>

#include "platform/debug_output.h"
#include "platform/environment.h"

namespace {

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

std::wstring CurrentDirectory()
{
    for (;;) {
        const DWORD needed = GetCurrentDirectoryW(0, nullptr);
        if (needed == 0)
            return {};
        std::wstring path(needed, L'\0');
        const DWORD length = GetCurrentDirectoryW(needed, path.data());
        if (length == 0)
            return {};
        if (length < needed) {
            path.resize(length);
            return path;
        }
        // It changed between the two calls: ask again.
    }
}

GPSwitchDir::GPSwitchDir(String target)
{
    if (target.IsEmpty())
        return;
    // Without it there would be nowhere to come back to.
    m_saved = String(CurrentDirectory());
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
