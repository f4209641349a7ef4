// What the task answers as a tool: its parameters, validation and execution over a clone of
// its process, its description and metadata, and the queries passed on to the wrapped tool.
#include "host/framework/framework_classes.h"
#include "host/framework/variable_helper.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "runtime_support/object_streams.h"
#include "runtime_support/variant_text.h"
#include "server_tools/GPTask.h"
#include "server_tools/task_internal.h"

using namespace task_internal;

namespace {

constexpr DWORD create_context = 23;

// Works in one pass over the source characters, so the ampersand of an escape it has just written
// is never escaped again: "a<b&c" becomes "a&lt;b&amp;c". Quotes stay as they are, which is enough
// for text placed between tags but not for text inside an attribute.
std::wstring escape_markup(const std::wstring& text)
{
    std::wstring escaped;
    for (const wchar_t c : text) {
        switch (c) {
        case L'&': escaped += L"&amp;"; break;
        case L'<': escaped += L"&lt;"; break;
        case L'>': escaped += L"&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Everything from a '<' up to and including the next '>' goes (all the rest when there is
// no later '>'); then the three escapes the summary is written with are decoded.
std::wstring strip_markup(const std::wstring& text)
{
    // The tags must go before the escapes are decoded. In the other order a decoded '<' from the
    // user's own text would be taken for the start of a tag and swallow what follows it.
    std::wstring plain;
    bool inside = false;
    for (const wchar_t c : text) {
        // The closing '>' is dropped too, since it is read while still inside. A '>' met outside a
        // tag is ordinary text and is kept.
        if (inside) {
            inside = c != L'>';
        } else if (c == L'<') {
            inside = true;
        } else {
            plain += c;
        }
    }
    std::wstring decoded;
    // Each escape is decoded once and its result is not looked at again, so "&amp;lt;" gives the
    // text "&lt;" and not "<". This makes the function the exact reverse of escape_markup.
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == L'&') {
            if (plain.compare(i, 5, L"&amp;") == 0) {
                decoded += L'&';
                // Four here and one from the loop's own step pass over the five characters of the
                // escape; the two shorter escapes below add three for the same reason.
                i += 4;
                continue;
            }
            if (plain.compare(i, 4, L"&lt;") == 0) {
                decoded += L'<';
                i += 3;
                continue;
            }
            if (plain.compare(i, 4, L"&gt;") == 0) {
                decoded += L'>';
                i += 3;
                continue;
            }
        }
        // An ampersand that starts none of the three escapes lands here and stays, so other
        // entities such as "&quot;" come out undecoded.
        decoded += plain[i];
    }
    return decoded;
}

// A null value counts as empty, and so does one whose IsEmpty fails without writing an answer,
// because the flag starts as true.
bool value_is_empty(IGPValue* value)
{
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (value != nullptr)
        value->IsEmpty(&empty);
    return empty != VARIANT_FALSE;
}

// The parameter's altered flag follows whether it now has a value; its managed flag is off.
void mark_altered(IGPParameter* parameter, bool altered)
{
    // The two edit interfaces are asked for separately, so a parameter that offers just one of
    // them still gets that part of the change.
    if (const com_ptr<IGPParameterEdit> edit = com_ptr<IGPParameter>(parameter).as<IGPParameterEdit>())
        edit->put_Altered(altered ? VARIANT_TRUE : VARIANT_FALSE);
    if (const com_ptr<IGPParameterEdit3> edit = com_ptr<IGPParameter>(parameter).as<IGPParameterEdit3>())
        edit->put_Managed(VARIANT_FALSE);
}

com_ptr<IUnknown> element_at(IArray* values, LONG index)
{
    com_ptr<IUnknown> element;
    if (values != nullptr)
        values->get_Element(index, element.put());
    return element;
}

// Puts `value` into a task value (a parameter); values that are no parameter stay.
void put_into(IGPVariableHelper* helper, IUnknown* element, IGPValue* value)
{
    // The helper is used without a test; the callers check it before they come here. An element
    // that is null or no parameter makes this a silent no-op.
    if (const com_ptr<IGPParameter> parameter = com_ptr<IUnknown>(element).as<IGPParameter>())
        helper->PutParameterValue(parameter.get(), value);
}

}  // namespace

// ---- forwarded queries ---------------------------------------------------------------------

STDMETHODIMP GPTask::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = vorn_tool_kind_task;
    return S_OK;
}

STDMETHODIMP GPTask::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_FALSE;
    return com_guard([&]() -> HRESULT {
        // The tool is looked up at each call and not kept, so the answer follows a change of the
        // process. The out value is set beforehand and stands when there is no tool.
        const com_ptr<IGPTool> tool = WrappedTool();
        return tool ? tool->get_IsValid(valid) : S_OK;
    });
}

STDMETHODIMP GPTask::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = VARIANT_TRUE;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IGPTool> tool = WrappedTool();
        return tool ? tool->get_KindFlag(flag) : S_OK;
    });
}

STDMETHODIMP GPTask::get_CanRunInBackground(VARIANT_BOOL* can_run)
{
    // A null out pointer is answered with S_FALSE here, unlike the neighbouring queries, which
    // answer E_POINTER.
    if (can_run == nullptr)
        return S_FALSE;
    *can_run = VARIANT_FALSE;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IGPToolBackgroundImpl> tool = WrappedTool().as<IGPToolBackgroundImpl>();
        return tool ? tool->get_CanRunInBackground(can_run) : S_OK;
    });
}

// ---- description and metadata --------------------------------------------------------------

STDMETHODIMP GPTask::get_Description(BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    return com_guard([&]() -> HRESULT {
        *text = nullptr;
        // Both calls depend on the mode. In modes 1 and 3 they use the task's own metadata; in
        // modes 0 and 2 they go to the wrapped tool, so the summary shown is then that tool's,
        // provided it reports its metadata as editable.
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        com_ptr<IPropertySet> metadata;
        if (SUCCEEDED(get_CanEditMetadata(&can_edit)) && can_edit != VARIANT_FALSE && SUCCEEDED(get_Metadata(metadata.put())) &&
            metadata) {
            // The more specific key is tried first. The first key that can be read ends the
            // search, even when its text turns out empty after stripping; the stored description
            // is used only when neither can be read.
            for (const wchar_t* key : {L"tool/summary/para", L"tool/summary"}) {
                unique_bstr name(SysAllocString(key));
                unique_variant value;
                if (SUCCEEDED(metadata->GetProperty(name.get(), value.put()))) {
                    BString joined;
                    JoinVariantText(joined, *value.get());
                    const std::wstring plain = strip_markup(text_of(joined.get()));
                    *text = SysAllocString(plain.c_str());
                    // SysAllocString returns a valid, empty string for empty text, so null here
                    // can only mean that memory ran out.
                    return *text ? S_OK : E_OUTOFMEMORY;
                }
            }
        }
        return GPTool::get_Description(text);
    });
}

STDMETHODIMP GPTask::put_Description(BSTR text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // The plain text is kept unescaped beside the metadata, because get_Description falls back
        // to it when no summary can be read.
        m_description = text_of(text);
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        com_ptr<IPropertySet> metadata;
        if (SUCCEEDED(get_CanEditMetadata(&can_edit)) && can_edit != VARIANT_FALSE && SUCCEEDED(get_Metadata(metadata.put())) &&
            metadata) {
            // The text must be escaped before it is wrapped, so that strip_markup can later remove
            // exactly these tags. For "a<b" the span holds "a&lt;b", and get_Description gives
            // "a<b" back.
            const std::wstring summary = L"<DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN>" + escape_markup(m_description) +
                                         L"</SPAN></P></DIV></DIV>";
            unique_bstr name(SysAllocString(L"tool/summary"));
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(summary.c_str());
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, value.bstrVal);
            // The set is edited in place and not handed back through put_Metadata. In modes 1 and
            // 3 this reaches the task because get_Metadata lends the task's own set, not a copy;
            // returning a copy there would lose the summary.
            const HRESULT hr = metadata->SetProperty(name.get(), value);
            // Freed before the result is tested, so a failed write does not leak the string.
            SysFreeString(value.bstrVal);
            RETURN_IF_FAILED(hr);
        }
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTask::get_CanEditMetadata(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = VARIANT_FALSE;
    // For mode 1 the test computes 0 & ~2 = 0 and for mode 3 it computes 2 & ~2 = 0, so both own
    // their metadata. Mode 2 gives 1 and mode 0 gives a nonzero negative number, so both ask the
    // wrapped tool.
    if (OwnMetadata()) {
        *can_edit = VARIANT_TRUE;
        return S_OK;
    }
    return com_guard([&]() -> HRESULT {
        const com_ptr<IMetadataEdit> edit = WrappedTool().as<IMetadataEdit>();
        return edit ? edit->get_CanEditMetadata(can_edit) : S_OK;
    });
}

STDMETHODIMP GPTask::get_Metadata(IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    // May succeed with a null set when the task has none yet, which is why the description methods
    // test the pointer as well as the result.
    if (OwnMetadata())
        return m_metadata.copy_to(metadata);
    return com_guard([&]() -> HRESULT {
        const com_ptr<IMetadata> wrapped = WrappedTool().as<IMetadata>();
        return wrapped ? wrapped->get_Metadata(metadata) : S_OK;
    });
}

STDMETHODIMP GPTask::put_Metadata(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        // Metadata that cannot be edited is left alone and the call still reports success, so a
        // caller cannot tell from the result whether anything was stored.
        if (FAILED(get_CanEditMetadata(&can_edit)) || can_edit == VARIANT_FALSE)
            return S_OK;
        if (OwnMetadata()) {
            // The task keeps the caller's object itself, not a copy, so later changes to that set
            // show in the task. A null argument clears the metadata.
            m_metadata = com_ptr<IPropertySet>(metadata);
            m_dirty = true;
            // Without an owner there is no toolbox to write to, and the dirty mark alone records
            // the change until the next save.
            if (m_owner)
                CommitToToolbox();
            return S_OK;
        }
        const com_ptr<IMetadata> wrapped = WrappedTool().as<IMetadata>();
        return wrapped ? wrapped->put_Metadata(metadata) : S_OK;
    });
}

STDMETHODIMP GPTask::Synchronize(LONG action, LONG interval)
{
    // Metadata kept by the task has nothing to synchronize with; only the wrapped tool's metadata
    // is passed the request.
    if (OwnMetadata())
        return S_OK;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IMetadata> wrapped = WrappedTool().as<IMetadata>();
        return wrapped ? wrapped->Synchronize(action, interval) : S_OK;
    });
}

// ---- parameters ----------------------------------------------------------------------------

HRESULT GPTask::BuildParameterCache()
{
    // The cache lives until DropParameterCache clears it, so code that changes the process, the
    // mode or the settings must drop it or old parameters will be served.
    if (m_parameter_cache)
        return S_OK;
    // S_FALSE is a success code, so get_ParameterInfo carries on with a null cache, and
    // CloneParameterArray turns that into S_OK and null.
    if (!m_process)
        return S_FALSE;
    UtilitiesFolderGuard guard(BaseFolder());
    if (Positional()) {
        // This is the process's own array and not a copy. Whoever hands it out must clone it
        // first, as get_ParameterInfo does, or a caller's edits would reach the task's process.
        m_parameter_cache = parameters_of(m_process.get());
        return m_parameter_cache ? S_OK : E_FAIL;
    }
    // The list is filled in a local array and stored only when complete, so a failure halfway
    // leaves the cache empty and the next request starts afresh.
    com_ptr<IArray> cache;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), cache.put_void()));
    const com_ptr<IArray> parameters = parameters_of(m_process.get());
    const LONG count = count_of(parameters.get());
    // The order comes from the process, not from the property set. The settings-driven value
    // transfers count published parameters in this same order: with A, B and C in the process and
    // B unpublished, the list is A, C, and C's value is found at index 1.
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        if (!parameter)
            continue;
        unique_bstr name;
        parameter->get_Name(name.put());
        VARIANT_BOOL published = VARIANT_FALSE;
        com_ptr<IGPParameter> setting;
        com_ptr<IGPDomain> domain;
        // The result is not needed: the published flag starts as false, so a lookup that fails
        // without setting it leaves the parameter out.
        GetParameterSetting(name.get(), &published, setting.put(), domain.put());
        if (published == VARIANT_FALSE)
            continue;
        // The setting is cloned because the domain is changed below, and the stored setting must
        // not change with it.
        com_ptr<IGPParameter> copy;
        if (const com_ptr<IClone> cloneable = setting.as<IClone>()) {
            com_ptr<IClone> made;
            if (SUCCEEDED(cloneable->Clone(made.put())))
                copy = made.as<IGPParameter>();
        }
        // The direction is read from the process's parameter, while the domain goes onto the copy.
        // A null domain is set as well, so a setting without one clears whatever domain the copied
        // parameter carried.
        if (copy && direction_of(parameter.get()) == vorn_gp_direction_input) {
            if (const com_ptr<IGPParameterEdit> edit = copy.as<IGPParameterEdit>())
                edit->putref_Domain(domain.get());
        }
        RETURN_IF_FAILED(cache->Add(copy.get()));
    }
    // Stored before the metadata is synchronized, so a request for the parameters made during that
    // step would find the cache instead of building it again.
    m_parameter_cache = cache;
    SynchronizeParametersMetadata();
    return S_OK;
}

STDMETHODIMP GPTask::get_ParameterInfo(IArray** parameters)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        UtilitiesFolderGuard guard(BaseFolder());
        RETURN_IF_FAILED(BuildParameterCache());
        com_ptr<IArray> copy;
        // The result is held until the end, since field mappings in the copy still have to be
        // resolved before it is handed over.
        const HRESULT hr = CloneParameterArray(m_parameter_cache.get(), copy.put());
        if (copy && m_process && m_helper) {
            com_ptr<IMdEnvironments> environments;
            m_process->get_Environments(environments.put());
            const com_ptr<IGPVariableHelper> put = m_helper.as<IGPVariableHelper>();
            const LONG count = count_of(copy.get());
            for (LONG i = 0; i < count; ++i) {
                const com_ptr<IUnknown> element = element_at(copy.get(), i);
                com_ptr<IGPValue> value;
                m_helper->GetParameterValue(element.get(), value.put());
                // Only field mapping values need this step. They are resolved against the
                // environments of the task's process, and the result is put back into the caller's
                // copy. Other values pass as cloned.
                if (const com_ptr<IGPFieldMapping> mapping = value.as<IGPFieldMapping>()) {
                    GPFunctionBase::ResolveFieldMappingPackageWorkspace(mapping.get(), environments.get());
                    if (put)
                        put_into(put.get(), element.get(), value.get());
                }
            }
        }
        *parameters = copy.detach();
        return hr;
    });
}

// ---- values between the task and a process clone -------------------------------------------

HRESULT GPTask::ApplyValuesToProcess(IMdProcess* clone, IArray* values)
{
    const com_ptr<IGPVariableHelper> put = m_helper.as<IGPVariableHelper>();
    RETURN_HR_IF(E_FAIL, !m_helper || !put);
    const com_ptr<IArray> parameters = parameters_of(clone);
    const LONG count = count_of(parameters.get());
    // Value i belongs to parameter i. A parameter that cannot be read is skipped but still uses up
    // its index, so the later ones do not shift.
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        if (!parameter)
            continue;
        com_ptr<IGPValue> value;
        m_helper->GetParameterValue(element_at(values, i).get(), value.put());
        // The value is written even when it is null, so a missing value replaces the one stored in
        // the process; mark_altered then turns the altered flag off, as null counts as empty.
        put->PutParameterValue(parameter.get(), value.get());
        mark_altered(parameter.get(), !value_is_empty(value.get()));
    }
    return S_OK;
}

HRESULT GPTask::ApplySettingValuesToProcess(IMdProcess* clone, IArray* values)
{
    const com_ptr<IGPVariableHelper> put = m_helper.as<IGPVariableHelper>();
    RETURN_HR_IF(E_FAIL, !m_helper || !put);
    // The mark is set on the clone, so the task's own process stays unmarked. It is set before the
    // clone's parameters are read.
    if (const com_ptr<IMdProcess2> second = com_ptr<IMdProcess>(clone).as<IMdProcess2>())
        second->put_PublishMark(VARIANT_TRUE);
    const com_ptr<IArray> parameters = parameters_of(clone);
    const LONG count = count_of(parameters.get());
    // Two indexes run from here on: i over all the process's parameters and k over the published
    // ones, which is the layout of the values the caller passes.
    const std::vector<bool> published = PublishedFlags(parameters.get());
    LONG k = -1;
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        if (!parameter)
            continue;
        if (!published[static_cast<size_t>(i)])
            continue;
        // Must advance before the direction test, because published outputs also have a place
        // among the values. With A an input, B unpublished, C an output and D an input, k is 0, 1
        // and 2 for A, C and D, so D reads values[2].
        ++k;
        if (direction_of(parameter.get()) != vorn_gp_direction_input)
            continue;
        com_ptr<IGPValue> value;
        m_helper->GetParameterValue(element_at(values, k).get(), value.put());
        com_ptr<IGPValue> converted;
        GPServerUtil::GetInputValue(value.get(), parameter.get(), parameters.get(), converted.put());
        // When the conversion gives nothing, the clone keeps the value stored in the process and
        // its flags. This differs from the positional transfer, where a null value is written.
        if (!converted)
            continue;
        put->PutParameterValue(parameter.get(), converted.get());
        mark_altered(parameter.get(), !value_is_empty(converted.get()));
    }
    return S_OK;
}

HRESULT GPTask::TakeValuesFromProcess(IMdProcess* clone, IArray* values)
{
    const com_ptr<IGPVariableHelper> put = m_helper.as<IGPVariableHelper>();
    RETURN_HR_IF(E_FAIL, !m_helper || !put);
    const com_ptr<IArray> parameters = parameters_of(clone);
    const LONG count = count_of(parameters.get());
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        if (!parameter)
            continue;
        com_ptr<IGPValue> value;
        m_helper->GetParameterValue(parameter.get(), value.put());
        const com_ptr<IUnknown> target = element_at(values, i);
        // Outputs and derived values are always handed back. Of the inputs only dataset values
        // are; other inputs stay exactly as the caller gave them. The caller's own elements are
        // changed in place.
        if (direction_of(parameter.get()) != vorn_gp_direction_input) {
            put_into(put.get(), target.get(), value.get());
        } else if (GPServerUtil::IsDatasetType(value.get())) {
            put_into(put.get(), target.get(), value.get());
            com_ptr<IGPDomain> domain;
            parameter->get_Domain(domain.put());
            // The domain is replaced only when the process's parameter has one, so a domain
            // already on the caller's parameter is not wiped out by a null.
            if (const com_ptr<IGPParameterEdit> edit = target.as<IGPParameterEdit>(); edit && domain)
                edit->putref_Domain(domain.get());
        }
    }
    return S_OK;
}

HRESULT GPTask::TakeSettingValuesFromProcess(IMdProcess* clone, IArray* values)
{
    const com_ptr<IGPVariableHelper> put = m_helper.as<IGPVariableHelper>();
    RETURN_HR_IF(E_FAIL, !m_helper || !put);
    const com_ptr<IGPTool> tool = process_tool(clone);
    const com_ptr<IArray> parameters = parameters_of(clone);
    const LONG count = count_of(parameters.get());
    const std::vector<bool> published = PublishedFlags(parameters.get());
    LONG k = -1;
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        if (!parameter)
            continue;
        if (!published[static_cast<size_t>(i)])
            continue;
        // Counts just as ApplySettingValuesToProcess does. The two walks must stay in step, or
        // results would land in a neighbouring parameter.
        ++k;
        const com_ptr<IUnknown> target = element_at(values, k);
        com_ptr<IGPValue> value;
        m_helper->GetParameterValue(parameter.get(), value.put());
        const LONG direction = direction_of(parameter.get());
        if (direction != vorn_gp_direction_input) {
            put_into(put.get(), target.get(), value.get());
            continue;
        }
        if (!GPServerUtil::IsDatasetType(value.get()))
            continue;
        com_ptr<IGPValue> returned;
        // A published dataset input is not handed back raw as in positional mode: GetReturnValue
        // first makes the value to show the caller, and the choice list below is drawn up for that
        // returned value.
        GPServerUtil::GetReturnValue(tool.get(), parameter.get(), value.get(), direction, true, nullptr, -1, nullptr,
                                     returned.put(), nullptr);
        put_into(put.get(), target.get(), returned.get());
        com_ptr<IStringArray> choices;
        com_ptr<IGPDomain> unused;
        GPServerUtil::GetChoiceList(parameters.get(), parameter.get(), returned.get(), choices.put(), unused.put());
        // With no choice list the target keeps the domain it has.
        if (choices) {
            if (const com_ptr<IGPParameterEdit> edit = target.as<IGPParameterEdit>())
                GPServerUtil::SetParameterDomain(edit.get(), returned.get(), choices.get());
        }
    }
    return S_OK;
}

HRESULT GPTask::CloneProcess(com_ptr<IMdProcess>& clone)
{
    // Cleared first, so a caller's pointer never keeps an earlier clone after a failure. Every
    // failure here becomes E_FAIL, whatever the process itself answered.
    clone = nullptr;
    const com_ptr<IClone> cloneable = m_process.as<IClone>();
    RETURN_HR_IF(E_FAIL, !cloneable);
    com_ptr<IClone> made;
    RETURN_HR_IF(E_FAIL, FAILED(cloneable->Clone(made.put())) || !made);
    clone = made.as<IMdProcess>();
    return clone ? S_OK : E_FAIL;
}

namespace {

void overwrite_outputs(IGPEnvironmentManager* environment)
{
    // The setting is made on the caller's environment object itself. A null environment, or one
    // without this interface, is passed over.
    if (const com_ptr<IGPEnvironmentSettings> settings = com_ptr<IGPEnvironmentManager>(environment).as<IGPEnvironmentSettings>())
        settings->put_OverwriteOutput(VARIANT_TRUE);
}

}  // namespace

// The update argument is ignored: the process is always validated with updating on.
STDMETHODIMP GPTask::Validate(IArray* parameters, VARIANT_BOOL, IGPEnvironmentManager* environment, IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        overwrite_outputs(environment);
        RETURN_HR_IF(E_FAIL, !m_process);
        com_ptr<IMdProcess> clone;
        RETURN_IF_FAILED(CloneProcess(clone));
        const com_ptr<IMdElement> element = clone.as<IMdElement>();
        RETURN_HR_IF(E_FAIL, !element);
        // Set before any values are moved and held to the end, because the transfers, the
        // validation and the reading back all work with the task's folder in force.
        UtilitiesFolderGuard guard(BaseFolder());
        RETURN_IF_FAILED(Positional() ? ApplyValuesToProcess(clone.get(), parameters)
                                      : ApplySettingValuesToProcess(clone.get(), parameters));
        com_ptr<IGPMessages> process_messages;
        // The result is not looked at; what the process found arrives through its messages, which
        // are combined with the task's own further down.
        element->Validate(VARIANT_TRUE, environment, process_messages.put());
        // The process may have changed values while validating, so they are taken back before the
        // task's own check, which then judges the updated values.
        if (Positional())
            TakeValuesFromProcess(clone.get(), parameters);
        else
            TakeSettingValuesFromProcess(clone.get(), parameters);

        com_ptr<IGPMessages> found;
        const HRESULT hr = ValidateParameterValues(m_parameter_cache.get(), parameters, VARIANT_FALSE, environment, found.put());
        if (found) {
            const com_ptr<IGPMessages2> own = found.as<IGPMessages2>();
            const com_ptr<IGPMessages2> theirs = process_messages.as<IGPMessages2>();
            if (process_messages && own && theirs) {
                LONG count = 0;
                LONG their_count = 0;
                found->get_Count(&count);
                process_messages->get_Count(&their_count);
                // Messages are paired by index and only over the shorter list: with three of the
                // task's and two of the process's, only indexes 0 and 1 are compared.
                for (LONG i = 0; i < count && i < their_count; ++i) {
                    VARIANT_BOOL mine = VARIANT_FALSE;
                    VARIANT_BOOL other = VARIANT_FALSE;
                    own->IsErrorAt(i, &mine);
                    theirs->IsErrorAt(i, &other);
                    // Only a disagreement about being an error leads to a replacement, and the
                    // process wins in both directions: its error replaces a non-error, and its
                    // non-error replaces an error.
                    if (mine == other)
                        continue;
                    com_ptr<IGPMessage> replacement;
                    if (SUCCEEDED(process_messages->GetMessage(i, replacement.put())) && replacement)
                        found->Replace(i, replacement.get());
                }
            }
            // Comes after the loop, because the loop relies on the indexes each check gave its own
            // messages, and merging into the list first could disturb them.
            if (own)
                own->MergeMessages(theirs.get());
            *messages = found.detach();
        }
        return hr;
    });
}

STDMETHODIMP GPTask::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                             IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_FAIL, !m_process);
        com_ptr<IMdProcess> clone;
        RETURN_IF_FAILED(CloneProcess(clone));
        const com_ptr<IMdElement> element = clone.as<IMdElement>();
        RETURN_HR_IF(E_FAIL, !element);
        // Runs on the caller's parameters before their values are copied, so any change it makes
        // to them also reaches the clone.
        GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(parameters);
        UtilitiesFolderGuard guard(BaseFolder());
        overwrite_outputs(environment);
        // A failure here ends the call before the process has run, and nothing is copied back.
        // From the next line on, a failure is only remembered, so the steps after the run still
        // take place.
        RETURN_IF_FAILED(Positional() ? ApplyValuesToProcess(clone.get(), parameters)
                                      : ApplySettingValuesToProcess(clone.get(), parameters));
        HRESULT result = S_OK;
        if (const com_ptr<IGPEnvironmentSettings2> second = com_ptr<IGPEnvironmentManager>(environment).as<IGPEnvironmentSettings2>()) {
            // Adding outputs to the display is switched off just for the run, then the caller's
            // choice is put back, also when the run returns a failure. True is assumed if the old
            // setting cannot be read.
            VARIANT_BOOL before = VARIANT_TRUE;
            second->get_AddOutputsToDisplay(&before);
            second->put_AddOutputsToDisplay(VARIANT_FALSE);
            result = element->Execute(cancel, environment, messages);
            second->put_AddOutputsToDisplay(before);
        } else {
            result = element->Execute(cancel, environment, messages);
        }
        if (Positional())
            TakeValuesFromProcess(clone.get(), parameters);
        else
            TakeSettingValuesFromProcess(clone.get(), parameters);
        // Answers for the run alone; trouble while copying values back does not change it.
        return result;
    });
}

STDMETHODIMP GPTask::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    RETURN_HR_IF(E_POINTER, layer == nullptr);
    *layer = nullptr;
    RETURN_HR_IF(E_INVALIDARG, parameter == nullptr);
    return com_guard([&]() -> HRESULT {
        unique_bstr name;
        parameter->get_Name(name.put());
        com_ptr<IUnknown> renderer;
        // Compared with S_OK and not merely tested for success, so an answer such as S_FALSE
        // counts as having no renderer and the wrapped tool is asked instead.
        if (GetParameterRenderer(name.get(), renderer.put()) == S_OK && renderer) {
            com_ptr<IUnknown> copy;
            com_ptr<IXMLSerializer> serializer;
            // The caller receives a copy, so changing the layer cannot alter the stored renderer.
            // One that can write itself as XML is copied through text; any other, or any at all
            // when no serializer can be created, is copied through a stream.
            if (renderer.as<IXMLSerialize>() &&
                SUCCEEDED(AfCreateInstance(CLSID_XMLSerializer, nullptr, create_context, uuidof<IXMLSerializer>(),
                                           serializer.put_void())) &&
                serializer) {
                unique_bstr text;
                RETURN_IF_FAILED(serializer->WriteObjectToString(renderer.get(), nullptr, nullptr, text.put()));
                RETURN_IF_FAILED(serializer->ReadObjectFromString(text.get(), nullptr, nullptr, copy.put()));
            } else {
                RETURN_IF_FAILED(CloneThroughStream(renderer.get(), copy.put()));
            }
            // QueryInterface takes the caller's own reference, which outlives the local pointer.
            // If copying succeeded but produced nothing, the answer is S_OK with a null layer.
            return copy ? copy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(layer)) : S_OK;
        }
        // Reached only when the task has no renderer for this name.
        const com_ptr<IGPTool> tool = WrappedTool();
        return tool ? tool->GetOutputLayerFile(parameter, layer) : S_OK;
    });
}
