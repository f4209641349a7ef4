// The process's current directory, and the working-directory guard: makes a folder the
// process's current directory for a scope and goes back when the scope ends.
#pragma once

#include <string>

#include "host/qorebase/String.h"

// The current directory however long it is; empty when it cannot be read (it was removed,
// say).
std::wstring CurrentDirectory();

// Changes the process-wide current directory, so it is used on one thread at a time. Each
// change and each change back is written to the debugger output ("CWD ChangeDir to %s\n",
// "CWD ChangeBack to %s\n").
class GPSwitchDir {
public:
    // An empty target changes nothing. Otherwise the current directory is remembered and
    // the process changes to `target`; when the current directory cannot be read, or the
    // change fails, nothing changes and nothing will be restored.
    explicit GPSwitchDir(String target);
    // ChangeBack.
    virtual ~GPSwitchDir();

    GPSwitchDir(const GPSwitchDir&) = delete;
    GPSwitchDir& operator=(const GPSwitchDir&) = delete;

    // Returns to the remembered directory and forgets it. False when there was nothing to
    // restore or the change back failed.
    bool ChangeBack();

private:
    String m_saved;
};
