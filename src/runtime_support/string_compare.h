// Comparisons of wide string views, shared by the COM classes and the toolbox-format code.
//
// The case-insensitive forms fold each unit with the runtime's narrow tolower, the fold the
// name-keyed maps use: units up to 255 fold as the current C locale says (ASCII letters in
// the "C" locale), units above 255 compare unchanged. None of these can fail.
#pragma once

#include <string_view>

// Whether `text` begins with `prefix`, unit by unit. False when either is empty or the
// text is shorter than the prefix.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) noexcept;
// Whether `text` ends with `suffix`, with the rules of StartsWith.
bool EndsWith(std::wstring_view text, std::wstring_view suffix) noexcept;
// Whether both have the same length and every pair of folded units is equal; two empty
// views are equal.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) noexcept;
// StartsWith with folded units.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) noexcept;
// EndsWith with folded units.
bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) noexcept;
