// Writes the seeds of the fuzz targets over this library's own stored forms, each made by
// the writer that stores it: object streams (fuzz/seeds/object_stream), Python script tool
// streams (fuzz/seeds/python_script_tool), Python toolbox name streams
// (fuzz/seeds/python_toolbox_name), the framework's XML
// and JSON forms of objects (fuzz/seeds/framework_text), registry store files
// (fuzz/seeds/registry_store), the streams of legacy toolbox files
// (fuzz/seeds/werkbin_file), stored tasks (fuzz/seeds/task_stream) and stored model tools
// (fuzz/seeds/model_tool_stream). Run with the seeds folder as its argument; the files are
// committed, so this is needed only when a form changes.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "com/class_ids.h"
#include "core/GPCustomTool.h"
#include "core/GPFunctionTool.h"
#include "core/GPToolName.h"
#include "core/Werkbin.h"
#include "core/WerkbinName.h"
#include "core/tool_factory.h"
#include "core/plain_tool.h"
#include "fuzz_support.h"
#include "host/data_access/geodatabase.h"
#include "host/framework/framework.h"
#include "host/framework/GPSampleFunctionFactory.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/ObjectStream.h"
#include "host/model/model_builder.h"
#include "host/qorebase/Stream.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "server_tools/GPServerTool.h"
#include "platform/registry_store.h"
#include "platform/storage/objstorage.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "platform/winreg.h"
#include "script_tools/GPPythonScriptTool.h"
#include "script_tools/GPPythonToolboxName.h"
#include "server_tools/GPTask.h"

namespace {

namespace fs = std::filesystem;

// Mostly used as a temporary: the string is freed at the end of the full statement, so
// `bstr(x).get()` serves for the call it stands in but must not be kept.
unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }

// Ends the whole program with status 1 on a failure code, so callers need no error path. Success
// codes other than S_OK, such as S_FALSE, pass. Seeds written before the failure stay on disk, and
// locals are not destroyed by exit.
void check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: 0x%08x\n", what, static_cast<unsigned>(hr));
        std::exit(1);
    }
}

// Creates an object by class id and exits if that fails, so the callers use the result without a
// test. The library's classes have to be linked in first, which main does through
// use_library_classes.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> object;
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), object.put_void()), "create");
    return object;
}

unique_variant text_variant(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    // The string now belongs to the returned holder; clearing `v` here as well would free it
    // twice.
    return unique_variant(v);
}

// The bytes `write` puts into a memory stream, after the mode byte that picks the reader.
void write_seed(const fs::path& file, char mode, const std::function<HRESULT(IStream*)>& write)
{
    // A fresh stream for each seed, so its size after the call is exactly what `write` produced.
    com_ptr<IStream> stream;
    check(CreateMemoryStream(nullptr, stream.put(), TRUE), "stream");
    // The file name serves as the label, so a failing writer is reported by the seed it was
    // making.
    check(write(stream.get()), file.filename().c_str());
    STATSTG stat{};
    check(stream->Stat(&stat, STATFLAG_NONAME), "stat");
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER start{};
    // Writing left the position at the end; without going back to the start the read below would
    // find no bytes.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    check(AfStreamRead(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size())), "read back");
    // The mode is written as a raw byte, not as a digit: mode 3 with a stream of 200 bytes gives a
    // file of 201 bytes that begins with 03.
    std::ofstream(file, std::ios::binary) << mode << bytes;
}

com_ptr<IUID> uid(const wchar_t* text)
{
    auto value = create<IUID>(CLSID_UID);
    // The variant is a temporary that lives until the call returns, which is long enough for an
    // argument.
    check(value->put_Value(*text_variant(text).get()), "uid");
    return value;
}

// Builds a new name on each call, complete with its workspace name, so that seeds do not share an
// object that one of them might change.
com_ptr<WerkbinName> toolbox_name()
{
    com_ptr<WerkbinName> name = adopt(new WerkbinName());
    check(name->put_Name(bstr(L"Tools.tbx").get()), "toolbox name");
    com_ptr<IWorkspaceName> workspace = CreateWorkspaceName();
    check(workspace->Initialize(bstr(L"/data/boxes").get(), nullptr, nullptr), "workspace");
    check(name->putref_WorkspaceName(workspace.get()), "workspace name");
    return name;
}

com_ptr<IGPToolName> tool_name()
{
    CComObject<GPToolName>* made = nullptr;
    check(GPToolName::CreateInstance(&made), "tool name");
    // ATL's CreateInstance hands out an object with a count of zero. This reference keeps it alive
    // while `name` takes its own; after the Release `name` is the sole owner, and `made` stays
    // usable as long as `name` lives.
    made->AddRef();
    com_ptr<IGPToolName> name(static_cast<IGPToolName*>(made));
    made->Release();
    made->put_Name(bstr(L"Clip").get());
    // Seven characters but eight UTF-16 units, as the last one needs a surrogate pair: the seed
    // has a text whose two lengths differ.
    made->put_DisplayName(bstr(L"Clip \u00e9\U0001F600").get());
    made->put_Description(bstr(L"Cuts").get());
    made->put_ToolCategory(bstr(L"Set\\Sub").get());
    made->put_ToolType(3);
    made->putref_ToolboxName(toolbox_name().as<IName>().get());
    made->putref_UID(uid(L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}").get());
    made->put_LocalizedFile(bstr(L"Strings").get());
    return name;
}

// Every kind of slot a framework bag holds: texts, integers, booleans, a nested data type
// and value, a text list and an object.
com_ptr<IGPParameter> parameter()
{
    // The object is filled through its edit interface and returned through the reading one; both
    // belong to the same object.
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(L"distance").get());
    edit->put_DisplayName(bstr(L"Search Distance").get());
    edit->put_Enabled(VARIANT_FALSE);
    edit->put_DisplayOrder(3);
    auto type = create<IGPDataType>(CLSID_GPLinearUnit);
    edit->putref_DataType(type.get());
    com_ptr<IGPValue> value;
    // The type parses the text into a value, so it has to exist first; a text it refuses stops the
    // program.
    check(type->CreateValue(bstr(L"12.5 Meters").get(), value.put()), "value");
    edit->putref_Value(value.get());
    auto dependencies = create<IEnumBSTRAdd>(CLSID_EnumBSTR);
    dependencies->Add(bstr(L"in_features").get());
    // An empty entry next to a real one puts a text of length zero inside the list.
    dependencies->Add(bstr(L"").get());
    edit->putref_ParameterDependencies(dependencies.as<IEnumBSTR>().get());
    edit->putref_ControlCLSID(uid(L"{31D06F12-3F00-47F8-A657-3A2E4EA85FE2}").get());
    return edit.as<IGPParameter>();
}

// The stream of a Python script tool with a toolbox path, a parameter, both flags and a
// symbology layer, under the class version of the current document and under the -1 that
// older documents get.
IStream* rewound(IStream* stream)
{
    // Returns the pointer it was given, without a new reference, so that the call can stand inside
    // another call's argument.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

void python_script_tool_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    // `made` gives access to the class's own methods, while `tool` below takes over the one
    // reference. The raw pointer is valid only as long as `tool` holds the object.
    GPPythonScriptTool* made = nullptr;
    if (GPPythonScriptTool::CreateInstance(nullptr, nullptr, &made) == nullptr || made == nullptr)
        check(E_OUTOFMEMORY, "Python script tool");
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    check(tool->put_Name(bstr(L"Clip").get()), "name");
    // Written field by field, so that the stream holds a parameter: a tool gets its
    // definitions only from its runner or a stream.
    com_ptr<IStream> stream;
    check(CreateMemoryStream(nullptr, stream.put(), TRUE), "stream");
    // These are the first two bytes of the stream, which the second seed overwrites below; nothing
    // may be written before them.
    check(AfStreamWrite(stream.get(), static_cast<SHORT>(1)), "class version");
    // The qualified call runs the base class's Save and not an override, so that this part holds
    // the common fields alone and the rest can follow by hand.
    check(made->GPTool::Save(stream.get(), FALSE), "common tool stream");
    check(WriteString(stream.get(), String(L"/data/boxes/Demo.pyt")), "toolbox path");
    // The count has to match the number of objects written after it, here one; the reader takes
    // its loop from it.
    check(AfStreamWrite(stream.get(), static_cast<std::int32_t>(1)), "parameter count");
    check(SaveObject(parameter().get(), stream.get(), FALSE), "parameter");
    check(GeoprocessingUtil::SaveMetadata(stream.get(), FALSE, nullptr), "metadata");
    check(AfStreamWrite(stream.get(), static_cast<BYTE>(1)), "show command window");
    // One entry follows, as a pair of texts: a name, here the parameter's own, and the layer's
    // path.
    check(AfStreamWrite(stream.get(), static_cast<std::int32_t>(1)), "symbology count");
    check(WriteString(stream.get(), String(L"distance")), "symbology name");
    check(WriteString(stream.get(), String(L"/layers/distance.lyr")), "symbology text");
    check(AfStreamWrite(stream.get(), static_cast<BYTE>(1)), "run in background");
    // Tests the hand-written order of fields against the real reader before anything is saved. If
    // the stored form changes and this function does not follow, the program stops here and leaves
    // the old seed files as they are.
    check(static_cast<IPersistStream*>(made)->Load(rewound(stream.get())), "load back");
    STATSTG stat{};
    check(stream->Stat(&stat, STATFLAG_NONAME), "stat");
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER start{};
    // Load moved the position, so the stream is rewound again before its bytes are copied.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    check(AfStreamRead(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size())), "read back");
    std::ofstream(folder / "tool.bin", std::ios::binary) << bytes;
    // Both bytes of the 16-bit class version become FF, which reads as -1 in either byte order.
    // All bytes after them stay the same, so the two seeds differ in the version alone.
    bytes[0] = '\xff';
    bytes[1] = '\xff';
    std::ofstream(folder / "tool_old_document.bin", std::ios::binary) << bytes;
}

// The stream of a Python toolbox name, with a folder's workspace name and without one.
void python_toolbox_name_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    // One row for each seed file; the flag chooses whether the name gets a workspace name.
    const struct {
        const char* file;
        const wchar_t* path;
        bool workspace;
    } seeds[] = {
        {"with_workspace.bin", L"/data/boxes/Demo.pyt", true},
        {"no_workspace.bin", L"/data/boxes/Plain.pyt", false},
    };
    for (const auto& seed : seeds) {
        com_ptr<GPPythonToolboxName> name = adopt(new GPPythonToolboxName());
        check(name->put_PathName(bstr(seed.path).get()), "path");
        if (seed.workspace) {
            com_ptr<IWorkspaceName> workspace = CreateWorkspaceName();
            check(workspace->Initialize(bstr(L"/data/boxes").get(), nullptr, nullptr), "workspace");
            check(name->putref_WorkspaceName(workspace.get()), "workspace name");
        } else {
            // Set to null explicitly and after the path, so the seed does not depend on what
            // put_PathName leaves there.
            check(name->putref_WorkspaceName(nullptr), "no workspace name");
        }
        com_ptr<IStream> stream;
        check(CreateMemoryStream(nullptr, stream.put(), TRUE), "stream");
        check(name->Save(stream.get(), FALSE), "save");
        STATSTG stat{};
        check(stream->Stat(&stat, STATFLAG_NONAME), "stat");
        std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        rewound(stream.get());
        check(AfStreamRead(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size())), "read back");
        // No mode byte goes in front here, unlike in write_seed: the file is the bare stream.
        std::ofstream(folder / seed.file, std::ios::binary) << bytes;
    }
}

// Mode 0 stands for objects written by SaveObject, whose reader finds the class in the stream. The
// other modes, 1 to 7, each stand for one fixed form, because a bare Save does not write the class
// id. A new form needs a mode that the reading target knows as well.
void object_stream_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    com_ptr<IGPToolName> name = tool_name();
    // The same name goes into two seeds, once as a whole object and once as its own fields, so
    // both ways of loading start from equal content.
    write_seed(folder / "tool_name_object.bin", 0, [&](IStream* s) { return SaveObject(name.get(), s, FALSE); });
    write_seed(folder / "tool_name.bin", 1, [&](IStream* s) { return name.as<IPersistStream>()->Save(s, FALSE); });
    write_seed(folder / "toolbox_name.bin", 2, [&](IStream* s) { return toolbox_name()->Save(s, FALSE); });
    write_seed(folder / "tool.bin", 3, [](IStream* s) {
        // Created inside the callback, so the tool is gone when write_seed goes on; the stream
        // keeps nothing but its bytes.
        com_ptr<core_test::PlainTool> tool = adopt(new core_test::PlainTool());
        tool->SetStored(L"Clip", L"Clip It", 7);
        check(tool->put_Description(bstr(L"About it").get()), "tool description");
        check(tool->put_Category(bstr(L"Set").get()), "tool category");
        check(tool->put_HelpFile(bstr(L"help\\clip.xml").get()), "tool help file");
        check(tool->put_HelpContext(12), "tool help context");
        return static_cast<IPersistStream*>(tool.get())->Save(s, FALSE);
    });
    write_seed(folder / "strings.bin", 4, [](IStream* s) {
        // The texts follow one another without a count. The first is empty, and one has characters
        // outside ASCII, including one beyond 16 bits.
        for (const wchar_t* text : {L"", L"Tool 1", L"a\U0001F600\u00e9", L"zero\0inside"}) {
            // A failure is returned instead of checked here, so that write_seed reports it under
            // the name of the file.
            const HRESULT hr = WriteString(s, String(text));
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
    write_seed(folder / "function_tool.bin", 5, [](IStream* s) {
        // The function comes from the sample factory by its name, so a rename there makes this
        // seed fail.
        auto factory = create<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
        com_ptr<IGPFunction> function;
        check(factory->GetFunction(bstr(L"EchoText").get(), function.put()), "sample function");
        com_ptr<IPersistStream> tool;
        // The creating function hands over a reference, so the pointer is attached and not counted
        // once more.
        tool.attach(static_cast<IPersistStream*>(CreateFunctionTool(nullptr, nullptr)));
        check(tool.as<IGPFunctionTool>()->put_Function(function.get()), "function tool");
        return tool->Save(s, FALSE);
    });
    write_seed(folder / "custom_tool.bin", 6, [](IStream* s) {
        com_ptr<IPersistStream> tool;
        tool.attach(static_cast<IPersistStream*>(CreateCustomTool(nullptr)));
        // An implementation the fuzz target can load again: a wrapper of nothing.
        auto wrapper = create<IGPToolExtension>(CLSID_GPToolExtensionWrapper);
        check(tool.as<IGPCustomTool>()->putref_Implementation(wrapper.get()), "custom tool");
        check(tool.as<IGPTool>()->put_Name(bstr(L"Custom").get()), "custom tool name");
        // Metadata of its own, so that the save makes none (with the time of day in it).
        auto metadata = create<IPropertySet>(CLSID_PropertySet);
        metadata->SetProperty(bstr(L"dataIdInfo/idCitation/resTitle").get(), *text_variant(L"Custom").get());
        check(tool.as<IMetadata>()->put_Metadata(metadata.get()), "custom tool metadata");
        return tool->Save(s, FALSE);
    });
    write_seed(folder / "server_tool.bin", 7, [](IStream* s) {
        com_ptr<IPersistStream> tool;
        tool.attach(static_cast<IPersistStream*>(CreateGPServerTool(nullptr, nullptr)));
        auto server = tool.as<IGPServerTool>();
        check(server->put_ToolName(bstr(L"Buffer").get()), "server tool name");
        check(server->put_URL(bstr(L"http://127.0.0.1:8399/site/rest/Tools/toolservice").get()), "server tool URL");
        check(server->put_ServerName(bstr(L"Folder/Tools").get()), "server tool service");
        check(server->put_JobID(bstr(L"job1").get()), "server tool job");
        auto metadata = create<IPropertySet>(CLSID_PropertySet);
        check(tool.as<IMetadata>()->put_Metadata(metadata.get()), "server tool metadata");
        return tool->Save(s, FALSE);
    });
    write_seed(folder / "in_memory_toolbox_name.bin", 0, [](IStream* s) {
        auto name = create<IDatasetName>(CLSID_GPInMemoryToolboxName);
        check(name->put_Name(bstr(L"{13D3E246-7508-4570-AE6C-D590E51B0A1B}").get()), "in-memory name");
        return SaveObject(name.get(), s, FALSE);
    });
    write_seed(folder / "de_toolbox.bin", 0, [](IStream* s) {
        auto toolbox = create<IDEToolbox>(CLSID_DEToolbox);
        toolbox.as<IDataElement>()->put_Name(bstr(L"gis.Tools").get());
        toolbox.as<IDataElement>()->put_CatalogPath(bstr(L"\\gis.Tools").get());
        check(toolbox->put_Alias(bstr(L"tools").get()), "toolbox alias");
        check(toolbox->put_DisplayName(bstr(L"My Tools").get()), "toolbox display name");
        check(toolbox->put_HelpFile(bstr(L"help.chm").get()), "toolbox help file");
        check(toolbox->put_HelpContext(42), "toolbox help context");
        return SaveObject(toolbox.get(), s, FALSE);
    });
    write_seed(folder / "de_tool.bin", 0, [](IStream* s) {
        auto tool = create<IDataElement>(CLSID_DETool);
        tool->put_Name(bstr(L"Buffer").get());
        // The path is the catalog path of the toolbox in de_toolbox.bin with this tool's name
        // added, so the two seeds fit together.
        tool->put_CatalogPath(bstr(L"\\gis.Tools\\Buffer").get());
        return SaveObject(tool.get(), s, FALSE);
    });
    write_seed(folder / "parameter.bin", 0, [](IStream* s) { return SaveObject(parameter().get(), s, FALSE); });
    write_seed(folder / "property_set.bin", 0, [](IStream* s) {
        auto set = create<IPropertySet>(CLSID_PropertySet);
        set->SetProperty(bstr(L"Text").get(), *text_variant(L"value").get());
        // Together with the text above and the object below, the set gets three kinds of value: a
        // string, a 32-bit integer and an interface pointer.
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_I4;
        number.lVal = 42;
        set->SetProperty(bstr(L"Number").get(), number);
        VARIANT object;
        VariantInit(&object);
        object.vt = VT_UNKNOWN;
        com_ptr<IUID> id = uid(L"{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");
        // The variant borrows the pointer that `id` owns. It must not be cleared, or the reference
        // would be released twice.
        object.punkVal = id.get();
        set->SetProperty(bstr(L"Object").get(), object);
        return SaveObject(set.get(), s, FALSE);
    });
    write_seed(folder / "metadata_document.bin", 0, [](IStream* s) {
        auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
        // A fixed text in place of the current day, so that another run gives the same bytes.
        metadata->SetProperty(bstr(L"Vorn/ModDate").get(), *text_variant(L"20260101").get());
        // Names an element by its path below the root and sets an attribute on it, so the document
        // has an attribute as well as an element's text.
        metadata.as<IMetadataElement>()->SetAttribute(bstr(L"tool/parameters/param").get(), bstr(L"name").get(),
                                                       *text_variant(L"in_features").get(), 0);
        return SaveObject(metadata.get(), s, FALSE);
    });
}

// Sets the value at `index` of `row` to a text.
void put_text(IRow* row, LONG index, const wchar_t* text)
{
    // The string is allocated and freed in this function; the variant handed to the row is valid
    // until the VariantClear below.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    check(row->put_Value(index, value), "row value");
    VariantClear(&value);
}

// Makes a table with the columns of a toolbox and stores one tool row in it. Both seed
// geodatabases use it, each under its own table name, and drop the returned table at once.
com_ptr<ITable> tool_table(IWorkspace* gdb, const wchar_t* name)
{
    auto fields = create<IFields>(CLSID_Fields);
    // The order matters: the calls below address columns by position counted from 0, so "Type" is
    // 1, "Name" is 2 and "Category" is 5. Inserting a column means changing those numbers too.
    const std::pair<const wchar_t*, LONG> columns[] = {{L"OBJECTID", 6}, {L"Type", 0},        {L"Name", 4},
                                                     {L"DisplayName", 4}, {L"Description", 4}, {L"Category", 4},
                                                     {L"Tool", 8}};
    for (const auto& [field_name, type] : columns) {
        auto field = create<IFieldEdit>(CLSID_Field);
        field->put_Name(bstr(field_name).get());
        field->put_Type(type);
        check(fields.as<IFieldsEdit>()->AddField(field.as<IField>().get()), "field");
    }
    com_ptr<ITable> table;
    check(com_ptr<IWorkspace>(gdb).as<ITableWorkspace>()->CreateTable(bstr(name).get(), fields.get(), nullptr, nullptr, nullptr,
                                                                      table.put()),
          "tool table");
    com_ptr<IRow> row;
    check(table->CreateRow(row.put()), "tool row");
    VARIANT kind;
    VariantInit(&kind);
    // A 16-bit value, set by hand because put_text can make nothing but strings.
    kind.vt = VT_I2;
    kind.iVal = 3;
    check(row->put_Value(1, kind), "tool kind");
    put_text(row.get(), 2, L"Buffer");
    // "DisplayName", "Description" and "Tool" are not set, so the stored row also has columns that
    // were given no value.
    put_text(row.get(), 5, L"Analysis");
    check(row->Store(), "tool store");
    return table;
}

// Rewrites the file with small pages and a rollback journal, so that the seed stays small.
void compact(const fs::path& file)
{
    sqlite3* db = nullptr;
    // The three statements run in this order for a reason: SQLite does not change the page size of
    // a database in WAL mode, so the journal mode goes first, and the new page size takes effect
    // with the VACUUM at the end. An error in one of them skips the rest.
    if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot compact %s\n", file.string().c_str());
        std::exit(1);
    }
    sqlite3_close(db);
}

// Makes one file for each of the two schemas: toolboxes as rows of "GDB_Toolboxes", and toolboxes
// as catalog items. Each workspace has a block of its own, so it is released before the file is
// compacted.
void geodatabase_file_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const char* name : {"legacy.sqlite", "catalog.sqlite"}) {
        std::error_code ignored;
        // Files of an earlier run are removed first, so that creation starts from nothing; that
        // there are none is no error.
        fs::remove(folder / name, ignored);
    }
    {
        com_ptr<IWorkspace> gdb;
        // The empty braces ask for the default layout, which has the "GDB_Toolboxes" table opened
        // below.
        check(CreateLocalGeodatabase(text::from_utf8((folder / "legacy.sqlite").string()), {}, gdb.put()), "legacy file");
        tool_table(gdb.get(), L"gis.Tools");
        com_ptr<ITable> toolboxes;
        check(gdb.as<ITableWorkspace>()->OpenTable(bstr(L"GDB_Toolboxes").get(), toolboxes.put()), "toolboxes table");
        com_ptr<IRow> row;
        check(toolboxes->CreateRow(row.put()), "toolbox row");
        put_text(row.get(), 1, L"Tools");
        put_text(row.get(), 2, L"gis");
        put_text(row.get(), 4, L"tools");
        check(row->Store(), "toolbox store");
        auto metadata = create<IPropertySet>(CLSID_PropertySet);
        metadata->SetProperty(bstr(L"tool/summary").get(), *text_variant(L"value").get());
        // The name and the number have to match what the geodatabase fuzz target passes to
        // ReadMetadata: it takes the names from the toolbox rows and uses 17 as well, so this
        // entry gets found.
        check(gdb.as<IUserMetadataStore>()->WriteMetadata(bstr(L"Tools").get(), 17, metadata.get()), "metadata");
    }
    {
        geodatabase_layout layout;
        // Selects the schema that the fuzz target searches through FindItems; the rest of the
        // layout keeps its defaults.
        layout.catalog_schema = true;
        com_ptr<IWorkspace> gdb;
        check(CreateLocalGeodatabase(text::from_utf8((folder / "catalog.sqlite").string()), layout, gdb.put()), "catalog file");
        tool_table(gdb.get(), L"Tools");
        auto element = create<IDEToolbox>(CLSID_DEToolbox);
        element.as<IDataElement>()->put_Name(bstr(L"Tools").get());
        element.as<IDataElement>()->put_CatalogPath(bstr(L"\\Tools").get());
        element->put_Alias(bstr(L"tools").get());
        com_ptr<ICatalogItem> item;
        // The item is stored from the data element, so its name, path and alias have to be set
        // before this call.
        check(gdb.as<ICatalogItemService>()->AddDataElement(element.as<IDataElement>().get(), nullptr, -1, nullptr, item.put()),
              "catalog item");
    }
    // Both workspaces are closed by now. SQLite needs the database to itself to leave WAL mode and
    // to rebuild the file.
    compact(folder / "legacy.sqlite");
    compact(folder / "catalog.sqlite");
}

void write_text_seed(const fs::path& file, char mode, BSTR text)
{
    // The length comes from the BSTR itself, so zero characters inside the text are kept; the text
    // is stored as UTF-8 after the raw mode byte.
    std::ofstream(file, std::ios::binary) << mode << text::to_utf8(std::wstring_view(text, SysStringLen(text)));
}

void framework_text_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    // The objects are built before the loop and kept as plain IUnknown, which is all the
    // serializer is given; it has to find out the class for itself.
    const std::pair<const char*, com_ptr<IUnknown>> objects[] = {
        {"parameter.xml", parameter().as<IUnknown>()},
        {"tool_name.xml", tool_name().as<IUnknown>()},
    };
    // Mode 0 marks the XML form; the JSON form below gets mode 1.
    for (const auto& [name, object] : objects) {
        unique_bstr text;
        check(serializer->WriteObjectToString(object.get(), nullptr, nullptr, text.put()), name);
        write_text_seed(folder / name, 0, text.get());
    }
    auto json = create<IJSONObject>(CLSID_JSONObject);
    // The caller supplies the empty JSON object and the parameter fills it; the text is made from
    // it in a second step.
    check(parameter().as<IJSONSerialize>()->ToJSONObject(json.get(), create<IPropertySet>(CLSID_PropertySet).get()),
          "parameter json");
    unique_bstr text;
    check(json->ToJSONString(text.put()), "json text");
    write_text_seed(folder / "parameter.json", 1, text.get());
}

void set_value(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    // `size` counts bytes, not characters, and includes a terminator just where the caller counted
    // one; a null `name` sets the key's default value. Registry functions return plain error
    // numbers, which are not negative, so check would take them for success; hence the comparison
    // and the E_FAIL.
    if (RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
        check(E_FAIL, "registry value");
}

void registry_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    // A fixed clock makes the times in the store files the same on each run, so the committed
    // files change only with the format.
    registry_set_clock([] { return ULONGLONG{133485408000000000}; });
    const fs::path empty = folder / "empty.reg";
    const fs::path values = folder / "values.reg";
    // Removed beforehand so that each store begins empty; a missing file does not make this throw.
    fs::remove(empty);
    fs::remove(values);
    // An empty store is written by its first change; the key made is then removed again.
    if (registry_store_open(empty) != ERROR_SUCCESS)
        check(E_FAIL, "registry open");
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The handle is closed before its key is deleted.
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software");

    // From here on the registry calls are meant for the second store; what was written above stays
    // in the first file.
    if (registry_store_open(values) != ERROR_SUCCESS)
        check(E_FAIL, "registry open");
    RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{17E32382-8D63-4438-BBAF-D3C3A66918B0}\\InprocServer32", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // Spaces and quotation marks in the value test how the store's text form quotes a string.
    const std::wstring module = L"/opt/lib/module \"x\".so";
    // The null name makes this the key's default value; the `+ 1` takes in the terminator.
    set_value(key, nullptr, REG_SZ, module.c_str(), static_cast<DWORD>((module.size() + 1) * sizeof(wchar_t)));
    // Four letters and the terminator make five characters.
    set_value(key, L"ThreadingModel", REG_SZ, L"Both", 5 * sizeof(wchar_t));
    RegCloseKey(key);
    // The tab and the percent sign are in the key's name itself, so names need the same care as
    // values when they are written and read.
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vorn\\Tab\tKey%", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD dword = 42;
    // Eight different bytes, so that a wrong byte order would show in the file.
    const ULONGLONG qword = 0x0102030405060708ull;
    const BYTE binary[] = {0, 1, 0xFF};
    set_value(key, L"Count", REG_DWORD, &dword, sizeof dword);
    set_value(key, L"Big", REG_QWORD, &qword, sizeof qword);
    set_value(key, L"Bytes", REG_BINARY, binary, sizeof binary);
    // Six characters where wchar_t has 32 bits: `a`, zero, `b`, the emoji, the zero written out,
    // and the literal's own terminator, which ends the list. With 16-bit characters the emoji
    // would take two and the count would be seven.
    set_value(key, L"List", REG_MULTI_SZ, L"a\0b\U0001F600\0", 6 * sizeof(wchar_t));
    // Eight characters and the terminator; the variable is stored as written, not expanded.
    set_value(key, L"Path", REG_EXPAND_SZ, L"%HOME%\\x", 9 * sizeof(wchar_t));
    set_value(key, L"Odd string", REG_SZ, L"no end", 6 * sizeof(wchar_t));  // without its terminator
    // A type number other than those of the values above, with the bytes of "Bytes", so the store
    // also has to carry a type it is merely told.
    set_value(key, L"Other type", 0x20, binary, sizeof binary);
    RegCloseKey(key);
    // Lets go of the open store before the lock files next to both stores are removed; only the
    // stores themselves belong among the seeds.
    registry_store_reset();
    for (const fs::path& file : {empty, values})
        fs::remove(file.string() + ".lock");
}

GPTool* make_plain_tool(IGPToolCache* owner) { return new core_test::PlainTool(owner); }

// The streams of a toolbox file as the legacy toolbox's fuzz target takes them: each a
// 16-bit length and its bytes, "Version", "Contents", then the tools in order.
void write_streams_seed(const fs::path& file, const fs::path& toolbox)
{
    com_ptr<IStorage> storage;
    // Opened for reading and without denying others access, because the toolbox object that wrote
    // the file is still alive in the caller.
    check(StgOpenStorage(text::from_utf8(toolbox.string()).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0,
                         storage.put()),
          "open toolbox");
    std::string seed;
    // Counts through the stream names: -2 is "Version", -1 is "Contents", and from 0 on come
    // "Tool0", "Tool1" and so on. The first name that cannot be opened ends the list, so a gap in
    // the numbers would hide the tools after it.
    for (int i = -2;; ++i) {
        const std::wstring name = i == -2 ? L"Version" : i == -1 ? L"Contents" : L"Tool" + std::to_wstring(i);
        com_ptr<IStream> stream;
        if (FAILED(storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
            break;
        STATSTG stat{};
        check(stream->Stat(&stat, STATFLAG_NONAME), "stat");
        std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        check(AfStreamRead(stream.get(), bytes.data(), static_cast<ULONG>(bytes.size())), "read stream");
        // A longer stream would not fit its 16-bit length, and the reader would lose its place;
        // stopping is better than a cut length.
        if (bytes.size() > 0xFFFF)
            check(E_FAIL, "stream too long for a seed");
        // Low byte first: a stream of 300 bytes, 0x012C, is preceded by 2C 01.
        seed += static_cast<char>(bytes.size() & 0xFF);
        seed += static_cast<char>(bytes.size() >> 8);
        seed += bytes;
    }
    std::ofstream(file, std::ios::binary) << seed;
}

void werkbin_file_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    // Registers one maker for each kind in the range, both ends included, so that CreateTool below
    // can make its tools without the real tool classes.
    for (LONG kind = vorn_tool_kind_function; kind <= vorn_tool_kind_task; ++kind)
        RegisterToolKind(kind, &make_plain_tool);
    const fs::path work = fs::temp_directory_path() / "vorn-werkbin-seeds";
    // A folder left behind by a run that stopped halfway is accepted; the toolbox in it is removed
    // below, before CreateNew.
    fs::create_directories(work);
    const fs::path path = work / "Tools.tbx";
    fs::remove(path);
    {
        // `box` is for the class's own methods, `owner` holds the reference and releases the
        // toolbox at the end of the block.
        auto* box = new Werkbin();
        com_ptr<IWerkbin> owner;
        owner.attach(static_cast<IWerkbin3*>(box));
        check(box->CreateNew(bstr(text::from_utf8(path.string()).c_str()).get()), "create toolbox");
        // Taken before anything is added, so this seed has the streams of a toolbox without tools.
        write_streams_seed(folder / "empty.bin", path);
        check(owner->put_Alias(bstr(L"tl").get()), "alias");
        check(owner->SetHelp(bstr(L"tools.chm").get(), 5), "help");
        for (const wchar_t* name : {L"Clip", L"Buffer"}) {
            com_ptr<IGPTool> tool;
            check(owner->CreateTool(vorn_tool_kind_script, bstr(name).get(), bstr(name).get(), bstr(L"").get(),
                                    bstr(L"Set\\Sub").get(), nullptr, tool.put()),
                  "tool");
            // Creating a tool is not enough for the seed: it is read from the file, so each tool
            // has to be stored there first.
            check(tool->CommitToToolbox(), "store");
        }
        write_streams_seed(folder / "two_tools.bin", path);
        // The second version of the format: tools named by plain strings, no help.
        const BYTE* block = nullptr;
        ULONG size = 0;
        // Relies on the cache having at least one entry, which the two tools above provide. Their
        // stored bytes are reused, so the older form gets a real tool stream; the check below
        // stops if no memory blob is there.
        com_ptr<IMemoryBlobStream> blob = box->Cache().begin()->second.bytes.as<IMemoryBlobStream>();
        check(blob ? blob->ExportMemory(&block, &size) : E_FAIL, "tool bytes");
        // The same framing as in write_streams_seed, a 16-bit length with the low byte first and
        // then the bytes, for streams that are put together by hand.
        const auto part = [](std::string& seed, const std::string& bytes) {
            seed += static_cast<char>(bytes.size() & 0xFF);
            seed += static_cast<char>(bytes.size() >> 8);
            seed += bytes;
        };
        const auto u16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
        // A 32-bit character count, made of two 16-bit halves, then two bytes for each character:
        // "tl" becomes 02 00 00 00 74 00 6C 00. Works for ASCII, as the high byte is always zero.
        const auto text = [&](const std::string& ascii) {
            std::string out = u16(static_cast<unsigned>(ascii.size())) + u16(0);
            for (char c : ascii)
                out += std::string{c, '\0'};
            return out;
        };
        std::string old_seed;
        // The three parts follow the order of write_streams_seed: version, contents, tool. This
        // one is six bytes long and so becomes 06 00 02 00 03 00 00 00.
        part(old_seed, u16(2) + u16(3) + u16(0));
        // The alias, a 32-bit count of one tool, and that tool's name: 8 + 4 + 16 = 28 bytes. The
        // count has to match the names that follow and the tool parts after this one.
        part(old_seed, text("tl") + u16(1) + u16(0) + text("Buffer"));
        // The tool's kind as a 32-bit number goes in front of its stored bytes.
        part(old_seed, u16(vorn_tool_kind_script) + u16(0) + std::string(reinterpret_cast<const char*>(block), size));
        std::ofstream(folder / "version2.bin", std::ios::binary) << old_seed;
        // Set before the alias changes, because the change of alias is what brings the file up to
        // date for the seed read below.
        box->put_DocumentVersion(207);
        check(owner->put_Alias(bstr(L"older").get()), "older document");
        write_streams_seed(folder / "version5.bin", path);
    }
    // The block above has released the toolbox, so nothing holds the file any longer.
    fs::remove_all(work);
}

}  // namespace

// Tasks in their stream forms: without process, over a process with published settings in
// mode 1 (metadata kept), positional, and for an older document; a process alone.
void task_stream_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    // The new task comes with one reference, taken over as IGPTool; the returned pointer is
    // another interface of the same object.
    auto new_task = [] {
        com_ptr<IGPTool> tool;
        tool.attach(static_cast<IGPTool*>(CreateGPTask(nullptr)));
        return tool.as<IGPTask>();
    };
    // Makes a new process on each call, so no two seeds share one. Both parameters use the same
    // type object; the first has a value and the second has none.
    auto process = [] {
        com_ptr<IMdProcess> made = create<IMdProcess>(CLSID_MdProcess);
        com_ptr<IGPDataType> type = create<IGPDataType>(CLSID_GPString);
        com_ptr<IGPValue> value;
        check(type->CreateValue(bstr(L"in_memory/x").get(), value.put()), "value");
        model_component::add_process_parameter(made.get(), L"in_text", type.get(), 0, value.get());
        model_component::add_process_parameter(made.get(), L"out_text", type.get(), 1, nullptr);
        return made;
    };
    write_seed(folder / "empty_task.bin", 0, [&](IStream* s) { return new_task().as<IPersistStream>()->Save(s, FALSE); });
    write_seed(folder / "published_task.bin", 0, [&](IStream* s) {
        com_ptr<IGPTask> task = new_task();
        // Initialize is what sets this seed apart from the positional one, which hands over an
        // equal process through put_Process.
        check(task->Initialize(process().get()), "initialize");
        check(task.as<IGPTaskImpl>()->put_BaseFolder(bstr(L"/data").get()), "base folder");
        return task.as<IPersistStream>()->Save(s, FALSE);
    });
    write_seed(folder / "positional_task.bin", 0, [&](IStream* s) {
        com_ptr<IGPTask> task = new_task();
        check(task->put_Process(process().get()), "process");
        return task.as<IPersistStream>()->Save(s, FALSE);
    });
    write_seed(folder / "older_document_task.bin", 0, [&](IStream* s) {
        com_ptr<IGPTask> task = new_task();
        check(task->put_Process(process().get()), "process");
        // Wraps the seed's stream in one that reports a document version. The bytes still end up
        // in `s`, where write_seed measures them, while the task's Save sees the older version.
        com_ptr<IObjectStream> older = create<IObjectStream>(CLSID_ObjectStream);
        check(older->putref_Stream(s), "attach");
        // One below the current version, which is the newest document that still counts as older.
        check(older.as<IDocumentVersion>()->put_DocumentVersion(current_document_version - 1), "version");
        return task.as<IPersistStream>()->Save(older.as<IStream>().get(), FALSE);
    });
    // Mode 1, because this file has a process written by SaveObject and not a task's own fields.
    write_seed(folder / "process.bin", 1, [&](IStream* s) { return SaveObject(process().get(), s, FALSE); });
}

void model_tool_stream_seeds(const fs::path& folder)
{
    fs::create_directories(folder);
    // The tool comes back through the out parameter with its reference, which the pointer takes
    // over.
    auto new_tool = [] {
        GPModelTool* made = nullptr;
        CreateGPModelTool(nullptr, nullptr, &made);
        com_ptr<GPModelTool> tool;
        tool.attach(made);
        return tool;
    };
    write_seed(folder / "empty_model_tool.bin", 0, [&](IStream* s) { return new_tool()->Save(s, FALSE); });
    write_seed(folder / "model_tool_with_parameter.bin", 0, [&](IStream* s) {
        const auto tool = new_tool();
        tool->SetStoredName(L"Model");
        com_ptr<IUnknown> model;
        check(tool->get_Model(model.put()), "model");
        // The variable has to be in the model before AddParameter below, which refers to it by the
        // name "In".
        model_component::add_variable(com_ptr<IUnknown>(model).as<IMdModel>().get(), 1, L"In",
                                      create<IGPDataType>(CLSID_GPString).get(), nullptr);
        check(tool->AddParameter(bstr(L"In").get()), "parameter");
        // Any fixed text will do; it makes the stored field non-empty in this seed, while the
        // empty tool's seed leaves it unset.
        tool->SetStoredPasswordText(L"stored-text");
        return tool->Save(s, FALSE);
    });
}

int main(int argc, char** argv)
{
    // Must come before the seed functions, as they create the library's objects by class id.
    fuzz_support::use_library_classes();
    // A wrong call returns 2, which tells it from the 1 of a failed seed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const fs::path seeds(argv[1]);
    // Each function creates its own subfolder and takes nothing from the others' files. A failure
    // ends the program at that point: seeds of the functions before it are already renewed, those
    // after it are still the old ones.
    object_stream_seeds(seeds / "object_stream");
    python_script_tool_seeds(seeds / "python_script_tool");
    python_toolbox_name_seeds(seeds / "python_toolbox_name");
    geodatabase_file_seeds(seeds / "geodatabase_file");
    framework_text_seeds(seeds / "framework_text");
    registry_seeds(seeds / "registry_store");
    werkbin_file_seeds(seeds / "werkbin_file");
    task_stream_seeds(seeds / "task_stream");
    model_tool_stream_seeds(seeds / "model_tool_stream");
    return 0;
}
