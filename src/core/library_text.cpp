/*
 * Loads a text from the resource module and falls back to the caller's English.
 */
#include "core/library_text.h"

#include "com/library_module.h"
#include "host/qorebase/String.h"

std::wstring LibraryText(UINT id, LPCWSTR english)
{
    String text;
    if (text.LoadStringW(id, vorn::LibraryModule().ResourceModule()))
        return text.str();
    return english;
}
