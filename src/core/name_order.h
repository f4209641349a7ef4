// The order of tool, toolset and toolbox names in every name-keyed map and set of the
// toolbox layer. It folds with the layer's one case fold (runtime_support/case_fold.h), whose
// ToLowerCopy makes the keys of its hash maps: only 'A' to 'Z' change; every other unit, all
// units above 127 included, stays as it is. So the results never depend on the process
// locale, and letters outside ASCII compare exactly.
#pragma once

#include <string_view>

#include "runtime_support/case_fold.h"

namespace gpext {

template <int Variant>
struct _less;

// a is ordered before b when, at the first position where the folded units differ, a's is
// the smaller (as unsigned numbers), or when there is no such position and a is shorter.
// Names are equal when neither is ordered before the other.
template <>
struct _less<1> {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept;
};

}  // namespace gpext
