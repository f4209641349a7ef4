// The task's publishing settings, its initialisation from a process and the optional output
// feature service parameter.
#include <cwchar>

#include "core/library_text.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/python_host_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "server_tools/GPTask.h"
#include "server_tools/task_internal.h"

using namespace task_internal;

namespace {

constexpr DWORD create_context = 23;
constexpr UINT feature_service_text_id = 5033;
constexpr LPCWSTR feature_service_text =
    L"The name of the optional feature service to create on the federated server containing the result of this tool. "
    L"If no name is specified an output feature service will not be created.";
// The oldest server version that takes an output feature service.
constexpr double feature_service_version = 6.2;

// The creation result is dropped, so failure shows only as a null pointer. Callers have to test
// for null before use, as SetParameterSetting and BuildParameterSettings do.
com_ptr<IPropertySet> new_property_set()
{
    com_ptr<IPropertySet> set;
    CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IPropertySet>(), set.put_void());
    return set;
}

// Stores an interface pointer under a name. The VARIANT only borrows `object`: it is a plain
// struct that nobody clears here, so the caller's own reference is left untouched.
HRESULT set_object(IPropertySet* set, LPCWSTR name, IUnknown* object)
{
    unique_bstr key(SysAllocString(name));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, key.get());
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = object;
    return set->SetProperty(key.get(), value);
}

// The property `name` of `set` as an object; null when absent or not an object.
com_ptr<IUnknown> get_object(IPropertySet* set, BSTR name)
{
    unique_variant value;
    if (set == nullptr || FAILED(set->GetProperty(name, value.put())) || value.get()->vt != VT_UNKNOWN)
        return {};
    // The result needs a reference of its own, because `value` is cleared on leaving the function
    // and gives up the one it holds.
    return com_ptr<IUnknown>(value.get()->punkVal);
}

com_ptr<IUnknown> get_object(IPropertySet* set, LPCWSTR name)
{
    unique_bstr key(SysAllocString(name));
    return key ? get_object(set, key.get()) : com_ptr<IUnknown>();
}

// Returns null when the serializer cannot be created. The two renderer methods treat that
// differently: reading reports no renderer with S_FALSE, writing fails with E_FAIL.
com_ptr<IXMLSerializer> new_serializer()
{
    com_ptr<IXMLSerializer> serializer;
    AfCreateInstance(CLSID_XMLSerializer, nullptr, create_context, uuidof<IXMLSerializer>(), serializer.put_void());
    return serializer;
}

// The text of a value, empty for none.
std::wstring value_text(IGPValue* value)
{
    unique_bstr text;
    if (value == nullptr || FAILED(value->GetAsText(text.put())))
        return {};
    return text_of(text.get());
}

// Whether `text` names something in the in-memory workspace.
bool names_memory(const std::wstring& text)
{
    std::wstring lower;
    for (const wchar_t c : text)
        lower += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    for (const wchar_t* pattern : {L"in_memory\\", L"in_memory/", L"memory\\", L"memory/"}) {
        if (lower.find(pattern) != std::wstring::npos)
            return true;
    }
    return false;
}

// The leading number of a version text, as Qorebase reads one; 0 without digits.
double version_number(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }

}  // namespace

// Each published parameter has a nested property set stored under its name in m_settings. A null
// result therefore means "not published", whether the settings as a whole are missing, the name is
// absent or the entry is of another kind.
com_ptr<IPropertySet> GPTask::LookUpSetting(BSTR name)
{
    return m_settings ? get_object(m_settings.get(), name).as<IPropertySet>() : com_ptr<IPropertySet>();
}

std::vector<bool> GPTask::PublishedFlags(IArray* parameters)
{
    std::vector<bool> flags;
    const LONG count = count_of(parameters);
    flags.reserve(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) {
        unique_bstr name;
        if (const com_ptr<IGPParameter> parameter = parameter_at(parameters, i))
            parameter->get_Name(name.put());
        // A flag is pushed for a missing or unnamed parameter too, as false, so that flags[i]
        // keeps describing parameters[i]. With three parameters, the second of them null and the
        // others published, the result is true, false, true.
        flags.push_back(name && static_cast<bool>(LookUpSetting(name.get())));
    }
    return flags;
}

// The return code separates two cases: S_FALSE means the task has no settings at all, while S_OK
// with `published` false means that settings exist but hold no entry for this name. The outputs
// are cleared before either return, so the caller never reads stale pointers.
STDMETHODIMP GPTask::GetParameterSetting(BSTR name, VARIANT_BOOL* published, IGPParameter** parameter, IGPDomain** domain)
{
    RETURN_HR_IF(E_POINTER, published == nullptr || parameter == nullptr || domain == nullptr);
    *published = VARIANT_FALSE;
    *parameter = nullptr;
    *domain = nullptr;
    if (!m_settings)
        return S_FALSE;
    return com_guard([&]() -> HRESULT {
        UtilitiesFolderGuard guard(BaseFolder());
        const com_ptr<IPropertySet> setting = LookUpSetting(name);
        if (!setting)
            return S_OK;
        *published = VARIANT_TRUE;
        // `held` is const and releases its reference at the end of the statement. The copy takes a
        // second reference, and detach hands that one to the caller, who must release it.
        if (const com_ptr<IGPParameter> held = get_object(setting.get(), L"Parameter").as<IGPParameter>())
            *parameter = com_ptr<IGPParameter>(held).detach();
        if (const com_ptr<IGPDomain> held = get_object(setting.get(), L"Domain").as<IGPDomain>())
            *domain = com_ptr<IGPDomain>(held).detach();
        return S_OK;
    });
}

// Publishing stores the parameter and its optional domain in a nested property set under `name`;
// unpublishing removes that entry. GetParameterSetting reads back the same "Parameter" and
// "Domain" keys.
STDMETHODIMP GPTask::SetParameterSetting(BSTR name, VARIANT_BOOL publish, IGPParameter* parameter, IGPDomain* domain)
{
    if (!m_settings)
        return S_FALSE;
    return com_guard([&]() -> HRESULT {
        // Dropped before anything is changed, so that no cached parameters outlive the settings
        // they were built from, even if a later step fails.
        DropParameterCache();
        if (publish != VARIANT_FALSE) {
            // Publishing starts from a fresh set instead of editing the stored one, so publishing
            // a name again also discards its "Renderer" entry. A renderer therefore has to be set
            // after this call, the order BuildParameterSettings follows.
            const com_ptr<IPropertySet> setting = new_property_set();
            RETURN_HR_IF(E_FAIL, !setting);
            RETURN_IF_FAILED(set_object(setting.get(), L"Parameter", parameter));
            // Without a domain the key is left out altogether, and GetParameterSetting then
            // reports a null domain.
            if (domain != nullptr)
                RETURN_IF_FAILED(set_object(setting.get(), L"Domain", domain));
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_UNKNOWN;
            value.punkVal = setting.get();
            RETURN_IF_FAILED(m_settings->SetProperty(name, value));
        } else {
            m_settings->RemoveProperty(name);
        }
        m_dirty = true;
        return S_OK;
    });
}

// Reads what SetParameterRenderer stored, in either of its two forms: serialized text, which is
// turned back into an object, or the object itself. No settings, an unpublished parameter, no
// stored entry and unreadable text all give S_FALSE with a null renderer.
STDMETHODIMP GPTask::GetParameterRenderer(BSTR name, IUnknown** renderer)
{
    RETURN_HR_IF(E_POINTER, renderer == nullptr);
    *renderer = nullptr;
    if (!m_settings)
        return S_FALSE;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IPropertySet> setting = get_object(m_settings.get(), name).as<IPropertySet>();
        if (!setting)
            return S_FALSE;
        unique_bstr key(SysAllocString(L"Renderer"));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, key.get());
        unique_variant value;
        if (FAILED(setting->GetProperty(key.get(), value.put())))
            return S_FALSE;
        com_ptr<IUnknown> object;
        if (value.get()->vt == VT_BSTR) {
            const com_ptr<IXMLSerializer> serializer = new_serializer();
            // Without a serializer the stored text cannot become a renderer: none.
            if (!serializer || FAILED(serializer->ReadObjectFromString(value.get()->bstrVal, nullptr, nullptr, object.put())))
                return S_FALSE;
        } else if (value.get()->vt == VT_UNKNOWN) {
            object = com_ptr<IUnknown>(value.get()->punkVal);
        }
        if (!object)
            return S_FALSE;
        // QueryInterface gives the caller a separate reference, since `object` releases its own on
        // return.
        return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(renderer));
    });
}

// A renderer can only be attached to a published parameter, because it lives inside that
// parameter's setting; otherwise the result is S_FALSE and nothing is stored. Passing null removes
// the stored renderer.
STDMETHODIMP GPTask::SetParameterRenderer(BSTR name, IUnknown* renderer)
{
    if (!m_settings)
        return S_FALSE;
    return com_guard([&]() -> HRESULT {
        const com_ptr<IPropertySet> setting = get_object(m_settings.get(), name).as<IPropertySet>();
        if (!setting)
            return S_FALSE;
        unique_bstr key(SysAllocString(L"Renderer"));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, key.get());
        if (renderer == nullptr) {
            setting->RemoveProperty(key.get());
        } else if (com_ptr<IUnknown>(renderer).as<IXMLSerialize>()) {
            const com_ptr<IXMLSerializer> serializer = new_serializer();
            RETURN_HR_IF(E_FAIL, !serializer);
            BSTR raw = nullptr;
            RETURN_IF_FAILED(serializer->WriteObjectToString(renderer, nullptr, nullptr, &raw));
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            value.bstrVal = raw;
            // The result is held back until the string is freed. Testing it straight away would
            // leak `raw` when the store fails.
            const HRESULT hr = setting->SetProperty(key.get(), value);
            SysFreeString(raw);
            RETURN_IF_FAILED(hr);
        } else {
            RETURN_IF_FAILED(set_object(setting.get(), L"Renderer", renderer));
        }
        m_dirty = true;
        return S_OK;
    });
}

// Sets the task's own reference text and, where the wrapped tool has none for this parameter,
// offers it to the tool as well. A text already on the tool is never overwritten. What happens on
// the tool does not affect the return value, which comes from the base class alone.
STDMETHODIMP GPTask::put_ParameterDialogReference(BSTR parameter_name, BSTR text)
{
    return com_guard([&]() -> HRESULT {
        const com_ptr<IGPTool> wrapped = WrappedTool();
        const com_ptr<IGPToolImpl> impl = wrapped.as<IGPToolImpl>();
        if (impl && text_of(parameter_name) != md_feature_service_parameter) {
            unique_bstr current;
            impl->get_ParameterDialogReference(parameter_name, current.put());
            // Compared with S_OK rather than tested for success, so an S_FALSE from the tool does
            // not lead to a commit.
            if (text_of(current.get()).empty() && impl->put_ParameterDialogReference(parameter_name, text) == S_OK)
                wrapped->CommitToToolbox();
        }
        return GPTool::put_ParameterDialogReference(parameter_name, text);
    });
}

// ---- Initialize ----------------------------------------------------------------------------

STDMETHODIMP GPTask::Initialize(IUnknown* object)
{
    // The order matters: the process is taken first, then validated, then its optional in-memory
    // values are emptied, and only after that are settings built from its parameters. The
    // description comes last. The task is marked dirty only when every step that can stop the
    // sequence has passed.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_IF_FAILED(TakeProcessFrom(object));
        m_mode = 1;
        RETURN_HR_IF(E_FAIL, !m_process);

        // Without a Python host there is no environment to validate with: the step is left out.
        com_ptr<IGPPythonHostProvider> provider;
        com_ptr<IGPPythonHost> host;
        if (SUCCEEDED(AfCreateInstance(CLSID_GPPythonHostProvider, nullptr, create_context, uuidof<IGPPythonHostProvider>(),
                                       provider.put_void())) &&
            provider && SUCCEEDED(provider->GetHost(host.put())) && host) {
            com_ptr<IUnknown> environment;
            host->get_EnvironmentObject(environment.put());
            if (const com_ptr<IMdElement> element = m_process.as<IMdElement>()) {
                com_ptr<IGPMessages> ignored;
                // Neither the result nor the messages are looked at, so a process that does not
                // validate is still accepted.
                element->Validate(VARIANT_FALSE, environment.as<IGPEnvironmentManager>().get(), ignored.put());
            }
        }

        if (const com_ptr<IMdProcess2> second = m_process.as<IMdProcess2>()) {
            com_ptr<IArray> parameters;
            second->get_ToolParameters(parameters.put());
            const LONG count = count_of(parameters.get());
            for (LONG i = 0; i < count; ++i) {
                const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
                LONG type = 0;
                // Only optional parameters go on to be emptied. An optional one holding
                // `in_memory\tmp` loses its value, while a required one with the same text keeps
                // it.
                if (!parameter || FAILED(parameter->get_ParameterType(&type)) || type != vorn_gp_parameter_optional)
                    continue;
                unique_bstr name;
                parameter->get_Name(name.put());
                com_ptr<IGPValue> value;
                if (FAILED(second->GetParameterValue(name.get(), value.put())) || !value)
                    continue;
                if (names_memory(value_text(value.get()))) {
                    value->Empty();
                    // The emptied value is written back through the process, so the change does
                    // not depend on `value` being the process's own object.
                    second->SetParameterValue(name.get(), value.get());
                }
            }
        }

        RETURN_IF_FAILED(ClearProcessEnvironments());
        RETURN_IF_FAILED(BuildParameterSettings());
        RETURN_IF_FAILED(TakeToolDescription());
        m_dirty = true;
        return S_OK;
    });
}

// Resets the environments that do not report themselves as set and leaves the set ones alone. It
// is best effort: every path returns S_OK, so a process without environments or without reset
// support does not stop Initialize.
HRESULT GPTask::ClearProcessEnvironments()
{
    if (!m_process)
        return S_OK;
    com_ptr<IMdEnvironments> environments;
    if (FAILED(m_process->get_Environments(environments.put())) || !environments)
        return S_OK;
    const com_ptr<IMdEnvironmentReset> reset = environments.as<IMdEnvironmentReset>();
    if (!reset)
        return S_OK;
    LONG count = 0;
    environments->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPEnvironment> environment;
        if (FAILED(environments->get_Environment(i, environment.put())) || !environment)
            continue;
        // Starts as false, so an environment that cannot report its state counts as not set and is
        // reset too.
        VARIANT_BOOL set = VARIANT_FALSE;
        if (const com_ptr<IGPEnvironmentState> state = environment.as<IGPEnvironmentState>())
            state->get_IsSet(&set);
        if (set == VARIANT_FALSE)
            reset->ResetEnvironment(environment.get());
    }
    return S_OK;
}

// Derives the published form of one parameter and records it through SetParameterSetting. Getting
// no `info` is not an error: the parameter is then recorded as unpublished, which removes any
// earlier entry, and `published` stays false.
HRESULT GPTask::PublishParameter(IGPTool* tool, IArray* parameters, IGPParameter* parameter, bool* published)
{
    *published = false;
    com_ptr<IGPParameter> info;
    com_ptr<IGPDomain> domain;
    GPServerUtil::GetParameterInfo(tool, parameters, parameter, -1, nullptr, info.put(), domain.put(), false);
    com_ptr<IGPParameter> made;
    if (info) {
        RETURN_IF_FAILED(GPServerUtil::CreateParameter(info.get(), made.put()));
        com_ptr<IGPDataType> type;
        parameter->get_DataType(type.put());
        if (type) {
            // The new parameter is given the data type of the source parameter, replacing whatever
            // type it was created with.
            if (const com_ptr<IGPParameterEdit> edit = made.as<IGPParameterEdit>())
                edit->putref_DataType(type.get());
        }
    }
    unique_bstr name;
    RETURN_IF_FAILED(parameter->get_Name(name.put()));
    RETURN_IF_FAILED(SetParameterSetting(name.get(), info ? VARIANT_TRUE : VARIANT_FALSE, made.get(), domain.get()));
    *published = static_cast<bool>(info);
    return S_OK;
}

// Looks for a renderer for an output parameter and stores it as that parameter's setting. Every
// path returns S_OK, so a missing helper, value, layer or renderer just leaves the parameter
// without one. The parameter must already be published, or SetParameterRenderer has nowhere to
// store the result.
HRESULT GPTask::DeriveSymbology(IGPTool* tool, IGPParameter* parameter, BSTR name)
{
    if (!m_helper)
        return S_OK;
    com_ptr<IGPValue> value;
    if (FAILED(m_helper->GetParameterValue(parameter, value.put())) || !value)
        return S_OK;
    com_ptr<IGPDataType> type;
    value->get_DataType(type.put());
    unique_bstr type_name;
    if (type)
        type->get_Name(type_name.put());
    if (same_no_case(text_of(type_name.get()), L"GPRWLayer"))
        return S_OK;
    // Three sources are tried in order of preference: a layer made from the value's text, the
    // layer of the value itself, and last the tool's output layer file, which is fetched here but
    // used only if the other two give nothing.
    com_ptr<IUnknown> layer_file;
    tool->GetOutputLayerFile(parameter, layer_file.put());
    com_ptr<IUnknown> layer;
    const std::wstring text = value_text(value.get());
    if (!text.empty()) {
        unique_bstr path(SysAllocString(text.c_str()));
        m_helper->MakeLayerFile(path.get(), layer.put());
    }
    if (!layer)
        m_helper->GetLayer(value.get(), layer.put());
    if (!layer)
        layer = layer_file;
    const com_ptr<IGPRendererHolder> holder = layer.as<IGPRendererHolder>();
    com_ptr<IUnknown> symbology;
    if (holder)
        holder->get_RendererObject(symbology.put());
    // Only a serializable renderer is passed on, so symbology derived here ends up in the settings
    // as text, not as a live object.
    if (symbology && symbology.as<IXMLSerialize>())
        SetParameterRenderer(name, symbology.get());
    return S_OK;
}

// Rebuilds the settings from nothing, so entries and renderers from an earlier process do not
// survive. A parameter that fails to publish ends the loop, leaving the entries made before it in
// place. Without a process it returns S_FALSE, which callers testing for failure let through.
HRESULT GPTask::BuildParameterSettings()
{
    if (!m_process)
        return S_FALSE;
    m_settings = new_property_set();
    RETURN_HR_IF(E_FAIL, !m_settings);
    DropParameterCache();
    const com_ptr<IGPTool> tool = WrappedTool();
    const com_ptr<IArray> parameters = parameters_of(m_process.get());
    const LONG count = count_of(parameters.get());
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        if (!parameter)
            continue;
        bool published = false;
        RETURN_IF_FAILED(PublishParameter(tool.get(), parameters.get(), parameter.get(), &published));
        // Symbology comes after publishing because the renderer is stored inside the entry that
        // PublishParameter has just made. Inputs and unpublished outputs are skipped.
        if (published && tool && direction_of(parameter.get()) == vorn_gp_direction_output) {
            unique_bstr name;
            parameter->get_Name(name.put());
            DeriveSymbology(tool.get(), parameter.get(), name.get());
        }
    }
    return S_OK;
}

// Copies the wrapped tool's description and metadata to the task. With no wrapped tool it returns
// S_FALSE and changes nothing, which Initialize does not treat as a failure.
HRESULT GPTask::TakeToolDescription()
{
    const com_ptr<IGPTool> tool = WrappedTool();
    if (!tool)
        return S_FALSE;
    unique_bstr description;
    RETURN_IF_FAILED(tool->get_Description(description.put()));
    m_description = text_of(description.get());
    if (const com_ptr<IMetadata> source = tool.as<IMetadata>()) {
        com_ptr<IPropertySet> metadata;
        RETURN_IF_FAILED(source->get_Metadata(metadata.put()));
        // The task keeps a clone, not the tool's own property set. If the metadata cannot be
        // cloned, m_metadata stays as it was and the synchronisation is skipped.
        if (const com_ptr<IClone> cloneable = metadata.as<IClone>()) {
            com_ptr<IClone> copy;
            if (SUCCEEDED(cloneable->Clone(copy.put()))) {
                m_metadata = copy.as<IPropertySet>();
                SynchronizeToolMetadata();
            }
        }
    }
    return S_OK;
}

STDMETHODIMP GPTask::AddOutputFeatureServiceParameter()
{
    return com_guard([&]() -> HRESULT {
        // A missing service counts as an unknown version: the parameter is added.
        com_ptr<IServerVersionInfo> service;
        std::wstring version;
        if (SUCCEEDED(AfCreateInstance(CLSID_ServerVersionInfo, nullptr, create_context, uuidof<IServerVersionInfo>(),
                                       service.put_void())) &&
            service) {
            unique_bstr empty(SysAllocString(L""));
            unique_bstr text;
            if (SUCCEEDED(service->GetVersionText(empty.get(), text.put())))
                version = text_of(text.get());
        }
        // Only the leading number counts: `6.1.1` reads as 6.1, is below 6.2 and leaves the task
        // unchanged, while `10.9.1` reads as 10.9 and goes on. A text without digits reads as 0
        // and so counts as too old, unlike an empty one.
        if (!version.empty() && version_number(version) < feature_service_version)
            return S_OK;
        const com_ptr<IMdProcess2> second = m_process.as<IMdProcess2>();
        unique_bstr special(SysAllocString(md_feature_service_parameter));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, special.get());
        if (second) {
            com_ptr<IUnknown> found;
            // A process that already has the parameter is left alone, so a repeated call neither
            // adds a second one nor marks the task dirty.
            if (second->FindElementByName(special.get(), found.put()) == S_OK && found)
                return S_OK;
            com_ptr<IArray> outputs;
            com_ptr<IClone> wanted;
            if (SUCCEEDED(second->get_OutputParameters(outputs.put())) && outputs &&
                SUCCEEDED(CoCreateInstance(CLSID_GPFeatureServiceData, nullptr, CLSCTX_INPROC_SERVER, IID_IClone,
                                           wanted.put_void())) &&
                wanted) {
                const LONG count = count_of(outputs.get());
                for (LONG i = 0; i < count; ++i) {
                    com_ptr<IGPDataType> type;
                    if (const com_ptr<IGPParameter> output = parameter_at(outputs.get(), i))
                        output->get_DataType(type.put());
                    VARIANT_BOOL same = VARIANT_FALSE;
                    if (const com_ptr<IClone> candidate = type.as<IClone>())
                        wanted->IsEqual(candidate.get(), &same);
                    // One output with a data type equal to GPFeatureServiceData is enough. The
                    // loop stops there, so the parameter is added once however many outputs match.
                    if (same != VARIANT_FALSE) {
                        second->AddFeatureServiceParameter();
                        break;
                    }
                }
            }
        }
        const com_ptr<IGPTool> tool = WrappedTool();
        // The list is read only now, after the possible addition above, so that it can include the
        // new parameter. If none was added, the loop finds no match and publishes nothing.
        const com_ptr<IArray> parameters = parameters_of(m_process.get());
        const LONG count = count_of(parameters.get());
        for (LONG i = 0; i < count; ++i) {
            const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
            if (!parameter || !same_no_case(name_of(parameter.get()), md_feature_service_parameter))
                continue;
            bool published = false;
            RETURN_IF_FAILED(PublishParameter(tool.get(), parameters.get(), parameter.get(), &published));
            AddParameterToMetadata(parameter.get());
            // On the task only: the wrapped tool's parameter is not told.
            const std::wstring reference = LibraryText(feature_service_text_id, feature_service_text);
            unique_bstr text(SysAllocString(reference.c_str()));
            unique_bstr name;
            parameter->get_Name(name.put());
            // The qualified call goes straight to the base class and skips the override in GPTask,
            // which would first look up the wrapped tool.
            GPTool::put_ParameterDialogReference(name.get(), text.get());
            break;
        }
        m_dirty = true;
        return S_OK;
    });
}
