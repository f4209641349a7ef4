// The model tool (kind 2): a tool whose behaviour is a model, a graph of processes and
// variables held by the outside model component. The tool owns one model, one diagram (kept
// opaque) and one variable-test helper of that component and puts the tool interfaces over
// them; its parameters are a subset of the model's variables.
//
// Makers: the tool factory (kind 2, no outer object) and the zip-based tool object, which
// aggregates the tool and hands it its model through putref_Model. Without an outer object
// the tool connects its IMdModelEvents sink to its own new model at construction; an
// aggregated tool connects only when its model is handed over.
//
// Ownership: every interface field holds one reference; the self interface is the outer
// object's IGPModelTool when aggregated, held without a reference (the outer owns the tool).
// The event connection keeps the tool's sink uncounted, so no model holds its tool.
//
// Password: the stored text is the password service's password text (a salted slow hash),
// or an older encrypted form a toolbox may hold; it is kept byte for byte as given and only
// SetPassword makes a new one. The password itself is never kept, logged or handed out.
//
// Stream (class version, then the common tool fields; versions 0 to 9, 4 to 9 written):
// the model and diagram records, from 2 the parameter records, 3 an inline metadata form
// (not readable here), from 4 the metadata block, from 6 the custom-domain list, from 7 the
// stored password text as it stands, from 8 the background byte. Below 7 a protected tool
// writes an empty model and no parameters, and as 6 a null custom-domain list. In 9 the
// description may carry the hidden tool-reference text behind a NUL. The export helper
// answers E_NOTIMPL for now; the stream then carries no hidden text and keeps paths as they
// are.
//
// Used from one thread at a time; nothing here takes a lock.
#pragma once

#include <string>

#include "com/ConnectionPointContainer.h"
#include "host/framework/event_connection.h"
#include "core/GPTool.h"
#include "core/inner_tool_fields.h"
#include "host/model/model_interfaces.h"

class GPModelTool : public vorn::ConnectionPointContainer,
                    public GPTool,
                    public IGPModelTool,
                    public IMdModelEvents,
                    public IClone,
                    public IGPModelToolImpl,
                    public IGPToolBackgroundImpl,
                    public IGPModelToolPrivateExportHelper,
                    public inner_model_fields {
public:
    // Reference count 1; `owner` the toolbox's tool cache (may be null), `outer` the
    // controlling unknown of an aggregating object (may be null). Component objects that
    // cannot be made leave their fields null; nothing is reported.
    GPModelTool(IGPToolCache* owner, IUnknown* outer);
    ~GPModelTool() override;

    VORN_FORWARD_IUNKNOWN()

    // The tool's own interfaces, then the tool base's map, then the container and the
    // object base. IID_inner_model_fields gives the raw fields, uncounted.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    // The tool base's interfaces and IConnectionPointContainer only: the zip-based tool
    // object asks its inner model tool through this for the tool interfaces.
    HRESULT InternalModelQueryInterface(REFIID iid, void** object);
    LPCWSTR GetClassName() const noexcept override { return L"GPModelTool"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // The stored password text as it stands (for the maker: never re-hashed).
    void SetStoredPasswordText(std::wstring text) { m_password = std::move(text); }
    // The running flag of a model run: while set, the model's events are relayed to the
    // tool's own sinks and process changes are ignored.
    void SetRunning(bool running) noexcept { m_running = running ? VARIANT_TRUE : VARIANT_FALSE; }

    // The model record of a tool stream: a model nested deeper than the stream's limit
    // gives E_FAIL; every other failure passes on. *model is null after a failure.
    HRESULT LoadModelGuarded(IStream* stream, IUnknown** model);
    // The property set of the older inline metadata form, read through its own stream:
    // S_FALSE and null while no property set of the platform reads one.
    HRESULT CreateMetadataPropertySet(IUnknown** set);

    // ---- the tool base ----
    STDMETHOD(Delete)() override;
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_ToolType)(LONG* kind) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    // Copies of the parameters; a parameter whose value is a model variable carries a copy of
    // the variable's value, a managed one no value.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    // Validates a copy of the model with the given values, which is torn down on every path;
    // the tool's own model is never touched.
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    // Runs a copy of the model. E_INVALIDARG, with nothing changed, without an environment
    // manager. Every setting a run changes (model context, display switch, protected-run
    // switches, the event connection) is put back on every path, and the copy torn down.
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;

    // ---- IGPModelTool ----
    STDMETHOD(get_Model)(IUnknown** model) override;
    STDMETHOD(putref_Model)(IUnknown* model) override;
    STDMETHOD(get_ModelDiagram)(IUnknown** diagram) override;
    STDMETHOD(putref_ModelDiagram)(IUnknown* diagram) override;
    STDMETHOD(AddParameter)(BSTR variable_name) override;
    STDMETHOD(RemoveParameter)(BSTR name) override;
    STDMETHOD(GetParameter)(BSTR name, IGPParameter** parameter) override;
    STDMETHOD(RebuildParameters)() override;
    STDMETHOD(RenameParameter)(BSTR old_name, BSTR new_name) override;
    STDMETHOD(ClearParameters)() override;
    STDMETHOD(UpdateFlaggedVariables)() override;
    STDMETHOD(GetFlaggedVariables)(IUnknown** variables) override;

    // ---- IMdModelEvents ----
    STDMETHOD(OnProcessStarting)(IUnknown* element) override;
    STDMETHOD(OnProcessEnded)(IUnknown* element, HRESULT result) override;
    STDMETHOD(OnProcessChanged)(IUnknown* element) override;

    // ---- IClone ----
    // A copy with no owner and no outer object; model and diagram are clones.
    STDMETHOD(Clone)(IClone** clone) override;
    // Takes the source's common fields, a clone of its model and diagram (with their dirt),
    // its parameter info, a list of its own with the source's custom-domain names, its stored
    // password text byte for byte and its background setting.
    STDMETHOD(Assign)(IClone* source) override;
    // Names, display names and categories compare ignoring case (two absent texts are equal,
    // an absent and a present one differ), then parameters, diagram, model, custom-domain
    // list and background.
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // ---- IGPModelToolImpl ----
    STDMETHOD(FindModelElement)(BSTR name, IGPValue** element) override;
    STDMETHOD(CanParameterBeOptional)(BSTR name, VARIANT_BOOL* optional) override;
    STDMETHOD(get_CustomDomainNames)(IStringList** names) override;
    STDMETHOD(GetCustomDomain)(IGPParameter* parameter, IGPDomain** domain) override;
    STDMETHOD(SetCustomDomain)(IGPParameter* parameter, IGPDomain* domain) override;
    STDMETHOD(MakeParameter)(IUnknown* variable, IGPParameter** parameter) override;
    // A wrong old password answers S_OK and changes nothing (callers test CheckPassword
    // first). A failed hash keeps the stored text and is returned.
    STDMETHOD(SetPassword)(BSTR old_password, BSTR new_password) override;
    STDMETHOD(CheckPassword)(BSTR password, VARIANT_BOOL* match) override;
    STDMETHOD(get_PasswordText)(BSTR* text) override;
    STDMETHOD(put_RunFlag)(LONG flag) override;
    STDMETHOD(UpdateParametersFromVariables)() override;
    STDMETHOD(SetParameterDomainsAndCategories)(IArray* domains, IStringList* categories) override;

    // ---- IGPToolBackgroundImpl ----
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) override;
    STDMETHOD(put_CanRunInBackground)(VARIANT_BOOL can_run) override;

    // ---- IGPModelToolPrivateExportHelper ----
    STDMETHOD(ApplyExportTextAfterLoad)(IUnknown* model, LONG version, BSTR text) override;
    STDMETHOD(BuildExportTextForSave)(IUnknown* model, LONG version, BSTR* text) override;

    // ---- inner_model_fields ----
    IArray* ParameterArray() noexcept override { return m_parameters.get(); }
    void SetParameterArray(IArray* parameters) noexcept override { m_parameters = com_ptr<IArray>(parameters); }

protected:
    // ---- the passes over model variables (virtual: a test may stand in for them) ----

    // After a change of the parameter list: each parameter whose variable has a source
    // parameter gets its dependency list from that source. A failing look-up ends the pass
    // and is returned.
    virtual HRESULT RefreshParameters();
    // True as soon as a parameter's variable is gone or a parameter made afresh from it
    // differs from the one held.
    virtual HRESULT ParametersNeedRebuild(bool* rebuild);
    // A parameter made afresh for each parameter whose variable is still there; the others
    // are left out. The dirty flag is not set.
    virtual HRESULT RebuildParametersFromVariables();

    // Fills `parameter` from `variable` (null: S_FALSE after the type step): data type, the
    // parameter type of a new parameter and the control, from the process parameters the
    // variable is joined to (or its fallback source when there are none).
    HRESULT FillParameterFromVariable(IGPParameterEdit* parameter, IGPVariable* variable, bool fresh);
    // The parameters of the processes the variable feeds (or, for a derived variable, that
    // make it), through the variable-test helper; S_FALSE and null for a variable that is no
    // element, S_OK and null when none is joined.
    HRESULT GetConnectedProcessParameters(IGPVariable* variable, IArray** parameters);
    // The domain of a parameter whose variable is joined to something: its own when its name
    // is listed as having one and it is set, else the source parameter's (or the fallback
    // source's).
    HRESULT ApplyVariableDomain(IGPParameterEdit* parameter, IGPVariable* variable);
    // The value of the variable into the parameter (the helper's, or a copy of the
    // variable's own value for a list variable); a non-empty list value marks the parameter
    // altered.
    HRESULT ApplyVariableValue(IGPParameterEdit* parameter, IGPVariable* variable);
    HRESULT RefreshParameterDependencies(IGPParameter* source, IGPVariable* variable, IGPParameter* parameter);
    // The model's intermediate variables that the variable-test helper accepts, as an
    // IEnumMdVariable; null (S_OK) when none qualifies or there is no model.
    HRESULT CollectFlaggedVariables(IUnknown* model, IUnknown** variables);
    // Marks each flagged variable of `model` whose updated value the tool helper says so.
    HRESULT UpdateModelVariables(IUnknown* model, IGPEnvironmentManager* environment);

    // ---- runs over a copy of the model ----

    // A clone of the model with the caller's values in its variables: `variables` holds the
    // copy's variable of each parameter (by display name; null for none), in parameter
    // order. The copy's elements named by the parameters' dependency lists become the
    // dependency elements. E_POINTER for null values; E_FAIL without a model or when it
    // cannot be cloned.
    HRESULT PrepareRunCopy(IArray* values, IArray** variables, IUnknown** copy);
    // Carries domains and values of the copy's variables back to the caller's parameters;
    // `messages` gets one entry per parameter: the weightiest message the processes hold
    // for it (an error before a warning, the first of equals), else an empty informative one.
    HRESULT TakeBackRunValues(IArray* values, IArray* variables, IGPMessages** messages);
    // The messages the copy's processes hold for the parameters joined to `variable`: first
    // the processes making it, then those reading it; of each, the messages whose entry flag
    // (IsInformational) is false. S_FALSE and null for a parameter without IGPParameter.
    HRESULT CollectParameterMessages(IUnknown* parameter, IGPVariable* variable, IGPMessages** messages);
    // The geoprocessing utilities' toolbox path set to the catalog path of `tool`'s toolbox
    // while it lives; the old text comes back at its end.
    class ToolboxPathSetting;

    // The parameter of `name` (by name, else by display name, ignoring case); -1 for none.
    LONG FindParameterIndex(const wchar_t* name);
    // The model variable named `name`: S_OK with null when there is none.
    HRESULT GetModelVariable(const wchar_t* name, IGPVariable** variable);
    // Lists the name as having a domain of its own, making the list when absent.
    void AddCustomDomainName(const std::wstring& name);
    void RemoveCustomDomainName(const std::wstring& name);
    // A new, empty custom-domain list into `list` (null when it cannot be made).
    static HRESULT CreateCustomDomainList(com_ptr<IStringList>& list);
    void MarkDirty() noexcept { m_dirty = true; }

    com_ptr<IUnknown> m_model;
    com_ptr<IUnknown> m_diagram;
    com_ptr<IArray> m_parameters;
    com_ptr<IEventConnectionHelper> m_connection;
    com_ptr<IMdVariableTest> m_variable_test;
    VARIANT_BOOL m_running = VARIANT_FALSE;
    com_ptr<IArray> m_dependency_elements;
    com_ptr<IStringList> m_custom_domains;  // null rather than empty
    bool m_background = false;
    std::wstring m_password;  // the stored text; empty without a password
    SHORT m_run_flag = 0;
    IUnknown* m_outer = nullptr;  // uncounted: the outer object owns the tool

    // The interface through which the tool calls its own IGPModelTool operations: the outer
    // object's when it answers one, else the tool's own. Uncounted.
    IGPModelTool* Self() noexcept;

private:
    // The help metadata "<tool>_<alias>.xml" of a toolbox with an alias, when found.
    void LoadAliasHelpMetadata();
    void ConnectModelEvents();
    void DisconnectModelEvents() noexcept;
    void TearDownModel() noexcept;
    template <class Event>
    HRESULT Relay(Event&& event);
};

// A new model tool owned by `owner` (may be null), aggregated by `outer` when given; the
// caller holds its one reference (through the object's own unknown when aggregated). The
// object itself goes to *object when asked. Null when out of memory.
GPTool* CreateGPModelTool(IGPToolCache* owner, IUnknown* outer, GPModelTool** object = nullptr) noexcept;
