// The server tool (kind 5): a tool whose work is done by a tool of a remote geoprocessing
// service. It keeps the remote tool's coordinates (tool name on the service, LAN machine or
// URL, user name, password, service path), the state of the last run (job id, flags, result
// values) and the connection objects it opened (never persisted).
//
// Makers: the tool factory (kind 5) and the zip-based tool object, which aggregates it.
//
// Stream (IPersistStream), little-endian: int16 version (2 for the current document, 1 for
// the three older ones, -1 for the two oldest), the common tool stream, then the strings tool
// name, machine, URL, user name, password, server name, int16 wait flag, string job id, byte
// has-job, int32 count and that many result value records. The password is written at
// version 2 only, as the password service's text form ("QE1:" ...; the content files hold
// the same form), and as an empty string below: it is never written in the clear. A save
// whose password cannot be encrypted fails and writes nothing further; a load whose text does
// not decrypt under the configured key fails with an error text naming VORN_KEY_FILE.
//
// Polling: a waited-for job is polled every 500 ms on the platform clock (platform_clock), so
// tests drive time with a manual clock. The cancel tracker is asked at every poll; after it
// says stop the job is cancelled, and when the job has not ended within
// cancel_grace_polls further polls the run ends with E_ABORT.
//
// Used from one thread at a time; nothing here takes a lock.
#pragma once

#include <string>

#include "com/Unknown.h"
#include "core/GPTool.h"
#include "host/server_client/server_client_interfaces.h"
#include "server_tools/server_tool_interfaces.h"

class GPServerTool final : public vorn::Unknown, public GPTool, public IGPServerTool, public IClone {
public:
    // Milliseconds between two status requests of a waited-for job.
    static constexpr DWORD poll_interval_ms = 500;
    // Polls after a cancel request before the run gives up with E_ABORT.
    static constexpr int cancel_grace_polls = 20;

    GPServerTool(IGPToolCache* owner, IUnknown* outer);
    ~GPServerTool() override;

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPServerTool"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // Opens what is still missing of the connection, the server object and the tool
    // description. S_OK when all three are held; else the first failure, or E_FAIL.
    HRESULT OpenServerConnection();
    // The server's version value: property 0 of the connection; 3 without one.
    LONG ServerVersion();
    // Puts the values of `result` into the output parameters of `values`.
    HRESULT ConvertResults(IGPServerResult* result, IArray* values, IGPMessages* messages);
    // The local value and data type of a service's default value, by the kind the value
    // answers: raster data (output: "gptmpraster"; a single input above server version 10 a
    // composite of the layer form and raster data), a data file (a single output:
    // "scratchfile"; the text's extension becomes `parameter`'s file domain), record data and
    // XML-form data (inside a multivalue input only), or a multivalue of those (each member
    // mapped). Both outs null with S_OK when the kind is not one the tool maps itself (the
    // caller then uses a copy of the service's value); a failure of the framework is returned.
    HRESULT MapServiceDataType(IGPParameterEdit* parameter, IGPValue* service_value, LONG direction,
                               bool inside_multivalue, IGPValue** value, IGPDataType** data_type);
    // Sets the fields the zip-based tool object hands over; the password as given.
    void SetServerFields(const std::wstring& tool_name, const std::wstring& machine, const std::wstring& url,
                         const std::wstring& user, const std::wstring& password, const std::wstring& server_name);

    // ---- the tool base ----
    // A new server tool name (by its class identifier) filled with the tool's coordinates,
    // run state, texts, kind 5 and its toolbox's full name. While the process serves no class
    // that answers IGPServerToolName, the common tool name.
    STDMETHOD(get_FullName)(IName** name) override;
    HRESULT SynchronizeMetadata() override;
    STDMETHOD(get_ToolType)(LONG* kind) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    STDMETHOD(Rename)(BSTR name) override;
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    // From server version 5 on the help is the service's: S_OK and null.
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // ---- IGPServerTool: every getter answers E_POINTER for a null out-pointer ----
    STDMETHOD(get_ToolName)(BSTR* name) override;
    STDMETHOD(put_ToolName)(BSTR name) override;
    STDMETHOD(get_Machine)(BSTR* machine) override;
    STDMETHOD(put_Machine)(BSTR machine) override;
    STDMETHOD(get_URL)(BSTR* url) override;
    STDMETHOD(put_URL)(BSTR url) override;
    STDMETHOD(get_UserName)(BSTR* user) override;
    STDMETHOD(put_UserName)(BSTR user) override;
    STDMETHOD(get_Password)(BSTR* password) override;
    STDMETHOD(put_Password)(BSTR password) override;
    STDMETHOD(get_ServerName)(BSTR* server) override;
    STDMETHOD(put_ServerName)(BSTR server) override;
    STDMETHOD(Connect)() override;
    STDMETHOD(GetResults)(IArray** results) override;
    STDMETHOD(get_JobID)(BSTR* job) override;
    STDMETHOD(put_JobID)(BSTR job) override;
    STDMETHOD(GetJobMessages)(IGPMessages** messages) override;
    STDMETHOD(GetJobStatus)(LONG* status) override;
    STDMETHOD(CancelJob)() override;
    STDMETHOD(Reserved)() override { return E_NOTIMPL; }
    STDMETHOD(get_HasJob)(VARIANT_BOOL* has_job) override;
    STDMETHOD(get_RunCompleted)(VARIANT_BOOL* completed) override;
    STDMETHOD(get_WaitForResult)(VARIANT_BOOL* wait) override;
    STDMETHOD(put_WaitForResult)(VARIANT_BOOL wait) override;
    // Result layers are not served by this tool: E_NOTIMPL, outs null.
    STDMETHOD(GetMapImageURL)(IUnknown* outputs, LONG width, LONG height, LONG dpi, BSTR* url) override;
    STDMETHOD(GetMapServerLayer)(IUnknown** layer) override;
    STDMETHOD(get_ResultMapServerName)(BSTR* name) override;
    STDMETHOD(GetConnectionObjects)(IUnknown** connection, IUnknown** server, IUnknown** description) override;
    STDMETHOD(GetToolInfoProperty)(IUnknown** property) override;

    // ---- IClone ----
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

private:
    HRESULT ExecuteJob(IArray* inputs, IPropertySet* environment, IArray* parameters, ITrackCancel* cancel,
                       IGPMessages* messages);
    HRESULT ExecuteCall(IArray* inputs, IPropertySet* environment, IArray* parameters, IGPMessages* messages);
    HRESULT FetchParameters();

    std::wstring m_tool_name;
    std::wstring m_machine;
    std::wstring m_url;
    std::wstring m_user;
    std::wstring m_password;
    std::wstring m_server_name;
    std::wstring m_job_id;
    bool m_has_job = false;
    bool m_run_completed = false;
    VARIANT_BOOL m_wait = VARIANT_FALSE;
    LONG m_execution_mode = 1;
    com_ptr<IArray> m_result_values;
    com_ptr<IArray> m_result_extras;
    com_ptr<IArray> m_parameters;
    com_ptr<IServerConnection> m_connection;
    com_ptr<IGPServer> m_server;
    com_ptr<IGPToolInfo> m_tool_info;
    std::wstring m_scratch_workspace;
};

// A new server tool owned by `owner` (may be null), aggregated by `outer` when given; the
// caller holds its one reference. The object itself goes to *object when asked. Null when out
// of memory.
GPTool* CreateGPServerTool(IGPToolCache* owner, IUnknown* outer, GPServerTool** object = nullptr) noexcept;
