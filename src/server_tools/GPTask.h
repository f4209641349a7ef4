// The task (tool kind 7): one process of the outside model component (a tool with the
// values, environments and variables bound to its parameters) wrapped with the settings by
// which it is published as a task of a geoprocessing service.
//
// Maker: the tool factory (kind 7, CreateToolByType) and Clone; zip-based toolboxes make no
// task. The toolboxes that store tools by kind code (".tbx", geodatabase, in-memory) keep it
// through its stream.
//
// Mode: how the task's parameters map onto the process. 1 after construction and after
// Initialize, 0 after put_Process, any value through put_Mode. Three tests on it:
//   (mode & ~2) == 0        positional mapping (modes 0 and 2), else settings-driven;
//   ((mode - 1) & ~2) == 0  the task keeps and stores its own metadata (modes 1 and 3);
//   mode < 2                the process's paths are stored relative and loaded full.
//
// Stream (the class version comes from the document version: 4 for a current document, -1
// for any older one):
//   int16 version; the common tool block; int32 mode (version > 1); int16 task flag
//   (version > 2); the process (stored object); the settings (stored object); the task's
//   metadata (modes 1 and 3, and always for a version without a mode); the base folder
//   (version > 3). A version above 4 is refused with E_FAIL. A load takes over the process
//   and the settings only when every read succeeded.
//
// Settings: a property set keyed by process parameter name; each value a property set with
// "Parameter" (the published parameter), "Domain" (absent when none) and "Renderer" (XML
// text of a symbology that writes itself as XML, else the object). A name is published when
// it is a key.
//
// Every validation and run works on a fresh clone of the process: the task's own process
// never changes by a run. Operations that need the tool helper answer E_FAIL without one.
//
// Used from one thread at a time: loads, validations and runs change the process's working
// directory, the utilities' task folder and the environment's settings while they last.
#pragma once

#include <string>
#include <vector>

#include "com/Unknown.h"
#include "core/GPTool.h"
#include "host/model/model_interfaces.h"
#include "host/qorebase/String.h"

// The task's publishing interface. Results as stated at each operation in GPTask.
COM_INTERFACE(IGPTask, "F25FA93F-27FF-4698-889D-115904E429AB") : public IUnknown
{
    STDMETHOD(Initialize)(IUnknown* object) = 0;
    STDMETHOD(put_Process)(IUnknown* object) = 0;
    STDMETHOD(get_Mode)(LONG* mode) = 0;
    // The wrapped process, counted; S_OK and null without one.
    STDMETHOD(get_Process)(IMdProcess** process) = 0;
    STDMETHOD(putref_Process)(IMdProcess* process) = 0;
    STDMETHOD(get_ParameterSettings)(IPropertySet** settings) = 0;
    STDMETHOD(GetParameterSetting)(BSTR name, VARIANT_BOOL* published, IGPParameter** parameter, IGPDomain** domain) = 0;
    STDMETHOD(SetParameterSetting)(BSTR name, VARIANT_BOOL publish, IGPParameter* parameter, IGPDomain* domain) = 0;
    STDMETHOD(GetParameterRenderer)(BSTR name, IUnknown** renderer) = 0;
    STDMETHOD(SetParameterRenderer)(BSTR name, IUnknown* renderer) = 0;
    STDMETHOD(get_TaskFlag)(VARIANT_BOOL* flag) = 0;
    STDMETHOD(put_TaskFlag)(VARIANT_BOOL flag) = 0;
    // The same operations as those of IGPToolImpl.
    STDMETHOD(get_ParameterDialogReference)(BSTR parameter_name, BSTR* text) = 0;
    STDMETHOD(put_ParameterDialogReference)(BSTR parameter_name, BSTR text) = 0;
};

COM_INTERFACE(IGPTaskImpl, "20C3DF8D-FD58-4949-A6F7-28884274691F") : public IUnknown
{
    // The stored base folder, else the folder of the owning toolbox's path; null with
    // neither. Always S_OK (E_POINTER for a null out).
    STDMETHOD(get_BaseFolder)(BSTR* folder) = 0;
    // Stores the text as it is; no dirty mark.
    STDMETHOD(put_BaseFolder)(BSTR folder) = 0;
    STDMETHOD(put_Mode)(LONG mode) = 0;
    STDMETHOD(AddOutputFeatureServiceParameter)() = 0;
};

// While it lives, the geoprocessing utilities' task folder is `folder` (an empty text leaves
// it as it is); the old text comes back when it ends, also when an exception passes.
class UtilitiesFolderGuard {
public:
    explicit UtilitiesFolderGuard(const std::wstring& folder) noexcept;
    ~UtilitiesFolderGuard();
    UtilitiesFolderGuard(const UtilitiesFolderGuard&) = delete;
    UtilitiesFolderGuard& operator=(const UtilitiesFolderGuard&) = delete;

private:
    com_ptr<IGPUtilities> m_utilities;
    BString m_old;
};

// *copy: a new array with a clone (IClone) of every element of `source` that has one, in
// order; the others are left out. S_OK and null for a null source; E_POINTER for a null
// out; *copy is null after a failure.
HRESULT CloneParameterArray(IArray* source, IArray** copy) noexcept;

class GPTask final : public vorn::Unknown,
                     public GPTool,
                     public IGPTask,
                     public IGPTaskImpl,
                     public IClone,
                     public IGPToolBackgroundImpl {
public:
    // Reference count 1; `owner` the toolbox's tool cache (may be null). Base folder empty,
    // mode 1, task flag 0, no process, no settings.
    explicit GPTask(IGPToolCache* owner);
    ~GPTask() override;

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPTask"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // ---- IGPTool ----
    STDMETHOD(put_Name)(BSTR name) override { return GPTool::put_Name(name); }
    // The summary of the task's own metadata without its markup, else the stored text.
    STDMETHOD(get_Description)(BSTR* text) override;
    // Also writes the summary of editable metadata, with &, < and > escaped.
    STDMETHOD(put_Description)(BSTR text) override;
    STDMETHOD(get_ToolType)(LONG* kind) override;
    // The wrapped tool's answer; false without one.
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    // The wrapped tool's answer; VARIANT_TRUE without one.
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    // A copy of the parameter cache; S_OK and null without a process.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    // E_FAIL without a process or a clone of it; otherwise the tool helper's validation of
    // the values, with the process's messages merged in.
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    // Runs a clone of the process with the values mapped in; the clone's result. The values
    // are taken back also after a failed run.
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;

    // ---- IGPToolImpl / IGPTask ----
    STDMETHOD(put_ParameterDialogReference)(BSTR parameter_name, BSTR text) override;

    // ---- IPersistStream ----
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // ---- IMetadata, IMetadataEdit ----
    STDMETHOD(get_Metadata)(IPropertySet** metadata) override;
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) override;

    // ---- IGPTask ----
    STDMETHOD(Initialize)(IUnknown* object) override;
    STDMETHOD(put_Process)(IUnknown* object) override;
    STDMETHOD(get_Mode)(LONG* mode) override;
    STDMETHOD(get_Process)(IMdProcess** process) override;
    STDMETHOD(putref_Process)(IMdProcess* process) override;
    STDMETHOD(get_ParameterSettings)(IPropertySet** settings) override;
    // E_POINTER for any null out; S_FALSE without settings; S_OK otherwise.
    STDMETHOD(GetParameterSetting)(BSTR name, VARIANT_BOOL* published, IGPParameter** parameter,
                                   IGPDomain** domain) override;
    STDMETHOD(SetParameterSetting)(BSTR name, VARIANT_BOOL publish, IGPParameter* parameter, IGPDomain* domain) override;
    STDMETHOD(GetParameterRenderer)(BSTR name, IUnknown** renderer) override;
    STDMETHOD(SetParameterRenderer)(BSTR name, IUnknown* renderer) override;
    STDMETHOD(get_TaskFlag)(VARIANT_BOOL* flag) override;
    STDMETHOD(put_TaskFlag)(VARIANT_BOOL flag) override;
    STDMETHOD(get_ParameterDialogReference)(BSTR parameter_name, BSTR* text) override
    {
        return GPTool::get_ParameterDialogReference(parameter_name, text);
    }

    // ---- IGPTaskImpl ----
    STDMETHOD(get_BaseFolder)(BSTR* folder) override;
    STDMETHOD(put_BaseFolder)(BSTR folder) override;
    STDMETHOD(put_Mode)(LONG mode) override;
    STDMETHOD(AddOutputFeatureServiceParameter)() override;

    // ---- IClone ----
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // ---- IGPToolBackgroundImpl ----
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) override;
    STDMETHOD(put_CanRunInBackground)(VARIANT_BOOL) override { return S_OK; }

    // The process's paths made relative to the toolbox folder, and full again against the
    // current directory. Nothing for a null process.
    HRESULT MakeProcessPathsRelative(IMdProcess* process);
    HRESULT MakeProcessPathsFull(IMdProcess* process);

private:
    bool Positional() const noexcept { return (m_mode & ~2) == 0; }
    bool OwnMetadata() const noexcept { return ((m_mode - 1) & ~2) == 0; }
    std::wstring BaseFolder();
    std::wstring OwnerFolder();
    com_ptr<IGPTool> WrappedTool();
    void DropParameterCache() noexcept { m_parameter_cache = nullptr; }
    // The setting of a name, without lending the base folder: for callers that lend it
    // already. Null when the name is not published.
    com_ptr<IPropertySet> LookUpSetting(BSTR name);
    // Whether each parameter of `parameters` is published, in order (the caller lends the
    // base folder).
    std::vector<bool> PublishedFlags(IArray* parameters);
    HRESULT TakeProcessFrom(IUnknown* object);
    HRESULT BuildParameterCache();
    HRESULT ClearProcessEnvironments();
    HRESULT BuildParameterSettings();
    HRESULT PublishParameter(IGPTool* tool, IArray* parameters, IGPParameter* parameter, bool* published);
    HRESULT DeriveSymbology(IGPTool* tool, IGPParameter* parameter, BSTR name);
    HRESULT TakeToolDescription();
    HRESULT ApplyValuesToProcess(IMdProcess* clone, IArray* values);
    HRESULT ApplySettingValuesToProcess(IMdProcess* clone, IArray* values);
    HRESULT TakeValuesFromProcess(IMdProcess* clone, IArray* values);
    HRESULT TakeSettingValuesFromProcess(IMdProcess* clone, IArray* values);
    HRESULT CloneProcess(com_ptr<IMdProcess>& clone);

    std::wstring m_base_folder;
    LONG m_mode = 1;
    VARIANT_BOOL m_task_flag = 0;
    com_ptr<IMdProcess> m_process;
    com_ptr<IPropertySet> m_settings;
    com_ptr<IGPToolHelper> m_helper;
    com_ptr<IGPUtilities> m_utilities;
    // Built on the first parameter request after a settings change; in positional mode the
    // process's own parameters.
    com_ptr<IArray> m_parameter_cache;
};

// A new task owned by `owner` (may be null), reference count 1 held by the caller; null when
// out of memory.
GPTool* CreateGPTask(IGPToolCache* owner) noexcept;
