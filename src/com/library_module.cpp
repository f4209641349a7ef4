// The library as an in-process server: its 29 classes, its statics in load order, the
// entry routine and the six exports.
//
// Order of load and unload. The statics of this file are constructed in the order written
// and destroyed in the reverse order: ATL's module object; the server, whose constructor
// fills the class-object map with one factory per class; then the runtime entry, whose
// constructor runs the entry routine's attach and whose destructor runs its detach (the exit
// callbacks, then the resource module). So the detach runs while the map and every factory
// are still alive, and the map goes only after it.
//
// Rule for the whole library: statics created after load are destroyed before this file's
// runtime entry runs the detach. A function-local static is created on first use, after the
// load, so its destructor has already run when the exit callbacks run. Anything an exit
// callback touches must therefore not be a function-local static with a destructor: keep it
// on the heap, owned through the callback (or the process-shared slots), or make it
// constant-initialised without a destructor.
#include "com/library_module.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "com/ClassFactory.h"
#include "com/SingletonClassFactory.h"
#include "com/WerkbinEvents2Helper.h"
#include "com/WerkbinEventsHelper.h"
#include "com/WerkbinImplEventsHelper.h"
#include "com/class_ids.h"
#include "com/library_strings.h"
#include "com/exports.h"
#include "com/password_hooks.h"
#include "com/placeholder_classes.h"
#include "com/self_registration.h"
#include "core/GPCustomTool.h"
#include "core/GPFunctionTool.h"
#include "core/GPInMemoryToolbox.h"
#include "core/GPInMemoryToolboxName.h"
#include "core/GPToolExtensionFactoryWrapper.h"
#include "core/GPToolExtensionWrapper.h"
#include "core/GPToolName.h"
#include "core/WerkbinName.h"
#include "core/system_tools.h"
#include "core/tool_factory.h"
#include "host/evlogic/EventLog.h"
#include "host/framework/component_categories.h"
#include "host/framework/python_host_script.h"
#include "host/qorebase/Folders.h"
#include "model_tools/GPModelTool.h"
#include "model_tools/ModelScriptConverterEngine.h"
#include "model_tools/ModelToPythonConverter.h"
#include "model_tools/ModelToJscriptConverter.h"
#include "model_tools/ModelToJscriptConverterEngineCallback.h"
#include "model_tools/ModelToPythonConverterEngineCallback.h"
#include "model_tools/ModelToVbscriptConverter.h"
#include "model_tools/ModelToVbscriptConverterEngineCallback.h"
#include "host/server_client/service_client.h"
#include "server_tools/GPServerTool.h"
#include "runtime_support/exit_callbacks.h"
#include "script_tools/GPPythonToolbox.h"
#include "script_tools/GPPythonToolboxName.h"
#include "script_tools/script_tool_maker.h"
#include "server_tools/GPTask.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_objects/GPToolU.h"
#include "workspaces/DETool.h"
#include "workspaces/DEToolType.h"
#include "workspaces/DEToolbox.h"
#include "workspaces/GdbToolboxWorkspace.h"
#include "workspaces/ToolboxWorkspaceExtension.h"
#include "workspaces/ToolboxWorkspaceFactory.h"
#include "workspaces/WerkbinWorkspace.h"
#include "toolbox_objects/zip_toolbox_services.h"
#include "platform/atl/atlbase.h"
#include "platform/debug_output.h"
#include "platform/environment.h"
#include "platform/text.h"

namespace vorn {

namespace {

// ---- Stand-ins for the classes other parts of the library will supply -------------------

constexpr ClassIdentity gp_server_toolbox_name{&CLSID_GPServerToolboxName, L"GPServerToolboxName", nullptr};
constexpr ClassIdentity gp_server_tool_name{&CLSID_GPServerToolName, L"GPServerToolName", nullptr};
constexpr ClassIdentity gp_server_toolbox{&CLSID_GPServerToolbox, L"GPServerToolbox", nullptr};

using GPServerToolboxName = PlaceholderClass<gp_server_toolbox_name>;
using GPServerToolName = PlaceholderClass<gp_server_tool_name>;
using GPServerToolbox = PlaceholderClass<gp_server_toolbox>;

// ---- The class-object map -----------------------------------------------------------------

template <class Factory>
constexpr ClassObjectMapDefinition Entry(const CLSID& clsid, const wchar_t* name, int threading = threading_apartment,
                                         std::array<const CATID*, max_entry_categories> categories = {})
{
    return ClassObjectMapDefinition{&clsid, name, &MakeClassFactory<Factory>, categories, 0, threading, 0};
}

template <class Factory>
constexpr ClassObjectMapDefinition SingletonEntry(const CLSID& clsid, const wchar_t* name,
                                                  std::array<const CATID*, max_entry_categories> categories)
{
    return ClassObjectMapDefinition{&clsid, name, &MakeClassFactory<Factory>, categories, 1, threading_apartment, 0};
}

// The order is the registration order and part of the library's contract.
constexpr ClassObjectMapDefinition library_classes[] = {
    SingletonEntry<SingletonClassFactory<::ToolboxWorkspaceFactory>>(CLSID_ToolboxWorkspaceFactory, L"ToolboxWorkspaceFactory",
                                                                   {&CATID_WorkspaceFactories}),
    Entry<ClassFactory<::WerkbinWorkspace>>(CLSID_WerkbinWorkspace, L"WerkbinWorkspace"),
    Entry<ClassFactory<::ToolboxWorkspaceExtension>>(CLSID_ToolboxWorkspaceExtension, L"ToolboxWorkspaceExtension",
                                                   threading_apartment, {&CATID_WorkspaceExtensions}),
    Entry<ClassFactory<::GdbToolboxWorkspace>>(CLSID_GdbToolboxWorkspace, L"GdbToolboxWorkspace"),
    Entry<ClassFactory<WerkbinEventsHelper>>(CLSID_WerkbinEventsHelper, L"WerkbinEventsHelper"),
    Entry<ClassFactory<WerkbinEvents2Helper>>(CLSID_WerkbinEvents2Helper, L"WerkbinEvents2Helper"),
    Entry<ClassFactory<WerkbinImplEventsHelper>>(CLSID_WerkbinImplEventsHelper, L"WerkbinImplEventsHelper"),
    Entry<ClassFactory<::WerkbinName>>(CLSID_WerkbinName, L"WerkbinName"),
    Entry<ClassFactory<GPServerToolboxName>>(CLSID_GPServerToolboxName, L"GPServerToolboxName"),
    Entry<ClassFactory<::GPToolName>>(CLSID_GPToolName, L"GPToolName", threading_free),
    Entry<ClassFactory<GPServerToolName>>(CLSID_GPServerToolName, L"GPServerToolName"),
    Entry<ClassFactory<GPServerToolbox>>(CLSID_GPServerToolbox, L"GPServerToolbox"),
    Entry<ClassFactory<::GPInMemoryToolbox>>(CLSID_GPInMemoryToolbox, L"GPInMemoryToolbox"),
    Entry<ClassFactory<::GPInMemoryToolboxName>>(CLSID_GPInMemoryToolboxName, L"GPInMemoryToolboxName"),
    Entry<ClassFactory<::GPPythonToolbox>>(CLSID_GPPythonToolbox, L"GPPythonToolbox"),
    Entry<ClassFactory<::GPPythonToolboxName>>(CLSID_GPPythonToolboxName, L"GPPythonToolboxName"),
    Entry<ClassFactory<::ModelScriptConverterEngine>>(CLSID_ModelScriptConverterEngine, L"ModelScriptConverterEngine"),
    Entry<ClassFactory<::ModelToPythonConverter>>(CLSID_ModelToPythonConverter, L"ModelToPythonConverter", threading_apartment,
                                                {&CATID_ModelConverters}),
    Entry<ClassFactory<::ModelToVbscriptConverter>>(CLSID_ModelToVbscriptConverter, L"ModelToVbscriptConverter",
                                                  threading_apartment, {&CATID_ModelConverters}),
    Entry<ClassFactory<::ModelToJscriptConverter>>(CLSID_ModelToJscriptConverter, L"ModelToJscriptConverter", threading_apartment,
                                                 {&CATID_ModelConverters}),
    Entry<ClassFactory<::ModelToPythonConverterEngineCallback>>(CLSID_ModelToPythonConverterEngineCallback,
                                                              L"ModelToPythonConverterEngineCallback"),
    Entry<ClassFactory<::ModelToVbscriptConverterEngineCallback>>(CLSID_ModelToVbscriptConverterEngineCallback,
                                                                L"ModelToVbscriptConverterEngineCallback"),
    Entry<ClassFactory<::ModelToJscriptConverterEngineCallback>>(CLSID_ModelToJscriptConverterEngineCallback,
                                                               L"ModelToJscriptConverterEngineCallback"),
    Entry<ClassFactory<::GPToolExtensionFactoryWrapper>>(CLSID_GPToolExtensionFactoryWrapper, L"GPToolExtensionFactoryWrapper"),
    Entry<ClassFactory<::GPToolExtensionWrapper>>(CLSID_GPToolExtensionWrapper, L"GPToolExtensionWrapper"),
    Entry<ClassFactory<::DEToolbox>>(CLSID_DEToolbox, L"DEToolbox"),
    Entry<ClassFactory<::DEToolboxType>>(CLSID_DEToolboxType, L"DEToolboxType"),
    Entry<ClassFactory<::DETool>>(CLSID_DETool, L"DETool"),
    Entry<ClassFactory<::DEToolType>>(CLSID_DEToolType, L"DEToolType"),
};
static_assert(std::size(library_classes) == 29);

// ---- Services other parts of the system will provide ---------------------------------------

// Qorebase's locale service answers the localized resource module; without one the library
// serves its own resources.
HMODULE LocalizedResourceModule(HMODULE module) { return AfLoadLocalizedResourceModule(module); }

// The toolbox-format code's clean-ups, newest first, before the map is destroyed.
void RunExitCallbacks() { lib_utbx::run_exit_callbacks(); }

GPTool* MakeFunctionTool(IGPToolCache* owner) { return CreateFunctionTool(owner, nullptr); }
GPTool* MakeModelTool(IGPToolCache* owner) { return CreateGPModelTool(owner, nullptr); }

// The model tool a zip-based tool object aggregates: it shares the object's parameter array
// and keeps the stored password text as it stands; the object fills it and hands it its model
// afterwards, so the new tool starts clean.
HRESULT MakeInnerModelTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings, inner_tool_parts* made)
{
    if (made == nullptr)
        return E_POINTER;
    GPModelTool* tool = nullptr;
    if (CreateGPModelTool(owner, outer, &tool) == nullptr || tool == nullptr)
        return E_OUTOFMEMORY;
    if (settings.parameters)
        tool->SetParameterArray(settings.parameters.get());
    try {
        tool->SetStoredPasswordText(settings.password);
    } catch (...) {
        tool->GetOwnUnknown()->Release();
        return E_OUTOFMEMORY;
    }
    tool->ClearDirtyFlag();
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    return S_OK;
}

GPTool* MakeServerTool(IGPToolCache* owner) { return CreateGPServerTool(owner, nullptr); }

// The server tool a zip-based tool object aggregates, with the service fields of its content
// (the password in the clear, as the content reader gave it); it starts clean.
HRESULT MakeInnerServerTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings, inner_tool_parts* made)
{
    if (made == nullptr)
        return E_POINTER;
    GPServerTool* tool = nullptr;
    if (CreateGPServerTool(owner, outer, &tool) == nullptr || tool == nullptr)
        return E_OUTOFMEMORY;
    try {
        tool->SetServerFields(settings.service_tool_name, settings.machine, settings.url, settings.user,
                              settings.server_password, settings.server);
    } catch (...) {
        tool->GetOwnUnknown()->Release();
        return E_OUTOFMEMORY;
    }
    tool->ClearDirtyFlag();
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    return S_OK;
}

// One thing the attach installs.
struct Installation {
    const wchar_t* name;
    void (*install)();
};

// In order. The tool kinds of the core are registered here rather than by static
// initialisers, which a static library can lose at link time. The toolbox life cycle reads
// and writes "toolbox.content" through the content layer, and the tool names of zip-based
// toolboxes load their records through the toolbox objects. Made here, at attach, the hooks
// outlive the detach: a static made while the runtime entry is being constructed is
// destroyed after it. The password hooks are set here too, before any tool is saved or
// imported, so that no password is ever dropped or stored in the clear for want of them.
// The host's Python host lists the system tools of the application's toolboxes through the
// finder.
constexpr Installation installations[] = {
    {L"tool kinds",
     [] {
         RegisterToolKind(vorn_tool_kind_function, &MakeFunctionTool);
         RegisterToolKind(vorn_tool_kind_custom, &CreateCustomTool);
         RegisterToolKind(vorn_tool_kind_script, &MakeScriptTool);
         RegisterToolKind(vorn_tool_kind_model, &MakeModelTool);
         RegisterToolKind(vorn_tool_kind_python_script, &MakePythonScriptTool);
         RegisterToolKind(vorn_tool_kind_task, &CreateGPTask);
         RegisterToolKind(vorn_tool_kind_server, &MakeServerTool);
     }},
    {L"inner tool makers",
     [] {
         SetInnerToolMaker(lib_utbx::script_tool_kind, &MakeInnerScriptTool);
         SetInnerToolMaker(lib_utbx::model_tool_kind, &MakeInnerModelTool);
         SetInnerToolMaker(lib_utbx::pyt_tool_kind, &MakeInnerPythonScriptTool);
         SetInnerToolMaker(lib_utbx::server_tool_kind, &MakeInnerServerTool);
     }},
    {L"password hooks", [] { InstallPasswordHooks(); }},
    {L"server transports", [] { server_client::install_http_transport(); }},
    {L"toolbox content hooks", [] { lib_utbx::install_toolbox_content_hooks(); }},
    {L"tool cache hooks", [] { lib_utbx::install_tool_cache_hooks(); }},
    {L"system tool finder", [] { framework::python_host::set_system_tool_finder(&FindSystemTool); }},
    {L"lazy tool record services", [] { zip_toolbox::InstallLazyToolRecordServices(); }},
};

#ifdef VORN_STARTUP_FAULT_SEAM
// Builds with tests only: the environment setting VORN_TEST_FAILING_INSTALLATION names one
// installation that throws in place of running, so that a test can load the module and see
// its start-up fail. Unset, nothing changes.
void ThrowIfInjected(const wchar_t* name)
{
    wchar_t wanted[64] = {};
    const DWORD length = GetEnvironmentVariableW(L"VORN_TEST_FAILING_INSTALLATION", wanted, std::size(wanted));
    if (length > 0 && length < std::size(wanted) && std::wstring_view(wanted, length) == name)
        throw std::runtime_error("injected start-up failure");
}
#else
void ThrowIfInjected(const wchar_t*) {}
#endif

// The event log's type of an error line.
constexpr int event_type_error = 1;

// Where a failed start-up is told: the debugger output and the event log (as an error).
void ReportStartupFailure(const wchar_t* installation, const std::wstring& reason) noexcept
{
    try {
        const std::wstring text = std::wstring(L"ERROR: toolbox library start-up failed installing the ") + installation +
                                  L": " + reason + L"; no class of the library can be created.";
        OutputDebugStringW((text + L"\n").c_str());
        EventLog::Write(text, event_type_error, true);
    } catch (...) {
        OutputDebugStringW(L"ERROR: toolbox library start-up failed; no class of the library can be created.\n");
    }
}

// Installs everything or reports the first installation that failed: the module must not
// run half wired, so the attach then fails and no class is served.
HRESULT InstallLibraryHooks() noexcept
{
    for (const Installation& step : installations) {
        try {
            ThrowIfInjected(step.name);
            step.install();
        } catch (const std::bad_alloc&) {
            ReportStartupFailure(step.name, L"out of memory");
            return E_OUTOFMEMORY;
        } catch (const std::exception& e) {
            ReportStartupFailure(step.name, text::from_utf8(e.what()));
            return E_FAIL;
        } catch (...) {
            ReportStartupFailure(step.name, L"unknown exception");
            return E_FAIL;
        }
    }
    return S_OK;
}

// ---- The statics, in load order --------------------------------------------------------------

class LibraryAtlModule : public CAtlDllModuleT<LibraryAtlModule> {};

LibraryAtlModule g_atl_module;

constinit ClassObjectMapEntry g_object_map[std::size(library_classes) + 1] = {};

ServerModule g_server(library_classes, g_object_map,
                      ServerModuleHooks{&LocalizedResourceModule, &RunExitCallbacks, &DllGetClassObject, &InstallLibraryHooks});

// Stands for the runtime's call of the entry routine after the static initialisers and
// before the static destructors.
class RuntimeEntry {
public:
    RuntimeEntry() noexcept
    {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_server), &self);
        // The module's own texts, which a real module carries in its resources.
        register_string_table(&g_server, LibraryStrings());
        g_server.DllMain(self, DLL_PROCESS_ATTACH, nullptr);
    }
    ~RuntimeEntry()
    {
        g_server.DllMain(g_server.ModuleHandle(), DLL_PROCESS_DETACH, nullptr);
        unregister_string_table(&g_server);
    }
    RuntimeEntry(const RuntimeEntry&) = delete;
    RuntimeEntry& operator=(const RuntimeEntry&) = delete;
};

RuntimeEntry g_runtime_entry;

}  // namespace

ServerModule& LibraryModule() noexcept { return g_server; }

}  // namespace vorn

// ---- Exports ------------------------------------------------------------------------------------

extern "C" {

STDAPI DllCanUnloadNow() { return vorn::g_server.CanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) { return vorn::g_server.GetClassObject(clsid, iid, object); }

STDAPI DllRegisterServer() { return S_OK; }

STDAPI DllUnregisterServer() { return S_OK; }

STDAPI vornDllRegisterServer() { return vorn::RegisterServerFromMap(vorn::g_server.Map().Entries(), vorn::g_server.ModuleHandle()); }

STDAPI vornDllUnregisterServer() { return vorn::UnregisterServerFromMap(vorn::g_server.Map().Entries()); }

}
