#include "toolbox_format/content/tool_metadata.h"

#include "toolbox_format/content/tool_cache.h"

namespace lib_utbx {

bool load_metadata_xml(IUnknown*, document&) { return false; }

void read_legacy_metadata(const tnode&, tool::tool_content&, std::wstring_view) {}

utbx::error_type write_tool_images(tool::tool_content&, std::wstring_view, toolbox_io&)
{
    return {1, L"not available"};
}

std::size_t read_tool_keywords(toolbox_io&, tool::tool_content& content) { return content.keywords.size(); }

utbx::error_type make_save_metadata_error(int code, std::string_view) { return {code, L"not available"}; }

std::wstring make_tool_metadata(tool_cache_entry&) { return {}; }

utbx::error_type put_tool_metadata(const utbx::tool_content_view*, IUnknown*) { return {1, L"not available"}; }

void forget_tool_metadata(std::wstring_view) {}

}  // namespace lib_utbx
