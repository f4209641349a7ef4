// An arbitrary model inside a toolbox archive, read as a model tool's model. The input is cut
// at NUL bytes into up to four parts: "Clip.tool/tool.model", "Clip.tool/tool.content.rc",
// "Clip.tool/tool.model.diagram" and "Clip.tool/tool.model.diagram.xml"; each part present
// becomes an entry of a new archive whose "toolbox.content" lists the model tool Clip. The
// model and its diagram are read, the model written again, and the first part is also read
// as a messages file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/model/model_interfaces.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "toolbox_fuzz_support.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* entry_names[] = {L"Clip.tool/tool.model", L"Clip.tool/tool.content.rc",
                                          L"Clip.tool/tool.model.diagram", L"Clip.tool/tool.model.diagram.xml"};
constexpr std::string_view tool_content = R"({"type": "ModelTool", "displayname": "Clip"})";

// Writes the model back through the writer, as a model tool would hand it over.
void write_again(IUnknown* model)
{
    const com_ptr<IMdModel> as_model = [model] {
        com_ptr<IMdModel> m;
        if (model != nullptr)
            model->QueryInterface(uuidof<IMdModel>(), m.put_void());
        return m;
    }();
    if (!as_model)
        return;
    std::wostringstream messages;
    com_ptr<IEnumMdProcess> processes;
    if (SUCCEEDED(as_model->get_Processes(processes.put())) && processes)
        for (com_ptr<IMdProcess> process; processes->Next(process.put()) == S_OK && process;)
            lib_utbx::append_process_messages(process.get(), messages);
    com_ptr<IEnumMdVariable> variables;
    lib_utbx::rc_resources texts;
    lib_utbx::rc_context context{&texts, false};
    const lib_utbx::model_parameter_map parameters;
    if (SUCCEEDED(as_model->get_Variables(variables.put())) && variables) {
        lib_utbx::document tree(lib_utbx::document::json);
        for (com_ptr<IMdVariable> variable; variables->Next(variable.put()) == S_OK && variable;)
            lib_utbx::write_model_variable(parameters, variable.get(), tree.root().add_child(L""), context);
        (void)tree.root().to_json(L"", true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Stored tool references are read, but no toolbox they name is opened: the input decides
    // the paths.
    static const bool hooks = (lib_utbx::install_toolbox_content_hooks(), lib_utbx::install_tool_cache_hooks(),
                               lib_utbx::model_toolboxes_opener() = nullptr, true);
    (void)hooks;
    static const fuzz_support::scratch_folder folder("modelcontent");
    const std::vector<std::string_view> parts = fuzz_support::split_parts(data, size, std::size(entry_names));
    if (!parts.empty())
        (void)lib_utbx::parse_model_messages(text::from_utf8(std::string(parts[0])));
    const fs::path path = folder.path / "Box.ltbx";
    if (!fuzz_support::write_archive(
            path, {{L"toolbox.content", fuzz_support::clip_toolbox_content}, {L"Clip.tool/tool.content", tool_content}},
            entry_names, parts))
        return 0;

    fuzz_support::use_clip_tool(path, L"", [&](utbx::toolbox_content_view&, utbx::tool_content_view* handle) {
        com_ptr<IUnknown> model;
        if (lib_utbx::load_model(handle, nullptr, model.put()).ok())
            write_again(model.get());
        com_ptr<IUnknown> diagram;
        CoCreateInstance(CLSID_MdDiagram, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, diagram.put_void());
        (void)lib_utbx::load_model_diagram(handle, diagram.get());
        (void)lib_utbx::diagram_xml_text(diagram.get());
    });
    return 0;
}
