// Where clauses and sub-fields: the forms the toolbox workspace writes parse, every other text
// is refused before any statement runs, and columns are checked against the table.
#include "host/data_access/where_clause.h"

#include "host/data_access/data_access_test_support.h"

namespace {

using namespace data_access;
using namespace data_access_test;

// Checks the parser on its own, then through a real table. parse_where_clause turns a text into an
// ordered list of column and literal pairs joined by AND, and parse_sub_fields turns a comma list
// into column names. QueryTest then fills a table with four rows and sends the same kinds of text
// through Search and through a query definition, where a refused clause comes back as E_INVALIDARG
// and an unknown column as gdb_e_field_not_found.
TEST(WhereClauseTest, TheToolboxLookupFormsParse)
{
    struct row {
        const wchar_t* clause;
        std::vector<where_condition> expected;
    };
    // A doubled quote inside a quoted part stands for one: 'O''Brien' gives O'Brien, and the
    // quoted column name gives Odd "col". The closing quote of a literal ends it, so 'x'and needs
    // no space before the keyword.
    const row rows[] = {
        {L"Name = 'Tools'", {{L"Name", L"Tools"}}},
        {L"Name = 'Tools' AND Owner = 'gis'", {{L"Name", L"Tools"}, {L"Owner", L"gis"}}},
        {L"Name = 'Tools' AND Owner = 'gis' AND DatabaseName = 'db'",
         {{L"Name", L"Tools"}, {L"Owner", L"gis"}, {L"DatabaseName", L"db"}}},
        {L"Name = 'O''Brien'", {{L"Name", L"O'Brien"}}},
        {L"Name = ''", {{L"Name", L""}}},
        {L"  \"Odd \"\"col\"\"\"='x'and  b = 'y'  ", {{L"Odd \"col\"", L"x"}, {L"b", L"y"}}},
        {L"", {}},
        {L"   ", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.clause));
        const auto parsed = parse_where_clause(r.clause);
        // An empty or blank clause still gives a value, a list with no conditions, which is
        // different from the empty result of a refused text. The size check that follows keeps the
        // index into the expected list in range.
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->size(), r.expected.size());
        for (std::size_t i = 0; i < parsed->size(); ++i) {
            EXPECT_EQ((*parsed)[i].column, r.expected[i].column);
            EXPECT_EQ((*parsed)[i].literal, r.expected[i].literal);
        }
    }
    // The keyword is matched in any letter case, so this text gives three conditions.
    const auto lower = parse_where_clause(L"a = '1' and b = '2' AnD c = '3'");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->size(), 3u);
}

TEST(WhereClauseTest, OtherTextsAreRefused)
{
    // Each text breaks one rule of the accepted form: column, equals sign, quoted literal, with
    // AND between conditions and nothing after the last. In the last text ANDOwner is one word, so
    // it does not count as the keyword.
    const wchar_t* refused[] = {
        L"Name = 'x' OR '1'='1'",
        L"Name = 'x'; DROP TABLE _tables",
        L"Name = 'unterminated",
        L"Name LIKE 'x%'",
        L"Name <> 'x'",
        L"Name = x",
        L"Name = 1",
        L"1 = 1",
        L"Name = 'a' AND",
        L"AND Name = 'a'",
        L"Name = 'a' Name = 'b'",
        L"(Name = 'a')",
        L"Name = 'a' -- comment",
        L"\"unterminated = 'a'",
        L"Name = 'a' ANDOwner = 'b'",
    };
    for (const wchar_t* clause : refused)
        EXPECT_FALSE(parse_where_clause(clause)) << text::to_utf8(clause);
    // The length is given so that the null character stays inside the string: all 12 characters
    // reach the parser. Without it the string would end after 'a and only repeat the unterminated
    // case.
    EXPECT_FALSE(parse_where_clause(std::wstring(L"Name = 'a\0b'", 12)));
}

TEST(WhereClauseTest, SubFieldLists)
{
    // An empty result here means no restriction to certain columns, not a refusal: the queries
    // below pass the asterisk and succeed.
    EXPECT_FALSE(parse_sub_fields(L"*"));
    EXPECT_FALSE(parse_sub_fields(L" * "));
    // Spaces around a name are trimmed and the blank entry between two commas is skipped, so five
    // entries give four names.
    const auto listed = parse_sub_fields(L"OBJECTID, Name,DisplayName , ,Type");
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<std::wstring>{L"OBJECTID", L"Name", L"DisplayName", L"Type"}));
}

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        geodatabase_layout layout;
        // The layout leaves its own toolbox table out, because the test creates GDB_Toolboxes
        // itself with the columns it needs.
        layout.toolboxes_table = false;
        m_gdb = create_gdb(m_folder.file("q.sqlite"), layout);
        // The order of this list fixes the field indexes used below: OBJECTID 0, Name 1, Owner 2,
        // DatabaseName 3.
        m_table = create_table(m_gdb.get(), L"GDB_Toolboxes",
                               {{L"OBJECTID", gdb_field_object_id, 0}, {L"Name", gdb_field_text, 0}, {L"Owner", gdb_field_text, 0},
                                {L"DatabaseName", gdb_field_text, 0}});
        // Two rows share a name but not an owner, and one differs from them only in case, so the
        // filters on name and owner give different rows.
        for (const auto& [name, owner] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"Tools", L"gis"}, {L"tools", L"other"}, {L"O'Brien", L""}, {L"Tools", L""}}) {
            com_ptr<IRow> row;
            ASSERT_EQ(m_table->CreateRow(row.put()), S_OK);
            row->put_Value(1, *text_value(name).get());
            row->put_Value(2, *text_value(owner).get());
            ASSERT_EQ(row->Store(), S_OK);
        }
    }

    // The Name column of each row the query gives, or the failure.
    HRESULT names(const wchar_t* sub_fields, const wchar_t* where, std::vector<std::wstring>& out, LONG* field_count = nullptr)
    {
        out.clear();
        com_ptr<IQueryFilter> filter;
        EXPECT_EQ(CoCreateInstance(CLSID_QueryFilter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IQueryFilter>(), filter.put_void()),
                  S_OK);
        filter->put_SubFields(bstr(sub_fields).get());
        filter->put_WhereClause(bstr(where).get());
        com_ptr<ICursor> cursor;
        RETURN_IF_FAILED(m_table->Search(filter.get(), VARIANT_TRUE, cursor.put()));
        com_ptr<IFields> fields;
        cursor->get_Fields(fields.put());
        // Stays negative when the sub-fields leave Name out. Such rows are still added, as empty
        // strings, so the number of rows remains right.
        LONG name = -1;
        fields->FindField(bstr(L"Name").get(), &name);
        if (field_count != nullptr)
            fields->get_FieldCount(field_count);
        for (com_ptr<IRow> row; cursor->NextRow(row.put()) == S_OK;)
            out.push_back(name >= 0 ? text_at(row.get(), name) : L"");
        return S_OK;
    }

    temp_folder m_folder;
    com_ptr<IWorkspace> m_gdb;
    com_ptr<ITable> m_table;
};

TEST_F(QueryTest, TextEqualityIgnoresAsciiCaseAndColumnsAreChecked)
{
    std::vector<std::wstring> found;
    ASSERT_EQ(names(L"*", L"Name = 'TOOLS'", found), S_OK);
    // Rows one, two and four match, in the order they were stored. Adding the owner below leaves
    // only the first, as the others have "other" and an empty owner.
    EXPECT_EQ(found, (std::vector<std::wstring>{L"Tools", L"tools", L"Tools"}));
    ASSERT_EQ(names(L"*", L"name = 'Tools' AND owner = 'GIS'", found), S_OK);
    EXPECT_EQ(found, (std::vector<std::wstring>{L"Tools"}));
    ASSERT_EQ(names(L"*", L"Name = 'O''Brien'", found), S_OK);
    EXPECT_EQ(found, (std::vector<std::wstring>{L"O'Brien"}));
    // The clause itself parses, so this failure comes from the check against the table's columns.
    // The next one names a real column and fails on its form.
    EXPECT_EQ(names(L"*", L"Nope = 'x'", found), gdb_e_field_not_found);
    EXPECT_EQ(names(L"*", L"Name = 'x' OR 1=1", found), E_INVALIDARG);
}

TEST_F(QueryTest, UnknownSubFieldsAreDropped)
{
    std::vector<std::wstring> found;
    LONG count = 0;
    ASSERT_EQ(names(L"OBJECTID, Name, DisplayName, Missing", L"", found, &count), S_OK);
    // Of the four names asked for, only OBJECTID and Name exist in the table. The query for Owner
    // alone gives one field, so the object identifier is not added unasked.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(found.size(), 4u);
    ASSERT_EQ(names(L"Owner", L"", found, &count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(QueryTest, QueryDefinitionsNameTheirTable)
{
    com_ptr<IQueryDef> definition;
    ASSERT_EQ(m_gdb.as<ITableWorkspace>()->CreateQueryDef(definition.put()), S_OK);
    // The table is found although the case differs from the name it was created with.
    definition->put_Tables(bstr(L"gdb_toolboxes").get());
    definition->put_SubFields(bstr(L"DatabaseName, Owner, Name").get());
    com_ptr<ICursor> cursor;
    ASSERT_EQ(definition->Evaluate(cursor.put()), S_OK);
    com_ptr<IFields> fields;
    cursor->get_Fields(fields.put());
    LONG count = 0;
    fields->get_FieldCount(&count);
    EXPECT_EQ(count, 3);
    int rows = 0;
    for (com_ptr<IRow> row; cursor->NextRow(row.put()) == S_OK;)
        ++rows;
    EXPECT_EQ(rows, 4);
    definition->put_Tables(bstr(L"Missing").get());
    EXPECT_EQ(definition->Evaluate(cursor.put()), gdb_e_table_not_found);
    // The table name is made valid again, so that the failure can only come from the clause.
    definition->put_Tables(bstr(L"GDB_Toolboxes").get());
    definition->put_WhereClause(bstr(L"Name = 'x' UNION SELECT 1").get());
    EXPECT_EQ(definition->Evaluate(cursor.put()), E_INVALIDARG);
}

}  // namespace
