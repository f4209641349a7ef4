// The persistent name of one tool in a toolbox: name, display name, description, category
// (the toolset path, '\'-separated), tool kind, tool ID, the name object of its toolbox, a
// UID and the base name of its localized file. Every toolbox keeps one per tool, a tool
// hands out a new one as its full name, documents and ".tbx" files store them, and opening
// one opens the toolbox and then the tool by name.
//
// Stream form: int16 version (2 or 3 written, picked by the stream's document version; 1 to
// 3 read), the name (folded as stored tool names are), display name, description, category,
// int32 kind, the toolbox name object, the UID object (version 1: two more UID objects, read
// and dropped), int32 tool ID, and in version 3 the localized file.
//
// Built on the ATL layer and registered free-threaded: the reference count starts at 0 (the
// creator takes the first reference) and every live object locks the module. The fields take
// no lock; the lazy record (below) is loaded and dropped under a lock of the object's own.
//
// The lazy form serves the tools of zip-based toolboxes: the display name, description and
// kind are read from the tool's content the first time they are needed. It works only once
// the zip-based toolbox objects plug their services in (SetLazyToolRecordServices); until
// then CreateLazyToolName makes a plain name.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/framework/framework.h"
#include "host/qorebase/String.h"
#include "platform/atl/atlcom.h"
#include "platform/objidl.h"
#include "runtime_support/zip_tool_records.h"

// Hidden as the ATL layer it builds on is, so that it never crosses a module boundary.
#pragma GCC visibility push(hidden)

// The class identifier text, in braces, of the function factory whose functions make up the
// system toolbox "Model Tools.tbx": function tools of that toolbox are stored with an
// in-memory toolbox name holding it, which converts back to that file.
inline constexpr wchar_t model_tools_factory_clsid_text[] = L"{9B205B5E-BAE5-4AE1-90CB-46D3E37FF145}";

// What the lazy form needs of the zip-based toolbox objects. Every function must be set.
struct lazy_tool_record_services {
    // The tool's content, counting one use of its shared cache entry; null when it cannot be
    // loaded.
    utbx::tool_content_view* (*load)(IWerkbinName* toolbox_name, const std::wstring& tool_name);
    // Gives back the use that `load` counted.
    void (*release)(utbx::tool_content_view* content);
    LONG (*kind)(const utbx::tool_content_view* content);
    std::wstring (*display_name)(const utbx::tool_content_view* content);
    std::wstring (*description)(const utbx::tool_content_view* content);
    // The record's property look-up ("attributes", "has_attribute", "has_category"); loads
    // the content into the record on first use.
    HRESULT (*property)(lazy_tool_record& record, const std::wstring& key, VARIANT* value);
};

// Plugs the lazy form in (null takes it out again: names made afterwards are plain). Not
// counted: `services` must outlive every lazy name. Names made before keep what they had.
void SetLazyToolRecordServices(const lazy_tool_record_services* services) noexcept;

namespace gptoolname_detail {

// IDatasetName and IGPToolName both name their category accessors get_Category and
// put_Category, with different meanings: each gets its own slots here.
struct DatasetNameSlots : IDatasetName {
    STDMETHODIMP get_Category(BSTR* category) final { return get_DatasetCategory(category); }
    STDMETHODIMP put_Category(BSTR category) final { return put_DatasetCategory(category); }
    virtual HRESULT get_DatasetCategory(BSTR* category) = 0;
    virtual HRESULT put_DatasetCategory(BSTR category) = 0;
};

struct ToolNameSlots : IGPToolName {
    STDMETHODIMP get_Category(BSTR* category) final { return get_ToolCategory(category); }
    STDMETHODIMP put_Category(BSTR category) final { return put_ToolCategory(category); }
    virtual HRESULT get_ToolCategory(BSTR* category) = 0;
    virtual HRESULT put_ToolCategory(BSTR category) = 0;
};

}  // namespace gptoolname_detail

class GPToolName : public CComObjectRootEx<CComMultiThreadModel>,
                   public IName,
                   public gptoolname_detail::DatasetNameSlots,
                   public IDatasetName2,
                   public gptoolname_detail::ToolNameSlots,
                   public IGPToolLocalizeImpl,
                   public IGPToolID,
                   public IPropertySet,
                   public IPersistStream,
                   public IXMLSerialize,
                   public IDocumentVersionSupport {
public:
    using _ComMapClass = GPToolName;
    // IName; IDatasetName and IDatasetName2; IGPToolName; IGPToolLocalizeImpl (E_NOTIMPL
    // while a lazy record is attached); IGPToolID; IPropertySet (only while a lazy record is
    // attached, else E_NOTIMPL); IPersistStream and IPersist; IXMLSerialize;
    // IDocumentVersionSupport; and IID_tool_content_handle, which hands out the lazy
    // record's content handle itself, uncounted (null when it cannot be loaded; E_FAIL
    // without a lazy record).
    HRESULT _InternalQueryInterface(REFIID iid, void** object) noexcept;

    // A new object with reference count 0 (the caller takes the first reference) into
    // *result; E_OUTOFMEMORY when none can be made, *result null then.
    static HRESULT CreateInstance(CComObject<GPToolName>** result) noexcept;

    GPToolName() = default;
    // Drops the lazy record (giving back its use of the tool's shared cache entry), then
    // releases the counted members.
    ~GPToolName();

    // ---- IName ----
    STDMETHOD(put_NameString)(BSTR text) override;
    // The toolbox name's path name + "\" + the tool name; the bare tool name without one.
    STDMETHOD(get_NameString)(BSTR* text) override;
    // The toolbox, opened through its name, must be an IWerkbin; the tool is opened there by
    // this name (the toolbox's rules apply). E_FAIL without a toolbox name.
    STDMETHOD(Open)(IUnknown** object) override;

    // ---- IDatasetName ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_Type)(LONG* type) override;
    HRESULT get_DatasetCategory(BSTR* category) override;
    HRESULT put_DatasetCategory(BSTR category) override;
    STDMETHOD(get_WorkspaceName)(IWorkspaceName** name) override;
    STDMETHOD(putref_WorkspaceName)(IWorkspaceName* name) override;
    STDMETHOD(get_SubsetNames)(IEnumDatasetName** names) override;

    // ---- IDatasetName2 ----
    // Only dataset type 17 (toolbox): an enumerator holding the toolbox name (empty without
    // one); E_FAIL for another type.
    STDMETHOD(get_ToolboxNames)(LONG dataset_type, IEnumDatasetName** names) override;
    // A toolbox's dataset name becomes the toolbox name: null E_INVALIDARG, another type
    // than 17 E_FAIL.
    STDMETHOD(putref_DatasetName)(IDatasetName* name) override;

    // ---- IGPToolName ----
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_Description)(BSTR* text) override;
    STDMETHOD(put_Description)(BSTR text) override;
    HRESULT get_ToolCategory(BSTR* category) override;
    HRESULT put_ToolCategory(BSTR category) override;
    // With a lazy record the content's kind (0 when it cannot be loaded).
    STDMETHOD(get_ToolType)(LONG* kind) override;
    // E_FAIL while a lazy record is attached.
    STDMETHOD(put_ToolType)(LONG kind) override;
    STDMETHOD(get_ToolboxName)(IName** name) override;
    // Kept when it answers IWerkbinName, else the toolbox name becomes none.
    STDMETHOD(putref_ToolboxName)(IName* name) override;
    // A new UID object with the stored value (E_FAIL when the copy cannot be made); none,
    // with S_OK, when none is stored.
    STDMETHOD(get_UID)(IUID** uid) override;
    STDMETHOD(putref_UID)(IUID* uid) override;

    // ---- IGPToolLocalizeImpl ----
    // Loads the localizer from the localized file on first request; S_FALSE with none.
    STDMETHOD(get_Localizer)(IUnknown** localizer) override;
    STDMETHOD(putref_Localizer)(IUnknown* localizer) override;
    STDMETHOD(get_LocalizedFile)(BSTR* file) override;
    STDMETHOD(put_LocalizedFile)(BSTR file) override;
    STDMETHOD(GetLocalizedResource)(BSTR key, IGPDomain** resource) override;

    // ---- IGPToolID ----
    STDMETHOD(get_ToolID)(LONG* id) override;
    STDMETHOD(put_ToolID)(LONG id) override;

    // ---- IPropertySet: the lazy record's properties ----
    STDMETHOD(get_Count)(LONG* count) override;
    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override;
    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) override;
    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override;
    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) override;
    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override;
    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override;
    STDMETHOD(RemoveProperty)(BSTR name) override;

    // ---- IPersistStream ----
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    // A failed read leaves the object as it was (the localized file of version 3 excepted);
    // a version outside 1 to 3 gives E_FAIL.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // ---- IXMLSerialize ----
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    // Fields are set as they are read: a failure leaves those before it changed. A missing
    // "Type" is E_FAIL; a missing "DialogCLSID" ends the read with S_FALSE.
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // ---- IDocumentVersionSupport ----
    STDMETHOD(IsSupportedAtVersion)(LONG document_version, VARIANT_BOOL* supported) override;
    STDMETHOD(ConvertToSupportedObject)(LONG document_version, IUnknown** object) override;

    // The localizer of the tool `tool_name` in its localized file: `localized_file` names it
    // by its base name, of which only the last path component is used (a stored value never
    // reaches outside the help folders); looked up as <base>.xml under the help folders for
    // "Toolboxes". Not found, or no element for the tool: S_OK and null.
    static HRESULT LoadLocalizer(const std::wstring& tool_name, const std::wstring& localized_file, IUnknown** localizer);

    // A name whose lazy record holds `toolbox_name`, `tool_name` and `category` (empty for
    // null); toolbox name, name and category fields are set from them too. Without lazy
    // services plugged in, a plain name with those fields. Count 0; null when it cannot be
    // made.
    static CComObject<GPToolName>* CreateLazy(IWerkbinName* toolbox_name, const std::wstring& tool_name, const wchar_t* category) noexcept;

private:
    bool HasLazyRecord() const noexcept { return static_cast<bool>(m_lazy); }
    // The lazy record's content, loaded on first use; null when it cannot be loaded.
    utbx::tool_content_view* LazyContent();
    void DropLazyRecord() noexcept;
    // The object written as the toolbox name (the toolbox name itself, or its stand-in for
    // a system toolbox replaced by a Python toolbox or by the model tools factory).
    com_ptr<IUnknown> ToolboxNameToWrite() const;

    // Fields, in this order.
    LONG m_kind = 1;
    LONG m_tool_id = -1;
    bool m_dirty = false;
    std::wstring m_name;
    std::wstring m_display_name;
    std::wstring m_description;
    std::wstring m_category;
    com_ptr<IWerkbinName> m_toolbox_name;
    com_ptr<IUID> m_uid;
    com_ptr<IUnknown> m_localizer;
    String m_localized_file;
    std::unique_ptr<lazy_tool_record> m_lazy;
    // The services the lazy record was made with.
    const lazy_tool_record_services* m_services = nullptr;
    std::mutex m_lazy_mutex;
};

// The free form of GPToolName::CreateLazy, for the zip-based toolbox objects.
CComObject<GPToolName>* CreateLazyToolName(IWerkbinName* toolbox_name, const std::wstring& tool_name, const wchar_t* category) noexcept;

#pragma GCC visibility pop
