/*
 * Resolves "alias.tool" by opening toolboxes one after another until one matches both parts. The
 * folders come from the geoprocessing utility and the paths in each from the toolbox workspace; a
 * toolbox has to be open before its alias can be compared. A folder or toolbox that fails is
 * passed over, so one bad entry does not end the search.
 */
#include "core/system_tools.h"

#include <string>

#include "com/class_ids.h"
#include "host/framework/framework.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/outside_objects.h"
#include "runtime_support/string_compare.h"

namespace {

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// The paths of the toolboxes of one folder, through the library's toolbox workspace.
std::vector<std::wstring> toolbox_paths(const std::wstring& folder)
{
    std::vector<std::wstring> paths;
    com_ptr<IWorkspaceFactory> factory;
    com_ptr<IWorkspace> workspace;
    // A failure in this chain gives an empty list, which the caller handles like a folder without
    // toolboxes.
    if (FAILED(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_ALL, uuidof<IWorkspaceFactory>(),
                                factory.put_void()))
        || !factory || FAILED(factory->OpenFromFile(make_bstr(folder).get(), nullptr, workspace.put())) || !workspace)
        return paths;
    const auto toolboxes = workspace.as<IToolboxWorkspace>();
    com_ptr<IEnumWerkbinName> names;
    if (!toolboxes || FAILED(toolboxes->get_ToolboxNames(names.put())) || !names)
        return paths;
    for (com_ptr<IWerkbinName> name; names->Next(name.put()) == S_OK && name;) {
        unique_bstr path;
        if (SUCCEEDED(name->get_PathName(path.put())))
            paths.push_back(text_of(path.get()));
    }
    return paths;
}

}  // namespace

HRESULT FindSystemTool(BSTR name, IGPTool** tool)
{
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    *tool = nullptr;
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(name);
        // The split is at the first dot: "a.b.c" asks the toolbox "a" for the tool "b.c", while
        // ".x" and "x." give S_FALSE.
        const std::size_t dot = text.find(L'.');
        if (dot == std::wstring::npos || dot == 0 || dot + 1 == text.size())
            return S_FALSE;
        const std::wstring alias = text.substr(0, dot);
        const unique_bstr tool_name = make_bstr(text.substr(dot + 1));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, tool_name.get());

        com_ptr<IStringArray> folders;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringArray>(),
                                          folders.put_void()));
        RETURN_IF_FAILED(GeoprocessingUtil::GetSystemToolboxesPaths(folders.get()));
        // Stays 0 when get_Count fails, so the search then ends with S_FALSE.
        LONG count = 0;
        folders->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            unique_bstr folder;
            if (FAILED(folders->get_Element(i, folder.put())))
                continue;
            for (const std::wstring& path : toolbox_paths(text_of(folder.get()))) {
                if (path.empty() || EndsWithNoCase(path, L".pyt"))
                    continue;
                com_ptr<IWerkbin> toolbox;
                if (!lib_utbx::open_toolbox_object(path, toolbox.put()))
                    continue;
                unique_bstr found_alias;
                if (FAILED(toolbox->get_Alias(found_alias.put())) || !EqualsNoCase(text_of(found_alias.get()), alias))
                    continue;
                com_ptr<IGPTool> found;
                // Anything but S_OK with an object moves on to the next path, so a later toolbox
                // with the same alias can still supply the tool.
                if (toolbox->OpenTool(tool_name.get(), found.put()) == S_OK && found) {
                    *tool = found.detach();
                    return S_OK;
                }
            }
        }
        return S_FALSE;
    });
}
