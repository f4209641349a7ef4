// The in-memory toolbox: initialisation from a function factory, tools made from function
// names, the scratch toolbox's tool creation and the operations it refuses.
#include "core/GPInMemoryToolbox.h"

#include <atomic>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "core/tool_factory.h"
#include "host/qorebase/Create.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

using gptool_detail::text_of;

constexpr DWORD create_context = 23;

// The tool IDs of scratch toolboxes, shared by every in-memory toolbox of the process.
constinit std::atomic<LONG> g_next_tool_id{1};

// A null result can only mean that the allocation failed, since an empty view still gives a real,
// empty BSTR. It throws, so callers must run inside com_guard, as Init and get_FullName do.
unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// An object that is null, has no IDatasetName or fails get_Name gives an empty string and no
// error. CreateToolInstance then looks up the empty text like any other key.
std::wstring name_of(IUnknown* object)
{
    com_ptr<IDatasetName> dataset_name;
    unique_bstr text;
    if (object == nullptr || FAILED(object->QueryInterface(dataset_name.put())) || FAILED(dataset_name->get_Name(text.put())))
        return {};
    return text_of(text.get());
}

// A new in-memory toolbox name holding `name`, as IName.
HRESULT make_toolbox_name(const std::wstring& name, IName** result)
{
    *result = nullptr;
    // The interface handed out by the final QueryInterface has its own reference, so the caller's
    // pointer outlives `made`. On every earlier return *result stays null.
    com_ptr<IDatasetName> made;
    RETURN_IF_FAILED(AfCreateInstance(CLSID_GPInMemoryToolboxName, nullptr, create_context, IID_IDatasetName, made.put_void()));
    RETURN_HR_IF(E_FAIL, !made);
    RETURN_IF_FAILED(made->put_Name(make_bstr(name).get()));
    return made->QueryInterface(result);
}

// Shared by the Can... questions. The question itself succeeds with S_OK and the answer is no,
// while the matching operations such as Delete and Rename fail with E_FAIL.
HRESULT answer_false(VARIANT_BOOL* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = VARIANT_FALSE;
    return S_OK;
}

}  // namespace

GPInMemoryToolbox::GPInMemoryToolbox(IUnknown* outer) : WerkbinBase(outer) {}

// The cache is cleared here because m_function_names and this class's overrides still exist at
// this point. In the base destructor, virtual calls would no longer reach them.
GPInMemoryToolbox::~GPInMemoryToolbox() { ClearCache(); }

HRESULT GPInMemoryToolbox::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IGPInMemoryToolbox>())
        return AnswerInterface(static_cast<IGPInMemoryToolbox*>(this), object);
    return WerkbinBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT GPInMemoryToolbox::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPInMemoryToolbox;
    return S_OK;
}

// ---- the tool cache -----------------------------------------------------------------------------

GPTool* GPInMemoryToolbox::CreateToolInstance(cache_item& item)
{
    // The kind is read from the stored tool name, not assumed, and decides which class
    // CreateToolByType makes. A kind whose tool lacks IGPFunctionTool falls through to the delete
    // below, because `function` then stays null.
    LONG kind = 0;
    if (!item.name || FAILED(item.name->get_ToolType(&kind)))
        return nullptr;
    GPTool* tool = CreateToolByType(AsToolCache(), kind);
    if (tool == nullptr)
        return nullptr;
    com_ptr<IGPFunctionTool> function_tool;
    com_ptr<IGPFunction> function;
    if (SUCCEEDED(static_cast<IGPTool*>(tool)->QueryInterface(function_tool.put()))) {
        // Init filed the function name under the cache key; here it is looked up by the dataset
        // name of the tool name. Both texts must stay the same, otherwise no function is found and
        // the tool is given up.
        const auto stored = m_function_names.find(name_of(item.name.get()));
        com_ptr<IName> name = stored != m_function_names.end() ? stored->second.as<IName>() : com_ptr<IName>();
        com_ptr<IUnknown> opened;
        if (name && SUCCEEDED(name->Open(opened.put())))
            function = opened.as<IGPFunction>();
    }
    // The tool holds no other reference yet: once the interfaces above are given back, its
    // deleting destructor ends it.
    const bool made = function && SUCCEEDED(function_tool->put_Function(function.get()));
    function_tool = nullptr;
    if (!made) {
        delete tool;
        return nullptr;
    }
    return tool;
}

HRESULT GPInMemoryToolbox::RemoveCacheItem(tool_cache::iterator) { return E_FAIL; }

// ---- IGPInMemoryToolbox -------------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolbox::Init(IGPFunctionFactory* factory)
{
    return com_guard([&]() -> HRESULT {
        if (factory == nullptr)
            return S_FALSE;
        // Everything read from the factory up to the alias and name goes into locals first, so a
        // failure in this part returns with the toolbox's fields unchanged.
        com_ptr<IUID> uid;
        RETURN_IF_FAILED(factory->get_CLSID(uid.put()));
        RETURN_HR_IF(E_FAIL, !uid);
        unique_variant value;
        RETURN_IF_FAILED(uid->get_Value(value.get()));
        // The variant is a union, so its type must be known to be a string before bstrVal is read
        // below.
        RETURN_HR_IF(E_FAIL, value.get()->vt != VT_BSTR);
        unique_bstr alias, factory_name;
        RETURN_IF_FAILED(factory->get_Alias(alias.put()));
        RETURN_IF_FAILED(factory->get_Name(factory_name.put()));

        // A non-empty m_name is also what marks the toolbox as initialised: from here on
        // CreateTool refuses.
        m_name = text_of(value.get()->bstrVal);
        m_alias = text_of(alias.get());
        m_display_name = text_of(factory_name.get());
        m_workspace = nullptr;
        m_metadata = nullptr;
        m_deleted = 0;
        m_path = m_display_name;

        std::wstring localized_display_name;
        const localizer_map localizers = LoadToolLocalizers(m_display_name, localized_display_name);

        com_ptr<IEnumGPFunctionName> names;
        RETURN_HR_IF(E_FAIL, FAILED(factory->GetFunctionNames(names.put())) || !names);
        // One toolbox name object is made and shared by all the tool names of the loop. It is
        // built from m_name, so it must come after the fields are taken.
        com_ptr<IName> toolbox_name;
        RETURN_IF_FAILED(make_toolbox_name(m_name, toolbox_name.put()));

        com_ptr<IGPFunctionName> function_name;
        while (names->Next(function_name.put()) == S_OK && function_name) {
            unique_bstr name, display_name;
            RETURN_IF_FAILED(function_name->get_Name(name.put()));
            RETURN_IF_FAILED(function_name->get_DisplayName(display_name.put()));
            com_ptr<IGPToolName> tool_name;
            RETURN_IF_FAILED(AfCreateInstance(CLSID_GPToolName, nullptr, create_context, IID_IGPToolName, tool_name.put_void()));
            RETURN_HR_IF(E_FAIL, !tool_name);
            com_ptr<IDatasetName> dataset_name = tool_name.as<IDatasetName>();
            RETURN_HR_IF(E_FAIL, !dataset_name);
            RETURN_IF_FAILED(dataset_name->put_Name(name.get()));
            RETURN_IF_FAILED(tool_name->put_DisplayName(display_name.get()));
            RETURN_IF_FAILED(tool_name->putref_ToolboxName(toolbox_name.get()));
            // Runs after put_DisplayName, so the factory's display name cannot overwrite what the
            // localizer sets, and before the insertion, so the cached name is already complete.
            if (!localizers.empty())
                ApplyToolLocalizer(tool_name.get(), localizers);
            tool_cache::iterator entry;
            // No tool is passed in: only the name is cached, and CreateToolInstance makes the tool
            // later. `entry` is used only after S_OK, and its key is the one the function name is
            // filed under.
            if (InsertCacheItem(tool_name.get(), nullptr, nullptr, &entry) == S_OK)
                m_function_names[entry->first] = function_name;
        }
        // Done once after the loop, when all tool names are in the cache, and not for each
        // insertion.
        RebuildToolsets();
        return S_OK;
    });
}

// ---- the base's operations this kind fixes --------------------------------------------------------

STDMETHODIMP GPInMemoryToolbox::get_FullName(IName** name)
{
    return com_guard([&]() -> HRESULT {
        // Must come before make_toolbox_name, which writes through the pointer at once.
        RETURN_HR_IF(E_POINTER, name == nullptr);
        return make_toolbox_name(m_name, name);
    });
}

STDMETHODIMP GPInMemoryToolbox::CanDelete(VARIANT_BOOL* can_delete) { return answer_false(can_delete); }

STDMETHODIMP GPInMemoryToolbox::Delete() { return E_FAIL; }

STDMETHODIMP GPInMemoryToolbox::CanRename(VARIANT_BOOL* can_rename) { return answer_false(can_rename); }

STDMETHODIMP GPInMemoryToolbox::Rename(BSTR) { return E_FAIL; }

STDMETHODIMP GPInMemoryToolbox::get_CanEdit(VARIANT_BOOL* can_edit) { return answer_false(can_edit); }

STDMETHODIMP GPInMemoryToolbox::CreateTool(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category,
                                           IUnknown* implementation, IGPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        // Tested before the counter is touched, so a refused call uses up no ID. With the counter
        // at 1, a creation that fails later still takes 1, and the next call gets 2.
        RETURN_HR_IF(E_FAIL, !m_name.empty());
        // Relaxed order is enough: the IDs only have to differ between threads, and no other data
        // is published through the counter.
        const LONG tool_id = g_next_tool_id.fetch_add(1, std::memory_order_relaxed);
        GPTool* made = nullptr;
        RETURN_IF_FAILED(CreateNewTool(kind, tool_id, text_of(name), text_of(display_name), text_of(description),
                                       text_of(category), implementation, &made));
        // Takes over the reference the new tool came with, without adding one. Any return below
        // then releases the tool, and only the detach at the end passes that reference to the
        // caller.
        com_ptr<IGPTool> owned;
        owned.attach(static_cast<IGPTool*>(made));
        com_ptr<IName> full_name;
        // The cast picks one of the tool's several interface bases. The full name must also offer
        // IGPToolName, because the cache is filled by tool name.
        RETURN_IF_FAILED(static_cast<IDataset*>(made)->get_FullName(full_name.put()));
        com_ptr<IGPToolName> tool_name = full_name.as<IGPToolName>();
        RETURN_HR_IF(E_FAIL, !tool_name);
        // Unlike in Init, the finished tool goes in together with its name, so the cache has no
        // need to make one through CreateToolInstance.
        RETURN_IF_FAILED(InsertCacheItem(tool_name.get(), made, nullptr, nullptr));
        *tool = owned.detach();
        return S_OK;
    });
}

STDMETHODIMP GPInMemoryToolbox::put_Alias(BSTR alias)
{
    return com_guard([&] {
        m_alias = text_of(alias);
        return E_FAIL;
    });
}

STDMETHODIMP GPInMemoryToolbox::SetHelp(BSTR, LONG) { return E_FAIL; }

STDMETHODIMP GPInMemoryToolbox::get_CanEditDisplayName(VARIANT_BOOL* can_edit) { return answer_false(can_edit); }

STDMETHODIMP GPInMemoryToolbox::put_DisplayName(BSTR) { return E_FAIL; }

// The tool argument is not looked at, so the answer is the same for any tool, even null or one of
// another toolbox.
STDMETHODIMP GPInMemoryToolbox::CanDeleteTool(IGPTool*, VARIANT_BOOL* can_delete) { return answer_false(can_delete); }

STDMETHODIMP GPInMemoryToolbox::CanEditTool(IGPTool*, VARIANT_BOOL* can_edit) { return answer_false(can_edit); }

STDMETHODIMP GPInMemoryToolbox::StoreTool(IGPTool*) { return E_FAIL; }

STDMETHODIMP GPInMemoryToolbox::Save(IPropertySet*) { return E_FAIL; }
