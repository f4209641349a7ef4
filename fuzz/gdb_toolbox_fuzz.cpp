// Arbitrary bytes as a local geodatabase file, read the way a host reaches its toolboxes:
// the toolbox workspace the geodatabase aggregates lists and opens every toolbox, each of
// its tools is opened from its row and its toolsets listed; the toolbox workspace extension
// lists the table and system table names. Tools are the core tests' plain kind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/plain_tool.h"
#include "core/tool_factory.h"
#include "com/class_ids.h"
#include "fuzz_support.h"
#include "host/data_access/geodatabase.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/framework/workspace_extension_interfaces.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

namespace fs = std::filesystem;

// Called by the tool factory for rows of the script kind; the reference of the new tool passes to
// the caller.
GPTool* make_plain_tool(IGPToolCache* owner) { return new core_test::PlainTool(owner, vorn_tool_kind_script); }

// The object the workspace extension is given to find its geodatabase. It lives on the stack of
// read_geodatabase, so nothing is counted: AddRef and Release return fixed numbers, and Release
// deletes nothing.
class Source final : public IWorkspaceHelper {
public:
    explicit Source(IWorkspace* workspace) : m_workspace(workspace) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown && iid != uuidof<IWorkspaceHelper>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IWorkspaceHelper*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP get_Workspace(IWorkspace** workspace) override
    {
        *workspace = com_ptr<IWorkspace>(m_workspace).detach();
        return S_OK;
    }

private:
    // Borrowed without a reference, so the workspace must outlive this object.
    IWorkspace* m_workspace;
};

void read_toolbox(IWerkbin* toolbox)
{
    com_ptr<IEnumGPToolName> names;
    if (SUCCEEDED(toolbox->get_ToolNames(names.put())) && names) {
        // A failing call ends the loop as the end of the list does, since both return something
        // other than S_OK.
        for (com_ptr<IGPToolName> name; names->Next(name.put()) == S_OK;) {
            // Stays null when the name offers no IDatasetName; OpenTool is then called with a null
            // name.
            unique_bstr text;
            if (com_ptr<IDatasetName> dataset = name.as<IDatasetName>())
                dataset->get_Name(text.put());
            com_ptr<IGPTool> tool;
            toolbox->OpenTool(text.get(), tool.put());
        }
    }
    com_ptr<IEnumGPToolset> toolsets;
    if (com_ptr<IWerkbinImpl> impl = com_ptr<IWerkbin>(toolbox).as<IWerkbinImpl>();
        impl && SUCCEEDED(impl->get_Toolsets(toolsets.put())) && toolsets) {
        // The empty body is intended: walking the list is what makes the library read each
        // toolset.
        for (com_ptr<IGPToolset> toolset; toolsets->Next(toolset.put()) == S_OK;) {
        }
    }
}

void read_geodatabase(IWorkspace* gdb)
{
    if (com_ptr<IToolboxWorkspace> toolboxes = com_ptr<IWorkspace>(gdb).as<IToolboxWorkspace>()) {
        com_ptr<IEnumWerkbinName> names;
        if (SUCCEEDED(toolboxes->get_ToolboxNames(names.put())) && names) {
            for (com_ptr<IWerkbinName> name; names->Next(name.put()) == S_OK;) {
                unique_bstr text;
                if (com_ptr<IDatasetName> dataset = name.as<IDatasetName>())
                    dataset->get_Name(text.put());
                com_ptr<IWerkbin> toolbox;
                if (SUCCEEDED(toolboxes->OpenToolbox(text.get(), toolbox.put())) && toolbox)
                    read_toolbox(toolbox.get());
            }
        }
    }
    com_ptr<IWorkspaceExtensionControl> control;
    if (FAILED(CoCreateInstance(CLSID_ToolboxWorkspaceExtension, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceExtensionControl>(),
                                control.put_void())) ||
        !control)
        return;
    Source source(gdb);
    // Has to come before the names are asked for, as the extension reaches the geodatabase through
    // this helper.
    control->Init(&source);
    if (com_ptr<IWorkspaceExtension> extension = control.as<IWorkspaceExtension>()) {
        com_ptr<IEnumBSTR> tables, system;
        extension->get_ToolboxTableNames(10, tables.put());
        extension->get_SystemTableNames(system.put());
        unique_bstr text;
        // The results of the two calls above are not tested, so a null enumerator is what tells
        // that there are no names to read.
        while (tables && tables->Next(text.put()) == S_OK) {
        }
    }
    // The helper is a local declared after `control` and so is destroyed before it; the extension
    // is shut down while the helper still exists.
    control->Shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::use_library_classes();
    // The comma expression lets a static initializer do the registration, so it runs once per
    // process, however many inputs follow.
    static const bool registered = (RegisterToolKind(vorn_tool_kind_script, &make_plain_tool), true);
    (void)registered;
    // Shared by the inputs of one process and removed at its exit; the process id in its name
    // keeps parallel runs apart.
    static fuzz_support::scratch_folder folder("gdb_toolbox");
    const fs::path file = folder.path / "input.sqlite";
    std::error_code ignored;
    // SQLite would take a "-wal" or "-shm" file left by the input before as part of this database,
    // so all three go, and each input starts from its own bytes alone.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(file.string() + suffix, ignored);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before it is opened below.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        com_ptr<IWorkspace> gdb;
        if (SUCCEEDED(OpenLocalGeodatabase(text::from_utf8(file.string()), gdb.put())))
            read_geodatabase(gdb.get());
    }
    return 0;
}
