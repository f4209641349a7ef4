// A server tool's parameters, validation, output layers and texts, built from the service's
// description of the tool.
#include <cwctype>

#include "core/controls_list.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_classes.h"
#include "host/framework/metadata_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/String.h"
#include "platform/unique_any.h"
#include "server_tools/GPServerTool.h"
#include "server_tools/server_tool_internal.h"

namespace {

std::wstring lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring last_component(const std::wstring& path)
{
    const auto cut = path.find_last_of(L"/\\");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The framework's yes/no values (answered by GPBoolean values).
constexpr IID IID_yes_no_value = guid_from_literal("E13E9563-F187-483B-AF21-C3CC03735FA3");

// A yes/no value: one that answers the yes/no interface, or a value of the framework's
// boolean type (whose values answer no interface of their own).
bool is_yes_no(IGPValue* value)
{
    if (value == nullptr)
        return false;
    com_ptr<IUnknown> probe;
    if (SUCCEEDED(value->QueryInterface(IID_yes_no_value, probe.put_void())))
        return true;
    com_ptr<IGPDataType> type;
    unique_bstr name;
    return SUCCEEDED(value->get_DataType(type.put())) && type && SUCCEEDED(type->get_Name(name.put())) &&
           server_tool_detail::wide(name.get()) == L"GPBoolean";
}

// Values of kinds that bring their own list of choices; the service's choice texts do not
// become a domain for them.
constexpr IID own_choice_kinds[] = {
    guid_from_literal("083665C0-3D3D-42B6-B9BD-7D98B03583E7"),
    guid_from_literal("0C354808-969D-43D0-89B6-72FA7F1CE56D"),
    guid_from_literal("4F9669D7-7C2B-46C5-80CF-FB6E275A149B"),
};

bool has_own_choices(IGPValue* value)
{
    if (value == nullptr)
        return false;
    for (const IID& kind : own_choice_kinds) {
        com_ptr<IUnknown> probe;
        if (SUCCEEDED(value->QueryInterface(kind, probe.put_void())) && probe)
            return true;
    }
    return false;
}

}  // namespace

STDMETHODIMP GPServerTool::Connect()
{
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        m_name = m_tool_name;
        std::wstring description;
        if (m_tool_info) {
            unique_bstr display, help;
            m_tool_info->get_DisplayName(display.put());
            m_tool_info->get_HelpURL(help.put());
            m_display_name = server_tool_detail::wide(display.get());
            m_help_file = server_tool_detail::wide(help.get());
            if (auto text = com_query<IGPToolInfoDescription>(m_tool_info.get())) {
                unique_bstr read;
                text->get_Description(read.put());
                description = server_tool_detail::wide(read.get());
            }
        }
        if (description.empty()) {
            String text;
            text.Format(L"%s of %s running on %s", m_tool_name, last_component(m_server_name),
                        m_machine.empty() ? m_url : m_machine);
            description = text.GetString();
        }
        m_description = description;
        m_parameters = nullptr;
        com_ptr<IArray> parameters;
        if (SUCCEEDED(get_ParameterInfo(parameters.put())))
            m_parameters = parameters;
        return S_OK;
    });
}

namespace {

// A new local data type of class `clsid`.
HRESULT new_data_type(REFCLSID clsid, IGPDataType** type)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IGPDataType, reinterpret_cast<void**>(type));
}

// A value of `type` made from `text`.
HRESULT value_from_text(IGPDataType* type, const wchar_t* text, IGPValue** value)
{
    unique_bstr made(SysAllocString(text));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, made.get());
    return type->CreateValue(made.get(), value);
}

template <class I>
bool answers(IUnknown* object)
{
    if (object == nullptr)
        return false;
    com_ptr<IUnknown> probe;
    return SUCCEEDED(object->QueryInterface(uuidof<I>(), probe.put_void())) && probe;
}

// The local member type of a service multivalue whose member type is `member`; null when
// the member is of no kind the tool maps.
HRESULT local_member_type(IGPDataType* member, LONG direction, IGPDataType** type)
{
    *type = nullptr;
    if (answers<IGPRasterDataType>(member))
        return new_data_type(direction == 1 ? CLSID_GPRasterDataOutput : CLSID_GPRasterData, type);
    if (answers<IGPDataFileType>(member))
        return new_data_type(CLSID_GPDataFile, type);
    if (answers<IGPRecordDataType>(member))
        return new_data_type(CLSID_GPRecordData, type);
    if (answers<IGPXMLFormType>(member))
        return new_data_type(CLSID_GPXMLFormData, type);
    return S_OK;
}

}  // namespace

HRESULT GPServerTool::MapServiceDataType(IGPParameterEdit* parameter, IGPValue* service_value, LONG direction,
                                         bool inside_multivalue, IGPValue** value, IGPDataType** data_type)
{
    RETURN_HR_IF(E_POINTER, value == nullptr || data_type == nullptr);
    *value = nullptr;
    *data_type = nullptr;
    if (service_value == nullptr)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPValue> made;
        com_ptr<IGPDataType> type;
        if (auto multi = com_query<IGPMultiValue>(service_value)) {
            com_ptr<IGPDataType> member;
            RETURN_IF_FAILED(multi->get_MemberDataType(member.put()));
            com_ptr<IGPDataType> local_member;
            RETURN_IF_FAILED(local_member_type(member.get(), direction, local_member.put()));
            if (!local_member)
                return S_OK;
            com_ptr<IGPMultiValueEdit> list;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMultiValue, nullptr, CLSCTX_INPROC_SERVER,
                                              uuidof<IGPMultiValueEdit>(), list.put_void()));
            RETURN_IF_FAILED(list->putref_MemberDataType(local_member.get()));
            com_ptr<IGPMultiValueType> list_type;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMultiValueType, nullptr, CLSCTX_INPROC_SERVER,
                                              uuidof<IGPMultiValueType>(), list_type.put_void()));
            RETURN_IF_FAILED(list_type->putref_MemberDataType(local_member.get()));
            auto values = com_query<IGPMultiValue>(list.get());
            RETURN_HR_IF(E_NOINTERFACE, !values);
            LONG count = 0;
            RETURN_IF_FAILED(multi->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IGPValue> item, mapped;
                com_ptr<IGPDataType> mapped_type;
                RETURN_IF_FAILED(multi->get_Value(i, item.put()));
                RETURN_IF_FAILED(MapServiceDataType(parameter, item.get(), direction, true, mapped.put(),
                                                    mapped_type.put()));
                if (mapped)
                    RETURN_IF_FAILED(values->AddValue(mapped.get()));
            }
            made = com_query<IGPValue>(list.get());
            type = com_query<IGPDataType>(list_type.get());
            RETURN_HR_IF(E_NOINTERFACE, !made || !type);
        } else if (answers<IGPRasterDataValue>(service_value)) {
            if (direction == 1) {
                RETURN_IF_FAILED(new_data_type(CLSID_GPRasterDataOutput, type.put()));
                RETURN_IF_FAILED(value_from_text(type.get(), inside_multivalue ? L"" : L"gptmpraster", made.put()));
            } else {
                if (!inside_multivalue && ServerVersion() > 10) {
                    // Above version 10 a single input takes a layer as well as raster data.
                    com_ptr<IGPCompositeDataType> composite;
                    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPCompositeDataType, nullptr, CLSCTX_INPROC_SERVER,
                                                      uuidof<IGPCompositeDataType>(), composite.put_void()));
                    com_ptr<IGPDataType> layer, raster;
                    RETURN_IF_FAILED(new_data_type(CLSID_GPRasterDataLayer, layer.put()));
                    RETURN_IF_FAILED(new_data_type(CLSID_GPRasterData, raster.put()));
                    RETURN_IF_FAILED(composite->AddDataType(layer.get()));
                    RETURN_IF_FAILED(composite->AddDataType(raster.get()));
                    type = com_query<IGPDataType>(composite.get());
                    RETURN_HR_IF(E_NOINTERFACE, !type);
                } else {
                    RETURN_IF_FAILED(new_data_type(CLSID_GPRasterData, type.put()));
                }
                RETURN_IF_FAILED(value_from_text(type.get(), L"", made.put()));
            }
        } else if (answers<IGPDataFileValue>(service_value)) {
            unique_bstr text;
            RETURN_IF_FAILED(service_value->GetAsText(text.put()));
            std::wstring extension = GPCatalogPath(server_tool_detail::wide(text.get())).GetExtension();
            if (!extension.empty() && extension.front() == L'.')
                extension.erase(0, 1);
            if (!extension.empty() && parameter != nullptr) {
                com_ptr<IGPFileDomain> domain;
                RETURN_IF_FAILED(CoCreateInstance(CLSID_GPFileDomain, nullptr, CLSCTX_INPROC_SERVER,
                                                  uuidof<IGPFileDomain>(), domain.put_void()));
                unique_bstr file_type(SysAllocString(extension.c_str()));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, file_type.get());
                RETURN_IF_FAILED(domain->AddFileType(file_type.get()));
                RETURN_IF_FAILED(parameter->putref_Domain(com_query<IGPDomain>(domain.get()).get()));
            }
            RETURN_IF_FAILED(new_data_type(CLSID_GPDataFile, type.put()));
            RETURN_IF_FAILED(value_from_text(type.get(), direction == 1 && !inside_multivalue ? L"scratchfile" : L"",
                                             made.put()));
        } else if (inside_multivalue && direction == 0 && answers<IGPRecordDataValue>(service_value)) {
            RETURN_IF_FAILED(new_data_type(CLSID_GPRecordData, type.put()));
            RETURN_IF_FAILED(value_from_text(type.get(), L"", made.put()));
        } else if (inside_multivalue && direction == 0 && answers<IGPXMLFormValue>(service_value)) {
            RETURN_IF_FAILED(new_data_type(CLSID_GPXMLFormData, type.put()));
            RETURN_IF_FAILED(value_from_text(type.get(), L"", made.put()));
        } else {
            return S_OK;
        }
        *value = made.detach();
        *data_type = type.detach();
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::get_ParameterInfo(IArray** parameters)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    *parameters = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        com_ptr<IArray> result;
        RETURN_IF_FAILED(server_tool_detail::new_array(result.put()));
        com_ptr<IArray> descriptions;
        RETURN_IF_FAILED(m_tool_info->get_ParameterInfo(descriptions.put()));
        LONG count = 0;
        RETURN_IF_FAILED(descriptions->get_Count(&count));

        std::wstring prefix;
        com_ptr<IWerkbin> toolbox;
        if (SUCCEEDED(get_Toolbox(toolbox.put())) && toolbox) {
            unique_bstr alias;
            toolbox->get_Alias(alias.put());
            if (SysStringLen(alias.get()) > 0 && !m_name.empty())
                prefix = lower(server_tool_detail::wide(alias.get()) + L"." + m_name + L"/");
        }

        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(descriptions->get_Element(i, element.put()));
            auto description = com_query<IGPServerParameterInfo>(element.get());
            RETURN_HR_IF(E_NOINTERFACE, !description);
            com_ptr<IGPParameterEdit> edit;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                                              edit.put_void()));
            unique_bstr name, display, category;
            LONG direction = 0, type = 0;
            RETURN_IF_FAILED(description->get_Name(name.put()));
            RETURN_IF_FAILED(description->get_DisplayName(display.put()));
            RETURN_IF_FAILED(description->get_Direction(&direction));
            RETURN_IF_FAILED(description->get_ParameterType(&type));
            RETURN_IF_FAILED(description->get_Category(category.put()));
            RETURN_IF_FAILED(edit->put_Name(name.get()));
            RETURN_IF_FAILED(edit->put_DisplayName(display.get()));
            RETURN_IF_FAILED(edit->put_Direction(direction));
            RETURN_IF_FAILED(edit->put_ParameterType(direction == 1 ? 2 : type));
            RETURN_IF_FAILED(edit->put_Category(category.get()));
            RETURN_IF_FAILED(edit->put_Altered(VARIANT_FALSE));

            com_ptr<IGPValue> service_value;
            RETURN_IF_FAILED(description->get_Value(service_value.put()));

            // Choices become a coded-value domain; for a yes/no default the first choice
            // pairs with the default and the later ones with its opposite.
            com_ptr<IStringArray> choices;
            RETURN_IF_FAILED(description->get_ChoiceList(choices.put()));
            LONG choice_count = 0;
            if (choices)
                RETURN_IF_FAILED(choices->get_Count(&choice_count));
            bool made_domain = false;
            if (choice_count > 0 && !has_own_choices(service_value.get())) {
                com_ptr<IGPCodedValueDomain> domain;
                RETURN_IF_FAILED(CoCreateInstance(CLSID_GPCodedValueDomain, nullptr, CLSCTX_INPROC_SERVER,
                                                  uuidof<IGPCodedValueDomain>(), domain.put_void()));
                const bool yes_no = is_yes_no(service_value.get());
                for (LONG c = 0; c < choice_count; ++c) {
                    unique_bstr text;
                    RETURN_IF_FAILED(choices->get_Element(c, text.put()));
                    if (!yes_no) {
                        RETURN_IF_FAILED(domain->AddStringCode(text.get(), text.get()));
                        continue;
                    }
                    if (c == 0) {
                        RETURN_IF_FAILED(domain->AddCode(service_value.get(), text.get()));
                        continue;
                    }
                    // The opposite of the default.
                    unique_bstr default_text;
                    RETURN_IF_FAILED(service_value->GetAsText(default_text.put()));
                    const bool is_true = server_tool_detail::equal_no_case(server_tool_detail::wide(default_text.get()), L"true");
                    com_ptr<IGPDataType> bool_type;
                    RETURN_IF_FAILED(service_value->get_DataType(bool_type.put()));
                    unique_bstr opposite(SysAllocString(is_true ? L"false" : L"true"));
                    com_ptr<IGPValue> other;
                    RETURN_IF_FAILED(bool_type->CreateValue(opposite.get(), other.put()));
                    RETURN_IF_FAILED(domain->AddCode(other.get(), text.get()));
                }
                RETURN_IF_FAILED(edit->putref_Domain(com_query<IGPDomain>(domain.get()).get()));
                made_domain = true;
            }
            (void)made_domain;

            com_ptr<IGPValue> value;
            com_ptr<IGPDataType> data_type;
            RETURN_IF_FAILED(MapServiceDataType(edit.get(), service_value.get(), direction, false, value.put(),
                                                data_type.put()));
            if (!value && service_value) {
                com_ptr<IClone> copy;
                if (auto clone = com_query<IClone>(service_value.get()))
                    RETURN_IF_FAILED(clone->Clone(copy.put()));
                value = com_query<IGPValue>(copy.get());
                if (value)
                    RETURN_IF_FAILED(value->get_DataType(data_type.put()));
            }
            if (data_type)
                RETURN_IF_FAILED(edit->putref_DataType(data_type.get()));
            if (choice_count > 0 && com_query<IGPMultiValue>(value.get())) {
                // A list with choices is shown as a check list.
                com_ptr<IUID> control;
                RETURN_IF_FAILED(CoCreateInstance(CLSID_UID, nullptr, CLSCTX_INPROC_SERVER, IID_IUID, control.put_void()));
                unique_variant control_text;
                control_text.get()->vt = VT_BSTR;
                control_text.get()->bstrVal = SysAllocString(L"{38C34610-C7F7-11D5-A693-0008C711C8C1}");
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, control_text.get()->bstrVal);
                RETURN_IF_FAILED(control->put_Value(*control_text.get()));
                RETURN_IF_FAILED(edit->putref_ControlCLSID(control.get()));
            }
            if (!prefix.empty())
                LookupControlsList(prefix + lower(server_tool_detail::wide(name.get())), edit.get());
            if (value)
                RETURN_IF_FAILED(edit->putref_Value(value.get()));
            RETURN_IF_FAILED(result->Add(edit.get()));
        }
        return result.copy_to(parameters);
    });
}

STDMETHODIMP GPServerTool::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                    IGPMessages** messages)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        if (!m_parameters)
            RETURN_IF_FAILED(FetchParameters());
        return ValidateParameterValues(m_parameters.get(), parameters, update, environment, messages);
    });
}

STDMETHODIMP GPServerTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
    *layer = nullptr;
    return com_guard([&]() -> HRESULT {
        const HRESULT found = GetDefaultOutputLayerFile(parameter, layer);
        if (FAILED(found) || *layer != nullptr || !m_tool_info)
            return found;
        unique_bstr wanted;
        parameter->get_DisplayName(wanted.put());
        com_ptr<IArray> descriptions;
        const HRESULT listed = m_tool_info->get_ParameterInfo(descriptions.put());
        RETURN_IF_FAILED(listed);
        LONG count = 0;
        descriptions->get_Count(&count);
        LONG output = 0;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            descriptions->get_Element(i, element.put());
            auto description = com_query<IGPServerParameterInfo>(element.get());
            LONG direction = 0;
            if (!description || FAILED(description->get_Direction(&direction)) || direction != 1)
                continue;
            unique_bstr display;
            description->get_DisplayName(display.put());
            if (server_tool_detail::equal_no_case(server_tool_detail::wide(display.get()),
                                                  server_tool_detail::wide(wanted.get()))) {
                LONG extras = 0;
                if (m_result_extras && SUCCEEDED(m_result_extras->get_Count(&extras)) && output < extras) {
                    com_ptr<IUnknown> extra;
                    m_result_extras->get_Element(output, extra.put());
                    if (extra)
                        return extra.copy_to(layer);
                }
                return S_OK;
            }
            ++output;
        }
        return listed;
    });
}

namespace {

// The environments a server tool's metadata lists, in this order.
constexpr const wchar_t* metadata_environments[] = {
    L"extent",         L"geographicTransformations", L"outputCoordinateSystem",   L"autoCommit",
    L"outputMFlag",    L"outputZFlag",               L"randomGenerator",          L"parallelProcessingFactor",
    L"outputZValue",   L"cellSize",                  L"cellSizeProjectionMethod", L"mask",
    L"snapRaster",     L"nodata",                    L"processorType",            L"gpuId",
};

// `address` with the extension of its last path component set to `extension`.
std::wstring with_extension(const std::wstring& address, std::wstring_view extension)
{
    const auto slash = address.find_last_of(L"/\\");
    const auto dot = address.rfind(L'.');
    const bool has_extension = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    return (has_extension ? address.substr(0, dot) : address) + L"." + std::wstring(extension);
}

// Replaces the metadata's "tool/environments" by the fixed list.
HRESULT write_environments(IMetadataDocument* document)
{
    RETURN_IF_FAILED(document->Prepare(0));
    unique_bstr root_path(SysAllocString(L""));
    com_ptr<IUnknown> root;
    RETURN_IF_FAILED(document->FindElement(root_path.get(), root.put()));
    RETURN_HR_IF(E_FAIL, !root);
    unique_bstr tool_name(SysAllocString(L"tool"));
    com_ptr<IUnknown> tool;
    RETURN_IF_FAILED(document->GetChildByName(root.get(), tool_name.get(), tool.put()));
    if (!tool)
        RETURN_IF_FAILED(document->InsertChild(root.get(), tool_name.get(), -1, tool.put()));
    unique_bstr environments_name(SysAllocString(L"environments"));
    LONG count = 0;
    RETURN_IF_FAILED(document->GetChildCount(tool.get(), &count));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> child;
        unique_bstr name;
        RETURN_IF_FAILED(document->GetChild(tool.get(), i, child.put()));
        RETURN_IF_FAILED(document->GetElementName(child.get(), name.put()));
        if (server_tool_detail::wide(name.get()) == L"environments") {
            RETURN_IF_FAILED(document->RemoveChild(tool.get(), i));
            break;
        }
    }
    com_ptr<IUnknown> environments;
    RETURN_IF_FAILED(document->InsertChild(tool.get(), environments_name.get(), -1, environments.put()));
    unique_bstr environment_name(SysAllocString(L"environment"));
    unique_bstr attribute(SysAllocString(L"name"));
    for (const wchar_t* name : metadata_environments) {
        com_ptr<IUnknown> environment;
        RETURN_IF_FAILED(document->InsertChild(environments.get(), environment_name.get(), -1, environment.put()));
        unique_variant value;
        value.get()->vt = VT_BSTR;
        value.get()->bstrVal = SysAllocString(name);
        RETURN_IF_FAILED(document->SetElementAttribute(environment.get(), attribute.get(), *value.get()));
    }
    return S_OK;
}

}  // namespace

HRESULT GPServerTool::SynchronizeMetadata()
{
    // Failures after the template keep the metadata the tool had.
    try {
        if (!m_metadata)
            GPTool::SynchronizeMetadata();
        const LONG version = SUCCEEDED(OpenServerConnection()) ? ServerVersion() : 3;
        if (version <= 4)
            return S_OK;
        auto requests = com_query<IServerConnectionRequests>(m_connection.get());
        com_ptr<IUnknown> made;
        if (!requests || FAILED(requests->GetRequestObject(made.put())))
            return S_OK;
        auto request = com_query<IServerRequest>(made.get());
        if (!request)
            return S_OK;
        const std::wstring address = with_extension(m_help_file, L"xml") + L"?f=json";
        unique_bstr url(SysAllocString(address.c_str()));
        unique_bstr body;
        if (FAILED(request->Fetch(url.get(), body.put())))
            return S_OK;
        com_ptr<IPropertySet> metadata;
        if (FAILED(CoCreateInstance(CLSID_XmlPropertySet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IPropertySet>(),
                                    metadata.put_void())))
            return S_OK;
        auto load = com_query<IXmlPropertyLoad>(metadata.get());
        auto document = com_query<IMetadataDocument>(metadata.get());
        if (!load || !document || FAILED(load->LoadXml(body.get())) || FAILED(write_environments(document.get())))
            return S_OK;
        m_metadata = metadata;
        GeoprocessingUtil::SetLumToolboxHelpPath(metadata.get(), L"tool/lumToolboxHelpPath");
        GeoprocessingUtil::SetProcessingInstructions(metadata.get());
    } catch (...) {
    }
    return S_OK;
}
