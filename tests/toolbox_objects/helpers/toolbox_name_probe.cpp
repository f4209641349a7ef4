// A fresh process that knows only the registry the environment points it at and a file
// holding a stored name object: a toolbox's name, or the name of the workspace that holds
// it. It brings the library in as a host does (creating a class of it by class identifier),
// loads the name, opens it, and describes what it found, one line each:
//
//     progid <the workspace name's factory ProgID>
//     tool <name> <display name>       for each tool of the toolbox, in listing order
//
// With a workspace name, the toolbox named by the second argument is opened in the
// workspace. Exit 1, with the failing step and its HRESULT on standard output, when a step
// fails; 2 for a bad command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/objidl.h"
#include "platform/stream_factory.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

std::string text_of(BSTR value) { return value ? text::to_utf8(std::wstring(value, SysStringLen(value))) : std::string(); }

int failed(const char* step, HRESULT hr)
{
    std::printf("%s failed 0x%08X\n", step, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Stored data never brings a module in, so the library is loaded first, by class.
    com_ptr<IUnknown> library;
    HRESULT hr = CoCreateInstance(CLSID_WerkbinName, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, library.put_void());
    if (FAILED(hr))
        return failed("library", hr);

    com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    com_ptr<IName> name;
    if (FAILED(hr = LoadObject(name.put_void(), IID_IName, stream.get(), nullptr)) || !name)
        return failed("load", hr);

    com_ptr<IWorkspaceName> workspace_name;
    com_ptr<IDatasetName> dataset_name;
    if (SUCCEEDED(name->QueryInterface(IID_IDatasetName, dataset_name.put_void())) && dataset_name)
        dataset_name->get_WorkspaceName(workspace_name.put());
    else
        name->QueryInterface(IID_IWorkspaceName, workspace_name.put_void());
    if (!workspace_name)
        return failed("workspace name", E_NOINTERFACE);
    unique_bstr progid;
    workspace_name->get_WorkspaceFactoryProgID(progid.put());
    std::printf("progid %s\n", text_of(progid.get()).c_str());

    com_ptr<IUnknown> opened;
    if (FAILED(hr = name->Open(opened.put())) || !opened)
        return failed("open", hr);
    com_ptr<IWerkbin> box;
    if (argc == 3) {
        com_ptr<IToolboxWorkspace> workspace;
        if (FAILED(hr = opened->QueryInterface(uuidof<IToolboxWorkspace>(), workspace.put_void())) || !workspace)
            return failed("toolbox workspace", hr);
        if (FAILED(hr = workspace->OpenToolbox(unique_bstr(SysAllocString(text::from_utf8(argv[2]).c_str())).get(), box.put())))
            return failed("open toolbox", hr);
    } else if (FAILED(hr = opened->QueryInterface(uuidof<IWerkbin>(), box.put_void())) || !box) {
        return failed("toolbox", hr);
    }

    com_ptr<IEnumGPToolName> names;
    if (FAILED(hr = box->get_ToolNames(names.put())) || !names)
        return failed("tool names", hr);
    for (;;) {
        com_ptr<IGPToolName> tool_name;
        if (names->Next(tool_name.put()) != S_OK || !tool_name)
            break;
        unique_bstr tool;
        tool_name.as<IDatasetName>()->get_Name(tool.put());
        com_ptr<IGPTool> opened_tool;
        if (FAILED(hr = box->OpenTool(tool.get(), opened_tool.put())) || !opened_tool) {
            std::printf("tool %s cannot be opened 0x%08X\n", text_of(tool.get()).c_str(), static_cast<unsigned>(hr));
            continue;
        }
        unique_bstr display;
        opened_tool->get_DisplayName(display.put());
        std::printf("tool %s %s\n", text_of(tool.get()).c_str(), text_of(display.get()).c_str());
    }
    return 0;
}
