/*
 * Writes data types into JSON records, reads such records back and compares the results with
 * golden files, title tables and expected errors. golden_cases feeds both directions: one test
 * writes each case, and the round trip starts from the golden text, checks the object it gives and
 * writes that object again. Titles travel beside the record in an rc_resources table, so a test
 * that expects resolved titles fills the table before it reads. Reading looks type names up in the
 * process registry, which the reading tests' fixture sets up. Failed writes and reads leave
 * partial results, and some tests check those too.
 */
#include "toolbox_format/parameters/datatype_records.h"

#include <gtest/gtest.h>

#include <string>

#include "host/framework/property_bag.h"
#include "toolbox_format/storage/tree_text.h"
#include "toolbox_format/parameters/parameters_test_support.h"

namespace {

using namespace lib_utbx;
using namespace parameters_test;

// Result and text are kept together because a failed write still leaves a partial record, which
// the failure test looks into.
struct written {
    utbx::error_type result;
    std::wstring json;
};

written write(std::wstring_view prefix, IGPDataType* type, rc_resources& table, bool inline_text = false)
{
    // The document lives only for this call, so its text is taken before the return; the titles
    // outlive it in the caller's table.
    document doc(document::json);
    written out;
    out.result = write_datatype(prefix, type, doc.root(), rc_context{&table, inline_text});
    out.json = json_of(doc.root());
    return out;
}

// A composite of two written for the parameter a: a value table whose column is titled, and
// a multivalue of another. Members get a.dt.dt1. and a.dt.dt2., so the column titles go
// under a.dt.dt1.title1 and (through the multivalue's "dt.") a.dt.dt2.dt.title1.
com_ptr<IGPDataType> composite_of_two()
{
    // The first column carries a control identifier and the column inside the multivalue carries
    // none, so both forms of a column go through the write and the round trip.
    return composite({
        value_table({{create<IGPDataType>(CLSID_GPString), L"Field", L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}"}}),
        multivalue(value_table({{create<IGPDataType>(CLSID_GPFeatureLayer), L"Count"}})),
    });
}

// The texts are listed in the order in which the table gives its entries, with the "$rc:" prefix
// on each key, since the golden test compares them as a sequence.
struct golden_case {
    const char* file;
    com_ptr<IGPDataType> type;
    const wchar_t* prefix;
    std::vector<std::pair<std::wstring, std::wstring>> texts;
};

// Each call makes new objects, so a test may use its cases freely without changing those of
// another test.
std::vector<golden_case> golden_cases()
{
    // In value_table_field.json the second column has no title and the expected texts hold title1
    // alone: an untitled column adds no entry.
    return {
        {"composite_of_two.json", composite_of_two(), L"a.dt.",
         {{L"$rc:a.dt.dt1.title1", L"Field"}, {L"$rc:a.dt.dt2.dt.title1", L"Count"}}},
        {"value_table_field.json", value_table({{create<IGPDataType>(CLSID_GPLong), L"Field"}, {create<IGPDataType>(CLSID_DEFeatureClass)}}),
         L"v.dt.", {{L"$rc:v.dt.title1", L"Field"}}},
        {"multivalue.json", multivalue(multivalue(create<IGPDataType>(CLSID_GPString))), L"m.dt.", {}},
        {"empty_composite.json", composite({}), L"c.dt.", {}},
        {"simple.json", create<IGPDataType>(CLSID_GPKVGeoData), L"g.dt.", {}},
    };
}

// The records read with the process registry loading a file that names every framework type.
class DatatypeReadTest : public ::testing::Test {
protected:
    // Parses JSON text into the document and reads the data type of its root.
    bool read(const std::wstring& json, com_ptr<IGPDataType>& type, const rc_resources& texts = {})
    {
        // EXPECT is used because ASSERT can't be used in a function that returns a value. Calls in
        // a loop share m_doc, so a parse must leave nothing of the record before it: below, a
        // GPMultiValue without a member is read right after one that has a member.
        EXPECT_TRUE(parse_text(json, false, false, false, m_doc.root()).ok()) << text::to_utf8(json);
        return read_datatype(texts, m_doc.root(), type.put());
    }

    // Held for the whole test, as read_datatype gets no registry from its caller.
    registry_scope m_registry;
    document m_doc{document::json};
};

TEST(DatatypeRecordsTest, GoldenRecords)
{
    for (const auto& c : golden_cases()) {
        SCOPED_TRACE(c.file);
        // A new table for each case, or the titles of the cases before it would show up in the
        // comparison below.
        rc_resources table;
        const written out = write(c.prefix, c.type.get(), table);
        EXPECT_TRUE(out.result.ok()) << text::to_utf8(out.result.message);
        EXPECT_TRUE(out.result.message.empty());
        EXPECT_EQ(out.json, golden(c.file));
        // Copied into a vector of pairs, the type of the expected list, so that the comparison
        // covers keys, texts, order and number of entries at once.
        std::vector<std::pair<std::wstring, std::wstring>> held(table.entries().begin(), table.entries().end());
        EXPECT_EQ(held, c.texts);
    }
}

TEST(DatatypeRecordsTest, InlineTextsPutTheTitleItself)
{
    rc_resources table;
    // With inline_text set the record holds the title where it would otherwise hold a reference
    // such as $rc:a.dt.dt1.title1.
    const written out = write(L"a.dt.", composite_of_two().get(), table, true);
    ASSERT_TRUE(out.result.ok());
    EXPECT_NE(out.json.find(L"\"displayname\": \"Field\""), std::wstring::npos) << text::to_utf8(out.json);
    ASSERT_NE(table.find(L"$rc:a.dt.dt1.title1"), nullptr) << "the table gets the text in both modes";
}

TEST(DatatypeRecordsTest, FailuresStopTheWriteAndKeepWhatWasWritten)
{
    auto self = create<IGPDataType>(CLSID_GPCompositeDataType);
    // The composite becomes its own member, so a walk over its members has no natural end and only
    // the nesting limit stops the write.
    self.as<IGPCompositeDataType>()->AddDataType(self.get());
    struct failure_case {
        const char* name;
        com_ptr<IGPDataType> type;
        const wchar_t* message;
        // A piece of the record that must be there after the failure, or null where the case
        // checks no text.
        const wchar_t* kept;
    };
    // The message is that of the innermost failure: a null member of a composite gives the same
    // text as a null type passed directly. The string before the null member stays in the record.
    const failure_case cases[] = {
        {"no data type", nullptr, L"GPDataType cannot be NULL", nullptr},
        {"multivalue without member", create<IGPDataType>(CLSID_GPMultiValueType),
         L"GPMultiValueType member type cannot be NULL", L"\"type\": \"GPMultiValue\""},
        {"null second member", composite({create<IGPDataType>(CLSID_GPString), nullptr}), L"GPDataType cannot be NULL",
         L"\"type\": \"GPString\""},
        {"a composite that holds itself", self, L"GPDataType nesting too deep", L"\"type\": \"GPComposite\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rc_resources table;
        const written out = write(L"p.dt.", c.type.get(), table);
        EXPECT_EQ(out.result.code, 1);
        EXPECT_EQ(out.result.message, c.message);
        if (c.kept != nullptr) {
            EXPECT_NE(out.json.find(c.kept), std::wstring::npos) << text::to_utf8(out.json);
        }
    }
    // Break the cycle, or the composite never goes.
    com_ptr<IFrameworkObject> state = self.as<IFrameworkObject>();
    // The members are kept in the object's property bag, so erasing them drops the reference the
    // composite holds on itself and leaves those of the local pointers.
    state->Bag()->erase(L"Members");
}

TEST(DatatypeRecordsTest, NameTests)
{
    // The two flags are the answers expected with has_de_name and with has_layer_name, which are
    // independent: DELayer passes both.
    struct name_case {
        const char* name;
        com_ptr<IGPDataType> type;
        bool de;
        bool layer;
    };
    // A compound passes when a type inside it passes, at any depth shown here. A value table is
    // the exception: with the columns GPString and DEFeatureClass it fails, because only the first
    // column counts, while a composite passes on its second member. Letter case matters to both
    // tests.
    const name_case cases[] = {
        {"none", nullptr, false, false},
        {"string", create<IGPDataType>(CLSID_GPString), false, false},
        {"feature class", create<IGPDataType>(CLSID_DEFeatureClass), true, false},
        {"DE alone", named_type(L"DE"), true, false},
        {"lower-case de", named_type(L"deFolder"), false, false},
        {"feature layer", create<IGPDataType>(CLSID_GPFeatureLayer), false, true},
        {"Layer alone", named_type(L"Layer"), false, true},
        {"lower-case layer", named_type(L"GPlayer"), false, false},
        {"DE and Layer", named_type(L"DELayer"), true, true},
        {"composite with one passing member", composite({create<IGPDataType>(CLSID_GPString), create<IGPDataType>(CLSID_DETable)}),
         true, false},
        {"multivalue of a layer", multivalue(create<IGPDataType>(CLSID_GPRasterLayer)), false, true},
        {"value table by its first column only",
         value_table({{create<IGPDataType>(CLSID_GPString)}, {create<IGPDataType>(CLSID_DEFeatureClass)}}), false, false},
        {"value table of a layer", value_table({{create<IGPDataType>(CLSID_GPFeatureLayer)}}), false, true},
        {"value table without columns", value_table({}), false, false},
        {"nested", multivalue(composite({create<IGPDataType>(CLSID_GPLong), create<IGPDataType>(CLSID_DERasterDataset)})), true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(any_datatype_matches(c.type.get(), has_de_name), c.de);
        EXPECT_EQ(any_datatype_matches(c.type.get(), has_layer_name), c.layer);
    }
    // The compounds themselves are not tested.
    EXPECT_FALSE(any_datatype_matches(composite({}).get(), [](IGPDataType*) { return true; }));
}

// Every golden record reads into an object equal to the one it was written from, and that
// object writes the same text again.
TEST_F(DatatypeReadTest, GoldenRecordsRoundTrip)
{
    for (const auto& c : golden_cases()) {
        SCOPED_TRACE(c.file);
        rc_resources texts;
        // The golden texts carry full references but set takes the bare key, so "$rc:v.dt.title1"
        // is stored as "v.dt.title1".
        for (const auto& [reference, text] : c.texts)
            texts.set(reference.substr(rc_prefix.size()), text);
        com_ptr<IGPDataType> type;
        const bool read_ok = read(golden(c.file), type, texts);
        // An empty composite reports failure when read, yet the object is still made. The checks
        // that follow therefore run for this case as well.
        EXPECT_EQ(read_ok, std::string(c.file) != "empty_composite.json");
        ASSERT_TRUE(type);
        EXPECT_TRUE(equal(type.get(), c.type.get()));
        rc_resources again;
        EXPECT_EQ(write(c.prefix, type.get(), again).json, golden(c.file));
        // Writing with the same prefix numbers the titles the same way, so the second table must
        // equal the one used for reading.
        EXPECT_EQ(again.entries(), texts.entries());
    }
}

TEST_F(DatatypeReadTest, ColumnsTakeResolvedTitlesAndTheirIdentifiers)
{
    rc_resources texts;
    texts.set(L"v.dt.title1", L"Field");
    com_ptr<IGPDataType> type;
    // Four columns, one for each outcome: a reference the table resolves, a reference it lacks, a
    // plain title with an unusable identifier, and neither title nor identifier. The read succeeds
    // in spite of the last three.
    ASSERT_TRUE(read(LR"({"type": "GPValueTable", "datatypes": [
        {"type": "GPLong", "displayname": "$rc:v.dt.title1", "control_guid": "{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}"},
        {"type": "GPString", "displayname": "$rc:v.dt.title2"},
        {"type": "GPString", "displayname": "Plain", "control_guid": "not an identifier"},
        {"type": "GPDouble"}]})",
                     type, texts));
    const auto table = type.as<IGPValueTableType>();
    LONG count = 0;
    table->get_Count(&count);
    ASSERT_EQ(count, 4);
    const wchar_t* titles[] = {L"Field", L"$rc:v.dt.title2", L"Plain", L""};
    const bool controls[] = {true, false, false, false};
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        unique_bstr title;
        table->get_DisplayName(i, title.put());
        EXPECT_EQ(text_of(title.get()), titles[i]) << "an unresolved reference is used as it stands";
        com_ptr<IUID> control;
        table->get_ControlCLSID(i, control.put());
        // A missing identifier and one that can't be parsed both leave the column without a
        // control.
        EXPECT_EQ(static_cast<bool>(control), controls[i]);
    }
}

TEST_F(DatatypeReadTest, MemberFailuresAndNamesTheRegistryDoesNotKnow)
{
    // A null made means that no object is expected, which is separate from the result: an unknown
    // name gives true and no object.
    struct read_case {
        const char* name;
        std::wstring json;
        bool result;
        const wchar_t* made;
    };
    // A name the registry lacks is no failure, but a compound that ends up without members is one,
    // except that a GPMultiValue without a member record takes a default member. The entry at
    // index 4 is used again below, so a case inserted before it would shift that use.
    const read_case cases[] = {
        {"no type: the default data type", LR"({})", true, L"GPType"},
        {"unknown name: no object", LR"({"type": "GPSurveyNetwork"})", true, nullptr},
        {"names compare exactly", LR"({"type": "gpstring"})", true, nullptr},
        {"an empty composite as a member fails", LR"({"type": "GPMultiValue", "datatype": {"type": "GPComposite"}})", false,
         L"GPMultiValue"},
        {"a failing member stops the composite",
         LR"({"type": "GPComposite", "datatypes": [{"type": "GPLong"}, {"type": "GPValueTable"}, {"type": "GPString"}]})", false,
         L"GPComposite"},
        {"multivalue without member record: the default member", LR"({"type": "GPMultiValue"})", true, L"GPMultiValue"},
        {"GPKVGeoData reads nothing more", LR"({"type": "GPKVGeoData", "datatypes": [{"type": "GPNowhere"}]})", true,
         L"GPKVGeoData"},
        {"GPAnnotationLayer reads nothing more", LR"({"type": "GPAnnotationLayer", "datatype": ""})", true,
         L"GPAnnotationLayer"},
        {"composite members from datatypes only", LR"({"type": "GPComposite", "datatype": {"type": "GPLong"}})", false,
         L"GPComposite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        com_ptr<IGPDataType> type;
        EXPECT_EQ(read(c.json, type), c.result);
        EXPECT_EQ(name_of(type.get()), c.made ? c.made : L"<none>");
    }

    // The member read before the failure stays; the failing one is not added.
    com_ptr<IGPDataType> type;
    // GPLong is added, GPValueTable fails for want of columns and GPString is never reached, which
    // leaves a count of 1.
    read(cases[4].json, type);
    LONG count = 0;
    type.as<IGPCompositeDataType>()->get_Count(&count);
    EXPECT_EQ(count, 1);
}

// A member of a name nothing knows keeps its name, so that writing the record again loses
// nothing.
TEST_F(DatatypeReadTest, UnknownMemberNamesSurviveARewrite)
{
    // Read on its own, the unknown name gives no object; as a member it must still give something
    // that carries the name, or the rewrite would lose the first entry.
    const std::wstring json = LR"({"type": "GPComposite", "datatypes": [{"type": "GPSurveyNetwork"}, {"type": "GPLong"}]})";
    com_ptr<IGPDataType> type;
    ASSERT_TRUE(read(json, type));
    document doc(document::json);
    rc_resources texts;
    ASSERT_TRUE(write_datatype(L"p.dt.", type.get(), doc.root(), rc_context{&texts, false}).ok());
    EXPECT_EQ(doc.root().to_json(L"", false), L"{\"type\":\"GPComposite\",\"datatypes\":[{\"type\":\"GPSurveyNetwork\"},{\"type\":\"GPLong\"}]}\n");
}

TEST_F(DatatypeReadTest, NestingIsBounded)
{
    // Puts depth multivalues around one string. The string's record closes itself, so depth
    // closing braces remain: nested(2) ends in three braces.
    auto nested = [](int depth) {
        std::wstring json;
        for (int i = 0; i < depth; ++i)
            json += LR"({"type": "GPMultiValue", "datatype": )";
        json += LR"({"type": "GPString"})";
        return json + std::wstring(depth, L'}');
    };
    com_ptr<IGPDataType> type;
    // Counting the string, nested(31) is 32 records deep and still reads; one more level fails.
    EXPECT_TRUE(read(nested(31), type));
    EXPECT_FALSE(read(nested(32), type));
    EXPECT_EQ(name_of(type.get()), L"GPMultiValue") << "the object made so far goes to the caller";
}

TEST_F(DatatypeReadTest, MemberReaderTable)
{
    std::vector<std::wstring_view> names;
    // The order matters here, since the checks below pick the last two entries by index.
    for (const auto& entry : datatype_member_readers())
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::wstring_view>{L"GPMultiValue", L"GPComposite", L"GPValueTable", L"GPKVGeoData",
                                                     L"GPAnnotationLayer"}));
    // An entry without a reader marks a known type with nothing more to read, which is why the
    // cases above ignore the members given to GPKVGeoData and GPAnnotationLayer.
    EXPECT_FALSE(datatype_member_readers()[3].read);
    EXPECT_FALSE(datatype_member_readers()[4].read);
}

}  // namespace
