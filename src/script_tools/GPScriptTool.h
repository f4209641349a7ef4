// The script tool (kind 3): a tool whose work is done by a script, either a file named by
// the script path or a script text held in the tool (the embedded script, optionally
// protected by a password), with optional Python validation code that fills in the
// parameters before a run.
//
// Stream form: int16 class version v (4, 4, 5, 8, 10 or 11 by the document version; above
// 11 refused) | the common tool stream | script path | parameter count and parameters |
// object count and objects | metadata (v >= 2) | show command window (v >= 3) | run in
// process and validation code (v >= 6) | the host flags, then the second and first host
// numbers (v >= 7) | symbology layers (v >= 8) | embedded script and password (v >= 9, in
// their older encrypted form for v = 9) | run in background (v >= 10).
//
// Run in process follows the user setting "AllowPythonInProc" (REG_DWORD under
// "Software\VORN\LumToolbox\Settings"): a value other than 1 clears it after construction,
// put_RunInProcess and Load; a missing value or another type leaves it.
//
// Protection: the stored password text is the password service's salted hash; a protected
// script is the service's encrypted text, with the password text in front of the plain
// script when the tool is aggregated. A stored script that the configured key (VORN_KEY_FILE)
// or the stored password text cannot give back fails the operation with E_FAIL and a message;
// the stored texts then stay as they were.
//
// Runs: ".py" scripts and embedded scripts go to the in-process executor, a ".dll" script
// (by its full path only) to its entry "execute_<tool name>", a ".r" script to the R bridge;
// other scripts, and a ".dll" in debug mode or without run in process, run as a child
// process (RunChildProcess). A protected script that cannot be given back runs nothing.
//
// Used from one thread at a time, like every tool; nothing here takes a lock.
#pragma once

#include <string>
#include <vector>

#include "com/Unknown.h"
#include "core/GPTool.h"
#include "core/inner_tool_fields.h"
#include "host/framework/python_host_interfaces.h"
#include "platform/unique_any.h"

class GPScriptTool final : public vorn::Unknown,
                           public GPTool,
                           public IGPScriptTool,
                           public IGPScriptTool2,
                           public IGPScriptToolImpl,
                           public IGPToolBackgroundImpl,
                           public IClone,
                           private inner_script_fields {
public:
    // The first host number of a new tool: the product code.
    static constexpr LONG default_product_code = 100;

    // Reference count 1; `outer` is the controlling unknown when given (aggregation).
    GPScriptTool(IGPToolCache* owner, IUnknown* outer);
    ~GPScriptTool() override;

    VORN_FORWARD_IUNKNOWN()

    // IGPScriptTool, IGPScriptToolImpl, IGPScriptTool2, IGPToolBackgroundImpl, IClone, then
    // IID_inner_script_fields (raw, uncounted), the tool base's map and the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPScriptTool"; }
    STDMETHOD(GetClassID)(CLSID* clsid) override;

    // Keeps the in-process Python host of the process when none is held yet. S_OK, also when
    // no host can be had (the tool then holds none).
    HRESULT EnsurePythonHost();
    // Where the script is, for the working directory of a run: the script path when it is a
    // full path and no embedded script is held, else the toolbox path joined with the script
    // path, in normal form with '\' separators.
    std::wstring GetScriptLocation();

    // The run of a script that does not run in process, once Execute has its value texts
    // (one per parameter, "#" for an empty value; a single "#" for a tool without
    // parameters) and has deleted the outputs. `extension` is the script path's, with its
    // dot. Starts the script (an ".exe" itself; another file, or the debugger in debug mode,
    // as "cmd.exe /C" would, but without any shell) with the exchange files' paths and the
    // pipe name in GP_ERRPID_PATH, GP_ENVPID_PATH and GP_PIPE_NAME, waits for it in steps of
    // 100 ms on the platform clock and reads its error file. S_OK for exit code 0; E_FAIL
    // for another code (message 714 and "Error in executing: ..." with the command line,
    // secret values masked), for a ".vbs" script, for debug mode without debugger (both
    // with their message, before any file is made), for a child that cannot be started, or
    // for a failed wait; E_ABORT after a cancel, which ends the child and all it started;
    // a failure writing the environment file or reading the error file is returned. The
    // exchange folder, the pipe and the process handle are gone on every way out.
    HRESULT RunChildProcess(const String& extension, const std::vector<std::wstring>& value_texts,
                            IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                            IGPMessages* messages);

    // ---- the tool base ----
    STDMETHOD(get_ToolType)(LONG* kind) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    // Fresh clones of the parameter list; the first call runs the validation code (when
    // there is some) over them and keeps the result. A failed run hands out the plain clones
    // and returns the executor's failure, its message as error info ("utbx").
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    STDMETHOD(Load)(IStream* stream) override;
    // Writes the fields as far as the document version holds them; the paths stored relative
    // to the toolbox folder are put back in memory afterwards, whatever the save gives.
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // ---- IGPScriptTool ----
    STDMETHOD(get_ScriptPath)(BSTR* path) override;
    STDMETHOD(put_ScriptPath)(BSTR path) override;
    STDMETHOD(putref_ParameterInfo)(IArray* parameters) override;
    STDMETHOD(get_ObjectArray)(IArray** objects) override;
    STDMETHOD(putref_ObjectArray)(IArray* objects) override;
    STDMETHOD(get_ShowCommandWindow)(VARIANT_BOOL* show) override;
    STDMETHOD(put_ShowCommandWindow)(VARIANT_BOOL show) override;

    // ---- IGPScriptTool2 ----
    STDMETHOD(get_RunInProcess)(VARIANT_BOOL* in_process) override;
    STDMETHOD(put_RunInProcess)(VARIANT_BOOL in_process) override;
    STDMETHOD(get_ValidationCode)(BSTR* code) override;
    STDMETHOD(put_ValidationCode)(BSTR code) override;
    STDMETHOD(InitializeParameters)(BSTR* message) override;
    STDMETHOD(get_HostValue1)(LONG* value) override;
    STDMETHOD(put_HostValue1)(LONG value) override;
    STDMETHOD(get_HostValue2)(LONG* value) override;
    STDMETHOD(put_HostValue2)(LONG value) override;
    STDMETHOD(get_HostFlag1)(VARIANT_BOOL* value) override;
    STDMETHOD(put_HostFlag1)(VARIANT_BOOL value) override;
    STDMETHOD(get_HostFlag2)(VARIANT_BOOL* value) override;
    STDMETHOD(put_HostFlag2)(VARIANT_BOOL value) override;
    STDMETHOD(GetSymbologyLayer)(BSTR parameter_name, BSTR* layer) override;
    STDMETHOD(SetSymbologyLayer)(BSTR parameter_name, BSTR layer) override;

    // ---- IGPScriptToolImpl ----
    STDMETHOD(get_DebugMode)(VARIANT_BOOL* debug) override;
    STDMETHOD(put_DebugMode)(VARIANT_BOOL debug) override;
    STDMETHOD(ImportScript)(BSTR path, BSTR password) override;
    STDMETHOD(ExportScript)(BSTR path, BSTR password, VARIANT_BOOL keep_embedded) override;
    STDMETHOD(get_HasEmbeddedScript)(VARIANT_BOOL* embedded) override;
    STDMETHOD(SetPassword)(BSTR old_password, BSTR new_password) override;
    STDMETHOD(CheckPassword)(BSTR password, VARIANT_BOOL* match) override;
    STDMETHOD(get_EncryptedPassword)(BSTR* password) override;
    STDMETHOD(get_EncryptedScript)(BSTR* script) override;
    STDMETHOD(RunScriptInHost)(BSTR folder, VARIANT_BOOL first, VARIANT_BOOL second, ITrackCancel* cancel,
                               IArray** results, BSTR* script_location) override;
    STDMETHOD(RewriteScriptFile)(BSTR target, VARIANT_BOOL first, VARIANT_BOOL second) override;
    STDMETHOD(InspectScript)(VARIANT* value) override;

    // ---- IGPToolBackgroundImpl ----
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) override;
    STDMETHOD(put_CanRunInBackground)(VARIANT_BOOL can_run) override;

    // ---- IClone ----
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

private:
    // ---- inner_script_fields ----
    IArray* ParameterArray() noexcept override { return m_default_parameters.get(); }
    void SetParameterArray(IArray* parameters) noexcept override;
    void MarkDirty() noexcept override { m_dirty = true; }
    BSTR ScriptPath() noexcept override { return m_script_path.get(); }
    HRESULT SetScriptPath(const wchar_t* path) noexcept override;
    BSTR EmbeddedScript() noexcept override { return m_embedded_script.get(); }
    HRESULT SetEmbeddedScript(const wchar_t* text) noexcept override;
    BSTR PasswordText() noexcept override { return m_password.get(); }
    HRESULT SetPasswordText(const wchar_t* text) noexcept override;
    bool DebugMode() noexcept override { return m_debug; }
    void SetDebugMode(bool debug) noexcept override { m_debug = debug; }
    IArray* ObjectArray() noexcept override { return m_objects.get(); }
    void SetObjectArray(IArray* objects) noexcept override { m_objects = com_ptr<IArray>(objects); }

    // Whether an outer object aggregates the tool; decided at each call.
    bool IsAggregated() const noexcept;
    // The embedded script in plain text (null when none is held); a script the stored
    // password text or the configured key cannot give back fails with E_FAIL and a message.
    HRESULT PlainScript(unique_bstr& plain);
    // `text` in the form the embedded script takes under `password_text` (null or empty:
    // none): plain, or protected, with the password text as key when aggregated.
    HRESULT StoreScript(const wchar_t* text, const wchar_t* password_text, unique_bstr& stored);
    // Clears run in process when the user setting forbids it.
    void ApplyInProcessSetting() noexcept;
    // When the owning toolbox has an alias and a help metadata file "<tool name>_<alias>.xml"
    // lies in the help folders and reads, its metadata replaces the loaded one, with the help
    // path and processing instructions set; otherwise the loaded metadata stays.
    void LoadAliasHelpMetadata();
    HRESULT SaveFields(IStream* stream, SHORT version, BOOL clear_dirty, const String& folder);
    // The embedded script in plain text, else the script path (null when neither is held).
    HRESULT ScriptTextOf(unique_bstr& text);
    // Derived outputs without schema take the value of the first earlier input they depend
    // on, when that input has no error in `messages`.
    void UpdateDerivedValues(IArray* parameters, IGPMessages* messages);
    // Deletes or clears the existing outputs before a run; a failure is returned at once.
    HRESULT DeleteOutputs(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages);
    // The in-process run once Execute has the text to run and the value texts in `values`.
    HRESULT RunInProcess(const std::wstring& text, const std::wstring& extension, IStringArray* values,
                         IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                         IGPMessages* messages);
    static LONG count_of_messages(IGPMessages* messages);

    // Declared in the order the destructor releases them backwards.
    com_ptr<IGPToolHelper> m_own_helper;
    LONG m_host_value1 = default_product_code;
    LONG m_host_value2 = 0;
    bool m_host_flag1 = false;
    bool m_host_flag2 = false;
    bool m_debug = false;
    bool m_run_in_process = true;
    bool m_show_command_window = false;
    bool m_run_in_background = false;
    unique_bstr m_script_path;
    bool m_parameters_initialised = false;
    unique_bstr m_embedded_script;
    unique_bstr m_password;
    com_ptr<IPropertySet> m_symbology;
    com_ptr<IGPPythonHost> m_python_host;
    VARIANT_BOOL m_standalone_can_edit = VARIANT_TRUE;
    unique_bstr m_validation_code;
    com_ptr<IArray> m_objects;
};

// The text an embedded script with a password runs as: the line "# VORN-FILENAME: " with the
// toolbox path, "#", the tool name, "_" and the alias when there is one, and ".py" (each
// part without CR and LF), then `script` unchanged.
std::wstring MakeEmbeddedScriptText(IGPTool* tool, const std::wstring& script);

// The end of a run: GP_ERRPID_PATH, GP_ENVPID_PATH and GP_PROXY_OPS are deleted; a progress
// object detached from the tracker is stopped and handed back to it.
void ClearChildProcessEnv(ITrackCancel* cancel, IProgressor* progress) noexcept;

// A new script tool owned by `owner` (may be null), aggregated by `outer` when given; the
// caller holds its one reference (through the object's own unknown when aggregated). The
// object itself goes to *object when asked. Null when out of memory.
GPTool* CreateScriptTool(IGPToolCache* owner, IUnknown* outer, GPScriptTool** object = nullptr) noexcept;
