// Procwork's function base: fallback validation messages, the overwrite switch, outputs
// that take their input's value, output deletion before a run and the environment's random
// number generator.
#include <filesystem>
#include <system_error>

#include "host/procwork/GeoprocessingUtil.h"
#include "host/procwork/procwork_internal.h"
#include "platform/windows.h"

using namespace procwork;

namespace {

// Uses the tool helper when `utilities` offers one, otherwise adds the error to the messages
// directly. Without messages nothing is reported and the result is S_OK, so callers return their
// own failure code afterwards.
HRESULT report_error(IUnknown* utilities, IGPMessages* messages, const std::wstring& text)
{
    unique_bstr message(SysAllocString(text.c_str()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, message.get());
    com_ptr<IGPToolHelper> helper;
    if (messages != nullptr && utilities != nullptr && SUCCEEDED(utilities->QueryInterface(helper.put())))
        return helper->AddMessage(messages, vorn_gp_helper_kind_error, 0, message.get());
    return messages != nullptr ? messages->AddError(0, message.get()) : S_OK;
}

}  // namespace

HRESULT GPFunctionBase::InvalidValidate(IArray* parameters, IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    // Stays 0 for a null array, so the caller still gets a message list, initialized for no
    // parameters.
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
    // A missing settings interface or a failed read counts as "do not overwrite".
    return SUCCEEDED(environment->QueryInterface(settings.put())) && SUCCEEDED(settings->get_OverwriteOutput(&overwrite)) &&
           overwrite != VARIANT_FALSE;
}

HRESULT GPFunctionBase::UpdateOutputAsInputValue(IArray* parameters, LONG output, LONG input)
{
    RETURN_HR_IF(E_POINTER, parameters == nullptr);
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        RETURN_IF_FAILED(parameters->get_Count(&count));
        // Positions count from 0: with three parameters 2 is the last one accepted and 3 gives
        // E_INVALIDARG.
        RETURN_HR_IF(E_INVALIDARG, output < 0 || output >= count || input < 0 || input >= count);
        auto target = parameter_at(parameters, output);
        auto source = parameter_at(parameters, input);
        RETURN_HR_IF(E_INVALIDARG, !target || !source);
        com_ptr<IGPParameterEdit> edit = target.as<IGPParameterEdit>();
        RETURN_HR_IF(E_NOINTERFACE, !edit);
        com_ptr<IGPValue> value;
        RETURN_IF_FAILED(source->get_Value(value.put()));
        // An input without a value clears the output instead of leaving its old value there.
        if (!value)
            return edit->putref_Value(nullptr);
        unique_bstr text;
        RETURN_IF_FAILED(value->GetAsText(text.put()));
        com_ptr<IGPDataType> type;
        com_ptr<IGPValue> made;
        // The target's own data type gets the first try at the text, so the new value suits the
        // output even where the two parameters differ in type. A failure here is not reported; the
        // copy below takes over.
        if (SUCCEEDED(target->get_DataType(type.put())) && type && SUCCEEDED(type->CreateValue(text.get(), made.put())) && made)
            return edit->putref_Value(made.get());
        com_ptr<IClone> copy;
        com_ptr<IClone> original = value.as<IClone>();
        RETURN_HR_IF(E_FAIL, !original);
        // The output gets a clone, so that it does not share one value object with the input.
        RETURN_IF_FAILED(original->Clone(copy.put()));
        com_ptr<IGPValue> copied = copy.as<IGPValue>();
        RETURN_HR_IF(E_FAIL, !copied);
        return edit->putref_Value(copied.get());
    });
}

HRESULT GPFunctionBase::DeleteOutput(IDataElement* element, bool overwrite, IUnknown* utilities, IGPMessages* messages)
{
    RETURN_HR_IF(E_POINTER, element == nullptr);
    return com_guard([&]() -> HRESULT {
        unique_bstr catalog_path;
        RETURN_IF_FAILED(element->get_CatalogPath(catalog_path.put()));
        const std::wstring path = bstr_text(catalog_path.get());
        // An element without a catalog path names nothing on disk, so there is nothing to delete.
        if (path.empty())
            return S_OK;
        const std::filesystem::path entry(text::to_utf8(path));
        std::error_code error;
        // Looks at a link itself, not at what it points to: a dangling link still counts as
        // existing, and a link to a folder is not taken for a folder below.
        const auto status = std::filesystem::symlink_status(entry, error);
        if (error || !std::filesystem::exists(status))
            return S_OK;
        if (!overwrite) {
            // If the report itself fails, its code is returned in place of E_FAIL; the entry stays
            // on disk either way.
            RETURN_IF_FAILED(report_error(utilities, messages, text::format(L"%s already exists.", path)));
            return E_FAIL;
        }
        // Only empty folders get past this point. The remove below takes a single entry and does
        // not descend into a folder.
        if (std::filesystem::is_directory(status) && !std::filesystem::is_empty(entry, error)) {
            RETURN_IF_FAILED(report_error(utilities, messages, text::format(L"%s is a folder that is not empty; it is not deleted.", path)));
            return E_FAIL;
        }
        if (error || !std::filesystem::remove(entry, error) || error) {
            RETURN_IF_FAILED(report_error(utilities, messages, text::format(L"%s cannot be deleted.", path)));
            return E_FAIL;
        }
        return S_OK;
    });
}

HRESULT GPFunctionBase::GetRandomNumberGenerator(IGPEnvironmentManager* environment, VARIANT* generator)
{
    RETURN_HR_IF(E_POINTER, generator == nullptr);
    // Set to empty before anything can fail. A missing environment, a failed lookup and S_FALSE
    // all return S_OK with this empty variant, so callers must look at its type and not just at
    // the result.
    VariantInit(generator);
    if (environment == nullptr)
        return S_OK;
    unique_bstr name(SysAllocString(L"randomGenerator"));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    // Holds the value until the lookup has succeeded; release then passes ownership to the caller,
    // who has to clear it.
    unique_variant value;
    const HRESULT hr = environment->GetEnvironmentValue(name.get(), value.get());
    if (FAILED(hr) || hr == S_FALSE)
        return S_OK;
    *generator = value.release();
    return S_OK;
}
