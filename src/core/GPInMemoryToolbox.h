// The in-memory toolbox: a toolbox that exists only in memory. Initialised from a function
// factory of the framework it presents the factory's functions as function tools (kind 1),
// each made from the factory's function name object when first opened; its name is the
// factory's class identifier text and nothing of it is ever written. Left empty it is a
// scratch toolbox in which tools are created, each with a tool ID from one counter shared
// by every in-memory toolbox of the process.
//
// Everything that would write or remove answers E_FAIL (Delete, Rename, StoreTool, Save,
// SetHelp, put_DisplayName, DeleteTool); put_Alias keeps the alias in memory and still
// answers E_FAIL.
//
// Used on the host's calling thread; only the tool ID counter is shared between threads.
#pragma once

#include <map>
#include <string>

#include "core/WerkbinBase.h"

class GPInMemoryToolbox final : public WerkbinBase, public IGPInMemoryToolbox {
public:
    // Empty: no name, no tools. The library's class factory passes `outer`.
    explicit GPInMemoryToolbox(IUnknown* outer = nullptr);
    ~GPInMemoryToolbox() override;

    VORN_FORWARD_IUNKNOWN()
    // IGPInMemoryToolbox, then the toolbox base's interfaces.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPInMemoryToolbox"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // The tool of a function name: a function tool given the function the name opens; null
    // when the kind makes no function tool or the function cannot be opened.
    GPTool* CreateToolInstance(cache_item& item) override;
    // Refused: E_FAIL, nothing removed.
    HRESULT RemoveCacheItem(tool_cache::iterator entry) override;

    // ---- IGPInMemoryToolbox ----
    // Takes name (the factory's class identifier text), display name and path (its name)
    // and alias from `factory`, then one tool name per function name of the factory. S_FALSE
    // and no change without a factory; E_FAIL when it lists no function names (the fields
    // are taken already).
    STDMETHOD(Init)(IGPFunctionFactory* factory) override;

    // ---- the base's operations this kind fixes ----
    // A new in-memory toolbox name holding the toolbox's name.
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    STDMETHOD(Rename)(BSTR name) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    // Only in a scratch toolbox (E_FAIL once initialised from a factory): a new tool with
    // the next ID of the process-wide counter, which is used up even when the creation then
    // fails. The caller holds the tool's one reference; no event is fired.
    STDMETHOD(CreateTool)(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category,
                          IUnknown* implementation, IGPTool** tool) override;
    STDMETHOD(put_Alias)(BSTR alias) override;
    STDMETHOD(SetHelp)(BSTR file, LONG context) override;
    STDMETHOD(get_CanEditDisplayName)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(CanDeleteTool)(IGPTool* tool, VARIANT_BOOL* can_delete) override;
    STDMETHOD(CanEditTool)(IGPTool* tool, VARIANT_BOOL* can_edit) override;
    STDMETHOD(StoreTool)(IGPTool* tool) override;
    STDMETHOD(Save)(IPropertySet* metadata) override;

private:
    // The factory's function name object of each tool, in the place of stored bytes.
    std::map<std::wstring, com_ptr<IGPFunctionName>, gpext::_less<1>> m_function_names;
};
