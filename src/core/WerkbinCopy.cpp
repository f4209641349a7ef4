// Copying a toolbox into a folder of toolboxes or into another workspace: a new toolbox
// made by the target workspace, the properties carried over, then each visible tool by its
// own copy operation.
#include "com/class_ids.h"
#include "core/core_text.h"
#include "core/GPTool_internal.h"
#include "core/WerkbinBase.h"
#include "host/framework/name_check.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/string_compare.h"

namespace {

using gptool_detail::text_of;

constexpr DWORD create_context = 23;
constexpr LONG dataset_type_any = 1;

unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// Adds the non-empty names an enumeration hands out; false when there is none to walk.
bool collect_names(IEnumDatasetName* names, WerkbinBase::name_set& set)
{
    if (names == nullptr)
        return false;
    names->Reset();
    for (;;) {
        com_ptr<IDatasetName> name;
        if (names->Next(name.put()) != S_OK || !name)
            break;
        unique_bstr text;
        if (SUCCEEDED(name->get_Name(text.put())) && SysStringLen(text.get()) != 0)
            set.insert(text_of(text.get()));
    }
    return true;
}

// Toolbox names answer IDatasetName too.
bool collect_names(IEnumWerkbinName* names, WerkbinBase::name_set& set)
{
    if (names == nullptr)
        return false;
    names->Reset();
    for (;;) {
        com_ptr<IWerkbinName> name;
        if (names->Next(name.put()) != S_OK || !name)
            break;
        com_ptr<IDatasetName> dataset_name;
        unique_bstr text;
        if (SUCCEEDED(name->QueryInterface(IID_IDatasetName, dataset_name.put_void())) && dataset_name &&
            SUCCEEDED(dataset_name->get_Name(text.put())) && SysStringLen(text.get()) != 0)
            set.insert(text_of(text.get()));
    }
    return true;
}

}  // namespace

STDMETHODIMP WerkbinBase::Copy(BSTR name, IWorkspace* target, IDataset** copy)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, copy == nullptr);
        *copy = nullptr;
        RETURN_HR_IF(E_POINTER, target == nullptr);
        com_ptr<IWorkspaceFactory> factory;
        RETURN_IF_FAILED(target->get_WorkspaceFactory(factory.put()));
        const std::wstring wanted = text_of(name);
        com_ptr<IWerkbin> made;
        if (factory.as<IToolboxWorkspaceFactory>()) {
            unique_bstr folder;
            RETURN_IF_FAILED(target->get_WorkspacePath(folder.put()));
            RETURN_IF_FAILED(CopyToFolder(text_of(folder.get()), wanted, made.put()));
        } else {
            RETURN_IF_FAILED(CopyToWorkspace(target, wanted, made.put()));
        }
        com_ptr<IDataset> dataset = made.as<IDataset>();
        RETURN_HR_IF(E_FAIL, !dataset);
        *copy = dataset.detach();
        return S_OK;
    });
}

std::wstring WerkbinBase::MakeUniqueToolboxFileName(const std::wstring& folder, const std::wstring& name)
{
    name_set stems;
    DirectoryCursor cursor{String(folder), String(L"*")};
    while (cursor.Next()) {
        if (cursor.IsDirectory() || cursor.IsDots())
            continue;
        const std::wstring path = cursor.GetPathName().str();
        if (EndsWithNoCase(path, L".tbx") || EndsWithNoCase(path, L".pyt"))
            stems.insert(FileStem(path));
    }
    return MakeUniqueName(stems, name, L"%s (%d)");
}

std::wstring WerkbinBase::MakeUniqueToolboxName(IWorkspace* workspace, const std::wstring& name)
{
    name_set names;
    com_ptr<IEnumDatasetName> datasets;
    if (workspace == nullptr || FAILED(workspace->get_DatasetNames(dataset_type_any, datasets.put())) ||
        !collect_names(datasets.get(), names))
        return name;
    com_ptr<IToolboxWorkspace> toolboxes;
    com_ptr<IEnumWerkbinName> toolbox_names;
    if (FAILED(workspace->QueryInterface(toolboxes.put())) || FAILED(toolboxes->get_ToolboxNames(toolbox_names.put())) ||
        !collect_names(toolbox_names.get(), names))
        return name;
    return MakeUniqueName(names, name, L"%s%d");
}

HRESULT WerkbinBase::CopyToFolder(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        const std::wstring unique = MakeUniqueToolboxFileName(folder, name.empty() ? m_name : name);

        com_ptr<IWorkspaceFactory> factory;
        if (FAILED(AfCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, create_context, uuidof<IWorkspaceFactory>(),
                                    factory.put_void())) ||
            !factory)
            return E_FAIL;
        com_ptr<IWorkspace> workspace;
        RETURN_IF_FAILED(factory->OpenFromFile(make_bstr(folder).get(), 0, workspace.put()));
        com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        com_ptr<IWerkbin> made;
        RETURN_IF_FAILED(toolboxes->CreateToolbox(make_bstr(unique).get(), make_bstr(m_alias).get(), made.put()));
        RETURN_HR_IF(E_FAIL, !made);

        // The tools of an older document are written as for that document while they are
        // copied; the copy itself ends at the current version.
        com_ptr<IDocumentVersion> version;
        if (m_document_version != werkbin_document_version) {
            version = made.as<IDocumentVersion>();
            if (version)
                version->put_DocumentVersion(m_document_version);
        }
        made->SetHelp(make_bstr(m_help_file).get(), m_help_context);
        if (com_ptr<IWerkbin2> second = made.as<IWerkbin2>())
            second->put_DisplayName(make_bstr(m_display_name).get());
        const HRESULT copied = CopyToolsInto(made.get());
        if (version)
            version->put_DocumentVersion(werkbin_document_version);
        if (SUCCEEDED(copied))
            *toolbox = made.detach();
        return copied;
    });
}

HRESULT WerkbinBase::CopyToWorkspace(IWorkspace* workspace, const std::wstring& name, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        RETURN_HR_IF(E_FAIL, workspace == nullptr);
        com_ptr<IToolboxWorkspace> toolboxes;
        RETURN_HR_IF(E_FAIL, FAILED(workspace->QueryInterface(toolboxes.put())));

        com_ptr<INameChecker> checker;
        if (FAILED(AfCreateInstance(CLSID_NameChecker, nullptr, create_context, uuidof<INameChecker>(), checker.put_void())) ||
            !checker)
            return E_FAIL;
        checker->putref_Workspace(workspace);
        unique_bstr checked;
        LONG code = 0;
        RETURN_IF_FAILED(checker->CheckName(make_bstr(name.empty() ? m_name : name).get(), checked.put(), &code));
        const std::wstring unique = MakeUniqueToolboxName(workspace, text_of(checked.get()));

        com_ptr<IWerkbin> made;
        RETURN_IF_FAILED(toolboxes->CreateToolbox(make_bstr(unique).get(), make_bstr(m_alias).get(), made.put()));
        RETURN_HR_IF(E_FAIL, !made);
        if (com_ptr<IWerkbin2> second = made.as<IWerkbin2>())
            second->put_DisplayName(make_bstr(m_display_name).get());
        RETURN_IF_FAILED(CopyToolsInto(made.get()));
        *toolbox = made.detach();
        return S_OK;
    });
}

HRESULT WerkbinBase::CopyToolsInto(IWerkbin* target)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, target == nullptr);
        com_ptr<IEnumGPTool> tools;
        if (FAILED(AsWerkbin()->get_Tools(tools.put())) || !tools)
            return E_FAIL;
        tools->Reset();
        com_ptr<IWerkbinImpl> impl;
        target->QueryInterface(impl.put());

        HRESULT failure = S_OK;
        for (;;) {
            com_ptr<IGPTool> tool;
            if (tools->Next(tool.put()) != S_OK)
                break;
            com_ptr<IGPToolEdit> edit = tool.as<IGPToolEdit>();
            if (!edit) {
                failure = E_FAIL;
                break;
            }
            unique_bstr category;
            tool->get_Category(category.put());
            com_ptr<IGPToolset> toolset;
            if (impl && SysStringLen(category.get()) != 0)
                impl->AddToolset(category.get(), toolset.put());
            com_ptr<IGPTool> copied;
            IUnknown* into = toolset ? static_cast<IUnknown*>(toolset.get()) : static_cast<IUnknown*>(target);
            const HRESULT hr = edit->CopyTo(into, copied.put());
            if (FAILED(hr)) {
                failure = hr;
                break;
            }
        }
        if (FAILED(failure)) {
            // What was copied so far goes with the incomplete toolbox.
            if (com_ptr<IDataset> incomplete = com_ptr<IWerkbin>(target).as<IDataset>())
                incomplete->Delete();
            return failure;
        }
        return S_OK;
    });
}
