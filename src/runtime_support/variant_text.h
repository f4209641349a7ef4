// The text of a VARIANT that holds a string or an array of strings.
#pragma once

#include "host/qorebase/String.h"
#include "platform/oleauto.h"

// `text` becomes: the string of a VT_BSTR; the strings of a one-dimensional
// VT_ARRAY | VT_VARIANT in index order, joined with ", " (an element that holds no string
// adds nothing but keeps its separators); empty for anything else, an empty array
// included. The caller's value is not changed. Returns `text`. Throws std::bad_alloc only.
BString& JoinVariantText(BString& text, const VARIANT& value);
