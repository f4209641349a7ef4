// A fresh process that loads a legacy toolbox file and describes it: its alias, display name
// and help, then each tool opened from its stored bytes (name, kind, display name and
// category), one per line. The tools are the core tests' plain kind, registered for every
// kind code but the Python script tool. Exit 1 when the toolbox does not load.
#include <cstdio>
#include <string>

#include "core/Werkbin.h"
#include "core/plain_tool.h"
#include "core/tool_factory.h"
#include "platform/text.h"
#include "platform/unique_any.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);

namespace {

template <LONG kind>
GPTool* make_tool(IGPToolCache* owner)
{
    return new core_test::PlainTool(owner, kind);
}

std::string text_of(BSTR value) { return value ? text::to_utf8(std::wstring(value, SysStringLen(value))) : std::string(); }

}  // namespace

int main(int argc, char** argv)
{
    // The library's classes come from its class-object map, which registers at load.
    static const void* const entry = reinterpret_cast<const void*>(&DllGetClassObject);
    (void)entry;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <toolbox file>\n", argv[0]);
        return 2;
    }
    RegisterToolKind(vorn_tool_kind_function, &make_tool<vorn_tool_kind_function>);
    RegisterToolKind(vorn_tool_kind_model, &make_tool<vorn_tool_kind_model>);
    RegisterToolKind(vorn_tool_kind_script, &make_tool<vorn_tool_kind_script>);
    RegisterToolKind(vorn_tool_kind_custom, &make_tool<vorn_tool_kind_custom>);
    RegisterToolKind(vorn_tool_kind_server, &make_tool<vorn_tool_kind_server>);
    RegisterToolKind(vorn_tool_kind_task, &make_tool<vorn_tool_kind_task>);
    auto* box = new Werkbin();
    com_ptr<IWerkbin> owner;
    owner.attach(static_cast<IWerkbin3*>(box));
    if (FAILED(box->Load(text::from_utf8(argv[1]))))
        return 1;
    unique_bstr value;
    owner->get_Alias(value.put());
    std::printf("alias %s\n", text_of(value.get()).c_str());
    box->get_DisplayName(value.put());
    std::printf("display %s\n", text_of(value.get()).c_str());
    owner->get_HelpFile(value.put());
    LONG context = 0;
    owner->get_HelpContext(&context);
    std::printf("help %s %ld\n", text_of(value.get()).c_str(), static_cast<long>(context));
    com_ptr<IEnumGPToolName> names;
    if (FAILED(owner->get_ToolNames(names.put())))
        return 1;
    for (;;) {
        com_ptr<IGPToolName> name;
        if (names->Next(name.put()) != S_OK || !name)
            break;
        unique_bstr tool_name;
        name.as<IDatasetName>()->get_Name(tool_name.put());
        com_ptr<IGPTool> tool;
        if (FAILED(owner->OpenTool(tool_name.get(), tool.put()))) {
            std::printf("tool %s cannot be opened\n", text_of(tool_name.get()).c_str());
            continue;
        }
        LONG kind = 0;
        tool->get_ToolType(&kind);
        unique_bstr display;
        tool->get_DisplayName(display.put());
        unique_bstr category;
        tool->get_Category(category.put());
        std::printf("tool %s kind %ld display %s category %s\n", text_of(tool_name.get()).c_str(), static_cast<long>(kind),
                    text_of(display.get()).c_str(), text_of(category.get()).c_str());
    }
    return 0;
}
