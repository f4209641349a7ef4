// The toolbox kind of the toolbox-base tests and its helpers: name objects as the cache
// keeps them, a toolbox whose tools come from their stored bytes and which can make, store
// and delete tools, and a fixture that registers the test tool kinds.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/class_ids.h"
#include "core/WerkbinBase.h"
#include "core/tool_factory.h"
#include "core_test_support.h"
#include "platform/environment.h"
#include "platform/result_macros.h"

namespace core_test {

// A tool name as the cache keeps it: a name, a display name, a category and a kind.
class CacheName final : public runtime_test::fake_object<IGPToolName, IDatasetName, IName, IWerkbinName> {
public:
    CacheName(std::wstring name, std::wstring display_name = {}, LONG kind = vorn_tool_kind_script, std::wstring category = {})
        : name(std::move(name)), display(std::move(display_name)), category(std::move(category)), kind(kind)
    {
    }
    STDMETHODIMP get_DisplayName(BSTR* n) override { return (*n = bstr(display).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_DisplayName(BSTR n) override { display = wide(n); return S_OK; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return S_OK; }
    STDMETHODIMP get_Category(BSTR* c) override { return (*c = bstr(category).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Category(BSTR c) override { category = wide(c); return S_OK; }
    STDMETHODIMP get_ToolType(LONG* k) override { *k = kind; return S_OK; }
    STDMETHODIMP put_ToolType(LONG k) override { kind = k; return S_OK; }
    STDMETHODIMP get_ToolboxName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_ToolboxName(IName*) override { ++toolbox_names; return S_OK; }
    STDMETHODIMP get_UID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_UID(IUID*) override { return S_OK; }
    STDMETHODIMP get_Name(BSTR* n) override { return (*n = bstr(name).release()) ? S_OK : E_OUTOFMEMORY; }
    // As a toolbox name, the name is its path.
    STDMETHODIMP get_PathName(BSTR* n) override { return get_Name(n); }
    STDMETHODIMP put_Name(BSTR n) override { name = wide(n); return S_OK; }
    STDMETHODIMP get_Type(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SubsetNames(IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP put_NameString(BSTR) override { return S_OK; }
    STDMETHODIMP get_NameString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Open(IUnknown**) override { return E_NOTIMPL; }

    std::wstring name;
    std::wstring display;
    std::wstring category;
    LONG kind;
    int toolbox_names = 0;
};

// Bytes of a tool as a toolbox stores them: the test kind's common stream.
inline com_ptr<IStream> tool_bytes(const std::wstring& name, const std::wstring& display_name, const std::wstring& category = {})
{
    TestTool source;
    source.SetStored(name, display_name, 7);
    source.put_Category(bstr(category).get());
    com_ptr<IStream> stream = memory_stream();
    EXPECT_EQ(static_cast<IPersistStream*>(&source)->Save(stream.get(), TRUE), S_OK);
    return stream;
}

// A toolbox kind that exists only to drive the base: tools come from their stored bytes,
// CreateTool makes one with a cache entry, StoreTool writes the tool's bytes, Delete marks
// it deleted.
class TestWerkbin final : public WerkbinBase {
public:
    TestWerkbin() : WerkbinBase(nullptr) {}

    GPTool* CreateToolInstance(cache_item& item) override
    {
        ++made;
        LONG kind = 0;
        if (!item.name || FAILED(item.name->get_ToolType(&kind)) || !item.bytes)
            return nullptr;
        GPTool* tool = CreateToolByType(AsToolCache(), kind);
        if (tool == nullptr)
            return nullptr;
        rewind(item.bytes.get());
        if (FAILED(static_cast<IPersistStream*>(tool)->Load(item.bytes.get()))) {
            delete tool;
            return nullptr;
        }
        return tool;
    }

    STDMETHODIMP CanDelete(VARIANT_BOOL* d) override { *d = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP Delete() override
    {
        ++deletes;
        m_deleted = -1;
        return S_OK;
    }
    STDMETHODIMP CanRename(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Rename(BSTR) override { return E_FAIL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL* e) override { *e = can_edit; return S_OK; }
    STDMETHODIMP CreateTool(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown* extra,
                            IGPTool** tool) override
    {
        *tool = nullptr;
        versions_at_create.push_back(m_document_version);
        if (create_result != S_OK)
            return create_result;
        GPTool* made_tool = nullptr;
        RETURN_IF_FAILED(CreateNewTool(kind, next_id++, wide(name), wide(display_name), wide(description), wide(category),
                                       extra, &made_tool));
        com_ptr<IGPTool> owned;
        owned.attach(static_cast<IGPTool*>(made_tool));
        auto* entry_name = new CacheName(made_tool->StoredName(), made_tool->StoredDisplayName(), kind, made_tool->StoredCategory());
        const HRESULT hr = InsertCacheItem(entry_name, made_tool, nullptr, nullptr);
        entry_name->Release();
        RETURN_IF_FAILED(hr);
        *tool = owned.detach();
        return S_OK;
    }
    STDMETHODIMP put_Alias(BSTR alias) override
    {
        m_alias = wide(alias);
        return S_OK;
    }
    STDMETHODIMP SetHelp(BSTR file, LONG context) override
    {
        m_help_file = wide(file);
        m_help_context = context;
        return S_OK;
    }
    STDMETHODIMP get_CanEditDisplayName(VARIANT_BOOL* e) override { *e = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP put_DisplayName(BSTR name) override
    {
        m_display_name = wide(name);
        return S_OK;
    }
    STDMETHODIMP CanDeleteTool(IGPTool*, VARIANT_BOOL* d) override { *d = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP CanEditTool(IGPTool*, VARIANT_BOOL* e) override { *e = can_edit; return S_OK; }
    // The tool's stream becomes its entry's bytes, and its category its name object's.
    STDMETHODIMP StoreTool(IGPTool* tool) override
    {
        ++stored;
        if (tool != nullptr && !failing_stores.empty()) {
            unique_bstr name;
            tool->get_Name(name.put());
            if (failing_stores.contains(wide(name.get())))
                return E_FAIL;
        }
        const auto entry = tool ? FindCacheItemByInstance(tool) : Cache().end();
        if (entry != Cache().end()) {
            com_ptr<IStream> bytes = memory_stream();
            if (FAILED(static_cast<IPersistStream*>(GPTool::FromUnknown(tool))->Save(bytes.get(), FALSE)))
                return E_FAIL;
            entry->second.bytes = bytes;
            unique_bstr category;
            tool->get_Category(category.put());
            entry->second.name->put_Category(category.get());
        }
        if (store_result != S_OK)
            return store_result;
        return WerkbinBase::StoreTool(tool);
    }
    STDMETHODIMP Save(IPropertySet* metadata) override
    {
        ++saves;
        saved_metadata = com_ptr<IPropertySet>(metadata);
        return metadata ? S_OK : S_FALSE;
    }

    void set_display_names(std::wstring stored_name, std::wstring override_text)
    {
        m_display_name = std::move(stored_name);
        m_display_name_override = std::move(override_text);
    }
    void set_identity(std::wstring name, std::wstring path, std::wstring alias)
    {
        m_name = std::move(name);
        m_path = std::move(path);
        m_alias = std::move(alias);
    }
    IWerkbin* werkbin() { return AsWerkbin(); }
    IDataset* dataset() { return this; }
    void mark_deleted() { m_deleted = 1; }
    IWerkbinImpl* impl() { return this; }
    const std::wstring& help_file() const { return m_help_file; }
    LONG help_context() const { return m_help_context; }

    VARIANT_BOOL can_edit = VARIANT_TRUE;
    HRESULT create_result = S_OK;
    HRESULT store_result = S_OK;
    // Tools whose store fails before anything changes.
    std::set<std::wstring> failing_stores;
    LONG next_id = 1;
    int made = 0;
    int stored = 0;
    int deletes = 0;
    int saves = 0;
    com_ptr<IPropertySet> saved_metadata;
    std::vector<LONG> versions_at_create;
};

template <LONG kind>
GPTool* make_tool(IGPToolCache* owner)
{
    return new TestTool(owner, kind);
}

// Fresh name objects (CacheNames) made by tools for their entries while it lives.
class FreshNames {
public:
    FreshNames()
        : m_class(CLSID_GPToolName, [this] {
              ++made;
              return (new CacheName(L""))->unknown();
          })
    {
    }
    int made = 0;

private:
    runtime_test::registered_class m_class;
};

// Sets or clears an environment setting for the scope's lifetime.
class ScopedSetting {
public:
    ScopedSetting(const wchar_t* name, const wchar_t* value) : m_name(name) { SetEnvironmentVariableW(name, value); }
    ~ScopedSetting() { SetEnvironmentVariableW(m_name, nullptr); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    const wchar_t* m_name;
};

class WerkbinFixture : public CountedTest {
protected:
    // The kinds the tests make. A Python script tool can be made too, so that only the
    // base's own refusal keeps CreateNewTool from making one.
    static constexpr std::pair<LONG, tool_constructor> made_kinds[] = {
        {vorn_tool_kind_script, &make_tool<vorn_tool_kind_script>},
        {vorn_tool_kind_python_script, &make_tool<vorn_tool_kind_python_script>},
        {vorn_tool_kind_task, &make_tool<vorn_tool_kind_task>},
    };

    void SetUp() override
    {
        CountedTest::SetUp();
        for (std::size_t i = 0; i < std::size(made_kinds); ++i)
            m_previous[i] = RegisterToolKind(made_kinds[i].first, made_kinds[i].second);
        box = new TestWerkbin();
    }
    void TearDown() override
    {
        if (box != nullptr)
            box->Release();
        for (std::size_t i = 0; i < std::size(made_kinds); ++i)
            RegisterToolKind(made_kinds[i].first, m_previous[i]);
        CountedTest::TearDown();
    }

    // Enters a tool with stored bytes; gives the entry's name object (uncounted).
    CacheName* add(const std::wstring& name, const std::wstring& display_name = {}, HRESULT expected = S_OK,
                   const std::wstring& category = {})
    {
        auto* tool_name = new CacheName(name, display_name, vorn_tool_kind_script, category);
        com_ptr<IStream> bytes = tool_bytes(name.empty() ? L"unnamed" : name, display_name, category);
        EXPECT_EQ(box->InsertCacheItem(tool_name, nullptr, bytes.get(), nullptr), expected);
        tool_name->Release();
        return tool_name;
    }
    // Enters a tool in the toolset `category`.
    CacheName* add_in(const std::wstring& name, const std::wstring& category) { return add(name, name, S_OK, category); }

    com_ptr<IGPTool> open(const wchar_t* name, HRESULT expected = S_OK)
    {
        com_ptr<IGPTool> tool;
        EXPECT_EQ(box->OpenTool(bstr(name).get(), tool.put()), expected);
        return tool;
    }

    TestWerkbin* box = nullptr;

private:
    tool_constructor m_previous[std::size(made_kinds)] = {};
};

}  // namespace core_test
