// The one case fold of the toolbox layer's names and paths: the keys of its case-folded maps
// (the open toolboxes, the localizers, the parameter index) and the comparisons that must
// agree with them (the deleted toolboxes, toolbox renames, tool look-ups).
//
// Only 'A' to 'Z' change, to 'a' to 'z'; every other unit, all units above 127 included,
// stays as it is, as the runtime's classic locale folds. Nothing here reads the process
// locale, so a key made under one locale matches a comparison made under another.
#pragma once

#include <string>
#include <string_view>

// The folded form of one unit.
constexpr wchar_t FoldCase(wchar_t unit) noexcept
{
    return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit + (L'a' - L'A')) : unit;
}

// A copy of `text` with every unit folded.
std::wstring ToLowerCopy(std::wstring_view text);

// Whether ToLowerCopy of both would be equal, without making the copies.
bool EqualsFolded(std::wstring_view a, std::wstring_view b) noexcept;
