// The function tool (kind 1): a tool whose parameters, validation and execution come from a
// geoprocessing function of the framework (IGPFunction, and IGPFunction2 when offered).
//
// The tool stores only the common tool fields and the function's name object; the function
// is opened from that name object the first time it is needed, and the name object is
// dropped then. A failed open leaves the tool broken: no function and no name, E_FAIL from
// everything that needs the function, and E_UNEXPECTED from Save, until the next Load or
// put_Function.
//
// Stream form: int16 kind version (1; above 1 refused) | the common tool stream | the
// function's name object (Qorebase SaveObject): the open function's full name, else the
// stored name object.
//
// While a run goes on, timing lines go to Evlogic's event log when it is on.
//
// Used from one thread at a time, like every tool; nothing here takes a lock.
#pragma once

#include "com/Unknown.h"
#include "core/GPTool.h"

class GPFunctionTool final : public vorn::Unknown, public GPTool, public IGPFunctionTool, public IGPToolBackgroundImpl {
public:
    // Milliseconds of the clock the timing lines are measured on.
    using timing_clock = ULONGLONG (*)();

    // Reference count 1; `outer` is the controlling unknown when given (aggregation).
    GPFunctionTool(IGPToolCache* owner, IUnknown* outer);
    ~GPFunctionTool() override;

    VORN_FORWARD_IUNKNOWN()

    // IGPFunctionTool, IGPToolBackgroundImpl, then the tool base's map, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPFunctionTool"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // Makes sure the function is open: S_OK when it is; E_FAIL when broken; E_UNEXPECTED
    // without a name object that answers IName; otherwise the result of opening it. Whatever
    // the open gives, the name object goes and the owning toolbox hears of the change; a
    // failed open makes the tool broken.
    HRESULT EnsureFunction();
    // The validation before a run: the tool's own Validate with the validation flag 0, then
    // S_OK when no message is an error; S_FALSE with message 622 (naming the tool) and the
    // validation messages appended to `messages` (may be null) when one is; E_FAIL, with
    // message 688, when the validation gave no messages. `helper` adds the messages.
    HRESULT ValidateValues(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages,
                           IGPToolHelper* helper);

    // Gives the tool `function` (counted; null drops it) as its function object, as the
    // zip-based tool object does for the tool it aggregates: the stored fields, the name
    // object, broken and dirty stay as they are.
    void SetFunction(IGPFunction* function) noexcept { m_function = com_ptr<IGPFunction>(function); }

    // The clock of the timing lines (GetTickCount64 unless replaced); gives back the one it
    // replaces. For tests.
    static timing_clock SetTimingClock(timing_clock clock) noexcept;

    // ---- the tool base ----
    // The open function's texts, else the name object's, else the stored ones (the
    // localizer first for the display name).
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_Description)(BSTR* text) override;
    STDMETHOD(get_ToolType)(LONG* kind) override;
    // VARIANT_TRUE unless broken; the function is not opened for this.
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(get_KindObject)(IUnknown** object) override;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    // Validates first; runs the function only when that found no error and the run was not
    // cancelled (E_ABORT). The tool helper of the run decides the result.
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    // The function's help; the stored help fields are not used, and the setters answer
    // S_FALSE without a change.
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(put_HelpFile)(BSTR file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(put_HelpContext)(LONG context) override;
    // Metadata lives in the function's metadata file. A failed write of that file is
    // returned (the property set is still held and keeps its help-path entry).
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) override;
    HRESULT SynchronizeMetadata() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // ---- IGPFunctionTool ----
    // S_FALSE and null when there is no function.
    STDMETHOD(get_Function)(IGPFunction** function) override;
    // Takes the function (not null), drops the name object, clears broken and copies the
    // function's name, display name, category and description into the stored fields.
    STDMETHOD(put_Function)(IGPFunction* function) override;

    // ---- IGPToolBackgroundImpl ----
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) override;
    STDMETHOD(put_CanRunInBackground)(VARIANT_BOOL can_run) override;

private:
    // The function's name, for the parameter dump; empty when it gives none.
    std::wstring FunctionName();
    HRESULT ValidateCore(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment, IGPMessages** messages);

    com_ptr<IGPFunction> m_function;
    com_ptr<IGPFunctionName> m_function_name;
    bool m_broken = false;
};

// A new function tool owned by `owner` (may be null), aggregated by `outer` when given; the
// caller holds its one reference (through the object's own unknown when aggregated). The
// object itself goes to *object when asked. Null when out of memory.
GPTool* CreateFunctionTool(IGPToolCache* owner, IUnknown* outer, GPFunctionTool** object = nullptr) noexcept;
