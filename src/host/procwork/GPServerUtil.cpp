// The publisher's view of local parameters and values (see GPServerUtil in
// GeoprocessingUtil.h), and the package workspace of field mappings.
#include <string>

#include "host/framework/domain_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/procwork/procwork_internal.h"
#include "platform/result_macros.h"
#include "platform/windows.h"

namespace {

template <class I>
HRESULT clone_as(IUnknown* source, I** copy)
{
    RETURN_HR_IF(E_POINTER, copy == nullptr);
    *copy = nullptr;
    com_ptr<IClone> cloneable;
    RETURN_HR_IF(E_NOINTERFACE, source == nullptr || FAILED(source->QueryInterface(cloneable.put())));
    com_ptr<IClone> made;
    RETURN_IF_FAILED(cloneable->Clone(made.put()));
    return made.query(copy);
}

// A null value and a failed GetAsText both give an empty string, so callers cannot tell them from
// a value whose text is empty.
std::wstring text_of(IGPValue* value)
{
    BSTR raw = nullptr;
    if (value == nullptr || FAILED(value->GetAsText(&raw)))
        return {};
    std::wstring text = raw ? raw : L"";
    SysFreeString(raw);
    return text;
}

bool ends_with(const std::wstring& text, const std::wstring& end)
{
    // The length test must come first: the sizes are unsigned, and the subtraction would wrap for
    // a text shorter than `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Gives the caller copies of the parameter and its domain, so that changes to them leave the
// tool's own objects alone. S_FALSE with both results null means there is no parameter or it has
// no data type.
HRESULT GPServerUtil::GetParameterInfo(IGPTool*, IArray*, IGPParameter* parameter, LONG, IUnknown*, IGPParameter** info,
                                       IGPDomain** domain, bool)
{
    RETURN_HR_IF(E_POINTER, info == nullptr || domain == nullptr);
    *info = nullptr;
    *domain = nullptr;
    if (parameter == nullptr)
        return S_FALSE;
    com_ptr<IGPDataType> type;
    if (FAILED(parameter->get_DataType(type.put())) || !type)
        return S_FALSE;
    com_ptr<IGPParameter> copy;
    RETURN_IF_FAILED(clone_as(parameter, copy.put()));
    com_ptr<IGPDomain> own;
    // The result is ignored on purpose of the null test below: a parameter without a domain still
    // succeeds, with a null *domain. Both copies are finished before either result is set, so a
    // failed domain clone hands out neither.
    parameter->get_Domain(own.put());
    com_ptr<IGPDomain> domain_copy;
    if (own)
        RETURN_IF_FAILED(clone_as(own.get(), domain_copy.put()));
    *info = copy.detach();
    *domain = domain_copy.detach();
    return S_OK;
}

// The description from GetParameterInfo is itself a parameter, so making one from it is just
// another clone.
HRESULT GPServerUtil::CreateParameter(IGPParameter* info, IGPParameter** parameter)
{
    RETURN_HR_IF(E_POINTER, parameter == nullptr);
    *parameter = nullptr;
    RETURN_HR_IF(E_INVALIDARG, info == nullptr);
    return clone_as(info, parameter);
}

HRESULT GPServerUtil::GetInputValue(IGPValue* value, IGPParameter*, IArray*, IGPValue** result)
{
    RETURN_HR_IF(E_POINTER, result == nullptr);
    *result = nullptr;
    // No value is S_FALSE with a null result; a value that cannot be cloned is a failure.
    return value == nullptr ? S_FALSE : clone_as(value, result);
}

bool GPServerUtil::IsDatasetType(IGPValue* value)
{
    com_ptr<IGPDataType> type;
    if (value == nullptr || FAILED(value->get_DataType(type.put())) || !type)
        return false;
    BSTR raw = nullptr;
    if (FAILED(type->get_Name(&raw)))
        return false;
    const std::wstring name = raw ? raw : L"";
    SysFreeString(raw);
    // Decides by the type's name alone, and case matters: a name such as "DEFile" passes by its
    // start and "GPFeatureLayer" by its end, while "GPString" passes neither test.
    return name.rfind(L"DE", 0) == 0 || ends_with(name, L"Layer") || ends_with(name, L"TableView");
}

HRESULT GPServerUtil::GetReturnValue(IGPTool*, IGPParameter*, IGPValue* value, LONG, bool, IUnknown*, LONG, IUnknown*,
                                     IGPValue** result, IArray*)
{
    RETURN_HR_IF(E_POINTER, result == nullptr);
    *result = nullptr;
    // The caller gets a clone, as in GetInputValue, so later changes to the result do not reach
    // the tool's value.
    return value == nullptr ? S_FALSE : clone_as(value, result);
}

// The list holds one entry, the current text of `value`; the other arguments are not consulted.
// *domain stays null even on success, and an empty text gives S_FALSE with no list.
HRESULT GPServerUtil::GetChoiceList(IArray*, IGPParameter*, IGPValue* value, IStringArray** choices, IGPDomain** domain)
{
    RETURN_HR_IF(E_POINTER, choices == nullptr || domain == nullptr);
    *choices = nullptr;
    *domain = nullptr;
    const std::wstring text = text_of(value);
    if (text.empty())
        return S_FALSE;
    return com_guard([&]() -> HRESULT {
        com_ptr<IStringArray> list;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringArray>(),
                                          list.put_void()));
        unique_bstr item(SysAllocString(text.c_str()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, item.get());
        RETURN_IF_FAILED(list->Add(item.get()));
        *choices = list.detach();
        return S_OK;
    });
}

HRESULT GPServerUtil::SetParameterDomain(IGPParameterEdit* parameter, IGPValue*, IStringArray* choices)
{
    RETURN_HR_IF(E_INVALIDARG, parameter == nullptr);
    LONG count = 0;
    // A null, unreadable or empty list removes the parameter's domain, so no coded domain without
    // choices is ever set here.
    if (choices == nullptr || FAILED(choices->get_Count(&count)) || count == 0)
        return parameter->putref_Domain(nullptr);
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPCodedValueDomain> coded;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPCodedValueDomain, nullptr, CLSCTX_INPROC_SERVER,
                                          uuidof<IGPCodedValueDomain>(), coded.put_void()));
        for (LONG i = 0; i < count; ++i) {
            BSTR raw = nullptr;
            RETURN_IF_FAILED(choices->get_Element(i, &raw));
            unique_bstr choice(raw);
            // Code and display name are the same text. The domain reaches the parameter only after
            // the loop, so a choice that fails leaves the parameter's earlier domain in place.
            RETURN_IF_FAILED(coded->AddStringCode(choice.get(), choice.get()));
        }
        return parameter->putref_Domain(coded.as<IGPDomain>().get());
    });
}

// Passes the "packageWorkspace" environment value on to the mapping. Without a mapping, an
// environment manager or a usable value it returns S_OK and leaves the mapping untouched.
HRESULT GPFunctionBase::ResolveFieldMappingPackageWorkspace(IGPFieldMapping* mapping, IUnknown* environment)
{
    com_ptr<IGPEnvironmentManager> manager;
    if (mapping == nullptr || environment == nullptr || FAILED(environment->QueryInterface(manager.put())))
        return S_OK;
    unique_bstr name(SysAllocString(L"packageWorkspace"));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    unique_variant value;
    // Only a plain S_OK counts, so S_FALSE means no value. The type is tested before bstrVal is
    // read, because that member is meaningful only for VT_BSTR.
    if (manager->GetEnvironmentValue(name.get(), value.put()) != S_OK || value.get()->vt != VT_BSTR ||
        value.get()->bstrVal == nullptr || value.get()->bstrVal[0] == L'\0')
        return S_OK;
    return mapping->ResolvePackageWorkspace(value.get()->bstrVal);
}
