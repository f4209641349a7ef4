// Toolboxes, tools and their names as a model's processes reach them: a toolbox of a path and
// an alias that opens the tools it lists, each tool naming itself by its toolbox's name and
// its own, and a toolbox name that says whether it lies among the system toolboxes.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "fake_tool_object.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/toolbox_interfaces.h"

namespace content_test {

// A whole signature travels as one macro argument, because the commas inside its own parentheses
// do not split it. The stub returns E_NOTIMPL without touching any out parameter, so a caller has
// to test the result before it reads what it passed in.
#define REF_NOTIMPL(signature) \
    STDMETHODIMP signature override { return E_NOTIMPL; }

// Held by value in the toolbox, its name object and its tools, each of which passes a copy on to
// what it creates. No object points back at another, so a change to one copy does not reach the
// rest.
struct toolbox_identity {
    std::wstring path;
    std::wstring alias;
    bool system = false;
};

// Carries the whole identity and not just the path, so the alias is still there when Open builds a
// toolbox from the name.
class ref_toolbox_name final : public fake_object<IName, IWerkbinName, IWerkbinNameImpl> {
public:
    explicit ref_toolbox_name(toolbox_identity identity) : identity(std::move(identity)) {}
    // Replaces the path alone: the alias and the system flag keep the values given at
    // construction, even when the new path belongs to another toolbox.
    STDMETHODIMP put_NameString(BSTR text) override { identity.path = take_text(text); return S_OK; }
    STDMETHODIMP get_NameString(BSTR* text) override { return give_text(identity.path, text); }
    // Defined at the end of the header, since it creates a ref_toolbox and that type has to be
    // complete first.
    STDMETHODIMP Open(IUnknown** object) override;
    STDMETHODIMP get_PathName(BSTR* text) override { return give_text(identity.path, text); }
    // VARIANT_TRUE is -1, so the bool is mapped explicitly; storing it directly would give 1,
    // which fails a comparison with VARIANT_TRUE.
    STDMETHODIMP get_IsSystemToolbox(VARIANT_BOOL* system) override
    {
        *system = identity.system ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    REF_NOTIMPL(put_DisplayName(BSTR))
    REF_NOTIMPL(get_DisplayName(BSTR*))
    REF_NOTIMPL(get_IsValid(VARIANT_BOOL*))

    toolbox_identity identity;
};

// The display name, description and category a tool and its name object share, none
// needed here.
#define REF_LABEL_STUBS()                      \
    REF_NOTIMPL(get_DisplayName(BSTR*))       \
    REF_NOTIMPL(put_DisplayName(BSTR))        \
    REF_NOTIMPL(get_Description(BSTR*))       \
    REF_NOTIMPL(put_Description(BSTR))        \
    REF_NOTIMPL(get_Category(BSTR*))          \
    REF_NOTIMPL(put_Category(BSTR))

// Stands for a tool by plain text and a copied identity, so it needs neither the tool nor its
// toolbox to stay alive. Open is a stub, so a caller reaches the toolbox through get_ToolboxName
// and opens that instead.
class ref_tool_name final : public fake_object<IGPToolName, IDatasetName, IName> {
public:
    ref_tool_name(std::wstring name, toolbox_identity toolbox) : name(std::move(name)), toolbox(std::move(toolbox)) {}
    STDMETHODIMP get_ToolType(LONG* kind) override { *kind = 1; return S_OK; }
    REF_NOTIMPL(put_ToolType(LONG))
    STDMETHODIMP get_ToolboxName(IName** out) override
    {
        *out = new ref_toolbox_name(toolbox);
        return S_OK;
    }
    REF_NOTIMPL(putref_ToolboxName(IName*))
    STDMETHODIMP get_Name(BSTR* text) override { return give_text(name, text); }
    REF_NOTIMPL(put_Name(BSTR))
    STDMETHODIMP get_NameString(BSTR* text) override { return give_text(toolbox.path + L"/" + name, text); }
    REF_NOTIMPL(put_NameString(BSTR))
    REF_NOTIMPL(Open(IUnknown**))
    REF_LABEL_STUBS()
    REF_NOTIMPL(get_UID(IUID**))
    REF_NOTIMPL(putref_UID(IUID*))
    REF_NOTIMPL(get_Type(LONG*))
    REF_NOTIMPL(get_WorkspaceName(IWorkspaceName**))
    REF_NOTIMPL(putref_WorkspaceName(IWorkspaceName*))
    REF_NOTIMPL(get_SubsetNames(IEnumDatasetName**))

    std::wstring name;
    toolbox_identity toolbox;
};

// The IDataset operations a tool or toolbox does not need here.
#define REF_DATASET_STUBS()                                  \
    REF_NOTIMPL(get_DatasetDisplayName(BSTR*))              \
    REF_NOTIMPL(put_DatasetDisplayName(BSTR))               \
    REF_NOTIMPL(get_DatasetType(LONG*))                     \
    REF_NOTIMPL(get_DatasetCategory(BSTR*))                 \
    REF_NOTIMPL(get_Subsets(IEnumDataset**))                \
    REF_NOTIMPL(get_Workspace(IWorkspace**))                \
    REF_NOTIMPL(get_PropertySet(IPropertySet**))            \
    REF_NOTIMPL(CanCopy(VARIANT_BOOL*))                     \
    REF_NOTIMPL(Copy(BSTR, IWorkspace*, IDataset**))        \
    REF_NOTIMPL(CanDelete(VARIANT_BOOL*))                   \
    REF_NOTIMPL(Delete())                                   \
    REF_NOTIMPL(CanRename(VARIANT_BOOL*))                   \
    REF_NOTIMPL(Rename(BSTR))

// Answers for its name and its full name; get_Toolbox is a stub. The way from a tool to its
// toolbox is therefore get_FullName, then get_ToolboxName, then the path or system flag of that
// name.
class ref_tool final : public fake_object<IGPTool, IDataset> {
public:
    ref_tool(std::wstring name, toolbox_identity toolbox) : name(std::move(name)), toolbox(std::move(toolbox)) {}
    STDMETHODIMP get_FullName(IName** out) override
    {
        *out = new ref_tool_name(name, toolbox);
        return S_OK;
    }
    STDMETHODIMP get_Name(BSTR* text) override { return give_text(name, text); }
    REF_DATASET_STUBS()
    REF_NOTIMPL(put_Name(BSTR))
    REF_LABEL_STUBS()
    REF_NOTIMPL(get_Toolbox(IWerkbin**))
    REF_NOTIMPL(get_ToolType(LONG*))
    REF_NOTIMPL(get_IsValid(VARIANT_BOOL*))
    REF_NOTIMPL(get_IsDeleted(VARIANT_BOOL*))
    REF_NOTIMPL(get_CanEdit(VARIANT_BOOL*))
    REF_NOTIMPL(get_KindFlag(LONG*))
    REF_NOTIMPL(get_ParameterInfo(IArray**))
    REF_NOTIMPL(get_KindObject(IUnknown**))
    REF_NOTIMPL(CommitToToolbox())
    REF_NOTIMPL(Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**))
    REF_NOTIMPL(Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*))
    REF_NOTIMPL(ReservedOperation())
    REF_NOTIMPL(GetOutputLayerFile(IGPParameter*, IUnknown**))
    REF_NOTIMPL(get_PathName(BSTR*))
    REF_NOTIMPL(get_RelativePaths(VARIANT_BOOL*))
    REF_NOTIMPL(put_RelativePaths(VARIANT_BOOL))
    REF_NOTIMPL(get_HelpFile(BSTR*))
    REF_NOTIMPL(put_HelpFile(BSTR))
    REF_NOTIMPL(get_HelpContext(LONG*))
    REF_NOTIMPL(put_HelpContext(LONG))

    std::wstring name;
    toolbox_identity toolbox;
};

// The set of names decides what can be opened. Tools are not kept: OpenTool builds one per call,
// and get_ToolNames and get_Tools are stubs, so the set cannot be listed through the interface.
class ref_toolbox final : public fake_object<IWerkbin, IDataset> {
public:
    ref_toolbox(toolbox_identity identity, std::set<std::wstring> tools) : identity(std::move(identity)), tools(std::move(tools)) {}
    STDMETHODIMP OpenTool(BSTR name, IGPTool** tool) override
    {
        *tool = nullptr;
        // The match is exact, case included: with a set holding "Clip", asking for "clip" gives
        // E_FAIL.
        if (tools.count(take_text(name)) == 0)
            return E_FAIL;
        *tool = new ref_tool(take_text(name), identity);
        return S_OK;
    }
    STDMETHODIMP get_Alias(BSTR* alias) override { return give_text(identity.alias, alias); }
    STDMETHODIMP get_PathName(BSTR* path) override { return give_text(identity.path, path); }
    STDMETHODIMP get_FullName(IName** out) override
    {
        *out = new ref_toolbox_name(identity);
        return S_OK;
    }
    REF_NOTIMPL(get_Name(BSTR*))
    REF_DATASET_STUBS()
    REF_NOTIMPL(get_ToolNames(IEnumGPToolName**))
    REF_NOTIMPL(get_Tools(IEnumGPTool**))
    REF_NOTIMPL(get_IsDeleted(VARIANT_BOOL*))
    REF_NOTIMPL(get_CanEdit(VARIANT_BOOL*))
    REF_NOTIMPL(CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**))
    REF_NOTIMPL(put_Alias(BSTR))
    REF_NOTIMPL(get_HelpFile(BSTR*))
    REF_NOTIMPL(get_HelpContext(LONG*))
    REF_NOTIMPL(SetHelp(BSTR, LONG))

    toolbox_identity identity;
    std::set<std::wstring> tools;
};

// The toolbox comes back with the name's path and alias but an empty tool set, so OpenTool on it
// fails for every name. The cast picks one interface, because a class that inherits several COM
// interfaces has several IUnknown bases and a direct conversion would be ambiguous.
inline STDMETHODIMP ref_toolbox_name::Open(IUnknown** object)
{
    *object = static_cast<IWerkbin*>(new ref_toolbox(identity, {}));
    return S_OK;
}

#undef REF_DATASET_STUBS
#undef REF_LABEL_STUBS
#undef REF_NOTIMPL

}  // namespace content_test
