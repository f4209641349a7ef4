// The local geodatabase through a real file: tables and rows across connections, object
// identifiers, typed values, hostile names, schema, release, transactions and the
// aggregation and name objects the toolbox layer relies on.
#include "host/data_access/data_access_test_support.h"

#include <functional>

#include "host/elmcore/elmcore_fixture.h"

#include "host/framework/component_categories.h"
#include "platform/guid.h"
#include "platform/registry_store.h"
#include "platform/winreg.h"

namespace {

using namespace data_access_test;

// Each test has its own folder, so file names may repeat between tests. The locals of a test body
// are destroyed before the fixture, so connections held there are closed before m_folder goes.
class GeodatabaseTest : public ::testing::Test {
protected:
    std::wstring path(const char* name = "toolboxes.sqlite") const { return m_folder.file(name); }

    temp_folder m_folder;
};

// Inserts a tool row of kind 2 whose Tool blob holds `bytes`; returns its object identifier.
LONG insert_tool(ITable* table, const std::wstring& name, const std::vector<BYTE>& bytes)
{
    com_ptr<IRow> row;
    EXPECT_EQ(table->CreateRow(row.put()), S_OK);
    // Fields are addressed by position: 1 is the kind, 2 the name and 6 the Tool blob. Position 0
    // is the object identifier, which the table sets and a caller may not put.
    EXPECT_EQ(row->put_Value(1, *short_value(2).get()), S_OK);
    EXPECT_EQ(row->put_Value(2, *text_value(name).get()), S_OK);
    EXPECT_EQ(row->put_Value(6, *blob_value(bytes).get()), S_OK);
    EXPECT_EQ(row->Store(), S_OK);
    LONG oid = 0;
    row->get_OID(&oid);
    return oid;
}

TEST_F(GeodatabaseTest, RowsAndBlobsSurviveANewConnection)
{
    // A blob far larger than a small buffer. i * 7 cut to a byte goes through all 256 values
    // before it repeats, as 7 and 256 share no factor, so a truncation or a shift of less than 256
    // bytes shows in the comparison.
    std::vector<BYTE> big(200000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 7);
    LONG first = 0;
    LONG second = 0;
    {
        // The block ends the first connection. While a geodatabase object lives, opening its file
        // gives the same object back, so the reads below would otherwise not come from a new
        // connection.
        auto gdb = create_gdb(path());
        auto table = create_table(gdb.get(), L"gis.Tools");
        // The zero in the middle shows that the bytes are kept by length: treated as a terminated
        // string, the blob would come back as {1, 2}.
        first = insert_tool(table.get(), L"Buffer", {1, 2, 0, 3});
        second = insert_tool(table.get(), L"Clip", big);
    }
    com_ptr<IWorkspace> gdb;
    ASSERT_EQ(OpenLocalGeodatabase(path(), gdb.put()), S_OK);
    // Opened in another letter case than it was created in; look-up ignores case, while the last
    // check of the test shows that the created spelling is kept.
    auto table = open_table(gdb.get(), L"GIS.tools");
    ASSERT_NE(table, nullptr);
    com_ptr<IRow> row;
    ASSERT_EQ(table->GetRow(second, row.put()), S_OK);
    EXPECT_EQ(text_at(row.get(), 2), L"Clip");
    unique_variant tool;
    ASSERT_EQ(row->get_Value(6, tool.get()), S_OK);
    EXPECT_EQ(blob_bytes_of(*tool.get()), big) << "no length limit on blobs, read from position 0";
    unique_variant kind;
    ASSERT_EQ(row->get_Value(1, kind.get()), S_OK);
    EXPECT_EQ(kind.get()->vt, VT_I2);
    EXPECT_EQ(kind.get()->iVal, 2);

    row = nullptr;
    ASSERT_EQ(table->GetRow(first, row.put()), S_OK);
    unique_variant small;
    row->get_Value(6, small.get());
    EXPECT_EQ(blob_bytes_of(*small.get()), (std::vector<BYTE>{1, 2, 0, 3}));

    unique_bstr name;
    table.as<IDataset>()->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"gis.Tools") << "the name as created";
}

TEST_F(GeodatabaseTest, DeletedIdentifiersStayUnusedAndAnUnstoredRowLeavesNothing)
{
    auto gdb = create_gdb(path());
    auto table = create_table(gdb.get(), L"Tools");
    const LONG a = insert_tool(table.get(), L"A", {});
    // B is the newest row, so once it is deleted a rule of "highest identifier plus one" would
    // hand its number out again. Both `never` and `c` must differ from it.
    const LONG b = insert_tool(table.get(), L"B", {});
    com_ptr<IRow> row;
    ASSERT_EQ(table->GetRow(b, row.put()), S_OK);
    ASSERT_EQ(row->Delete(), S_OK);
    row = nullptr;
    EXPECT_EQ(table->GetRow(b, row.put()), gdb_e_not_found);

    com_ptr<IRow> unstored;
    ASSERT_EQ(table->CreateRow(unstored.put()), S_OK);
    LONG never = 0;
    // Keeps the identifier of a row that is not going to be stored. After the file is reopened the
    // next row must still get a higher one.
    unstored->get_OID(&never);
    unstored->put_Value(2, *text_value(L"ghost").get());
    // The last reference goes without a Store, so the name put on the row must not reach the file.
    unstored = nullptr;
    // Both pointers are let go so that the open below makes a new connection and cannot fall back
    // on counters held in memory.
    gdb = nullptr;
    table = nullptr;

    ASSERT_EQ(OpenLocalGeodatabase(path(), gdb.put()), S_OK);
    table = open_table(gdb.get(), L"Tools");
    const LONG c = insert_tool(table.get(), L"C", {});
    EXPECT_GT(c, never);
    EXPECT_NE(c, b);
    EXPECT_NE(never, b);
    EXPECT_NE(a, b);
    com_ptr<ICursor> cursor;
    ASSERT_EQ(table->Search(nullptr, VARIANT_TRUE, cursor.put()), S_OK);
    std::vector<std::wstring> names;
    // Anything but S_OK ends the loop, an error as well as the S_FALSE at the end of the rows; the
    // exact list compared below would show rows lost that way.
    for (com_ptr<IRow> next; cursor->NextRow(next.put()) == S_OK;)
        names.push_back(text_at(next.get(), 2));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"C"}));
    EXPECT_EQ(table->GetRow(never, row.put()), gdb_e_not_found);
}

TEST_F(GeodatabaseTest, ValuesAreTypedByTheDeclaredField)
{
    auto gdb = create_gdb(path());
    // The last value of each field is its declared length. The rows below show that it binds text,
    // where 6 characters in a field of 5 fail, but not blobs, where 6 bytes in a field of 3 are
    // stored.
    auto table = create_table(gdb.get(), L"Typed",
                              {{L"OBJECTID", gdb_field_object_id, 0}, {L"Small", gdb_field_small_integer, 0},
                               {L"Long", gdb_field_integer, 0}, {L"Text", gdb_field_text, 5}, {L"Blob", gdb_field_blob, 3}});
    // put and store are expected separately because a value can be refused at two points: for its
    // type or content when it is put, or for its length only at Store. After a refused put the row
    // can still be stored, and the field then reads back as VT_NULL.
    struct put_row {
        const char* name;
        LONG field;
        unique_variant value;
        HRESULT put;
        HRESULT store;
        VARTYPE read_type;
    };
    unique_variant null_value;
    null_value.get()->vt = VT_NULL;
    unique_variant real_value;
    real_value.get()->vt = VT_R8;
    real_value.get()->dblVal = 1.5;
    std::vector<put_row> rows;
    rows.push_back({"small from VT_I2", 1, short_value(-7), S_OK, S_OK, VT_I2});
    rows.push_back({"small from VT_I4 in range", 1, long_value(32767), S_OK, S_OK, VT_I2});
    // A signed 16-bit field ends at 32767. 40000 must be refused, not wrapped to 40000 - 65536 =
    // -25536.
    rows.push_back({"small from VT_I4 out of range", 1, long_value(40000), E_INVALIDARG, S_OK, VT_NULL});
    rows.push_back({"small from text", 1, text_value(L"3"), E_INVALIDARG, S_OK, VT_NULL});
    rows.push_back({"long from VT_I4", 2, long_value(-2000000000), S_OK, S_OK, VT_I4});
    rows.push_back({"long from a real", 2, std::move(real_value), E_INVALIDARG, S_OK, VT_NULL});
    rows.push_back({"text at its length", 3, text_value(L"abcde"), S_OK, S_OK, VT_BSTR});
    rows.push_back({"text over its length", 3, text_value(L"abcdef"), S_OK, gdb_e_value_too_long, VT_NULL});
    // The explicit length 5 carries the U+0000 into the string. Without it the text would end at
    // "ab" and be an ordinary valid value.
    rows.push_back({"text with U+0000", 3, text_value(std::wstring(L"ab\0cd", 5)), E_INVALIDARG, S_OK, VT_NULL});
    rows.push_back({"text null", 3, std::move(null_value), S_OK, S_OK, VT_NULL});
    rows.push_back({"blob over its length", 4, blob_value({1, 2, 3, 4, 5, 6}), S_OK, S_OK, VT_UNKNOWN});
    rows.push_back({"blob from text", 4, text_value(L"x"), E_INVALIDARG, S_OK, VT_NULL});
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IRow> row;
        ASSERT_EQ(table->CreateRow(row.put()), S_OK);
        EXPECT_EQ(row->put_Value(r.field, *r.value.get()), r.put);
        EXPECT_EQ(row->Store(), r.store);
        LONG oid = 0;
        row->get_OID(&oid);
        com_ptr<IRow> back;
        if (r.store != S_OK) {
            EXPECT_EQ(table->GetRow(oid, back.put()), gdb_e_not_found) << "a refused store leaves nothing";
            continue;
        }
        ASSERT_EQ(table->GetRow(oid, back.put()), S_OK);
        unique_variant value;
        ASSERT_EQ(back->get_Value(r.field, value.get()), S_OK);
        EXPECT_EQ(value.get()->vt, r.read_type);
        unique_variant id;
        ASSERT_EQ(back->get_Value(0, id.get()), S_OK);
        EXPECT_EQ(id.get()->vt, VT_I4);
        EXPECT_EQ(id.get()->lVal, oid);
    }
    com_ptr<IRow> row;
    ASSERT_EQ(table->CreateRow(row.put()), S_OK);
    EXPECT_EQ(row->put_Value(0, *long_value(5).get()), E_INVALIDARG) << "the object identifier is the table's";
    unique_variant out;
    // The table has five fields, 0 to 4, so position 9 is an error and not an empty value.
    EXPECT_EQ(row->get_Value(9, out.get()), E_INVALIDARG);
}

TEST_F(GeodatabaseTest, HostileNamesAreDataAndChangeNothingElse)
{
    // Text that means something to SQL or to its patterns, such as quotes, a comment mark, '%',
    // '_' and brackets, beside outer spaces and letters beyond ASCII. Each entry serves both as a
    // table name and as a row value. None holds a '.', which would split it into further name
    // parts.
    const std::wstring names[] = {L"O'Brien",         L"x' OR '1'='1", L"t\"; DROP TABLE _tables; --",
                                  L"100%",            L"a_b",          L"  spaced out  ",
                                  L"Gr\u00FC\u00DFe", L"\u5DE5\u5177", L"[x]"};
    auto gdb = create_gdb(path());
    auto keep = create_table(gdb.get(), L"Keep");
    insert_tool(keep.get(), L"kept", {9});
    // Moving the pointer out leaves gdb empty for the opens in the loop. With keep dropped as
    // well, the connection is closed before the reference dump is taken.
    com_ptr<IWorkspace> close_me = std::move(gdb);
    close_me = nullptr;
    keep = nullptr;
    const std::string before = dump(path());
    // Guards the comparisons below: a dump that came out empty each time would match itself and
    // prove nothing.
    ASSERT_NE(before.find("kept"), std::string::npos);

    for (const auto& name : names) {
        SCOPED_TRACE(text::to_utf8(name));
        ASSERT_EQ(OpenLocalGeodatabase(path(), gdb.put()), S_OK);
        auto table = create_table(gdb.get(), L"gis." + name);
        ASSERT_NE(table, nullptr);
        insert_tool(table.get(), name, {1});
        table = nullptr;
        auto found = open_table(gdb.get(), L"gis." + name);
        ASSERT_NE(found, nullptr);
        unique_bstr reported;
        found.as<IDataset>()->get_Name(reported.put());
        EXPECT_EQ(wide(reported.get()), L"gis." + name);
        com_ptr<IQueryFilter> filter;
        ASSERT_EQ(CoCreateInstance(CLSID_QueryFilter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IQueryFilter>(), filter.put_void()),
                  S_OK);
        // A quote inside an SQL text literal is written twice, so O'Brien becomes 'O''Brien' in
        // the where clause; other characters pass through unchanged.
        std::wstring literal;
        for (wchar_t c : name)
            literal += c == L'\'' ? std::wstring(L"''") : std::wstring(1, c);
        filter->put_WhereClause(bstr(L"Name = '" + literal + L"'").get());
        com_ptr<ICursor> cursor;
        ASSERT_EQ(found->Search(filter.get(), VARIANT_TRUE, cursor.put()), S_OK);
        com_ptr<IRow> row;
        ASSERT_EQ(cursor->NextRow(row.put()), S_OK);
        EXPECT_EQ(text_at(row.get(), 2), name);
        EXPECT_EQ(cursor->NextRow(row.put()), S_FALSE);
        // open_table checks its result against the third argument, so this expects a miss for a
        // name that merely ends like the existing one.
        open_table(gdb.get(), L"gis.other" + name, gdb_e_table_not_found);
        // Gone again, so the rest of the file must be as it was.
        ASSERT_EQ(found.as<IDataset>()->Delete(), S_OK);
        // The table and the connection go before the dump, so the file is closed when it is
        // compared and the next name starts with a fresh open.
        found = nullptr;
        gdb = nullptr;
        EXPECT_EQ(dump(path()), before);
    }
}

TEST_F(GeodatabaseTest, TableNamesFollowTheOneRule)
{
    auto gdb = create_gdb(path());
    auto table = create_table(gdb.get(), L"db.gis.Tools");
    open_table(gdb.get(), L"DB.GIS.TOOLS");
    // No part may be left out in a look-up: neither the owner with the table nor the table alone
    // finds db.gis.Tools.
    open_table(gdb.get(), L"gis.Tools", gdb_e_table_not_found);
    open_table(gdb.get(), L"Tools", gdb_e_table_not_found);
    com_ptr<ITableWorkspace> tables;
    ASSERT_EQ(gdb->QueryInterface(tables.put()), S_OK);
    com_ptr<ITable> again;
    // The clash is found without regard to case: DB.gis.tools meets the existing db.gis.Tools.
    EXPECT_EQ(tables->CreateTable(bstr(L"DB.gis.tools").get(), make_fields(tool_table_fields()).get(), nullptr, nullptr,
                                  nullptr, again.put()),
              gdb_e_table_exists);
    // Three malformed names: nothing at all, an owner with an empty table part, and a tab inside
    // the name.
    for (const wchar_t* bad : {L"", L"gis.", L"a\tb"}) {
        EXPECT_EQ(tables->CreateTable(bstr(bad).get(), make_fields(tool_table_fields()).get(), nullptr, nullptr, nullptr,
                                      again.put()),
                  E_INVALIDARG)
            << text::to_utf8(bad);
    }
    // Built with a length so that the U+0000 reaches CreateTable; a plain literal would end at "a"
    // and be a valid name.
    EXPECT_EQ(tables->CreateTable(bstr(std::wstring(L"a\0b", 3)).get(), make_fields(tool_table_fields()).get(), nullptr, nullptr,
                                  nullptr, again.put()),
              E_INVALIDARG);

    // Rename takes the table part alone and keeps the database and owner, so db.gis.Tools becomes
    // db.gis.Renamed.
    ASSERT_EQ(table.as<IDataset>()->Rename(bstr(L"Renamed").get()), S_OK);
    unique_bstr name;
    table.as<IDataset>()->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"db.gis.Renamed");
    open_table(gdb.get(), L"db.gis.renamed");

    struct syntax_row {
        const wchar_t* full;
        const wchar_t* database;
        const wchar_t* owner;
        const wchar_t* table;
    };
    // Names are cut from the right: the last part is the table, the one before it the owner, and
    // all that is left is the database, dots included, so a.b.c.Tools has the database a.b. An
    // empty owner between two dots stays empty and does not shift the other parts.
    const syntax_row rows[] = {{L"Tools", L"", L"", L"Tools"},
                               {L"gis.Tools", L"", L"gis", L"Tools"},
                               {L"db.gis.Tools", L"db", L"gis", L"Tools"},
                               {L"db..Tools", L"db", L"", L"Tools"},
                               {L"a.b.c.Tools", L"a.b", L"c", L"Tools"}};
    com_ptr<ISQLSyntax> syntax;
    ASSERT_EQ(gdb->QueryInterface(syntax.put()), S_OK);
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.full));
        unique_bstr d;
        unique_bstr o;
        unique_bstr t;
        ASSERT_EQ(syntax->ParseTableName(bstr(row.full).get(), d.put(), o.put(), t.put()), S_OK);
        EXPECT_EQ(wide(d.get()), row.database);
        EXPECT_EQ(wide(o.get()), row.owner);
        EXPECT_EQ(wide(t.get()), row.table);
        // Only names whose database part has no '.' are joined again, which leaves out a.b. For
        // db..Tools the round trip also shows that an empty owner keeps both of its dots.
        if (std::wstring_view(row.database).find(L'.') == std::wstring_view::npos) {
            unique_bstr joined;
            ASSERT_EQ(syntax->QualifyTableName(d.get(), o.get(), t.get(), joined.put()), S_OK);
            EXPECT_EQ(wide(joined.get()), row.full);
        }
    }
}

TEST_F(GeodatabaseTest, SchemaReleaseAndTheLegacyToolboxesTable)
{
    geodatabase_layout old;
    old.release_major = 2;
    old.release_minor = 1;
    old.display_name_column = false;
    auto legacy = create_gdb(path("legacy.sqlite"), old);
    // Starts as the opposite of the expected value, so a call that succeeds without writing its
    // result fails the check.
    VARIANT_BOOL catalog = VARIANT_TRUE;
    ASSERT_EQ(legacy.as<IGeodatabaseSchema>()->get_IsCatalogSchema(&catalog), S_OK);
    EXPECT_EQ(catalog, VARIANT_FALSE);
    LONG major = 0;
    LONG minor = 0;
    legacy.as<IGeodatabaseRelease>()->get_MajorVersion(&major);
    legacy.as<IGeodatabaseRelease>()->get_MinorVersion(&minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    auto toolboxes = open_table(legacy.get(), L"GDB_Toolboxes");
    ASSERT_NE(toolboxes, nullptr);
    com_ptr<IFields> fields;
    toolboxes->get_Fields(fields.put());
    LONG index = 0;
    fields->FindField(bstr(L"displayname").get(), &index);
    // FindField reports a missing column as -1. The index starts at 0, so the -1 must have been
    // written by the call.
    EXPECT_EQ(index, -1);
    fields->FindField(bstr(L"helpcontext").get(), &index);
    EXPECT_EQ(index, 6);

    geodatabase_layout catalog_layout;
    catalog_layout.catalog_schema = true;
    auto modern = create_gdb(path("catalog.sqlite"), catalog_layout);
    ASSERT_EQ(modern.as<IGeodatabaseSchema>()->get_IsCatalogSchema(&catalog), S_OK);
    EXPECT_EQ(catalog, VARIANT_TRUE);
    // The two layouts exclude each other here: the legacy one has the GDB_Toolboxes table and the
    // catalog one does not.
    open_table(modern.get(), L"GDB_Toolboxes", gdb_e_table_not_found);
    LONG type = 0;
    modern->get_WorkspaceType(&type);
    EXPECT_EQ(type, vorn_workspace_local_database);

    com_ptr<IWorkspace> again;
    // Creating does not overwrite an existing file, and opening does not create a missing one;
    // each case has its own error code.
    EXPECT_EQ(CreateLocalGeodatabase(path("catalog.sqlite"), catalog_layout, again.put()), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(OpenLocalGeodatabase(path("missing.sqlite"), again.put()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(OpenLocalGeodatabase(path("catalog.sqlite"), again.put()), S_OK);
    EXPECT_EQ(again.get(), modern.get()) << "one object per file while it lives";
    // A valid SQLite file that holds only an unrelated table is refused as a geodatabase.
    sqlite3(path("plain.sqlite"), "CREATE TABLE t(x);");
    EXPECT_EQ(OpenLocalGeodatabase(path("plain.sqlite"), again.put()), E_FAIL);
}

// A dataset element that reports itself as a toolbox element, as the library's does.
class ToolboxElement : public DEDataset {
public:
    // The 17 is the number the metadata calls below pass beside a name.
    ToolboxElement() : DEDataset(L"DEToolbox", elmcore_test::CLSID_SampleDataset, elmcore_test::CLSID_SampleType, 17) {}
};

// Adds a toolbox element under `name` to the geodatabase's catalog and gives back the plain
// result, so that one helper serves the call that must succeed and the one that must be refused.
// The catalog item that comes out is dropped.
HRESULT add_toolbox_item(IUnknown* gdb, const std::wstring& name)
{
    // The object starts without a count: the pointer takes the first.
    com_ptr<IDataElement> element(static_cast<IDataElement*>(new elmcore_test::Concrete<ToolboxElement>()));
    element->put_Name(bstr(name).get());
    // The path is the name after a backslash, as in \Tools.
    element->put_CatalogPath(bstr(L"\\" + name).get());
    com_ptr<ICatalogItemService> items;
    RETURN_IF_FAILED(gdb->QueryInterface(items.put()));
    com_ptr<ICatalogItem> item;
    return items->AddDataElement(element.get(), nullptr, -1, nullptr, item.put());
}

TEST_F(GeodatabaseTest, RefusalsLeaveTheFileAsItWas)
{
    auto gdb = create_gdb(path());
    auto tools = create_table(gdb.get(), L"Tools");
    create_table(gdb.get(), L"Other");
    insert_tool(tools.get(), L"A", {1});
    ASSERT_EQ(add_toolbox_item(gdb.get(), L"Tools"), S_OK);
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()), S_OK);
    auto store = gdb.as<IUserMetadataStore>();
    ASSERT_EQ(store->WriteMetadata(bstr(L"Tools").get(), 17, metadata.get()), S_OK);
    ASSERT_EQ(store->WriteMetadata(bstr(L"Other").get(), 17, metadata.get()), S_OK);
    com_ptr<IRow> first;
    ASSERT_EQ(tools->GetRow(1, first.put()), S_OK);
    // A second object for the same row, taken while the row still exists. Once `first` has deleted
    // the row, this one is stale, and its Delete becomes one of the refusals below.
    com_ptr<IRow> second;
    ASSERT_EQ(tools->GetRow(1, second.put()), S_OK);
    ASSERT_EQ(first->Delete(), S_OK);

    // Gives the bare result of CreateTable, since a failure is what the rows below expect.
    auto create = [&](const wchar_t* name, const std::vector<field_form>& fields) {
        com_ptr<ITable> table;
        return gdb.as<ITableWorkspace>()->CreateTable(bstr(name).get(), make_fields(fields).get(), nullptr, nullptr, nullptr,
                                                      table.put());
    };
    auto rename = [&](std::wstring_view name) { return tools.as<IDataset>()->Rename(bstr(name).get()); };
    // The database is empty and the table name is valid, so only the owner part can cause a
    // refusal.
    auto qualify = [&](std::wstring_view owner) {
        unique_bstr full;
        return gdb.as<ISQLSyntax>()->QualifyTableName(bstr(L"").get(), bstr(owner).get(), bstr(L"Tools").get(), full.put());
    };
    // The operation is kept as a function so that it runs inside the loop, between two looks at
    // the file, and not while the list is being built.
    struct refusal {
        const char* what;
        std::function<HRESULT()> operation;
        HRESULT expected;
    };
    // Where a clash is meant, the name differs from the existing one in case alone: OTHER, TOOLS
    // and other against Other, Tools and Other. A comparison that minds case would let these
    // through.
    const refusal rows[] = {
        {"two fields differing only in case",
         [&] { return create(L"Twice", {{L"OBJECTID", gdb_field_object_id, 0}, {L"Name", gdb_field_text, 0}, {L"NAME", gdb_field_text, 0}}); },
         E_INVALIDARG},
        {"a table without an object identifier field", [&] { return create(L"NoId", {{L"Name", gdb_field_text, 0}}); },
         E_INVALIDARG},
        {"a rename onto an existing table", [&] { return rename(L"OTHER"); }, gdb_e_table_exists},
        {"a rename to nothing", [&] { return rename(L""); }, E_INVALIDARG},
        {"a rename holding '.'", [&] { return rename(L"gis.Tools"); }, E_INVALIDARG},
        {"a rename holding a control character", [&] { return rename(L"To\x01ols"); }, E_INVALIDARG},
        {"a new table with an empty table part", [&] { return create(L"gis.", tool_table_fields()); }, E_INVALIDARG},
        {"a new table whose owner holds a control character", [&] { return create(L"g\x1Fis.New", tool_table_fields()); },
         E_INVALIDARG},
        {"an owner part holding '.'", [&] { return qualify(L"a.b"); }, E_INVALIDARG},
        {"an owner part holding a control character", [&] { return qualify(L"a\nb"); }, E_INVALIDARG},
        {"a second catalog item of one type and name", [&] { return add_toolbox_item(gdb.get(), L"TOOLS"); },
         HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)},
        {"a row deleted twice", [&] { return second->Delete(); }, gdb_e_not_found},
        {"metadata renamed onto a name that holds some",
         [&] { return store->RenameMetadata(bstr(L"Tools").get(), 17, bstr(L"other").get()); }, E_INVALIDARG},
    };
    // Taken after the whole setup, the row's deletion included, so that the tables, the catalog
    // item and the metadata of both names are part of what must not change.
    const std::string before = dump(path());
    for (const refusal& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.operation(), row.expected);
        // Compared after each operation, so that a partial change is reported under the refusal
        // that caused it.
        EXPECT_EQ(dump(path()), before);
    }
    unique_bstr name;
    // The open object must agree with the file: after four refused renames it still gives its old
    // name.
    tools.as<IDataset>()->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"Tools");
}

TEST_F(GeodatabaseTest, QuotedIdentifiersAndEmptyBlobsComeBackAsWritten)
{
    // The column name holds double quotes, the character that encloses identifiers in SQL, so each
    // statement that names the column must escape them.
    const wchar_t* quoted = L"say \"hi\"";
    {
        auto gdb = create_gdb(path());
        auto table = create_table(gdb.get(), L"Tools", {{L"OBJECTID", gdb_field_object_id, 0}, {quoted, gdb_field_text, 0},
                                                        {L"Tool", gdb_field_blob, 0}});
        com_ptr<IRow> row;
        ASSERT_EQ(table->CreateRow(row.put()), S_OK);
        ASSERT_EQ(row->put_Value(1, *text_value(L"x\"y").get()), S_OK);
        // Zero bytes are still a value. They must be stored as a blob of length 0 and not as NULL,
        // which is checked below through the row and again in the file itself.
        ASSERT_EQ(row->put_Value(2, *blob_value({}).get()), S_OK);
        ASSERT_EQ(row->Store(), S_OK);
    }
    com_ptr<IWorkspace> gdb;
    ASSERT_EQ(OpenLocalGeodatabase(path(), gdb.put()), S_OK);
    auto table = open_table(gdb.get(), L"Tools");
    ASSERT_NE(table, nullptr);
    com_ptr<IFields> fields;
    ASSERT_EQ(table->get_Fields(fields.put()), S_OK);
    LONG index = -1;
    ASSERT_EQ(fields->FindField(bstr(quoted).get(), &index), S_OK);
    EXPECT_EQ(index, 1);
    com_ptr<IField> field;
    ASSERT_EQ(fields->get_Field(1, field.put()), S_OK);
    unique_bstr field_name;
    field->get_Name(field_name.put());
    EXPECT_EQ(wide(field_name.get()), quoted);
    com_ptr<IRow> row;
    ASSERT_EQ(table->GetRow(1, row.put()), S_OK);
    EXPECT_EQ(text_at(row.get(), 1), L"x\"y");
    unique_variant blob;
    ASSERT_EQ(row->get_Value(2, blob.get()), S_OK);
    EXPECT_EQ(blob.get()->vt, VT_UNKNOWN) << "an empty blob, not an empty value";
    EXPECT_TRUE(blob_bytes_of(*blob.get()).empty());
    // Finds the table's physical name: "t_" and its id from _tables. The output of sqlite3 ends in
    // a newline, which pop_back removes, so for an id of 5 "t_5\n" becomes "t_5".
    std::string physical = "t_" + sqlite3(path(), "SELECT id FROM _tables WHERE name = 'Tools';");
    physical.pop_back();
    // For a NULL, typeof would give "null" and length nothing, so this line tells an empty blob
    // from a missing one.
    EXPECT_EQ(sqlite3(path(), "SELECT typeof(Tool), length(Tool) FROM " + physical + ";"), "blob|0\n");
}

TEST_F(GeodatabaseTest, AnAbortedTransactionLeavesTheFileAsItWas)
{
    auto gdb = create_gdb(path());
    auto table = create_table(gdb.get(), L"Tools");
    insert_tool(table.get(), L"A", {});
    // Holds row A, stored before the transaction, so the abort must take back only what comes
    // after this point.
    const std::string before = dump(path());
    auto transactions = gdb.as<IGeodatabaseTransactions>();
    ASSERT_EQ(transactions->StartTransaction(), S_OK);
    // Transactions do not nest. The refused second start leaves the first one running, as the
    // abort below still succeeds.
    EXPECT_EQ(transactions->StartTransaction(), E_UNEXPECTED);
    insert_tool(table.get(), L"B", {});
    // A new table as well as a new row, so the abort has to undo a change of schema along with the
    // data.
    create_table(gdb.get(), L"More");
    ASSERT_EQ(transactions->AbortTransaction(), S_OK);
    EXPECT_EQ(dump(path()), before);
    // The abort has closed the transaction, so there is nothing left to commit.
    EXPECT_EQ(transactions->CommitTransaction(), E_UNEXPECTED);

    // The same object can start again after an abort, and this time the change must reach the
    // file.
    ASSERT_EQ(transactions->StartTransaction(), S_OK);
    insert_tool(table.get(), L"C", {});
    ASSERT_EQ(transactions->CommitTransaction(), S_OK);
    EXPECT_NE(dump(path()).find("'C'"), std::string::npos);
}

// Rows read one at a time by their identifiers share one prepared statement per table, and
// each read still sees what the steps before it did: a store, a delete, a rename of the
// table, a transaction aborted or committed, and another table beside it.
TEST_F(GeodatabaseTest, RowLookUpsReuseOneStatementAndSeeEveryChange)
{
    auto gdb = create_gdb(path());
    auto table = create_table(gdb.get(), L"Tools");
    std::vector<LONG> oids;
    for (const wchar_t* name : {L"A", L"B", L"C", L"D"})
        oids.push_back(insert_tool(table.get(), name, {}));
    // A missing row becomes "(none)", so a deletion can stand in a list of expected names. Any
    // other failure is reported at once and gives "(failed)" when no row came back.
    const auto name_of = [&](ITable* in, LONG oid) -> std::wstring {
        com_ptr<IRow> row;
        const HRESULT hr = in->GetRow(oid, row.put());
        if (hr == gdb_e_not_found)
            return L"(none)";
        EXPECT_EQ(hr, S_OK);
        return row ? text_at(row.get(), 2) : L"(failed)";
    };
    // A failing ASSERT returns from the function it stands in, which here is only this lambda; the
    // step's reads below still run and show what state the table was left in.
    const auto rename_row = [&](LONG oid, const wchar_t* name) {
        com_ptr<IRow> row;
        ASSERT_EQ(table->GetRow(oid, row.put()), S_OK);
        ASSERT_EQ(row->put_Value(2, *text_value(name).get()), S_OK);
        ASSERT_EQ(row->Store(), S_OK);
    };
    auto transactions = gdb.as<IGeodatabaseTransactions>();
    auto other = create_table(gdb.get(), L"Other");
    const LONG other_oid = insert_tool(other.get(), L"X", {});
    struct step {
        const char* name;
        std::function<void()> change;
        std::vector<std::wstring> names;  // of oids, in order, after the change
    };
    // The steps build on each other: each one starts from what the earlier ones left, so their
    // order matters and a new step must carry on the names before it. Row A, for instance, stays
    // "(none)" from the delete to the end.
    const step steps[] = {
        {"as stored", [] {}, {L"A", L"B", L"C", L"D"}},
        {"a store", [&] { rename_row(oids[1], L"B2"); }, {L"A", L"B2", L"C", L"D"}},
        {"a delete",
         [&] {
             com_ptr<IRow> row;
             ASSERT_EQ(table->GetRow(oids[0], row.put()), S_OK);
             ASSERT_EQ(row->Delete(), S_OK);
         },
         {L"(none)", L"B2", L"C", L"D"}},
        {"the table renamed", [&] { ASSERT_EQ(table.as<IDataset>()->Rename(bstr(L"Renamed").get()), S_OK); },
         {L"(none)", L"B2", L"C", L"D"}},
        {"an aborted transaction",
         [&] {
             // The name changes to "gone" inside the transaction and the abort takes it back, so
             // the look-up must give C again and not a value it kept.
             ASSERT_EQ(transactions->StartTransaction(), S_OK);
             rename_row(oids[2], L"gone");
             ASSERT_EQ(transactions->AbortTransaction(), S_OK);
         },
         {L"(none)", L"B2", L"C", L"D"}},
        {"a committed transaction",
         [&] {
             ASSERT_EQ(transactions->StartTransaction(), S_OK);
             rename_row(oids[3], L"D2");
             ASSERT_EQ(transactions->CommitTransaction(), S_OK);
         },
         {L"(none)", L"B2", L"C", L"D2"}},
        {"a read of another table", [&] { EXPECT_EQ(name_of(other.get(), other_oid), L"X"); },
         {L"(none)", L"B2", L"C", L"D2"}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        // The first read after a change may prepare what the change made stale; the rest of
        // the rows come through the same statement.
        name_of(table.get(), oids[0]);
        // The count is taken after that first read, so the four reads that follow must add nothing
        // to it: a count of n here is still n after them. A look-up that prepared its own
        // statement would make it n + 4.
        const LONGLONG prepared = LocalGeodatabaseStatementsPrepared(gdb.get());
        // Rules out -1, the answer for an object that is not a geodatabase, which would also stay
        // the same through the reads.
        ASSERT_GE(prepared, 0);
        std::vector<std::wstring> names;
        for (const LONG oid : oids)
            names.push_back(name_of(table.get(), oid));
        EXPECT_EQ(names, s.names);
        EXPECT_EQ(LocalGeodatabaseStatementsPrepared(gdb.get()), prepared);
    }
    EXPECT_EQ(LocalGeodatabaseStatementsPrepared(table.get()), -1) << "a table is no geodatabase";
}

TEST_F(GeodatabaseTest, NamesOpenTheirGeodatabaseAndTable)
{
    auto gdb = create_gdb(path());
    auto table = create_table(gdb.get(), L"gis.Tools");
    com_ptr<IName> name;
    ASSERT_EQ(table.as<IDataset>()->get_FullName(name.put()), S_OK);
    com_ptr<IUnknown> opened;
    ASSERT_EQ(name->Open(opened.put()), S_OK);
    unique_bstr text;
    opened.as<IDataset>()->get_Name(text.put());
    EXPECT_EQ(wide(text.get()), L"gis.Tools");
    com_ptr<IWorkspace> workspace;
    opened.as<IDataset>()->get_Workspace(workspace.put());
    // The geodatabase is still open, so the table reached through its name must belong to that
    // very object and not to a second connection to the file.
    EXPECT_EQ(workspace.get(), gdb.get());

    com_ptr<IName> workspace_name;
    ASSERT_EQ(gdb.as<IDataset>()->get_FullName(workspace_name.put()), S_OK);
    com_ptr<IUnknown> reopened;
    ASSERT_EQ(workspace_name->Open(reopened.put()), S_OK);
    // The same holds for the workspace's own name: opening it gives back the live object.
    EXPECT_EQ(reopened.as<IWorkspace>().get(), gdb.get());
}

TEST_F(GeodatabaseTest, WithoutTheToolboxLayerNothingIsAggregated)
{
    auto gdb = create_gdb(path());
    com_ptr<IUnknown> none;
    // On its own the geodatabase does not answer for the toolbox workspace interface.
    EXPECT_EQ(gdb->QueryInterface(IID_IToolboxWorkspace, none.put_void()), E_NOINTERFACE);
}

// A workspace extension that records what the geodatabase does with it.
inline constexpr CLSID CLSID_RecordingExtension = guid_from_literal("5B7C2E10-9A4D-4F61-8E2B-7D3C1A0F4E21");

// Lives outside the extension, which deletes itself, so that the test can still read the counts
// afterwards. The helper is kept here for the same reason: it is asked again once the geodatabase
// is gone.
struct extension_record {
    int inits = 0;
    int shutdowns = 0;
    com_ptr<IWorkspaceHelper> helper;
};

// Answers to IUnknown and its control interface alone. It starts with a count of 0 and deletes
// itself at the last Release, so it must be made with new and given a reference before anything
// releases it.
class RecordingExtension final : public IWorkspaceExtensionControl {
public:
    explicit RecordingExtension(extension_record& record) : m_record(record) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown && iid != uuidof<IWorkspaceExtensionControl>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IWorkspaceExtensionControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is copied first, because m_refs may not be read once the object has
        // deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Init(IWorkspaceHelper* source) override
    {
        ++m_record.inits;
        // The record takes a reference of its own, so the helper stays valid after Init has
        // returned.
        m_record.helper = com_ptr<IWorkspaceHelper>(source);
        return S_OK;
    }
    STDMETHODIMP Shutdown() override
    {
        ++m_record.shutdowns;
        return S_OK;
    }

private:
    extension_record& m_record;
    ULONG m_refs = 0;
};

// Lives on the test's stack, so AddRef and Release only give fixed numbers and never delete it.
// The price is that its registration must be revoked before the test returns.
class RecordingFactory final : public IClassFactory {
public:
    explicit RecordingFactory(extension_record& record) : m_record(record) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        *object = nullptr;
        // The extension's IUnknown does not delegate to an outer object, so a request to aggregate
        // it is refused.
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* made = new RecordingExtension(m_record);
        // Holds the object through the query. From 0 it goes to 1; a successful QueryInterface
        // makes it 2 and the Release leaves 1 for the caller. If the query fails, the Release
        // takes it from 1 to 0 and the object is deleted, so nothing leaks.
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    extension_record& m_record;
};

TEST_F(GeodatabaseTest, ExtensionsOfTheCategoryAreStartedAndShutDown)
{
    // The store is reset before and after, so the category entry made here does not carry over
    // into other tests.
    registry_store_reset();
    wchar_t clsid[40] = {};
    // A GUID in text form takes 38 characters and a terminator, 39 in all, so 40 is enough.
    wchar_t category[40] = {};
    StringFromGUID2(CLSID_RecordingExtension, clsid, 40);
    StringFromGUID2(CATID_WorkspaceExtensions, category, 40);
    HKEY key = nullptr;
    // Membership in a category is the mere existence of this key; no value is set under it. The
    // geodatabase can then find the extension's class by its category.
    const std::wstring path = std::wstring(L"CLSID\\") + clsid + L"\\Implemented Categories\\" + category;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    extension_record record;
    RecordingFactory factory(record);
    DWORD cookie = 0;
    // Makes the class available inside this process, so creating it by its CLSID reaches the
    // factory above. The cookie is needed to withdraw it again.
    ASSERT_EQ(CoRegisterClassObject(CLSID_RecordingExtension, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    {
        // The local string `path` hides the fixture's method of that name, hence the this->.
        auto gdb = create_gdb(this->path());
        // The extension has been started by the time creation returns, and only once.
        EXPECT_EQ(record.inits, 1);
        ASSERT_NE(record.helper, nullptr);
        com_ptr<IWorkspace> seen;
        // While the geodatabase lives, the helper leads back to the same object. `seen` holds a
        // reference to it too, so it has to stay inside this block for the geodatabase to end
        // there.
        ASSERT_EQ(record.helper->get_Workspace(seen.put()), S_OK);
        EXPECT_EQ(seen.get(), gdb.get());
        EXPECT_EQ(record.shutdowns, 0);
    }
    // Letting go of the last reference to the geodatabase shuts the extension down, exactly once.
    EXPECT_EQ(record.shutdowns, 1);
    com_ptr<IWorkspace> gone;
    EXPECT_EQ(record.helper->get_Workspace(gone.put()), E_UNEXPECTED) << "the helper does not keep the geodatabase";
    record.helper = nullptr;
    // Must come before `factory` goes out of scope: it ignores its reference count, so a
    // registration left behind would point at a destroyed object.
    CoRevokeClassObject(cookie);
    registry_store_reset();
}

}  // namespace
