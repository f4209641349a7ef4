// The toolbox workspace extension: names, system tables and dataset types of toolboxes,
// their data elements, datasets and export tables, and their registration in a catalog.
#include "workspaces/ToolboxWorkspaceExtension.h"

#include <cwctype>

#include "com/BaseArray.h"
#include "com/SimpleEnumerator.h"
#include "com/class_ids.h"
#include "core/library_text.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/storecore/GdbCatalogUtil.h"
#include "platform/com_activation.h"
#include "platform/debug_output.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "workspaces/DETool.h"
#include "workspaces/DEToolbox.h"
#include "workspaces/EnumBSTR.h"
#include "workspaces/gdb_toolbox_internal.h"

namespace {

using namespace gdb_toolbox;

constexpr DWORD create_context = CLSCTX_INPROC_SERVER;
// The toolbox type is the only one OwnsDatasetType claims. The tool type is accepted by the data
// element methods alone, the table type by get_ToolboxTableNames, and the any type by the two
// export listings.
constexpr LONG toolbox_dataset_type = 17;
constexpr LONG tool_dataset_type = 18;
constexpr LONG table_dataset_type = 10;
constexpr LONG any_dataset_type = 1;

// Strips white space at the front only: "  My tools " becomes "My tools ". A text of nothing but
// blanks becomes empty, which ReadToolboxTableNames treats as no value.
std::wstring without_leading_blanks(std::wstring text)
{
    std::size_t first = 0;
    while (first < text.size() && std::iswspace(static_cast<wint_t>(text[first])))
        ++first;
    return text.substr(first);
}

// Wraps a list of interface pointers in a COM enumerator of type E. The array is filled with the
// bare pointers, so `items` has to keep its references until Create returns.
template <class E, class I>
HRESULT make_enumerator(const std::vector<com_ptr<I>>& items, E** result)
{
    vorn::BaseArray<I*> array;
    for (const auto& item : items)
        array.Add(item.get());
    return vorn::SimpleEnumerator<E, I>::Create(array, nullptr, result);
}

// Folds and compares one unit at a time, with no locale collation: "Clip" equals "CLIP". The
// length test comes first and also keeps b[i] in range in the loop.
bool same_text_no_case(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

// The workspace name of `workspace` (its IDataset full name), or null.
com_ptr<IWorkspaceName> workspace_name_of(IWorkspace* workspace)
{
    // A null workspace, one without IDataset and a failed get_FullName all end in null. Callers
    // hand the result straight to putref_WorkspaceName and go by what that returns.
    com_ptr<IDataset> dataset = workspace ? com_ptr<IWorkspace>(workspace).as<IDataset>() : com_ptr<IDataset>();
    com_ptr<IName> name;
    if (!dataset || FAILED(dataset->get_FullName(name.put())) || !name)
        return {};
    return name.as<IWorkspaceName>();
}

}  // namespace

ToolboxWorkspaceExtension::ToolboxWorkspaceExtension(IUnknown* outer) : Unknown(outer) {}

// Versions of one interface are answered through the newest of them, so IWorkspaceExtension,
// IWorkspaceExtension2 and IWorkspaceExtension3 all give the same pointer. The static_cast
// matters: the class has several interface bases, each with its own table of methods, and `this`
// must be adjusted to the right one. A new interface needs its own branch here. Other ids, and a
// null `object`, go to the base class.
HRESULT ToolboxWorkspaceExtension::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IWorkspaceExtension3>() || iid == uuidof<IWorkspaceExtension2>() ||
            iid == uuidof<IWorkspaceExtension>())
            return AnswerInterface(static_cast<IWorkspaceExtension3*>(this), object);
        if (iid == uuidof<ICatalogWorkspaceExtension>())
            return AnswerInterface(static_cast<ICatalogWorkspaceExtension*>(this), object);
        if (iid == uuidof<IWorkspaceExtensionControl>())
            return AnswerInterface(static_cast<IWorkspaceExtensionControl*>(this), object);
        if (iid == uuidof<IToolboxWorkspaceExtension>())
            return AnswerInterface(static_cast<IToolboxWorkspaceExtension*>(this), object);
        if (iid == uuidof<IWorkspaceDataElementsExtension2>() || iid == uuidof<IWorkspaceDataElementsExtension>())
            return AnswerInterface(static_cast<IWorkspaceDataElementsExtension2*>(this), object);
        if (iid == uuidof<IWorkspaceExtensionExportHelper>())
            return AnswerInterface(static_cast<IWorkspaceExtensionExportHelper*>(this), object);
        if (iid == uuidof<IWorkspaceExtensionImpl>())
            return AnswerInterface(static_cast<IWorkspaceExtensionImpl*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ToolboxWorkspaceExtension::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_ToolboxWorkspaceExtension;
    return S_OK;
}

// Asks the helper for the workspace on each call. The result of get_Workspace is not looked at;
// the pointer alone tells, and it is null before Init, after Shutdown or when the helper has none
// to give. Every caller therefore tests it, usually together with the interface it needs.
com_ptr<IWorkspace> ToolboxWorkspaceExtension::SourceWorkspace() const
{
    com_ptr<IWorkspace> workspace;
    if (m_source)
        m_source->get_Workspace(workspace.put());
    return workspace;
}

// ---- names --------------------------------------------------------------------------------------

HRESULT ToolboxWorkspaceExtension::ReadToolboxTableNames(std::vector<std::wstring>& names)
{
    // Reads the names out of the GDB_Toolboxes system table: qualify the table name, run a query
    // over three columns, then build one name from each row. The list is emptied first, so a
    // failure before the rows leaves it empty.
    names.clear();
    com_ptr<IWorkspace> workspace = SourceWorkspace();
    com_ptr<ITableWorkspace> tables = workspace ? workspace.as<ITableWorkspace>() : com_ptr<ITableWorkspace>();
    com_ptr<ISystemTables> system = workspace ? workspace.as<ISystemTables>() : com_ptr<ISystemTables>();
    RETURN_HR_IF(E_FAIL, !tables || !system);
    unique_bstr qualified;
    // How a system table is spelled depends on the database, so the query uses the name the
    // workspace gives back and not the bare one.
    RETURN_IF_FAILED(system->QualifySystemTableName(make_bstr(L"GDB_Toolboxes").get(), qualified.put()));
    com_ptr<IQueryDef> definition;
    RETURN_IF_FAILED(tables->CreateQueryDef(definition.put()));
    RETURN_HR_IF(E_FAIL, !definition);
    RETURN_IF_FAILED(definition->put_Tables(qualified.get()));
    RETURN_IF_FAILED(definition->put_SubFields(make_bstr(L"DatabaseName, Owner, Name").get()));
    com_ptr<ICursor> cursor;
    const HRESULT evaluated = definition->Evaluate(cursor.put());
    // A missing table leaves a trace in the debug output and comes back as E_FAIL; other query
    // failures keep their own code.
    if (evaluated == gdb_e_table_not_found) {
        OutputDebugStringW(L"WARNING: ToolboxWorkspaceExtension::Init() Couldn't find GDB_Toolboxes table.\n");
        return E_FAIL;
    }
    RETURN_IF_FAILED(evaluated);
    RETURN_HR_IF(E_FAIL, !cursor);
    com_ptr<IFields> fields;
    RETURN_HR_IF(E_FAIL, FAILED(cursor->get_Fields(fields.put())) || !fields);
    // The columns are looked up by name, so the order in which the cursor returns them does not
    // matter. All three must be present, even though Owner and DatabaseName may be blank in a row.
    const LONG database_index = field_index(fields.get(), L"DatabaseName");
    const LONG owner_index = field_index(fields.get(), L"Owner");
    const LONG name_index = field_index(fields.get(), L"Name");
    RETURN_HR_IF(E_FAIL, database_index < 0 || owner_index < 0 || name_index < 0);
    for (;;) {
        com_ptr<IRow> row;
        // The walk ends at the first result other than S_OK or at a null row, and the names
        // gathered up to there are returned.
        if (cursor->NextRow(row.put()) != S_OK || !row)
            break;
        std::wstring name, owner, database;
        read_text(row.get(), name_index, name);
        name = without_leading_blanks(std::move(name));
        // A row whose name is missing or blank is passed over and does not fail the list.
        if (name.empty())
            continue;
        read_text(row.get(), owner_index, owner);
        owner = without_leading_blanks(std::move(owner));
        // The database part counts only when there is an owner. With name "Tools": no owner gives
        // "Tools", whatever the database; owner "gis" and no database gives "gis.Tools"; owner
        // "gis" and database "db" gives "db.gis.Tools".
        if (owner.empty()) {
            names.push_back(name);
            continue;
        }
        read_text(row.get(), database_index, database);
        database = without_leading_blanks(std::move(database));
        names.push_back(database.empty() ? owner + L"." + name : database + L"." + owner + L"." + name);
    }
    return S_OK;
}

// The counterpart of ReadToolboxTableNames for a workspace with the catalog schema: it asks the
// catalog for its items of the toolbox type and takes each name as the item gives it, with no
// owner or database put in front.
HRESULT ToolboxWorkspaceExtension::ReadToolboxItemNames(std::vector<std::wstring>& names)
{
    names.clear();
    RETURN_HR_IF(E_UNEXPECTED, !m_source);
    com_ptr<IWorkspace> workspace = SourceWorkspace();
    com_ptr<ICatalog> catalog = workspace ? workspace.as<ICatalog>() : com_ptr<ICatalog>();
    RETURN_HR_IF(E_FAIL, !catalog);
    com_ptr<ICatalogItems> items;
    RETURN_IF_FAILED(catalog->FindItems(gdb_item_type_toolbox, items.put()));
    LONG count = 0;
    // No item list, or one that cannot be counted, is taken as a workspace without toolboxes: S_OK
    // with an empty list.
    if (!items || FAILED(items->get_Count(&count)))
        return S_OK;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<ICatalogItem> item;
        unique_bstr name;
        // An item that cannot be fetched or named is left out, so the list may be shorter than
        // `count`.
        if (SUCCEEDED(items->get_Item(i, item.put())) && item && SUCCEEDED(item->get_Name(name.put())))
            names.push_back(text_of(name.get()));
    }
    return S_OK;
}

// The one place that chooses between the two sources of names, so get_ToolboxTableNames and
// get_ToolboxDatasetNames agree on them. ITableWorkspace is required for either schema, although
// only the table reader uses it. When that test fails `names` is left as it was passed in; the
// callers pass a fresh list.
HRESULT ToolboxWorkspaceExtension::ReadNames(std::vector<std::wstring>& names)
{
    com_ptr<IWorkspace> workspace = SourceWorkspace();
    RETURN_HR_IF(E_FAIL, !workspace || !workspace.as<ITableWorkspace>());
    return GdbCatalogUtil::IsCatalogSchema(workspace.get()) ? ReadToolboxItemNames(names) : ReadToolboxTableNames(names);
}

STDMETHODIMP ToolboxWorkspaceExtension::get_Name(BSTR* name)
{
    // The string is a new BSTR that the caller frees.
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = SysAllocString(L"ToolboxWorkspaceExtension");
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, *name);
    return S_OK;
}

// Gives the extension's class id wrapped in a new UID object, which is filled from the id's text
// form. The object goes to the caller only once its value is set, so a failure on the way leaves
// `*id` null.
STDMETHODIMP ToolboxWorkspaceExtension::get_ExtensionID(IUID** id)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, id == nullptr);
        *id = nullptr;
        com_ptr<IUID> made;
        RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_UID, nullptr, create_context, IID_IUID, made.put_void())) || !made);
        // A GUID in text form takes 38 characters with its braces, and the terminating null makes
        // 39, so 40 is enough. StringFromGUID2 returns 0 when the buffer is too small.
        wchar_t text[40] = {};
        RETURN_HR_IF(E_FAIL, StringFromGUID2(CLSID_ToolboxWorkspaceExtension, text, 40) == 0);
        unique_variant value;
        value.get()->vt = VT_BSTR;
        // release() gives the string up to the variant. With get() the temporary would free it at
        // the end of this statement and leave the variant with a dangling pointer.
        value.get()->bstrVal = make_bstr(text).release();
        RETURN_HR_IF(E_FAIL, FAILED(made->put_Value(*value.get())));
        *id = made.detach();
        return S_OK;
    });
}

// Answers for the table type only, since the names are those of the tables behind the toolboxes.
// Another type is no error: it gets S_FALSE and a null enumerator, and the workspace is not
// touched.
STDMETHODIMP ToolboxWorkspaceExtension::get_ToolboxTableNames(LONG dataset_type, IEnumBSTR** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        if (dataset_type != table_dataset_type)
            return S_FALSE;
        std::vector<std::wstring> list;
        RETURN_IF_FAILED(ReadNames(list));
        return EnumBSTR::Create(list, names);
    });
}

// Names the system table that holds the toolboxes. With the catalog schema the enumerator is
// empty, because the names then come from catalog items and GDB_Toolboxes is not read.
// ISystemTables is required in both cases.
STDMETHODIMP ToolboxWorkspaceExtension::get_SystemTableNames(IEnumBSTR** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<ISystemTables> system = workspace ? workspace.as<ISystemTables>() : com_ptr<ISystemTables>();
        RETURN_HR_IF(E_FAIL, !system);
        std::vector<std::wstring> list;
        if (!GdbCatalogUtil::IsCatalogSchema(workspace.get())) {
            unique_bstr qualified;
            RETURN_IF_FAILED(system->QualifySystemTableName(make_bstr(L"GDB_Toolboxes").get(), qualified.put()));
            list.push_back(text_of(qualified.get()));
        }
        return EnumBSTR::Create(list, names);
    });
}

// Claims toolboxes only. The tool type gets VARIANT_FALSE, although CreateDataElement and
// FillDataElement accept it.
STDMETHODIMP ToolboxWorkspaceExtension::OwnsDatasetType(LONG dataset_type, VARIANT_BOOL* owns)
{
    RETURN_HR_IF(E_POINTER, owns == nullptr);
    *owns = dataset_type == toolbox_dataset_type ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP ToolboxWorkspaceExtension::OwnsDatasetType2(LONG dataset_type, VARIANT_BOOL* owns)
{
    return OwnsDatasetType(dataset_type, owns);
}

// Passes the helper's own result on to the caller, where SourceWorkspace would reduce it to a null
// pointer. Without a helper, before Init or after Shutdown, the answer is E_UNEXPECTED.
STDMETHODIMP ToolboxWorkspaceExtension::get_Workspace(IWorkspace** workspace)
{
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    *workspace = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, !m_source);
    return m_source->get_Workspace(workspace);
}

// Makes two enumerators that run in step: for each name from ReadNames there is one table name
// object and one toolbox name object, at the same position in both. Callers can pair them by
// order.
STDMETHODIMP ToolboxWorkspaceExtension::get_ToolboxDatasetNames(IEnumDatasetName** tables, IEnumDatasetName** toolboxes)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tables == nullptr || toolboxes == nullptr);
        *tables = nullptr;
        *toolboxes = nullptr;
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        RETURN_HR_IF(E_FAIL, !workspace || !workspace.as<ITableWorkspace>());
        com_ptr<IWorkspaceName> workspace_name = workspace_name_of(workspace.get());
        std::vector<std::wstring> names;
        RETURN_IF_FAILED(ReadNames(names));
        std::vector<com_ptr<IDatasetName>> table_names, toolbox_names;
        // Any failure in this loop ends the whole call. The outputs are still null then, and the
        // name objects made so far are released with the two lists.
        for (const std::wstring& name : names) {
            com_ptr<IDatasetName> table_name, toolbox_name;
            RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_TableName, nullptr, create_context, IID_IDatasetName,
                                                         table_name.put_void())) ||
                                     !table_name);
            RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName,
                                                         toolbox_name.put_void())) ||
                                     !toolbox_name);
            // Both objects get the same workspace name and the same text; they differ only in
            // their class.
            for (IDatasetName* made : {table_name.get(), toolbox_name.get()}) {
                RETURN_IF_FAILED(made->putref_WorkspaceName(workspace_name.get()));
                RETURN_IF_FAILED(made->put_Name(make_bstr(name).get()));
            }
            table_names.push_back(std::move(table_name));
            toolbox_names.push_back(std::move(toolbox_name));
        }
        RETURN_IF_FAILED(make_enumerator(table_names, tables));
        // The first enumerator already belongs to the caller's pointer here. If the second cannot
        // be made, the first is released and nulled, so the caller gets both or neither.
        const HRESULT made = make_enumerator(toolbox_names, toolboxes);
        if (FAILED(made)) {
            (*tables)->Release();
            *tables = nullptr;
        }
        return made;
    });
}

// ---- ICatalogWorkspaceExtension ------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceExtension::ForwardToCatalogObject(VARIANT value, IUnknown* object, VARIANT* result)
{
    com_ptr<ICatalogExtensionObject> target;
    RETURN_HR_IF(E_POINTER, object == nullptr);
    // Here an object without ICatalogExtensionObject is an invalid argument, because the caller
    // waits for a result. NotifyCatalogObject passes over such an object.
    RETURN_HR_IF(E_INVALIDARG, FAILED(object->QueryInterface(target.put())) || !target);
    return target->Forward(value, result);
}

// A notice that expects no answer: a null object, one without the interface and a failing Notify
// all end in S_OK.
STDMETHODIMP ToolboxWorkspaceExtension::NotifyCatalogObject(VARIANT first, VARIANT second, VARIANT third, IUnknown* object)
{
    com_ptr<ICatalogExtensionObject> target;
    if (object != nullptr && SUCCEEDED(object->QueryInterface(target.put())) && target)
        target->Notify(first, second, third);
    return S_OK;
}

STDMETHODIMP ToolboxWorkspaceExtension::get_CatalogFlag(VARIANT_BOOL* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = VARIANT_FALSE;
    return S_OK;
}

// The number is set to -1 before E_NOTIMPL is returned, so a caller that overlooks the result
// still reads a defined value.
STDMETHODIMP ToolboxWorkspaceExtension::get_CatalogNumber(LONG* number)
{
    RETURN_HR_IF(E_POINTER, number == nullptr);
    *number = -1;
    return E_NOTIMPL;
}

// ---- IWorkspaceExtensionControl ------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceExtension::Init(IWorkspaceHelper* source)
{
    // Has to come before any method that needs the workspace, since they all reach it through
    // m_source. A second call replaces the helper.
    m_source = com_ptr<IWorkspaceHelper>(source);
    return S_OK;
}

STDMETHODIMP ToolboxWorkspaceExtension::Shutdown()
{
    // Puts the extension back in its state before Init: SourceWorkspace gives null and the methods
    // that depend on it fail. A later Init makes it usable again.
    m_source = nullptr;
    return S_OK;
}

// ---- data elements and datasets ------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceExtension::CreateDataElement(LONG dataset_type, IDataElement** element)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        RETURN_HR_IF(E_INVALIDARG, dataset_type != toolbox_dataset_type && dataset_type != tool_dataset_type);
        // The check above leaves two types, so whatever is not a toolbox here is a tool.
        const CLSID& clsid = dataset_type == toolbox_dataset_type ? CLSID_DEToolbox : CLSID_DETool;
        // A class that cannot be created still gives S_OK, with a null element, so callers have to
        // test the pointer as well as the result.
        if (FAILED(CoCreateInstance(clsid, nullptr, create_context, uuidof<IDataElement>(), reinterpret_cast<void**>(element))))
            *element = nullptr;
        return S_OK;
    });
}

// Copies the descriptive properties of an open object into its data element. `dataset_type` is
// only checked for being a toolbox or a tool; which branch runs depends on the interfaces that
// `object` and `element` support.
STDMETHODIMP ToolboxWorkspaceExtension::FillDataElement(LONG dataset_type, IUnknown* object, IDataElement* element)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr || element == nullptr);
        RETURN_HR_IF(E_INVALIDARG, dataset_type != toolbox_dataset_type && dataset_type != tool_dataset_type);
        com_ptr<IWerkbin2> toolbox;
        com_ptr<IDEToolbox> toolbox_element;
        // Both sides must match. A toolbox paired with an element that is not an IDEToolbox falls
        // through to the tool test and, not being a tool, ends in E_INVALIDARG.
        if (SUCCEEDED(object->QueryInterface(toolbox.put())) && toolbox &&
            SUCCEEDED(element->QueryInterface(toolbox_element.put())) && toolbox_element) {
            unique_bstr text;
            // The results of the reads and writes are not tested, so one property that cannot be
            // read does not stop the others from being copied.
            toolbox->get_Alias(text.put());
            toolbox_element->put_Alias(text.get());
            toolbox->get_DisplayName(text.put());
            toolbox_element->put_DisplayName(text.get());
            toolbox->get_HelpFile(text.put());
            toolbox_element->put_HelpFile(text.get());
            // Starts at 0 so that a failed get_HelpContext still leaves a defined value to write.
            LONG context = 0;
            toolbox->get_HelpContext(&context);
            toolbox_element->put_HelpContext(context);
            return S_OK;
        }
        com_ptr<IGPTool> tool;
        com_ptr<IDETool> tool_element;
        // A tool with a tool element is accepted, and nothing is copied into it.
        if (SUCCEEDED(object->QueryInterface(tool.put())) && tool && SUCCEEDED(element->QueryInterface(tool_element.put())) &&
            tool_element)
            return S_OK;
        return E_INVALIDARG;
    });
}

// Creates a toolbox in the workspace from a toolbox element. The optional second element can give
// only the name; the alias is always that of the first. The third argument is not used.
STDMETHODIMP ToolboxWorkspaceExtension::CreateDataset(IDataElement* element, IDataElement* second, IUnknown*, IDataset** dataset)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, element == nullptr || dataset == nullptr);
        *dataset = nullptr;
        unique_bstr name;
        RETURN_IF_FAILED(element->get_Name(name.put()));
        com_ptr<IDEToolbox2> toolbox_element;
        RETURN_HR_IF(E_INVALIDARG, FAILED(element->QueryInterface(toolbox_element.put())) || !toolbox_element);
        unique_bstr alias;
        toolbox_element->get_Alias(alias.put());
        // With a first element named "Tools" and a second named "Tools_1", the toolbox is created
        // as "Tools_1" with the alias of "Tools". A second element with no name, or an empty one,
        // changes nothing.
        if (second != nullptr) {
            unique_bstr second_name;
            if (SUCCEEDED(second->get_Name(second_name.put())) && SysStringLen(second_name.get()) != 0)
                name = std::move(second_name);
        }
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<IToolboxWorkspace> toolboxes = workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        com_ptr<IWerkbin> toolbox;
        RETURN_IF_FAILED(toolboxes->CreateToolbox(name.get(), alias.get(), toolbox.put()));
        // The caller gets a reference of its own through IDataset, and the local one is released
        // on return.
        return toolbox->QueryInterface(IID_IDataset, reinterpret_cast<void**>(dataset));
    });
}

// Opens the toolbox and has it delete itself through IDataset, so a toolbox that cannot be opened
// cannot be deleted and the failure of OpenToolbox is returned. Types other than the toolbox type,
// tools among them, are refused before the workspace is asked for.
STDMETHODIMP ToolboxWorkspaceExtension::DeleteDataset(BSTR name, LONG dataset_type)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, dataset_type != toolbox_dataset_type);
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<IToolboxWorkspace> toolboxes = workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        com_ptr<IWerkbin> toolbox;
        RETURN_IF_FAILED(toolboxes->OpenToolbox(name, toolbox.put()));
        com_ptr<IDataset> dataset = toolbox.as<IDataset>();
        RETURN_HR_IF(E_FAIL, !dataset);
        RETURN_IF_FAILED(dataset->Delete());
        return S_OK;
    });
}

// Shared by OpenDataElementName and OpenItemName. With an empty `tool_name` it gives a name object
// for the toolbox; otherwise it opens the toolbox and looks for the tool in it. S_FALSE with a
// null `*name` means that there is no such tool. `name` is written without a test, so callers
// check it first.
HRESULT ToolboxWorkspaceExtension::OpenDatasetByName(const std::wstring& toolbox_name, const std::wstring& tool_name, IName** name)
{
    *name = nullptr;
    com_ptr<IWorkspace> workspace = SourceWorkspace();
    RETURN_HR_IF(E_FAIL, !workspace);
    com_ptr<IWorkspaceName> workspace_name = workspace_name_of(workspace.get());
    com_ptr<IDatasetName> made;
    RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName, made.put_void())) ||
                             !made);
    RETURN_IF_FAILED(made->putref_WorkspaceName(workspace_name.get()));
    RETURN_IF_FAILED(made->put_Name(make_bstr(toolbox_name).get()));
    com_ptr<IName> toolbox_name_object = made.as<IName>();
    RETURN_HR_IF(E_FAIL, !toolbox_name_object);
    // The toolbox is not opened for this answer, so success does not show that a toolbox of that
    // name exists.
    if (tool_name.empty()) {
        *name = toolbox_name_object.detach();
        return S_OK;
    }
    com_ptr<IUnknown> opened;
    // The tools can be listed only from the toolbox itself, so from here on it has to exist and
    // open.
    RETURN_IF_FAILED(toolbox_name_object->Open(opened.put()));
    com_ptr<IWerkbin> toolbox = opened ? opened.as<IWerkbin>() : com_ptr<IWerkbin>();
    // Something opened under the name but it is not a toolbox, which is reported like a tool that
    // was not found.
    if (!toolbox)
        return S_FALSE;
    com_ptr<IEnumGPToolName> tools;
    RETURN_HR_IF(E_FAIL, FAILED(toolbox->get_ToolNames(tools.put())) || !tools);
    tools->Reset();
    for (;;) {
        com_ptr<IGPToolName> tool;
        if (tools->Next(tool.put()) != S_OK || !tool)
            break;
        unique_bstr text;
        com_ptr<IDatasetName> dataset_name = tool.as<IDatasetName>();
        // Each tool is tried by its dataset name and then by its display name before the next one
        // is looked at. The first tool that matches either way wins: a display name "Clip" on the
        // first tool comes before a dataset name "Clip" on the second. Case does not matter in
        // either test.
        bool found = dataset_name && SUCCEEDED(dataset_name->get_Name(text.put())) && same_text_no_case(text_of(text.get()), tool_name);
        if (!found && SUCCEEDED(tool->get_DisplayName(text.put())))
            found = same_text_no_case(text_of(text.get()), tool_name);
        if (found)
            return tool->QueryInterface(uuidof<IName>(), reinterpret_cast<void**>(name));
    }
    return S_FALSE;
}

// Turns a data element into a name object. A toolbox element is found by its own name; a tool
// element needs two names, its own and that of its toolbox, which is taken from its catalog path.
STDMETHODIMP ToolboxWorkspaceExtension::OpenDataElementName(IDataElement* element, IName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        RETURN_HR_IF(E_POINTER, element == nullptr);
        com_ptr<IDEToolbox2> toolbox_element;
        com_ptr<IDETool> tool_element;
        unique_bstr element_name;
        element->get_Name(element_name.put());
        if (SUCCEEDED(element->QueryInterface(toolbox_element.put())) && toolbox_element)
            return OpenDatasetByName(text_of(element_name.get()), {}, name);
        RETURN_HR_IF(E_INVALIDARG, FAILED(element->QueryInterface(tool_element.put())) || !tool_element);
        // An empty tool name has to be refused here, because OpenDatasetByName would take it as a
        // request for the toolbox and return the wrong kind of name.
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(element_name.get()) == 0);
        unique_bstr path;
        element->get_CatalogPath(path.put());
        // The element's own name says only which tool is meant, so the toolbox comes from the base
        // name of the catalog path.
        const std::wstring toolbox_name = GPCatalogPath(text_of(path.get())).GetBaseName();
        return OpenDatasetByName(toolbox_name, text_of(element_name.get()), name);
    });
}

// Toolbox items are found by `name` and their path is not looked at; tool items are found by
// `catalog_path` and their `name` is not looked at. The four variants are not used. Other item
// types give E_INVALIDARG.
STDMETHODIMP ToolboxWorkspaceExtension::OpenItemName(BSTR name, BSTR catalog_path, REFGUID item_type, VARIANT, VARIANT, VARIANT,
                                                     VARIANT, IName** result)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        if (item_type == gdb_item_type_toolbox)
            return OpenDatasetByName(text_of(name), {}, result);
        RETURN_HR_IF(E_INVALIDARG, item_type != gdb_item_type_tool);
        unique_bstr first, second;
        // The first part of the path names the toolbox and the second the tool, in the order
        // OpenDatasetByName takes them.
        RETURN_IF_FAILED(GdbCatalogUtil::ParseCatalogPath(catalog_path, first.put(), second.put()));
        return OpenDatasetByName(text_of(first.get()), text_of(second.get()), result);
    });
}

// ---- export --------------------------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceExtension::get_ExportDatasetNames(LONG dataset_type, IEnumDatasetName** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        // The any type is accepted too, so a caller exporting everything gets the toolboxes as its
        // share; tools alone cannot be asked for.
        RETURN_HR_IF(E_INVALIDARG, dataset_type != any_dataset_type && dataset_type != toolbox_dataset_type);
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<IToolboxWorkspace> toolboxes = workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        com_ptr<IEnumWerkbinName> listed;
        RETURN_IF_FAILED(toolboxes->get_ToolboxNames(listed.put()));
        std::vector<com_ptr<IDatasetName>> list;
        if (listed) {
            listed->Reset();
            for (;;) {
                com_ptr<IWerkbinName> next;
                if (listed->Next(next.put()) != S_OK)
                    break;
                // A null entry, or one that is not an IDatasetName, is left out and the walk goes
                // on; only a result other than S_OK ends it. When the workspace gives no
                // enumerator at all, an empty list is passed on below.
                if (com_ptr<IDatasetName> name = next ? next.as<IDatasetName>() : com_ptr<IDatasetName>())
                    list.push_back(std::move(name));
            }
        }
        return make_enumerator(list, names);
    });
}

// Follows the same steps as get_ExportDatasetNames, but get_Toolboxes yields toolbox objects where
// that method gets names. The references in `list` keep the toolboxes alive while the enumerator
// is made.
STDMETHODIMP ToolboxWorkspaceExtension::get_ExportDatasets(LONG dataset_type, IEnumDataset** datasets)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, datasets == nullptr);
        *datasets = nullptr;
        RETURN_HR_IF(E_INVALIDARG, dataset_type != any_dataset_type && dataset_type != toolbox_dataset_type);
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<IToolboxWorkspace> toolboxes = workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        com_ptr<IEnumWerkbin> listed;
        RETURN_IF_FAILED(toolboxes->get_Toolboxes(listed.put()));
        std::vector<com_ptr<IDataset>> list;
        if (listed) {
            listed->Reset();
            for (;;) {
                com_ptr<IWerkbin> next;
                if (listed->Next(next.put()) != S_OK)
                    break;
                // Entries without IDataset are left out, as the result can hold nothing else.
                if (com_ptr<IDataset> dataset = next ? next.as<IDataset>() : com_ptr<IDataset>())
                    list.push_back(std::move(dataset));
            }
        }
        return make_enumerator(list, datasets);
    });
}

// Says which tables an export of one toolbox consists of: a single table that bears the toolbox's
// name. A toolbox "Tools" gives the names {"Tools"} and the kinds {"ToolboxTable"}, which match by
// position and are what OpenExportTable accepts as `name` and `kind`.
STDMETHODIMP ToolboxWorkspaceExtension::get_ExportTables(IUnknown* dataset, IEnumBSTR** names, IEnumBSTR** kinds)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, dataset == nullptr || names == nullptr || kinds == nullptr);
        *names = nullptr;
        *kinds = nullptr;
        com_ptr<IWerkbin> toolbox;
        RETURN_HR_IF(E_INVALIDARG, FAILED(dataset->QueryInterface(toolbox.put())) || !toolbox);
        com_ptr<IDataset> as_dataset = toolbox.as<IDataset>();
        RETURN_HR_IF(E_INVALIDARG, !as_dataset);
        unique_bstr name;
        RETURN_IF_FAILED(as_dataset->get_Name(name.put()));
        // Both enumerators are made in locals and handed over together, so when the second fails
        // the first is released and both outputs stay null.
        com_ptr<IEnumBSTR> made_names, made_kinds;
        RETURN_IF_FAILED(EnumBSTR::Create({text_of(name.get())}, made_names.put()));
        RETURN_IF_FAILED(EnumBSTR::Create({L"ToolboxTable"}, made_kinds.put()));
        *names = made_names.detach();
        *kinds = made_kinds.detach();
        return S_OK;
    });
}

// Opens a table that get_ExportTables named. The kind must be spelled exactly "ToolboxTable", case
// included, and if the strings there change, the test here has to change with them.
STDMETHODIMP ToolboxWorkspaceExtension::OpenExportTable(BSTR name, LONG dataset_type, BSTR kind, ITable** table)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, table == nullptr);
        // SysStringLen gives 0 for a null BSTR, so null and empty strings are refused by the same
        // test.
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0 || SysStringLen(kind) == 0);
        *table = nullptr;
        RETURN_HR_IF(E_INVALIDARG, dataset_type != toolbox_dataset_type || text_of(kind) != L"ToolboxTable");
        // Tells an extension that has no helper (E_UNEXPECTED) from one whose workspace is missing
        // or holds no tables (E_FAIL, below).
        RETURN_HR_IF(E_UNEXPECTED, !m_source);
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<ITableWorkspace> tables = workspace ? workspace.as<ITableWorkspace>() : com_ptr<ITableWorkspace>();
        RETURN_HR_IF(E_FAIL, !tables);
        return tables->OpenTable(name, table);
    });
}

// ---- IWorkspaceExtensionImpl ---------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceExtension::AddToolboxesToCatalog(ICatalogProgress* progress)
{
    // Registers every toolbox the workspace lists as a catalog item. For each one the progress
    // object makes a data element, and its item service adds that to the catalog. Messages go to
    // the same progress object.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, progress == nullptr);
        progress->put_Title(make_bstr(LibraryText(5003, L"Toolboxes")).get());
        progress->PostMessage(make_bstr(LibraryText(5007, L"Adding tooboxes.")).get());
        // The result is not tested here. A missing service shows only at the first toolbox, as
        // E_FAIL, so a workspace without toolboxes succeeds without one.
        com_ptr<ICatalogItemService> service;
        progress->get_ItemService(service.put());
        // Made in advance because both exits for a list that cannot be had report this text.
        const unique_bstr not_listed = make_bstr(LibraryText(5009, L"Could not get toolboxes."));
        com_ptr<IWorkspace> workspace = SourceWorkspace();
        com_ptr<IToolboxWorkspace> toolboxes = workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
        if (!toolboxes)
            return progress->ReportError(E_FAIL, not_listed.get());
        com_ptr<IEnumWerkbin> listed;
        // Success without an enumerator counts as a failure too and is reported as E_FAIL, since a
        // success code cannot stand for the error.
        if (const HRESULT hr = toolboxes->get_Toolboxes(listed.put()); FAILED(hr) || !listed)
            return progress->ReportError(FAILED(hr) ? hr : E_FAIL, not_listed.get());
        listed->Reset();
        for (;;) {
            com_ptr<IWerkbin> toolbox;
            // A null toolbox ends the walk here, unlike in the export listings, which pass over
            // it.
            if (listed->Next(toolbox.put()) != S_OK || !toolbox)
                break;
            com_ptr<IDataset> dataset = toolbox.as<IDataset>();
            unique_bstr name;
            // The name is wanted only for the error message below, so a toolbox that cannot give
            // one is still added.
            if (dataset)
                dataset->get_Name(name.put());
            com_ptr<IDataElement> element;
            // A failure here goes straight back to the caller, without a message through
            // ReportErrorFormat.
            RETURN_IF_FAILED(progress->CreateDataElement(dataset.get(), element.put()));
            com_ptr<ICatalogItem> item;
            const HRESULT added = service ? service->AddDataElement(element.get(), nullptr, -1, nullptr, item.put()) : E_FAIL;
            // The first toolbox that cannot be added ends the run: those after it are not tried,
            // and nothing here takes out the ones already added. A toolbox without a name is
            // reported with an empty string, so the argument is never null.
            if (FAILED(added)) {
                // The toolbox name is the argument of the message, never its format.
                return progress->ReportErrorFormat(
                    added, make_bstr(LibraryText(5018, L"Could not add toolbox to catalog (%s).")).get(),
                    name ? name.get() : make_bstr(L"").get());
            }
        }
        // Reached only when no toolbox failed, which includes a workspace that lists none.
        progress->PostMessage(make_bstr(LibraryText(5008, L"Added toolboxes.")).get());
        return S_OK;
    });
}
