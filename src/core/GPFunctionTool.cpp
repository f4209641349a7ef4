// The function tool: the function opened lazily from its name object, the getters that
// fall back from the function to the name object to the stored fields, validation, the
// validated and timed run, the output layer, metadata through the function's file, and the
// stream.
#include "core/GPFunctionTool.h"

#include <atomic>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "host/evlogic/EventLog.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "platform/environment.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

using gptool_detail::copy_text;
using gptool_detail::text_of;

constexpr SHORT kind_version = 1;
constexpr DWORD create_context = 23;
constexpr int stage_validate = 4;
constexpr int stage_before = 1;
constexpr int stage_after = 2;
constexpr int timing_event_type = 2;
constexpr LONG text_no_messages = 688;
constexpr LONG text_invalid_parameters = 622;
constexpr wchar_t metadata_help_key[] = L"tool/lumToolboxHelpPath";
constexpr wchar_t timing_label[] = L"GPFunctionTool::Execute";

ULONGLONG tick_clock() { return GetTickCount64(); }

constinit std::atomic<GPFunctionTool::timing_clock> g_clock{&tick_clock};

// The timing lines of one run: START at construction, a line per step, END at the end.
class run_timing {
public:
    run_timing()
    {
        if (EventLog::IsEnabled())
            EventLog::Write(std::wstring(L"GPEventTiming START: ") + timing_label, timing_event_type, false);
        m_start = now();
    }
    ~run_timing() { line(L"GPEventTiming END: %s (elapsed time %0.6f)", timing_label); }
    run_timing(const run_timing&) = delete;
    run_timing& operator=(const run_timing&) = delete;

    void step(const wchar_t* label) { line(L"GPEventTiming %s (elapsed time %0.6f)", label); }

private:
    static ULONGLONG now() { return g_clock.load(std::memory_order_acquire)(); }

    void line(const wchar_t* pattern, const wchar_t* label) noexcept
    {
        try {
            if (!EventLog::IsEnabled())
                return;
            const double elapsed = static_cast<double>(now() - m_start) / 1000.0;
            String text;
            text.Format(pattern, label, elapsed);
            EventLog::Write(text.str(), timing_event_type, false);
        } catch (...) {
        }
    }

    ULONGLONG m_start = 0;
};

// The framework's resource text `number` formatted with `tool_name`, added as a message of
// the helper's error kind.
HRESULT add_resource_message(IGPToolHelper* helper, IGPMessages* messages, LONG number, const std::wstring& tool_name)
{
    RETURN_HR_IF(E_FAIL, helper == nullptr);
    unique_bstr pattern;
    RETURN_IF_FAILED(helper->GetResourceText(number, pattern.put()));
    String text;
    text.Format(text_of(pattern.get()), tool_name.c_str());
    unique_bstr message(SysAllocStringLen(text.str().data(), static_cast<UINT>(text.str().size())));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, message.get());
    return helper->AddMessage(messages, vorn_gp_helper_kind_error, number, message.get());
}

}  // namespace

// ---- construction and identity ---------------------------------------------------------------

GPFunctionTool::GPFunctionTool(IGPToolCache* owner, IUnknown* outer) : Unknown(outer), GPTool(owner) {}

GPFunctionTool::~GPFunctionTool()
{
    m_function_name = nullptr;
    m_function = nullptr;
}

GPTool* CreateFunctionTool(IGPToolCache* owner, IUnknown* outer, GPFunctionTool** object) noexcept
{
    try {
        auto* tool = new GPFunctionTool(owner, outer);
        if (object != nullptr)
            *object = tool;
        return tool;
    } catch (...) {
        if (object != nullptr)
            *object = nullptr;
        return nullptr;
    }
}

HRESULT GPFunctionTool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPFunctionTool>())
            return AnswerInterface(static_cast<IGPFunctionTool*>(this), object);
        if (iid == uuidof<IGPToolBackgroundImpl>())
            return AnswerInterface(static_cast<IGPToolBackgroundImpl*>(this), object);
    }
    const HRESULT hr = InternalQueryInterface(iid, object);
    return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPFunctionTool::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPFunctionTool;
    return S_OK;
}

GPFunctionTool::timing_clock GPFunctionTool::SetTimingClock(timing_clock clock) noexcept
{
    return g_clock.exchange(clock != nullptr ? clock : &tick_clock, std::memory_order_acq_rel);
}

// ---- the function ------------------------------------------------------------------------------

HRESULT GPFunctionTool::EnsureFunction()
{
    return com_guard([&]() -> HRESULT {
        if (m_function)
            return S_OK;
        RETURN_HR_IF(E_FAIL, m_broken);
        com_ptr<IName> name = m_function_name.as<IName>();
        RETURN_HR_IF(E_UNEXPECTED, !name);
        com_ptr<IUnknown> opened;
        const HRESULT hr = name->Open(opened.put());
        if (FAILED(hr))
            m_broken = true;
        m_function = opened.as<IGPFunction>();
        m_function_name = nullptr;
        if (com_ptr<IWerkbinImpl> toolbox = m_owner.as<IWerkbinImpl>())
            toolbox->NotifyToolChanged(AsTool());
        return hr;
    });
}

std::wstring GPFunctionTool::FunctionName()
{
    unique_bstr name;
    if (!m_function || FAILED(m_function->get_Name(name.put())))
        return {};
    return text_of(name.get());
}

STDMETHODIMP GPFunctionTool::get_Function(IGPFunction** function)
{
    RETURN_HR_IF(E_POINTER, function == nullptr);
    *function = nullptr;
    RETURN_IF_FAILED(EnsureFunction());
    if (!m_function)
        return S_FALSE;
    *function = com_ptr<IGPFunction>(m_function).detach();
    return S_OK;
}

STDMETHODIMP GPFunctionTool::put_Function(IGPFunction* function)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, function == nullptr);
        m_function_name = nullptr;
        m_function = com_ptr<IGPFunction>(function);
        m_broken = false;
        unique_bstr text;
        if (SUCCEEDED(function->get_Name(text.put())))
            m_name = text_of(text.get());
        if (SUCCEEDED(function->get_DisplayName(text.put())))
            m_display_name = text_of(text.get());
        com_ptr<IName> full_name;
        if (SUCCEEDED(function->get_FullName(full_name.put()))) {
            if (com_ptr<IGPFunctionName> function_name = full_name.as<IGPFunctionName>()) {
                if (SUCCEEDED(function_name->get_Category(text.put())))
                    m_category = text_of(text.get());
                if (SUCCEEDED(function_name->get_Description(text.put())))
                    m_description = text_of(text.get());
            }
        }
        m_dirty = true;
        return S_OK;
    });
}

// ---- the tool base -----------------------------------------------------------------------------

STDMETHODIMP GPFunctionTool::get_Name(BSTR* name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    if (m_function)
        return m_function->get_Name(name);
    if (m_function_name)
        return m_function_name->get_Name(name);
    return GPTool::get_Name(name);
}

STDMETHODIMP GPFunctionTool::get_DisplayName(BSTR* name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    if (com_ptr<IGPToolLocalizer> localizer = m_localizer.as<IGPToolLocalizer>())
        return localizer->get_DisplayName(name);
    if (m_function)
        return m_function->get_DisplayName(name);
    if (m_function_name)
        return m_function_name->get_DisplayName(name);
    return GPTool::get_DisplayName(name);
}

STDMETHODIMP GPFunctionTool::get_Description(BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    if (!m_localizer) {
        if (m_function) {
            com_ptr<IName> full_name;
            RETURN_IF_FAILED(m_function->get_FullName(full_name.put()));
            com_ptr<IGPFunctionName> function_name = full_name.as<IGPFunctionName>();
            RETURN_HR_IF(E_FAIL, !function_name);
            return function_name->get_Description(text);
        }
        if (m_function_name)
            return m_function_name->get_Description(text);
    }
    return GPTool::get_Description(text);
}

STDMETHODIMP GPFunctionTool::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = vorn_tool_kind_function;
    return S_OK;
}

STDMETHODIMP GPFunctionTool::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = m_broken ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPFunctionTool::get_CanEdit(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    *can_edit = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPFunctionTool::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPFunctionTool::get_ParameterInfo(IArray** parameters)
{
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    *parameters = nullptr;
    RETURN_IF_FAILED(EnsureFunction());
    RETURN_HR_IF(E_FAIL, !m_function);
    const HRESULT hr = m_function->get_ParameterInfo(parameters);
    ApplyParameterControls(*parameters);
    return hr;
}

STDMETHODIMP GPFunctionTool::get_KindObject(IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    // A tool without its function supplies nothing; that is no failure here.
    EnsureFunction();
    if (!m_function)
        return S_OK;
    return m_function->get_KindObject(object);
}

STDMETHODIMP GPFunctionTool::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    EnsureFunction();
    RETURN_HR_IF(E_FAIL, !m_function);
    return m_function->get_HelpFile(file);
}

STDMETHODIMP GPFunctionTool::put_HelpFile(BSTR) { return S_FALSE; }

STDMETHODIMP GPFunctionTool::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_POINTER, context == nullptr);
    *context = 0;
    EnsureFunction();
    RETURN_HR_IF(E_FAIL, !m_function);
    return m_function->get_HelpContext(context);
}

STDMETHODIMP GPFunctionTool::put_HelpContext(LONG) { return S_FALSE; }

// ---- validation and execution ------------------------------------------------------------------

STDMETHODIMP GPFunctionTool::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                      IGPMessages** messages)
{
    return com_guard([&] { return ValidateCore(parameters, update, environment, messages); });
}

HRESULT GPFunctionTool::ValidateCore(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                     IGPMessages** messages)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, parameters == nullptr || messages == nullptr);
    *messages = nullptr;
    RETURN_IF_FAILED(EnsureFunction());
    RETURN_HR_IF(E_UNEXPECTED, !m_function);
    GPServerUtil2::DumpGPParameters(parameters, FunctionName(), stage_validate);

    HRESULT hr = S_OK;
    if (com_ptr<IGPFunction2> function2 = m_function.as<IGPFunction2>()) {
        hr = function2->UpdateParameters(parameters, environment);
        if (SUCCEEDED(hr)) {
            if (update != VARIANT_FALSE)
                RunParameterCallbacks(parameters, environment);
            if (!m_default_parameters) {
                com_ptr<IArray> defaults;
                if (SUCCEEDED(AsTool()->get_ParameterInfo(defaults.put())))
                    m_default_parameters = std::move(defaults);
            }
            com_ptr<IGPMessages> validated;
            RETURN_IF_FAILED(ValidateParameterValues(m_default_parameters.get(), parameters, update, environment, validated.put()));
            hr = function2->UpdateMessages(parameters, environment, validated.get());
            *messages = validated.detach();
        }
    } else {
        hr = m_function->Validate(parameters, update, environment, messages);
    }
    if (*messages == nullptr)
        GPFunctionBase::InvalidValidate(parameters, messages);
    UpdateDependentParameters(*messages, parameters);
    return hr;
}

HRESULT GPFunctionTool::ValidateValues(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages,
                                       IGPToolHelper* helper)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPMessages> validation;
        m_validation_flag = 0;
        const HRESULT validated = AsTool()->Validate(parameters, VARIANT_FALSE, environment, validation.put());
        m_validation_flag = -1;
        RETURN_IF_FAILED(validated);

        unique_bstr name;
        AsTool()->get_Name(name.put());
        const std::wstring tool_name = text_of(name.get());

        if (!validation) {
            if (messages != nullptr)
                add_resource_message(helper, messages, text_no_messages, tool_name);
            return E_FAIL;
        }
        LONG severity = vorn_gp_message_informative;
        validation->get_MaxSeverity(&severity);
        if (severity < vorn_gp_message_error)
            return S_OK;
        if (messages == nullptr)
            return S_FALSE;
        add_resource_message(helper, messages, text_invalid_parameters, tool_name);
        LONG count = 0;
        validation->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPMessage> message;
            if (SUCCEEDED(validation->GetMessage(i, message.put())) && message)
                messages->Add(message.get());
        }
        return S_FALSE;
    });
}

STDMETHODIMP GPFunctionTool::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                     IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_IF_FAILED(EnsureFunction());

        run_timing timing;
        // A helper of this run alone: the run's messages and its completion go through it.
        com_ptr<IGPToolHelper> helper;
        if (FAILED(AfCreateInstance(CLSID_GPToolHelper, nullptr, create_context, uuidof<IGPToolHelper>(), helper.put_void())) ||
            !helper)
            return E_FAIL;

        HRESULT hr = ValidateValues(parameters, environment, messages, helper.get());
        timing.step(L"GPFunctionTool::Execute after ValidateValues");
        if (cancel != nullptr) {
            VARIANT_BOOL go_on = VARIANT_TRUE;
            if (SUCCEEDED(cancel->Continue(&go_on)) && go_on == VARIANT_FALSE)
                hr = E_ABORT;
        }
        if (hr != S_OK)
            return helper->Complete(hr, messages, 0);
        RETURN_HR_IF(E_UNEXPECTED, !m_function);

        const std::wstring name = FunctionName();
        GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(parameters);
        GPServerUtil2::DumpGPParameters(parameters, name, stage_before);
        timing.step(L"GPFunctionTool::Execute before function execute");
        hr = m_function->Execute(parameters, cancel, environment, messages);
        timing.step(L"GPFunctionTool::Execute after function execute");
        GPServerUtil2::DumpGPParameters(parameters, name, stage_after);
        return helper->Complete(hr, messages, 0);
    });
}

STDMETHODIMP GPFunctionTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        if (m_tool_helper) {
            const HRESULT hr = m_tool_helper->GetOutputLayer(parameter, layer);
            if (FAILED(hr) || *layer != nullptr)
                return hr;
        }
        RETURN_IF_FAILED(EnsureFunction());
        RETURN_HR_IF(E_UNEXPECTED, !m_function);
        unique_variant renderer;
        RETURN_IF_FAILED(m_function->GetRenderer(parameter, renderer.get()));
        if (renderer.get()->vt == VT_UNKNOWN && renderer.get()->punkVal != nullptr) {
            *layer = renderer.get()->punkVal;
            (*layer)->AddRef();
        }
        if (*layer == nullptr)
            GetDefaultOutputLayerFile(parameter, layer);
        return S_OK;
    });
}

// ---- IGPToolBackgroundImpl ---------------------------------------------------------------------

STDMETHODIMP GPFunctionTool::get_CanRunInBackground(VARIANT_BOOL* can_run)
{
    RETURN_HR_IF(E_POINTER, can_run == nullptr);
    *can_run = VARIANT_TRUE;
    RETURN_IF_FAILED(EnsureFunction());
    if (com_ptr<IGPBackgroundSetting> setting = m_function.as<IGPBackgroundSetting>())
        return setting->get_CanRunInBackground(can_run);
    if (com_ptr<IGPToolBackgroundImpl> own = m_function.as<IGPToolBackgroundImpl>())
        return own->get_CanRunInBackground(can_run);
    return S_OK;
}

STDMETHODIMP GPFunctionTool::put_CanRunInBackground(VARIANT_BOOL can_run)
{
    RETURN_IF_FAILED(EnsureFunction());
    if (com_ptr<IGPToolBackgroundImpl> own = m_function.as<IGPToolBackgroundImpl>())
        return own->put_CanRunInBackground(can_run);
    return S_OK;
}

// ---- metadata ------------------------------------------------------------------------------------

STDMETHODIMP GPFunctionTool::get_CanEditMetadata(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = GeoprocessingUtil::GetLumToolboxCanEditMetadata() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPFunctionTool::put_Metadata(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        RETURN_IF_FAILED(get_CanEditMetadata(&can_edit));
        if (can_edit == VARIANT_FALSE)
            return S_OK;
        if (metadata != m_metadata.get())
            m_metadata = com_ptr<IPropertySet>(metadata);
        m_dirty = true;
        RETURN_IF_FAILED(EnsureFunction());
        RETURN_HR_IF(E_UNEXPECTED, !m_function);
        unique_bstr path;
        RETURN_IF_FAILED(m_function->get_MetadataFile(path.put()));
        // The help path belongs to this installation: it stays out of the file and comes back
        // in memory.
        GeoprocessingUtil::RemoveLumToolboxHelpPath(metadata, metadata_help_key);
        const HRESULT saved = GeoprocessingUtil::SaveMetadataFile(text_of(path.get()), metadata);
        const HRESULT restored = GeoprocessingUtil::SetLumToolboxHelpPath(metadata, metadata_help_key);
        // The file is where this tool's metadata lives: a failed write is the answer, even
        // though the help path came back.
        return FAILED(saved) ? saved : restored;
    });
}

HRESULT GPFunctionTool::SynchronizeMetadata()
{
    return com_guard([&]() -> HRESULT {
        if (m_metadata)
            return S_OK;
        RETURN_IF_FAILED(EnsureFunction());
        RETURN_HR_IF(E_UNEXPECTED, !m_function);
        unique_bstr path;
        RETURN_IF_FAILED(m_function->get_MetadataFile(path.put()));
        com_ptr<IPropertySet> metadata;
        const HRESULT loaded = GeoprocessingUtil::LoadMetadataFile(text_of(path.get()), metadata.put());
        RETURN_IF_FAILED(loaded);
        const bool from_file = loaded == S_OK && metadata;
        if (!from_file) {
            // No file yet: the tool's metadata starts from the template and its own fields.
            RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadataTemplate(metadata.put()));
            RETURN_HR_IF(E_FAIL, !metadata);
        }
        m_metadata = metadata;
        if (!from_file)
            SynchronizeToolMetadata();
        GeoprocessingUtil::SetLumToolboxHelpPath(m_metadata.get(), metadata_help_key);
        return GeoprocessingUtil::SetProcessingInstructions(m_metadata.get());
    });
}

// ---- IPersistStream ------------------------------------------------------------------------------

STDMETHODIMP GPFunctionTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > kind_version);
        RETURN_IF_FAILED(GPTool::Load(stream));
        com_ptr<IName> name;
        RETURN_IF_FAILED(LoadObject(name.put_void(), IID_IName, stream, nullptr));
        m_function_name = name.as<IGPFunctionName>();
        m_broken = false;
        m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPFunctionTool::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || (!m_function && !m_function_name));
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        RETURN_IF_FAILED(AfStreamWrite(stream, kind_version));
        RETURN_IF_FAILED(GPTool::Save(stream, clear_dirty));
        com_ptr<IName> name;
        if (m_function)
            RETURN_IF_FAILED(m_function->get_FullName(name.put()));
        else
            name = m_function_name.as<IName>();
        RETURN_IF_FAILED(SaveObject(name.get(), stream, clear_dirty));
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}
