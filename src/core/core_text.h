// Small text rules that the tool and toolbox cores share.
#pragma once

#include <string>
#include <string_view>

// The units outside tags only: '<' opens a tag and '>' closes it, both dropped; character
// references stay as they are.
std::wstring StripMarkup(std::wstring_view text);

// The file name of `path` (after its last '\' or '/') without its extension; a leading dot
// does not start one.
std::wstring FileStem(std::wstring_view path);
