// The run helpers of the script tool.
#include "script_tools/script_run.h"

#include "core/GPTool.h"
#include "core/library_text.h"
#include "platform/environment.h"
#include "platform/unique_any.h"

namespace {

constexpr wchar_t python_path[] = L"PYTHONPATH";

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
    return std::wstring(path.get(), SysStringLen(path.get()));
}

bool offers(IUnknown* object, REFIID iid)
{
    com_ptr<IUnknown> answer;
    return SUCCEEDED(object->QueryInterface(iid, answer.put_void())) && answer;
}

}  // namespace

PythonPathScope::PythonPathScope(IGPTool* tool)
{
    const std::wstring toolbox = toolbox_path_of(tool);
    if (toolbox.empty())
        return;
    m_kept = GetPythonPathVariable();
    // The platform's list separator.
    const std::wstring extended = m_kept + L":" + toolbox;
    SetEnvironmentVariableW(python_path, extended.c_str());
}

void PythonPathScope::Restore() noexcept
{
    if (m_kept.empty())
        return;
    SetEnvironmentVariableW(python_path, m_kept.c_str());
    m_kept.clear();
}

bool ContinueOrReportCancel(ITrackCancel* cancel, IGPMessages* messages)
{
    if (cancel == nullptr)
        return true;
    VARIANT_BOOL go_on = VARIANT_TRUE;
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
    for (wchar_t& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded.find(L"password") != std::wstring::npos || folded.find(L"encrypted") != std::wstring::npos;
}
