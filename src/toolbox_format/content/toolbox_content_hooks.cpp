/*
 * Fills the shared hook table with captureless lambdas that pass their arguments on to this
 * layer's functions, so the table keeps no state of this layer and a repeated call just sets the
 * same hooks again.
 */
#include "toolbox_format/content/toolbox_content_hooks.h"

#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/tool_create.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace lib_utbx {

void install_toolbox_content_hooks()
{
    // Bound by reference, since the assignments must reach the table itself.
    toolbox_services& hooks = toolbox_hooks();
    hooks.read_toolbox_content = [](utbx::toolbox_content_view& record, std::wstring_view localization) {
        return read_toolbox_content(record, localization);
    };
    hooks.save_toolbox_content = [](std::wstring_view path, std::wstring_view resource_folder,
                                    utbx::toolbox_content_view& record) {
        return save_toolbox_content(path, resource_folder, record);
    };
    hooks.create_toolbox_storage = [](utbx::toolbox_content_view& record) { return create_toolbox_storage(record); };
    hooks.create_tool = [](std::int32_t kind, const utbx::tool_properties& properties, std::wstring_view tool_path,
                           toolbox_io& storage, std::wstring& folder) {
        utbx::tool_folder_result made = create_tool(kind, properties, tool_path, storage);
        // The hook returns only the error, so the folder leaves through the out parameter, which
        // is overwritten even when made.error reports a failure.
        folder = std::move(made.folder);
        return made.error;
    };
    install_model_savers();
}

}  // namespace lib_utbx
