/*
 * Reads models for the script callbacks: COM objects go in, and wide strings or typed pointers
 * come out, with unique_bstr freeing the texts on early returns. Failures are reported in two
 * ways: the functions that return an HRESULT pass a failed request on, while ToolModel and
 * CodeName fold it into null or false. The time and path helpers use no COM objects.
 */
#include "model_tools/model_script_internal.h"

#include <ctime>

#include "platform/crt_time.h"

namespace model_script {

// The length is passed along, so embedded nulls survive, and an empty text gives a zero-length
// BSTR, not null.
HRESULT AnswerText(const std::wstring& text, BSTR* out)
{
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT ValueText(IGPValue* value, std::wstring& text)
{
    // Cleared first, so a null value or a failed request leaves no text from an earlier call.
    text.clear();
    if (value == nullptr)
        return S_OK;
    unique_bstr raw;
    RETURN_IF_FAILED(value->GetAsText(raw.put()));
    text = wide(raw.get());
    return S_OK;
}

HRESULT ElementName(IUnknown* element, std::wstring& name)
{
    const auto md = com_query<IMdElement>(element);
    RETURN_HR_IF(E_FAIL, !md);
    unique_bstr raw;
    RETURN_IF_FAILED(md->get_Name(raw.put()));
    // Written only on success: after a failure the caller's name keeps its former content.
    name = wide(raw.get());
    return S_OK;
}

com_ptr<IMdModel> ToolModel(IGPModelTool* tool)
{
    com_ptr<IUnknown> model;
    // A null tool, a failed request and an object that is no IMdModel all end as null; the caller
    // cannot tell them apart.
    if (tool == nullptr || FAILED(tool->get_Model(model.put())))
        return {};
    return com_query<IMdModel>(model.get());
}

HRESULT ModelEnvironments(IMdModel* model, IMdEnvironments** environments)
{
    *environments = nullptr;
    com_ptr<IMdModelSettings> settings;
    // The model is called without a check, so it must not be null.
    RETURN_IF_FAILED(model->get_Settings(settings.put()));
    if (!settings)
        return S_OK;
    return settings->get_Environments(environments);
}

namespace {

std::wstring two(int value)
{
    std::wstring text = std::to_wstring(value);
    return text.size() < 2 ? L"0" + text : text;
}

}  // namespace

std::wstring LocalTimeText(bool long_form)
{
    static constexpr const wchar_t* days[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
    static constexpr const wchar_t* months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    const long long now = _time64(nullptr);
    std::tm local{};
    _localtime64_s(&local, &now);
    const std::wstring year = std::to_wstring(local.tm_year + 1900);
    if (!long_form)
        return year + L"-" + two(local.tm_mon + 1) + L"-" + two(local.tm_mday) + L" " + two(local.tm_hour) + L":" +
               two(local.tm_min) + L":" + two(local.tm_sec);
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    // The added 7 and second modulo keep a negative index inside the table: weekday -1 gives (-1 +
    // 7) % 7 = 6, Sat.
    return std::wstring(days[(local.tm_wday % 7 + 7) % 7]) + L" " + months[(local.tm_mon % 12 + 12) % 12] + L" " +
           two(local.tm_mday) + L" " + year + L" " + two(hour12) + L":" + two(local.tm_min) + L":" + two(local.tm_sec) +
           (local.tm_hour < 12 ? L" AM" : L" PM");
}

std::wstring FileNameOf(std::wstring_view path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

std::wstring BaseNameOf(std::wstring_view path)
{
    // The directory goes first, so its dots do not count: "a.b/run" gives "run", "x.y.js" gives
    // "x.y".
    std::wstring name = FileNameOf(path);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    return name;
}

bool CodeName(IGPParameter* parameter, IGPValue* value, bool need_data_type_codes, std::wstring& name)
{
    if (parameter == nullptr || value == nullptr)
        return false;
    com_ptr<IGPDomain> domain;
    if (FAILED(parameter->get_Domain(domain.put())) || !domain)
        return false;
    const auto codes = com_query<IGPCodedValueDomain>(domain.get());
    if (!codes)
        return false;
    if (need_data_type_codes) {
        com_ptr<IGPDataType> type;
        if (FAILED(parameter->get_DataType(type.put())) || !com_query<IGPDataTypeCodes>(type.get()))
            return false;
    }
    const auto wanted = com_query<IClone>(value);
    if (!wanted)
        return false;
    LONG count = 0;
    if (FAILED(codes->get_CodeCount(&count)))
        return false;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPValue> code;
        // An unreadable code is passed over, but a matching code whose name cannot be read ends
        // the search with false.
        if (FAILED(codes->get_Value(i, code.put())) || !code)
            continue;
        const auto clone = com_query<IClone>(code.get());
        VARIANT_BOOL equal = VARIANT_FALSE;
        if (clone && SUCCEEDED(clone->IsEqual(wanted.get(), &equal)) && equal == VARIANT_TRUE) {
            unique_bstr raw;
            if (FAILED(codes->get_Name(i, raw.put())))
                return false;
            name = wide(raw.get());
            return true;
        }
    }
    return false;
}

}  // namespace model_script
