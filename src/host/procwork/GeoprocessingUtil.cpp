// Procwork's helpers.
#include "host/procwork/GeoprocessingUtil.h"

#include <filesystem>
#include <system_error>

#include "host/evlogic/EventLog.h"
#include "host/qorebase/Folders.h"
#include "platform/windows.h"

namespace {

std::wstring setting(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size)
        return {};
    value.resize(length);
    return value;
}

std::vector<std::wstring> split_list(const std::wstring& list)
{
    std::vector<std::wstring> items;
    std::wstring item;
    for (const wchar_t c : list) {
        if (c == L':') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

// The install folder (Qorebase's, the one of the whole process) joined with `below`.
std::wstring below_install(const wchar_t* below)
{
    std::wstring folder = AfGetInstallFolder().str();
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return folder + L"/" + below;
}

std::vector<std::wstring> folders_or(const wchar_t* name, const wchar_t* below)
{
    auto items = split_list(setting(name));
    if (items.empty())
        items.push_back(below_install(below));
    return items;
}

bool exists(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(text::to_utf8(path)), error);
}

bool is_secret_type(const std::wstring& type_name)
{
    std::wstring folded;
    for (wchar_t c : type_name)
        folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return folded.find(L"password") != std::wstring::npos || folded.find(L"encrypted") != std::wstring::npos;
}

std::wstring bstr_text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

com_ptr<IGPParameter> parameter_at(IArray* parameters, LONG index)
{
    com_ptr<IUnknown> element;
    if (FAILED(parameters->get_Element(index, element.put())) || !element)
        return nullptr;
    return element.as<IGPParameter>();
}

}  // namespace

HRESULT GeoprocessingUtil::GetSystemToolboxesPath(std::wstring& path)
{
    return com_guard([&] {
        path = folders_or(L"VORN_SYSTEM_TOOLBOXES", L"Toolboxes").front();
        return S_OK;
    });
}

HRESULT GeoprocessingUtil::GetSystemToolboxesPaths(IStringArray* list)
{
    RETURN_HR_IF(E_POINTER, list == nullptr);
    return com_guard([&]() -> HRESULT {
        for (const auto& folder : folders_or(L"VORN_SYSTEM_TOOLBOXES", L"Toolboxes")) {
            unique_bstr text(SysAllocString(folder.c_str()));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
            RETURN_IF_FAILED(list->Add(text.get()));
        }
        return S_OK;
    });
}

std::vector<std::wstring> GeoprocessingUtil::GetHelpFolders() { return folders_or(L"VORN_HELP_DIRS", L"Help"); }

std::wstring GeoprocessingUtil::GetMetadataFolder() { return folders_or(L"VORN_METADATA_DIR", L"Metadata").front(); }

HRESULT GeoprocessingUtil::TestExistGPHelpFilepath(const std::wstring& kind, const std::wstring& file, std::wstring& path)
{
    return com_guard([&]() -> HRESULT {
        path.clear();
        RETURN_HR_IF(E_INVALIDARG, file.empty());
        for (const auto& folder : GetHelpFolders()) {
            for (const std::wstring& candidate : {folder + L"/" + kind + L"/" + file, folder + L"/" + file}) {
                if (exists(candidate)) {
                    path = candidate;
                    return S_OK;
                }
            }
        }
        return S_FALSE;
    });
}

bool GeoprocessingUtil::IsVisibleTool(IGPToolName* name) { return name != nullptr; }

std::wstring GeoprocessingUtil::ReplaceInvalidCharsInName(const std::wstring& name, wchar_t replacement)
{
    std::wstring out = name;
    for (auto& c : out) {
        const bool valid = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
        if (!valid)
            c = replacement;
    }
    return out;
}

HRESULT GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(IArray* parameters)
{
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        RETURN_IF_FAILED(parameters->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            auto output = parameter_at(parameters, i);
            LONG direction = 0;
            LONG type = 0;
            if (!output || FAILED(output->get_Direction(&direction)) || FAILED(output->get_ParameterType(&type)) ||
                direction != vorn_gp_direction_output || type != vorn_gp_parameter_derived)
                continue;
            com_ptr<IGPValue> value;
            VARIANT_BOOL empty = VARIANT_TRUE;
            if (SUCCEEDED(output->get_Value(value.put())) && value)
                value->IsEmpty(&empty);
            com_ptr<IEnumBSTR> dependencies;
            if (empty == VARIANT_FALSE || FAILED(output->get_ParameterDependencies(dependencies.put())) || !dependencies)
                continue;
            unique_bstr first;
            dependencies->Reset();
            if (dependencies->Next(first.put()) != S_OK)
                continue;
            for (LONG j = 0; j < count; ++j) {
                auto input = parameter_at(parameters, j);
                unique_bstr name;
                LONG input_direction = 0;
                if (!input || FAILED(input->get_Name(name.put())) || bstr_text(name.get()) != bstr_text(first.get()) ||
                    FAILED(input->get_Direction(&input_direction)) || input_direction != vorn_gp_direction_input)
                    continue;
                com_ptr<IGPValue> source;
                com_ptr<IGPDataType> data_type;
                unique_bstr text;
                com_ptr<IGPValue> made;
                if (SUCCEEDED(input->get_Value(source.put())) && source && SUCCEEDED(source->GetAsText(text.put())) &&
                    SUCCEEDED(output->get_DataType(data_type.put())) && data_type &&
                    SUCCEEDED(data_type->CreateValue(text.get(), made.put())))
                    output.as<IGPParameterEdit>()->putref_Value(made.get());
                break;
            }
        }
        return S_OK;
    });
}

HRESULT GPFunctionBase::InvalidValidate(IArray* parameters, IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    LONG count = 0;
    if (parameters != nullptr)
        RETURN_IF_FAILED(parameters->get_Count(&count));
    com_ptr<IGPMessages> made;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, IID_IGPMessages, made.put_void()));
    RETURN_IF_FAILED(made->Initialize(count));
    *messages = made.detach();
    return S_OK;
}

bool GPFunctionBase::GetOverwriteOutputs(IGPEnvironmentManager* environment)
{
    if (environment == nullptr)
        return false;
    com_ptr<IGPEnvironmentSettings> settings;
    VARIANT_BOOL overwrite = VARIANT_FALSE;
    return SUCCEEDED(environment->QueryInterface(settings.put())) && SUCCEEDED(settings->get_OverwriteOutput(&overwrite)) &&
           overwrite != VARIANT_FALSE;
}

void GPServerUtil2::DumpGPParameters(IArray* parameters, const std::wstring& tool_name, int stage)
{
    if (parameters == nullptr || !EventLog::IsEnabled())
        return;
    try {
        LONG count = 0;
        if (FAILED(parameters->get_Count(&count)))
            return;
        for (LONG i = 0; i < count; ++i) {
            auto parameter = parameter_at(parameters, i);
            if (!parameter)
                continue;
            unique_bstr name;
            parameter->get_Name(name.put());
            com_ptr<IGPDataType> data_type;
            unique_bstr type_name;
            if (SUCCEEDED(parameter->get_DataType(data_type.put())) && data_type)
                data_type->get_Name(type_name.put());
            std::wstring shown;
            if (is_secret_type(bstr_text(type_name.get()))) {
                shown = L"********";
            } else {
                com_ptr<IGPValue> value;
                unique_bstr text;
                if (SUCCEEDED(parameter->get_Value(value.put())) && value && SUCCEEDED(value->GetAsText(text.put())))
                    shown = bstr_text(text.get());
            }
            EventLog::Write(text::format(L"%s [%d] %s = %s", tool_name, stage, bstr_text(name.get()), shown), 2, false);
        }
    } catch (...) {
        // The dump is a diagnostic: it never fails the run.
    }
}
