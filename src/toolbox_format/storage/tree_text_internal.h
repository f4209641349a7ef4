// The JSON and XML readers of tree texts behind parse_text and tnode::load.
#pragma once

#include <string>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

class toolbox_io;

namespace tree_text_detail {

// parse_text over a text the caller gives up: comment lines are dropped from it in place,
// so `text` holds anything afterwards. Results as parse_text.
utbx::error_type parse_owned_text(std::wstring& text, bool xml, bool trim_whitespace, bool raw, const tnode& target);

// The reader parse_text replaced, kept as the reference that the tests compare it with:
// the text copied without its comment lines into a wide string stream, which the tree
// library reads one character at a time. Results as parse_text.
utbx::error_type parse_text_through_stream(std::wstring_view text, bool xml, bool trim_whitespace, bool raw,
                                           const tnode& target);

// tnode::load as it first was, with the reference reader.
utbx::error_type load_through_stream(toolbox_io& storage, std::wstring_view entry_path, bool xml, bool trim_whitespace,
                                     const tnode& target);

// to_json_text as it first was, the reference of the value writer: the text built wide, each
// string escaped into a copy; empty for a tree JSON cannot hold.
std::wstring to_json_text_by_copies(const ptree& node, bool pretty);

}  // namespace tree_text_detail
}  // namespace lib_utbx
