// The Python script tool (kind 6): one tool class of a Python toolbox (a ".pyt" file) or of
// the module of a folder or archive toolbox. The tool holds no Python of its own: its tool
// runner (made with the tool) answers parameter definitions, validation, runs and symbology
// layers, and the process's in-process Python host opens and closes its runs.
//
// Around each call into Python the tool sets up a frame and undoes it on every exit:
// PYTHONPATH extended by ':' and the normalized toolbox path (Validate, Execute,
// get_KeepsOutputs; each call keeps the value it found, so a nested call puts back its own),
// the toolbox path as working directory where it is a folder (a ".pyt" file leaves the
// working directory as it is), and the utilities' toolbox path set to the tool's toolbox.
//
// Stream form: int16 class version (-1 for the four oldest document versions, else 1; 2 and
// above refused) | the common tool stream | toolbox path as stored | parameter count and
// parameters | metadata | show command window (1 byte) | symbology-layer count, then name and
// text of each | run in background (1 byte). The fields are the same whatever version is
// written. Parameter values and symbology texts are stored relative to the toolbox folder
// when the relative-paths flag is set; the values in memory stay as they were.
//
// A tool whose runner or host could not be made fails each call that needs them with
// E_FAIL and error info that says which is missing.
//
// Used from one thread at a time, like every tool; nothing here takes a lock. PYTHONPATH,
// GP_PROXY_OPS and the working directory are process-wide.
#pragma once

#include <string>

#include "com/Unknown.h"
#include "core/GPTool.h"
#include "host/framework/python_host_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "platform/unique_any.h"

// Offered by Python script tools, with IGPTool, whose name is the tool's class name.
COM_INTERFACE(IGPPythonScriptTool, "9BE75C33-D789-4FD6-869D-2EE842750AAF") : public IUnknown
{
    // The ".pyt" or module the tool's class comes from.
    STDMETHOD(get_ToolboxPath)(BSTR* path) = 0;
    STDMETHOD(put_ToolboxPath)(BSTR path) = 0;
    STDMETHOD(get_ShowCommandWindow)(VARIANT_BOOL* show) = 0;
    STDMETHOD(put_ShowCommandWindow)(VARIANT_BOOL show) = 0;
    STDMETHOD(GetSymbologyLayer)(BSTR parameter_name, BSTR* layer) = 0;
    // An empty text removes the parameter's entry.
    STDMETHOD(SetSymbologyLayer)(BSTR parameter_name, BSTR layer) = 0;
    // What the Python toolbox reports when the class cannot be loaded.
    STDMETHOD(SetLoadStatus)(VARIANT_BOOL valid, BSTR message) = 0;
    STDMETHOD(get_LoadMessage)(BSTR* message) = 0;
    // Anything but VARIANT_FALSE: a run keeps existing outputs.
    STDMETHOD(get_KeepsOutputs)(VARIANT_BOOL* keeps) = 0;
};

class GPPythonScriptTool final : public vorn::Unknown,
                                 public GPTool,
                                 public IGPPythonScriptTool,
                                 public IGPToolBackgroundImpl,
                                 public IClone {
public:
    // Reference count 1; `outer` is the controlling unknown when given (aggregation). Makes
    // the tool runner, the tool's own tool helper and asks for the Python host; any of them
    // that cannot be made stays null.
    GPPythonScriptTool(IGPToolCache* owner, IUnknown* outer);
    ~GPPythonScriptTool() override;

    // A new tool owned by `owner` (may be null), aggregated by `outer` when given. The
    // object's own unknown goes to *object when asked (the caller's one reference); the
    // result is the tool's IDataset (uncounted beyond that one reference). Null when it
    // cannot be made.
    static IDataset* CreateInstance(IGPToolCache* owner, IUnknown* outer, GPPythonScriptTool** object = nullptr) noexcept;

    VORN_FORWARD_IUNKNOWN()

    // IGPPythonScriptTool, IGPToolBackgroundImpl, IClone, then the tool base's map and the
    // object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPPythonScriptTool"; }
    STDMETHOD(GetClassID)(CLSID* clsid) override;

    // Keeps the in-process Python host when none is held yet. Always S_OK.
    HRESULT EnsurePythonHost();
    // The runner the constructor made (uncounted, owned by the tool), or null.
    IGPPythonToolRunner* ToolRunner() const noexcept { return m_runner.get(); }
    // The path added to PYTHONPATH: the catalog path of the toolbox's path (empty without
    // toolbox), normalized by NormalizeToolboxPath.
    std::wstring GetNormalizedToolboxPath();
    // '\' becomes '/'; the first "/../" goes together with the component in front of it,
    // unless no '/' stands before it ("/a/b/../c" gives "/a/c"; "/../a" stays).
    static std::wstring NormalizeToolboxPath(std::wstring path);
    // For each index of `parameters`, the dependency list of that parameter becomes the one
    // of the parameter definition at the same index. Indexes beyond the definitions are
    // passed over.
    HRESULT CopyParameterDependencies(IArray* parameters);
    // GP_PROXY_OPS set to an empty value; a progress object still detached from the cancel
    // tracker is stopped, handed back to `cancel` (when given) and released.
    void ResetProxyOps(ITrackCancel* cancel);

    // ---- the tool base ----
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) override;
    STDMETHOD(get_CanCopy)(VARIANT_BOOL* can_copy) override;
    // No deleted check, no name check and no uniqueness test: the class name is the name.
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_ToolType)(LONG* kind) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    // Fresh clones of the definitions, which the runner delivers on the first call (the
    // outer tool's when aggregated) and which are kept from then on. A failed runner query
    // is returned with its text as error info ("utbx"), nothing cached.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    // S_OK also when the runner's update or the helper's validation failed: a failed update
    // gives one error (code 1) per definition, "UpdateParameters error" or the first text of
    // the string list the runner's error info carries.
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    // S_FALSE without running when validation reports an error or a message of type 100 or
    // 200; E_ABORT with "Canceled function" when cancelled before or after the run; else the
    // runner's result. Existing outputs are deleted first unless the tool keeps them.
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    // "LumInfoMain.chm" when the help context is not 0, else a null text.
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(put_HelpFile)(BSTR file) override;
    // Stores the context; no deleted check, not marked dirty.
    STDMETHOD(put_HelpContext)(LONG context) override;
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) override;
    // S_FALSE also for a deleted tool.
    STDMETHOD(IsDirty)() override;
    // A failed read is returned at once; the parameter definitions are replaced only after
    // the whole stream was read.
    STDMETHOD(Load)(IStream* stream) override;
    // The dirty flag is cleared only after the last field was written.
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // ---- IGPPythonScriptTool ----
    STDMETHOD(get_ToolboxPath)(BSTR* path) override;
    STDMETHOD(put_ToolboxPath)(BSTR path) override;
    STDMETHOD(get_ShowCommandWindow)(VARIANT_BOOL* show) override;
    STDMETHOD(put_ShowCommandWindow)(VARIANT_BOOL show) override;
    // The stored text, else the runner's answer, which is then stored.
    STDMETHOD(GetSymbologyLayer)(BSTR parameter_name, BSTR* layer) override;
    STDMETHOD(SetSymbologyLayer)(BSTR parameter_name, BSTR layer) override;
    STDMETHOD(SetLoadStatus)(VARIANT_BOOL valid, BSTR message) override;
    STDMETHOD(get_LoadMessage)(BSTR* message) override;
    STDMETHOD(get_KeepsOutputs)(VARIANT_BOOL* keeps) override;

    // ---- IGPToolBackgroundImpl ----
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) override;
    STDMETHOD(put_CanRunInBackground)(VARIANT_BOOL can_run) override;

    // ---- IClone ----
    // The clone shares the source's parameter array and has no toolbox path.
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    // Never VARIANT_TRUE while either tool has its show-command-window or run-in-background
    // flag set.
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

private:
    // Whether an outer object aggregates the tool.
    bool IsAggregated() noexcept;
    // The tool's IGPTool as its controlling unknown answers it (the outer tool's when
    // aggregated).
    com_ptr<IGPTool> ControllingTool();
    // The path the toolbox of the tool reports; empty without toolbox.
    std::wstring ToolboxPathName();
    // Gives each definition without a control its default control.
    void ApplyDefaultControls(IArray* definitions);
    // Validation's derived values, after the helper's validation with update.
    void UpdateDerivedValues(IArray* parameters, IGPMessages* messages);
    // Execute's output deletion; its failure ends the run.
    HRESULT DeleteExistingOutputs(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages);
    // Execute from the run's frame on (steps after the validation and the cancel checks).
    HRESULT RunInFrame(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages);
    HRESULT SaveFields(IStream* stream, BOOL clear_dirty, const String& folder);

    // Declared in the reverse of the order the destructor releases them.
    com_ptr<IGPPythonToolRunner> m_runner;
    com_ptr<IGPToolHelper> m_own_helper;
    com_ptr<IProgressor> m_detached_progress;
    com_ptr<IGPPythonHost> m_python_host;
    bool m_valid = true;
    bool m_show_command_window = false;
    bool m_run_in_background = false;
    com_ptr<IArray> m_definitions;
    unique_bstr m_toolbox_path;
    unique_bstr m_load_message;
    com_ptr<IPropertySet> m_symbology;
};
