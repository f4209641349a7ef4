// The run helpers of the script tool.
#include "script_tools/script_run.h"

#include "core/GPTool.h"
#include "core/GPTool_internal.h"
#include "core/library_text.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/framework/ObjectStream.h"
#include "host/qorebase/Stream.h"
#include "platform/environment.h"
#include "platform/result_macros.h"
#include "platform/storage/objstorage.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/object_streams.h"
#include "platform/unique_any.h"

namespace {

// Supports the runs of a script tool: it puts the toolbox path on PYTHONPATH, reports a cancel,
// turns values into data objects, quotes child arguments, reads the exchange file and deletes
// outputs. The small list and parameter readers turn a failed call into zero, null or an empty
// text, so that the code using them needs no error path of its own. The deletion of outputs builds
// on them but passes on errors from the calls that fetch or delete values.
constexpr wchar_t python_path[] = L"PYTHONPATH";
constexpr DWORD open_docfile_mode = 0x10042;  // transacted, deny none, read-write
constexpr DWORD open_stream_mode = 0x10;
constexpr wchar_t exchange_stream[] = L"Stream1";

std::wstring toolbox_path_of(IGPTool* tool)
{
    if (tool == nullptr)
        return {};
    com_ptr<IWerkbin> toolbox;
    if (FAILED(tool->get_Toolbox(toolbox.put())) || !toolbox)
        return {};
    unique_bstr path;
    if (FAILED(toolbox->get_PathName(path.put())) || path.get() == nullptr)
        return {};
    // The stored length is used, so the copy does not stop at a NUL inside the text.
    return std::wstring(path.get(), SysStringLen(path.get()));
}

// Only the support for the interface matters; the pointer obtained is released on return.
bool offers(IUnknown* object, REFIID iid)
{
    com_ptr<IUnknown> answer;
    return SUCCEEDED(object->QueryInterface(iid, answer.put_void())) && answer;
}

}  // namespace

PythonPathScope::PythonPathScope(IGPTool* tool)
{
    const std::wstring toolbox = toolbox_path_of(tool);
    // Without a toolbox path the variable is left alone and nothing is kept, so Restore has
    // nothing to do.
    if (toolbox.empty())
        return;
    m_kept = GetPythonPathVariable();
    // The platform's list separator.
    const std::wstring extended = m_kept + L":" + toolbox;
    // The toolbox goes last, so Python finds modules in the earlier entries first.
    SetEnvironmentVariableW(python_path, extended.c_str());
}

void PythonPathScope::Restore() noexcept
{
    if (m_kept.empty())
        return;
    SetEnvironmentVariableW(python_path, m_kept.c_str());
    // Emptied so that a second Restore does not overwrite a value set in the meantime.
    m_kept.clear();
}

bool ContinueOrReportCancel(ITrackCancel* cancel, IGPMessages* messages)
{
    if (cancel == nullptr)
        return true;
    VARIANT_BOOL go_on = VARIANT_TRUE;
    // Only a successful call that answers VARIANT_FALSE cancels the run; a failed one lets it go
    // on.
    if (FAILED(cancel->Continue(&go_on)) || go_on != VARIANT_FALSE)
        return true;
    if (messages != nullptr) {
        try {
            const std::wstring text = LibraryText(5036, L"Canceled function");
            unique_bstr message(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
            if (message)
                messages->AddAbort(message.get());
        } catch (...) {
            // The cancel stands without its text.
        }
    }
    return false;
}

// A value that yields no object gives S_FALSE with a null object. SUCCEEDED accepts S_FALSE, so
// callers have to test the object or compare with S_OK.
HRESULT ResolveValueDataObject(IGPToolHelper* helper, IGPValue* value, IUnknown** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (helper == nullptr || value == nullptr)
        return E_POINTER;
    com_ptr<IGPToolHelper2> makers;
    if (FAILED(helper->QueryInterface(makers.put())) || !makers)
        return S_FALSE;
    unique_bstr text;
    if (FAILED(value->GetAsText(text.put())))
        return S_FALSE;
    // A composite value may stand for either kind: it is tried as a data element first, and as a
    // record set only if that made nothing.
    const bool either = offers(value, uuidof<IGPCompositeDataValue>());
    com_ptr<IUnknown> made;
    if (either || offers(value, uuidof<IGPDatasetValue>()))
        makers->DataElementFromText(text.get(), made.put());
    if (!made && (either || offers(value, uuidof<IGPValueExtension>())))
        makers->RecordSetFromText(text.get(), made.put());
    if (!made)
        return S_FALSE;
    *object = made.detach();
    return S_OK;
}

std::wstring QuoteChildArgument(std::wstring_view argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes matter only before a quote. There they are doubled and one more escapes the
        // quote, so a\"b gets three of them: "a\\\"b". Before other characters they stay as they
        // are.
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

bool IsSecretDataTypeName(std::wstring_view name)
{
    std::wstring folded(name);
    // Only ASCII letters are folded, so the result does not depend on the locale. The words may
    // stand anywhere in the name.
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded.find(L"password") != std::wstring::npos || folded.find(L"encrypted") != std::wstring::npos;
}

HRESULT ReadScriptErrorFile(const std::wstring& path)
{
    com_ptr<IStorage> storage;
    // A file that does not open as a storage counts as nothing to read, not as an error; after
    // this point a missing stream is one.
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, open_docfile_mode, nullptr, 0, storage.put())))
        return S_OK;
    com_ptr<IStream> stream;
    RETURN_IF_FAILED(storage->OpenStream(exchange_stream, nullptr, open_stream_mode, 0, stream.put()));
    com_ptr<IObjectStream> objects;
    CreateObjectStream(objects.put());
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, objects.get());
    RETURN_IF_FAILED(objects->putref_Stream(stream.get()));

    LONG count = 0;
    RETURN_IF_FAILED(AfStreamRead(objects.get(), &count));
    // The lists lie one behind the other, so these objects must be loaded to bring the stream to
    // the count of the second list.
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> object;
        RETURN_IF_FAILED(objects->LoadObject(IID_IUnknown, nullptr, object.put_void()));
    }
    for (int list = 2; list <= 3; ++list) {
        if (FAILED(AfStreamRead(objects.get(), &count)))
            continue;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> object;
            if (FAILED(objects->LoadObject(IID_IUnknown, nullptr, object.put_void())))
                break;
            unique_bstr text;
            if (!object)
                continue;
            if (list == 2) {
                if (com_ptr<IGPDatasetValue> value = object.as<IGPDatasetValue>())
                    value->get_DatasetPath(text.put());
            } else if (com_ptr<IGPValueExtension> value; SUCCEEDED(QueryGPValueExtension(object.get(), value.put()))) {
                value->get_RecordSetName(text.put());
            }
        }
    }
    return S_OK;
}

namespace script_run {

using gptool_detail::text_of;

constexpr DWORD run_create_context = 23;

// A null list or a failed count gives 0, so a loop over the list does not start.
LONG count_of(IArray* list)
{
    LONG count = 0;
    if (list == nullptr || FAILED(list->get_Count(&count)))
        return 0;
    return count;
}

com_ptr<IGPParameter> parameter_at(IArray* list, LONG index)
{
    com_ptr<IUnknown> element;
    if (list == nullptr || FAILED(list->get_Element(index, element.put())))
        return nullptr;
    // Gives null when the element is not a parameter, so callers test the result.
    return element.as<IGPParameter>();
}

std::wstring name_of(IGPParameter* parameter)
{
    unique_bstr name;
    if (parameter == nullptr || FAILED(parameter->get_Name(name.put())))
        return {};
    return text_of(name.get());
}

std::wstring first_dependency(IGPParameter* parameter)
{
    com_ptr<IEnumBSTR> names;
    if (FAILED(parameter->get_ParameterDependencies(names.put())) || !names)
        return {};
    names->Reset();
    unique_bstr first;
    // Next answers S_FALSE at the end of the list, which SUCCEEDED would accept; only S_OK means
    // that a name was delivered.
    if (names->Next(first.put()) != S_OK)
        return {};
    return text_of(first.get());
}

// Stops at the first error and returns it; outputs deleted up to then stay deleted.
HRESULT DeleteRunOutputs(GPTool& tool, IGPToolHelper* helper, IArray* parameters, IGPEnvironmentManager* environment,
                         IGPMessages* messages)
{
    const bool overwrite = GPFunctionBase::GetOverwriteOutputs(environment);
    const LONG count = count_of(parameters);
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(parameters, i);
        LONG direction = -1;
        LONG type = -1;
        // A parameter whose direction or type cannot be read is skipped, so nothing is deleted on
        // a guess. Derived outputs are left alone.
        if (!parameter || FAILED(parameter->get_Direction(&direction)) || direction != vorn_gp_direction_output ||
            FAILED(parameter->get_ParameterType(&type)) || type == vorn_gp_parameter_derived)
            continue;
        com_ptr<IGPValue> value;
        RETURN_IF_FAILED(tool.GetParameterValue(parameters, i, value.put()));
        if (!value)
            continue;
        VARIANT_BOOL empty = VARIANT_FALSE;
        // When IsEmpty fails, the value counts as filled and is handled below.
        if (SUCCEEDED(value->IsEmpty(&empty)) && empty != VARIANT_FALSE)
            continue;
        if (const auto element = value.as<IDataElement>()) {
            RETURN_IF_FAILED(GPFunctionBase::DeleteOutput(element.get(), overwrite, helper, messages));
            continue;
        }
        com_ptr<IGPValueExtension> extension;
        QueryGPValueExtension(value.get(), extension.put());
        // A value that is neither a record set nor a dataset value has no stored data to clear
        // here.
        if (!extension && !value.as<IGPDatasetValue>())
            continue;
        // The helper clears the outputs of the list it is given: this one alone.
        RETURN_HR_IF(E_FAIL, helper == nullptr);
        com_ptr<IArray> single;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, run_create_context, uuidof<IArray>(), single.put_void()));
        RETURN_IF_FAILED(single->Add(parameter.get()));
        RETURN_IF_FAILED(helper->ClearOutputs(single.get()));
    }
    return S_OK;
}

}  // namespace script_run
