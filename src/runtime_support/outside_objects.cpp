// A toolbox by path through its folder's workspace; the in-process Python host.
#include "runtime_support/outside_objects.h"

#include <new>
#include <string>

#include "platform/com_activation.h"
#include "platform/unique_any.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"
#include "runtime_support/string_compare.h"

namespace {

// Context 23, as callers of the framework pass it.
constexpr DWORD creation_context = CLSCTX_ALL;

unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

}  // namespace

namespace lib_utbx {

bool open_toolbox_object(std::wstring_view path, IWerkbin** toolbox) noexcept
{
    if (toolbox == nullptr)
        return false;
    *toolbox = nullptr;
    const std::size_t separator = path.find_last_of(L"/\\");
    // The parent of a toolbox at the root is the root itself.
    const std::wstring_view folder =
        separator == std::wstring_view::npos ? std::wstring_view() : path.substr(0, separator == 0 ? 1 : separator);
    const std::wstring_view file_name = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
    // A path from content files can be any length; a BSTR's length cannot.
    if (path.size() > 0x3FFFFFFF)
        return false;

    const CLSID& factory_class =
        EndsWithNoCase(folder, L".gdb") ? CLSID_FileGDBWorkspaceFactory : CLSID_ToolboxWorkspaceFactory;
    com_ptr<IWorkspaceFactory> factory;
    if (FAILED(CoCreateInstance(factory_class, nullptr, creation_context, uuidof<IWorkspaceFactory>(),
            factory.put_void()))
        || !factory)
        return false;

    unique_bstr folder_text = make_bstr(folder);
    unique_bstr name_text = make_bstr(file_name);
    if (!folder_text || !name_text)
        return false;
    com_ptr<IWorkspace> workspace;
    if (FAILED(factory->OpenFromFile(folder_text.get(), nullptr, workspace.put())) || !workspace)
        return false;
    const auto toolbox_workspace = workspace.as<IToolboxWorkspace>();
    if (!toolbox_workspace)
        return false;
    com_ptr<IWerkbin> opened;
    if (toolbox_workspace->OpenToolbox(name_text.get(), opened.put()) != S_OK || !opened)
        return false;
    *toolbox = opened.detach();
    return true;
}

python_host_cache::~python_host_cache()
{
    if (m_host != nullptr)
        m_host->Release();
}

IGPPythonHost* python_host_cache::get() noexcept
{
    std::scoped_lock lock(m_mutex);
    if (m_host != nullptr || !m_may_try)
        return m_host;
    m_may_try = false;
    com_ptr<IGPPythonHostProvider> provider;
    if (CoCreateInstance(CLSID_GPPythonHostProvider, nullptr, creation_context, uuidof<IGPPythonHostProvider>(),
            provider.put_void())
            != S_OK
        || !provider)
        return nullptr;
    // Whatever the provider answers is kept, a null host included.
    provider->GetHost(&m_host);
    return m_host;
}

IGPPythonHost* python_host() noexcept
{
    static python_host_cache* const cache = new (std::nothrow) python_host_cache;
    return cache == nullptr ? nullptr : cache->get();
}

}  // namespace lib_utbx
