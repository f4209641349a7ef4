/*
 * Tests how tool parameters become JSON records with a table of texts, and how such records become
 * parameters again. The fixture's write puts the records under m_params and the texts in m_table,
 * and most tests then compare the JSON, the table or the returned error. The reading tests load a
 * record from a scratch file through the storage layer and query the parameter it fills. One test
 * joins both directions by way of the tool cache. Texts stay in m_table from one write to the
 * next, so a test that compares two writes clears it in between.
 */
#include "toolbox_format/content/parameter_records.h"

#include <gtest/gtest.h>

#include "tool_fixtures.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_params.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/fs_io.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using framework_test::bstr;
using framework_test::create;

// The tests fill this by position, as in {name, display, category, type, direction, order,
// enabled, layer, with_value, with_depends}. A field inserted or moved shifts the arguments of
// every longer list, often without a compile error because several neighbours have the same type.
struct parameter_form {
    const wchar_t* name;
    const wchar_t* display = nullptr;  // null: none set
    const wchar_t* category = L"";
    LONG type = vorn_gp_parameter_required;
    LONG direction = vorn_gp_direction_input;
    // At -1 the record gets no display_order member; an order of 2 is written as the text "2".
    LONG order = -1;
    // Only the false case shows in a record, as "enabled":"false".
    bool enabled = true;
    const wchar_t* layer = nullptr;
    bool with_value = false;
    bool with_depends = false;
};

com_ptr<IGPParameter> make_parameter(const parameter_form& s)
{
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(s.name).get());
    // Leaving the name unset is a case of its own: the writer then uses the parameter's name as
    // the title, which a/b in the first test relies on.
    if (s.display != nullptr)
        edit->put_DisplayName(bstr(s.display).get());
    edit->put_Category(bstr(s.category).get());
    edit->put_ParameterType(s.type);
    edit->put_Direction(s.direction);
    edit->put_DisplayOrder(s.order);
    edit->put_Enabled(s.enabled ? VARIANT_TRUE : VARIANT_FALSE);
    auto type = create<IGPDataType>(CLSID_GPString);
    edit->putref_DataType(type.get());
    // The value is created by the parameter's own data type, so the two agree; its text appears in
    // the record as "abc".
    if (s.with_value) {
        com_ptr<IGPValue> value;
        type->CreateValue(bstr(L"abc").get(), value.put());
        edit->putref_Value(value.get());
    }
    // The enumeration is empty, yet being set is enough for the record to get "depends":"".
    if (s.with_depends)
        edit->putref_ParameterDependencies(create<IEnumBSTR>(CLSID_EnumBSTR).get());
    if (s.layer != nullptr)
        edit.as<IGPParameterEdit2>()->put_SymbologyLayerPath(bstr(s.layer).get());
    return edit.as<IGPParameter>();
}

com_ptr<IArray> list_of(std::initializer_list<com_ptr<IGPParameter>> parameters)
{
    auto list = create<IArray>(CLSID_Array);
    for (const auto& p : parameters)
        list->Add(p.get());
    return list;
}

class ParameterRecordsTest : public ::testing::Test {
protected:
    // Points m_params at the records of this call, so compact and member look at the latest write.
    // With inline_text the records hold the texts themselves, otherwise $rc: keys; the table is
    // filled either way. A non-empty folder is where symbology layers are copied to.
    utbx::error_type write(IArray* list, bool inline_text, std::wstring_view folder = L"",
                           const parameter_description_fn& description = {})
    {
        m_params = m_document.root().add_child(L"params");
        rc_context texts{&m_table, inline_text};
        return write_parameter_entries(list, m_params, texts, folder, description);
    }
    // The compact JSON of the record named `key` (found by key, so a '/' in it is no step).
    std::wstring compact(std::wstring_view key) const
    {
        const auto it = m_params.node()->find(std::wstring(key));
        if (it == m_params.node()->not_found())
            return L"<none>";
        std::wstring text = tnode(m_params.owner(), &it->second).to_json(L"", false);
        // Drops the line ends after the JSON so the expected strings can be written without them.
        while (!text.empty() && text.back() == L'\n')
            text.pop_back();
        return text;
    }
    std::wstring member(std::wstring_view record, std::wstring_view key) const
    {
        std::wstring text = L"<none>";
        m_params.child(record).get_text(key, text);
        return text;
    }

    system_test::scratch_folder m_folder;
    parameters_test::registry_scope m_registry;
    document m_document{document::json};
    // Refers to nodes inside m_document, so it is declared after it and destroyed before it.
    tnode m_params;
    rc_resources m_table;
};

// Two parameters share the category Options and get one key, category1; the next new category,
// Advanced, gets category2. Keys use the lower-case parameter name, while the record itself keeps
// the name as given.
TEST_F(ParameterRecordsTest, RecordsKeepTheirKeyOrderAndShareCategories)
{
    const auto list = list_of({make_parameter({L"In_Features", L"Input", L"Options", vorn_gp_parameter_optional,
                                               vorn_gp_direction_output, 2, true, nullptr, true}),
                               make_parameter({L"a/b", nullptr, L"Options", 0, 0, -1, false, nullptr, false, true}),
                               make_parameter({L"Third", L"T", L"Advanced"})});
    // The callback is handed the lower-case name, so it compares with "third" and not "Third". An
    // empty answer leaves the description member out of the record.
    const utbx::error_type result = write(list.get(), false, L"", [](const std::wstring& lower) {
        return lower == L"third" ? std::wstring(L"Says it") : std::wstring();
    });
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    // Members come in a fixed order and defaults are left out: this record has type, direction and
    // display_order because it differs from the defaults in all three, and no enabled member
    // because it is enabled.
    EXPECT_EQ(compact(L"In_Features"),
              L"{\"type\":\"optional\",\"direction\":\"out\",\"display_order\":\"2\",\"displayname\":"
              L"\"$rc:in_features.title\",\"category\":\"$rc:params.category1\",\"datatype\":{\"type\":\"GPString\"},"
              L"\"value\":\"abc\"}");
    // A name holding '/' is one member; no display name gives the name; an empty list writes.
    ASSERT_EQ(m_params.node()->count(L"a/b"), 1u);
    EXPECT_EQ(compact(L"a/b"), L"{\"enabled\":\"false\",\"displayname\":\"$rc:a/b.title\",\"category\":"
                               L"\"$rc:params.category1\",\"datatype\":{\"type\":\"GPString\"},\"depends\":\"\"}");
    EXPECT_EQ(compact(L"Third"), L"{\"displayname\":\"$rc:third.title\",\"category\":\"$rc:params.category2\",\"datatype\":"
                                 L"{\"type\":\"GPString\"},\"description\":\"$rc:third.descr\"}");
    EXPECT_EQ(*m_table.find(L"$rc:a/b.title"), L"a/b");
    EXPECT_EQ(*m_table.find(L"$rc:params.category1"), L"Options");
    EXPECT_EQ(*m_table.find(L"$rc:params.category2"), L"Advanced");
    EXPECT_EQ(*m_table.find(L"$rc:third.descr"), L"Says it");

    // Inline texts: the same keys in the table, the texts in the records.
    m_table = {};
    ASSERT_EQ(write(list.get(), true).code, 0);
    EXPECT_EQ(member(L"Third", L"category"), L"Advanced");
    EXPECT_EQ(*m_table.find(L"$rc:params.category2"), L"Advanced");
}

// Problems with the list as a whole give code 33 and the general text for that code, a blank and a
// detail. Names that differ in case alone count as duplicates.
TEST_F(ParameterRecordsTest, ListFailuresHaveCode33)
{
    const std::wstring generic = describe_error(33) + L" ";
    struct row {
        const char* name;
        com_ptr<IArray> list;
        std::wstring message;
    };
    // A real object that is no parameter is reported in the same words as a null one.
    auto not_a_parameter = create<IArray>(CLSID_Array);
    not_a_parameter->Add(create<IUnknown>(CLSID_UID).get());
    const row rows[] = {
        {"same name in another case", list_of({make_parameter({L"Input"}), make_parameter({L"input"})}),
         generic + L"The same parameter name (id): input"},
        {"empty name", list_of({make_parameter({L""})}), generic + L"parameter name is empty"},
        {"not a parameter", not_a_parameter, generic + L"Parameter is NULL"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const utbx::error_type result = write(r.list.get(), false);
        EXPECT_EQ(result.code, 33);
        EXPECT_EQ(result.message, r.message);
    }
    // A parameter without a data type fails differently: code 1, and a message that names the
    // parameter and does not start with the general text.
    auto untyped = create<IGPParameterEdit>(CLSID_GPParameter);
    untyped->put_Name(bstr(L"Bare").get());
    const utbx::error_type result = write(list_of({untyped.as<IGPParameter>()}).get(), false);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, L"GPDataType cannot be NULL. parameter:Bare");
}

// The record stores the bare file name, since the layer is copied into the tool's folder. Problems
// with the copy come back as a warning in the message, so a caller that looks at the code alone
// would not learn of them.
TEST_F(ParameterRecordsTest, SymbologyLayerIsCopiedOnceAndNamedPlainly)
{
    system_test::scratch_folder folder;
    const auto layer = folder.path() / "roads.layer";
    storage_test::put_file(layer, "layer");
    fs::create_directories(folder.path() / "Clip.tool");
    const std::wstring tool_folder = system_test::wide(folder.path() / "Clip.tool");
    // The temporary path string lives until the end of this statement, which is long enough
    // because make_parameter uses the pointer while building the parameter.
    auto with_layer = list_of({make_parameter({L"L", L"L", L"", 0, 0, -1, true, system_test::wide(layer).c_str()})});
    utbx::error_type result = write(with_layer.get(), false, tool_folder);
    EXPECT_EQ(result.message, L"");
    EXPECT_EQ(member(L"L", L"symbologylayer"), L"roads.layer");
    EXPECT_EQ(storage_test::file_bytes(folder.path() / "Clip.tool/roads.layer"), "layer");
    // The same write again finds roads.layer already in the folder. That gives a warning, but the
    // record still names the file.
    result = write(with_layer.get(), false, tool_folder);
    EXPECT_EQ(result.message, L"   WARNING : parameter 'L' Failed to copy SymbologyLayer:" + system_test::wide(layer) + L"\n");
    EXPECT_EQ(member(L"L", L"symbologylayer"), L"roads.layer");

    // The last part of this path is "..", which names no file, so the record gets no
    // symbologylayer member and the message holds the warning.
    auto dotted = list_of({make_parameter({L"L", L"L", L"", 0, 0, -1, true, L"/x/.."})});
    result = write(dotted.get(), false, tool_folder);
    EXPECT_EQ(member(L"L", L"symbologylayer"), L"<none>");
    EXPECT_NE(result.message.find(L"Failed to copy SymbologyLayer:/x/.."), std::wstring::npos);
}

// Each row holds the JSON of one record and what the parameter should show after reading it. A
// reference that the table cannot resolve leaves the display name unset and does not show the raw
// key. A layer name that climbs out of the tool's folder is ignored, while a plain one is joined
// to the folder without the file having to exist.
TEST_F(ParameterRecordsTest, ReadingARecord)
{
    struct row {
        const char* name;
        const wchar_t* json;
        bool empty_table;
        const wchar_t* display;  // expected; null: not set
        // None of the rows stores a value. A record without a type member still ends up with one,
        // while an explicit "required" leaves the parameter without.
        bool has_value;
        const wchar_t* layer;
    };
    const row rows[] = {
        {"plain display name with an empty table", LR"({"displayname": "Shown"})", true, L"Shown", true, nullptr},
        {"reference with an empty table", LR"({"displayname": "$rc:x.title"})", true, nullptr, true, nullptr},
        {"reference resolved", LR"({"displayname": "$rc:x.title"})", false, L"From table", true, nullptr},
        {"required has no empty value", LR"({"type": "required"})", false, nullptr, false, nullptr},
        {"a climbing layer name is not used", LR"({"symbologylayer": "../x.layer"})", false, nullptr, true, nullptr},
        {"a plain layer name is joined", LR"({"symbologylayer": "x.layer"})", false, nullptr, true, L"/t/C.tool/x.layer"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document record(document::json);
        std::wstring bytes = r.json;
        // The record goes through a file because tnode::load reads from storage; each row
        // overwrites the one before.
        storage_test::put_file(m_folder.path() / "r.json", text::to_utf8(bytes));
        fs_io storage;
        ASSERT_TRUE(storage.initialize(system_test::wide(m_folder.path()), false));
        ASSERT_EQ(tnode::load(storage, L"r.json", false, false, record.root()).code, 0);
        rc_resources texts;
        // The key is set without the $rc: prefix that the reference in the record carries.
        if (!r.empty_table)
            texts.set(L"x.title", L"From table");
        auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
        ASSERT_EQ(read_parameters(L"/t/C.tool", texts, record.root(), edit.get()).code, 0);
        const auto parameter = edit.as<IGPParameter>();
        unique_bstr display;
        parameter->get_DisplayName(display.put());
        // Compared as a raw pointer, because a null BSTR and an empty one read as the same text
        // and the rows need to tell unset from empty.
        if (r.display == nullptr)
            EXPECT_EQ(display.get(), nullptr);
        else
            EXPECT_EQ(framework_test::text_of(display.get()), r.display);
        com_ptr<IGPValue> value;
        parameter->get_Value(value.put());
        EXPECT_EQ(static_cast<bool>(value), r.has_value);
        unique_bstr layer;
        parameter.as<IGPParameter2>()->get_SymbologyLayerPath(layer.put());
        EXPECT_EQ(framework_test::text_of(layer.get()), r.layer ? r.layer : L"");
    }
}

// A data type nothing here knows reads as the stand-in carrying the stored name, so a save
// writes the same type again instead of the stand-in's own.
TEST_F(ParameterRecordsTest, AnUnknownDataTypeKeepsItsStoredName)
{
    storage_test::put_file(m_folder.path() / "r.json",
                           R"({"name": "Source", "datatype": {"type": "ExtensionOnlyType"}})");
    fs_io storage;
    ASSERT_TRUE(storage.initialize(system_test::wide(m_folder.path()), false));
    document record(document::json);
    ASSERT_EQ(tnode::load(storage, L"r.json", false, false, record.root()).code, 0);
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(L"Source").get());
    ASSERT_EQ(read_parameters(L"/t/C.tool", rc_resources(), record.root(), edit.get()).code, 0);
    const auto parameter = edit.as<IGPParameter>();
    com_ptr<IGPDataType> type;
    ASSERT_EQ(parameter->get_DataType(type.put()), S_OK);
    unique_bstr name;
    ASSERT_EQ(type->get_Name(name.put()), S_OK);
    EXPECT_EQ(framework_test::text_of(name.get()), L"ExtensionOnlyType");

    // Feeds the parameter just read back to the writer, whose record has to hold the stored type
    // name again.
    ASSERT_EQ(write(list_of({parameter}).get(), true).code, 0);
    EXPECT_NE(compact(L"Source").find(L"ExtensionOnlyType"), std::wstring::npos) << compact(L"Source");
}

// A missing node and markup without any text both give an empty string, so a blank formatted
// description counts as none. A single child holding text gives that text.
TEST_F(ParameterRecordsTest, DescriptionText)
{
    document parsed(document::xml);
    const tnode root = parsed.root();
    EXPECT_EQ(read_description_text(tnode()), L"");
    put_value(root.add_child(L"a"), L"<DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN></SPAN></P></DIV></DIV>");
    EXPECT_EQ(read_description_text(root.child(L"a")), L"");
    put_value(root.add_child(L"b/p"), L"one");
    EXPECT_EQ(read_description_text(root.child(L"b")), L"one");
    // With a second child there is no single text to return, so the result is the markup, starting
    // with <xdoc>.
    put_value(root.child(L"b").add_child(L"q"), L"two");
    EXPECT_EQ(read_description_text(root.child(L"b")).substr(0, 6), L"<xdoc>");
}

// Write, load through the tool cache and make_params, write again: the same compact records
// and the same resolved texts, so an unchanged tool is never rewritten.
TEST_F(ParameterRecordsTest, WriteMakeParamsWriteGivesTheSameRecords)
{
    const auto list = list_of({make_parameter({L"In_Features", L"Input", L"Options", vorn_gp_parameter_optional,
                                               vorn_gp_direction_output, 2, true, nullptr, true}),
                               make_parameter({L"a/b", nullptr, L"Options", 0, 0, -1, false, nullptr, false, false}),
                               make_parameter({L"Third", L"T", L"Advanced", vorn_gp_parameter_derived, 0, 0, true})});
    const auto described = [](const std::wstring& lower) {
        return lower == L"third" ? std::wstring(L"Says it") : std::wstring();
    };
    ASSERT_EQ(write(list.get(), false, L"", described).code, 0);
    const std::wstring first = m_params.to_json(L"", false);
    ASSERT_FALSE(first.empty());
    std::wstring content = L"{\"type\": \"ModelTool\", \"params\": " + first + L"}";
    // The texts are pasted between quotes without escaping, so the names, categories and
    // descriptions above must not hold a quote or a backslash.
    std::wstring rc = L"{\"map\": {";
    bool comma = false;
    m_table.for_each([&](std::wstring_view key, const std::wstring& text) {
        rc += (comma ? L", \"" : L"\"") + std::wstring(key) + L"\": \"" + text + L"\"";
        comma = true;
    });
    rc += L"}}";
    content_test::tool_box_fixture box;
    box.open({{"Clip.tool/tool.content", text::to_utf8(content)}, {"Clip.tool/tool.content.rc", text::to_utf8(rc)}},
             false);
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(box.tool_path("Clip"), L"", error);
    ASSERT_EQ(error.code, 0) << text::to_utf8(error.message);
    // Before the body is read there is nothing to make.
    int calls = 0;
    EXPECT_EQ(make_params(handle, [&](IGPParameter*, const wchar_t*) { return ++calls, true; }).code, 0);
    EXPECT_EQ(calls, 0);
    // This call reads the body. Until it has run, make_params succeeds but hands over no
    // parameters, as the count of 0 above shows.
    load_name_content(handle, error);

    auto again = create<IArray>(CLSID_Array);
    std::vector<std::wstring> descriptions;
    ASSERT_EQ(make_params(handle,
                          [&](IGPParameter* parameter, const wchar_t* description) {
                              again->Add(parameter);
                              // A parameter without a description arrives with a null pointer,
                              // which has to be replaced before a string is built from it.
                              descriptions.push_back(description ? description : L"<null>");
                              return true;
                          })
                  .code,
              0);
    // The parameters arrive in the order they were written, and only the third had a description.
    EXPECT_EQ(descriptions, (std::vector<std::wstring>{L"<null>", L"<null>", L"Says it"}));
    // Kept aside before the table is emptied, so the comparison below is between two separately
    // filled tables.
    const rc_resources before = m_table;
    m_table = {};
    // The description function is passed again because a parameter does not carry its description;
    // without it the third record would lose that member and the comparison would fail.
    ASSERT_EQ(write(again.get(), false, L"", described).code, 0);
    EXPECT_EQ(m_params.to_json(L"", false), first);
    EXPECT_EQ(m_table.entries(), before.entries());

    // A name without its record stops there, with the earlier ones handed over.
    find_tool_cache_entry(handle)->content->params.insert(find_tool_cache_entry(handle)->content->params.begin() + 1,
                                                          L"ghost");
    // The name ghost was put at index 1, right after In_Features, so one parameter is handed over
    // before the error and the two behind it are not.
    calls = 0;
    const utbx::error_type missing = make_params(handle, [&](IGPParameter*, const wchar_t*) { return ++calls, true; });
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.message, L"make_params - unexpected parameter name");
    EXPECT_EQ(calls, 1);
    // A null handle is answered with an error, here with no callback supplied either.
    EXPECT_EQ(make_params(nullptr, {}).message, L"make_params - unexpected error");
}

}  // namespace
