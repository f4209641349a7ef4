#include "toolbox_format/content/tool_import.h"

namespace lib_utbx {

utbx::error_type copy_tool_into_toolbox(utbx::toolbox_content_view&, const utbx::tool_content_view*, std::wstring_view,
                                        const utbx::tool_properties&)
{
    return {1, L"not available"};
}

utbx::error_type import_tool_into_toolbox(utbx::toolbox_content_view&, IGPTool*, std::wstring_view,
                                          const utbx::tool_properties&)
{
    return {1, L"not available"};
}

}  // namespace lib_utbx
