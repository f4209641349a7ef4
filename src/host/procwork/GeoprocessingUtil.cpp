// Procwork's helpers.
#include "host/procwork/GeoprocessingUtil.h"

#include <algorithm>

#include "host/evlogic/EventLog.h"
#include "host/procwork/procwork_internal.h"
#include "platform/windows.h"

using namespace procwork;

namespace {

bool is_secret_type(const std::wstring& type_name)
{
    std::wstring folded;
    for (wchar_t c : type_name)
        folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return folded.find(L"password") != std::wstring::npos || folded.find(L"encrypted") != std::wstring::npos;
}

std::wstring fold_ascii(std::wstring_view text)
{
    std::wstring folded(text);
    for (auto& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded;
}

// Where the install keeps its system toolboxes when the setting names none.
constexpr wchar_t system_toolboxes_below[] = L"Resources/LumToolBox/Toolboxes";

}  // namespace

HRESULT GeoprocessingUtil::GetSystemToolboxesPath(std::wstring& path)
{
    return com_guard([&] {
        path = folders_or(L"VORN_SYSTEM_TOOLBOXES", system_toolboxes_below).front();
        return S_OK;
    });
}

HRESULT GeoprocessingUtil::GetSystemToolboxesPaths(IStringArray* list)
{
    RETURN_HR_IF(E_POINTER, list == nullptr);
    return com_guard([&]() -> HRESULT {
        for (const auto& folder : folders_or(L"VORN_SYSTEM_TOOLBOXES", system_toolboxes_below)) {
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
        RETURN_HR_IF(E_INVALIDARG, file.empty() || file == L"." || file == L".." ||
                                       file.find_first_of(L"/\\") != std::wstring::npos ||
                                       file.find(L'\0') != std::wstring::npos);
        for (const auto& folder : GetHelpFolders()) {
            for (const std::wstring& candidate : {join(join(folder, kind), file), join(folder, file)}) {
                if (exists(candidate)) {
                    path = candidate;
                    return S_OK;
                }
            }
        }
        return S_FALSE;
    });
}

HRESULT GeoprocessingUtil::GetRendererFields(IUnknown* source, std::vector<std::wstring>& fields)
{
    com_ptr<IGPRendererFieldSource> names;
    if (source == nullptr || FAILED(source->QueryInterface(names.put())))
        return S_FALSE;
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        RETURN_IF_FAILED(names->get_FieldCount(&count));
        bool any = false;
        for (LONG i = 0; i < count; ++i) {
            unique_bstr name;
            RETURN_IF_FAILED(names->get_Field(i, name.put()));
            if (SysStringLen(name.get()) == 0)
                continue;
            fields.push_back(bstr_text(name.get()));
            any = true;
        }
        return any ? S_OK : S_FALSE;
    });
}

HRESULT GeoprocessingUtil::TestForPopulatingOutputLayerParameters(IUnknown* utilities, IArray* parameters)
{
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    com_ptr<IGPToolHelper> helper;
    if (utilities == nullptr || FAILED(utilities->QueryInterface(helper.put())))
        return S_OK;
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        RETURN_IF_FAILED(parameters->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            auto parameter = parameter_at(parameters, i);
            LONG direction = 0;
            if (!parameter || FAILED(parameter->get_Direction(&direction)) || direction != vorn_gp_direction_output)
                continue;
            com_ptr<IGPValue> value;
            com_ptr<IGPLayerValue> layer_value;
            VARIANT_BOOL empty = VARIANT_TRUE;
            if (FAILED(parameter->get_Value(value.put())) || !value || FAILED(value->QueryInterface(layer_value.put())) ||
                FAILED(value->IsEmpty(&empty)) || empty != VARIANT_FALSE)
                continue;
            com_ptr<IUnknown> layer;
            if (SUCCEEDED(layer_value->get_Layer(layer.put())) && layer)
                continue;
            unique_bstr source;
            com_ptr<IGPParameter2> more = parameter.as<IGPParameter2>();
            if (more)
                more->get_SymbologyLayerPath(source.put());
            if (SysStringLen(source.get()) == 0)
                value->GetAsText(source.put());
            com_ptr<IUnknown> made;
            if (helper->MakeLayerFile(source.get(), made.put()) == S_OK && made)
                layer_value->putref_Layer(made.get());
        }
        return S_OK;
    });
}

bool GeoprocessingUtil::IsVisibleTool(IGPToolName* name)
{
    if (name == nullptr)
        return false;
    try {
        const std::wstring hidden = setting(L"VORN_HIDDEN_TOOLS");
        if (hidden.empty())
            return true;
        com_ptr<IDatasetName> dataset_name;
        unique_bstr text;
        if (FAILED(name->QueryInterface(dataset_name.put())) || FAILED(dataset_name->get_Name(text.put())))
            return true;
        const std::wstring tool = fold_ascii(bstr_text(text.get()));
        if (tool.empty())
            return true;
        std::size_t start = 0;
        while (start <= hidden.size()) {
            const std::size_t end = std::min(hidden.find(L':', start), hidden.size());
            if (fold_ascii(std::wstring_view(hidden).substr(start, end - start)) == tool)
                return false;
            start = end + 1;
        }
        return true;
    } catch (...) {
        return true;
    }
}

std::wstring GeoprocessingUtil::GetLayerFileFromVariable(IUnknown* variable)
{
    com_ptr<IGPValue> value;
    if (variable == nullptr || FAILED(variable->QueryInterface(uuidof<IGPValue>(), value.put_void())) || !value)
        return {};
    BSTR raw = nullptr;
    if (FAILED(value->GetAsText(&raw)) || raw == nullptr)
        return {};
    std::wstring text(raw, SysStringLen(raw));
    SysFreeString(raw);
    const auto ends_with = [&](std::wstring_view suffix) {
        if (text.size() < suffix.size())
            return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            wchar_t c = text[text.size() - suffix.size() + i];
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            if (c != suffix[i])
                return false;
        }
        return true;
    };
    return ends_with(L".lyrx") || ends_with(L".lyr") ? text : std::wstring();
}

std::wstring GeoprocessingUtil::ReplaceReservedChars(std::wstring_view name)
{
    std::wstring out(name);
    for (wchar_t& c : out)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_'))
            c = L'_';
    return out;
}

std::wstring GeoprocessingUtil::ReplaceInvalidCharsInName(const std::wstring& name, wchar_t replacement)
{
    const auto valid = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
    };
    std::wstring out;
    out.reserve(name.size() + 1);
    for (const wchar_t c : name) {
        if (valid(c))
            out += c;
        else if (valid(replacement))
            out += replacement;
    }
    if (out.empty() || (out.front() >= L'0' && out.front() <= L'9'))
        out.insert(out.begin(), L'_');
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
