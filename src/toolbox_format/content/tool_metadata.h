// A tool's metadata: reading the metadata document of a tool of another toolbox kind into a
// tool content record, writing a record's keywords and pictures into its tool folder,
// reading the keywords back, and exporting the metadata document the framework asks a tool
// of a zip-based or folder toolbox for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/framework/system_interfaces.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_content.h"

namespace lib_utbx {

class document;
class tnode;
class toolbox_io;
struct tool_cache_entry;

// ---- legacy metadata ----------------------------------------------------------------------

// Fetches the metadata XML of a tool object (its metadata property set, node "/metadata")
// and parses it, surrounding white space of texts trimmed, into the root of `doc` (an XML
// document). false when the tool has no metadata or its text does not parse.
bool load_metadata_xml(IUnknown* tool, document& doc);

// Reads the "metadata" node of such a document into the record: environments, keywords,
// illustration and summary. Of the illustration source only the file name is taken (the
// text after the last '\' or '/'), joined to `base_folder`, the folder beside the metadata
// (empty: the file name alone); a source whose file name is empty, "." or ".." gives no
// illustration. Never fails; what cannot be read is absent.
void read_legacy_metadata(const tnode& metadata, tool::tool_content& content, std::wstring_view base_folder = {});

// ---- keywords and pictures ----------------------------------------------------------------

// Writes "tool.keywords.rc" (the keywords lower-cased) and copies the illustration and the
// two icons of the record into the tool folder, all through the storage. The record's
// illustration then names the entry written. A picture that cannot be copied adds a line to
// the message of the result and never fails it; a keywords file that cannot be written
// does. Old files replaced are set aside and removed only when everything succeeded. A
// picture source is a file on disk, or else an entry of the storage (in an archive a
// relative source is always its entry). Picture messages are "\n", eight blanks and
// "invalid image file format '" source "' - missing extension" or "cannot copy image file
// '" source "' - " reason; the record then keeps the source (nothing for the first). A
// standard exception gives make_save_metadata_error(5, its text). The caller commits, or
// drops the storage's changes after a failure.
utbx::error_type write_tool_images(tool::tool_content& content, std::wstring_view tool_folder, toolbox_io& storage);

// When the record has no keywords yet, reads them from "tool.keywords.rc" of its folder. A
// missing or unreadable file leaves the set as it was. The number of keywords afterwards.
std::size_t read_tool_keywords(toolbox_io& storage, tool::tool_content& content);

// {code, generic text of the code + " " + what + ". save metadata has failed"}.
utbx::error_type make_save_metadata_error(int code, std::string_view what);

// ---- metadata export ----------------------------------------------------------------------

// The metadata XML text of a loaded tool (no declaration, no indentation), built on first use
// and kept per tool folder until the tool is saved, renamed or evicted (forget_tool_metadata).
// "base_path" is the tool folder with a separator; the parameters follow the tool's order;
// an illustration held only in the storage (always so in an archive) is exported to a file
// of the private cache folder, made afresh. Empty when the document cannot be started.
// Toolbox-cache lock held.
std::wstring make_tool_metadata(tool_cache_entry& entry);

// Hands the tool's metadata text to the property set (it is loaded into the set's XML
// property set interface). {1, "unexpected error"} for an unknown handle, {1, "call
// load_name_content() first"} for a tool not fully loaded, {1, "pPropSet is null"}; a set
// without that interface is left as it is (success). Takes the toolbox-cache lock; throws
// std::bad_alloc when the text cannot be handed over.
utbx::error_type put_tool_metadata(const utbx::tool_content_view* handle, IUnknown* property_set);

// Drop the kept metadata text of the tool folder, or of the tool whose content cache key
// (tool_cache_key(folder, tool_content_file)) this is. Toolbox-cache lock held.
void forget_tool_metadata(std::wstring_view tool_folder);
void forget_tool_metadata_key(const std::wstring& content_key);

}  // namespace lib_utbx
