#include "toolbox_format/parameters/rc_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "toolbox_format/storage/storage_fixtures.h"

namespace {

using namespace lib_utbx;
using storage_test::file_bytes;
using storage_test::put_file;

std::vector<std::wstring> keys_in_order(const rc_resources& table)
{
    std::vector<std::wstring> keys;
    for (const auto& position : table.order())
        keys.push_back(position->first);
    return keys;
}

std::vector<std::wstring> keys_visited(const rc_resources& table)
{
    std::vector<std::wstring> keys;
    table.for_each([&keys](std::wstring_view key, const std::wstring&) { keys.emplace_back(key); });
    return keys;
}

using keys = std::vector<std::wstring>;

TEST(RcResourcesTest, FindKnowsOnlyFullReferences)
{
    rc_resources table;
    EXPECT_EQ(table.find(L"$rc:title"), nullptr);
    table.set(L"title", L"My Tools");

    ASSERT_NE(table.find(L"$rc:title"), nullptr);
    EXPECT_EQ(*table.find(L"$rc:title"), L"My Tools");
    for (const wchar_t* miss : {L"$RC:title", L"title", L"", L"$rc:", L"$rc:Title", L"$rc:title "}) {
        SCOPED_TRACE(text::to_utf8(miss));
        EXPECT_EQ(table.find(miss), nullptr);
    }

    const std::wstring known = L"$rc:title";
    const auto found = table.resolve(known);
    EXPECT_TRUE(found.first);
    EXPECT_STREQ(found.second, L"My Tools");
    const std::wstring unknown = L"$rc:descr";
    const auto missing = table.resolve(unknown);
    EXPECT_FALSE(missing.first);
    EXPECT_EQ(missing.second, unknown.c_str());
}

TEST(RcResourcesTest, SetReplacesTextsAndKeepsTheFirstPlace)
{
    rc_resources table;
    const auto& entry = table.set(L"zeta", std::wstring(L"z"));
    EXPECT_EQ(entry.first, L"$rc:zeta");
    table.set(L"alpha", std::wstring_view(L"a"));
    table.set(L"zeta", L"z2");
    table.set(L"empty", static_cast<const wchar_t*>(nullptr));

    EXPECT_EQ(keys_in_order(table), (keys{L"$rc:zeta", L"$rc:alpha", L"$rc:empty"}));
    EXPECT_EQ(keys_visited(table), (keys{L"alpha", L"empty", L"zeta"}));
    EXPECT_EQ(*table.find(L"$rc:zeta"), L"z2");
    EXPECT_EQ(*table.find(L"$rc:empty"), L"");
    EXPECT_EQ(make_rc_key(L"params.category1"), L"$rc:params.category1");
}

TEST(RcResourcesTest, EraseNeedsTheWholeReference)
{
    rc_resources table;
    table.set(L"a", L"1");
    table.set(L"b", L"2");
    table.set(L"c", L"3");
    for (const wchar_t* refused : {L"$rc", L"x$rc:a", L"a", L"$rc:d", L""}) {
        SCOPED_TRACE(text::to_utf8(refused));
        EXPECT_FALSE(table.erase(refused));
    }
    EXPECT_TRUE(table.erase(L"$rc:b"));
    EXPECT_FALSE(table.erase(L"$rc:b"));
    EXPECT_EQ(table.find(L"$rc:b"), nullptr);
    EXPECT_EQ(keys_in_order(table), (keys{L"$rc:a", L"$rc:c"}));
    table.set(L"b", L"again");
    EXPECT_EQ(keys_in_order(table), (keys{L"$rc:a", L"$rc:c", L"$rc:b"}));
}

TEST(RcResourcesTest, MergeAddsOnlyMissingKeys)
{
    rc_resources table;
    table.set(L"title", L"mine");
    rc_resources other;
    other.set(L"zz", L"last");
    other.set(L"title", L"theirs");
    other.set(L"descr", L"text");

    EXPECT_EQ(table.merge(other), 2u);
    EXPECT_EQ(*table.find(L"$rc:title"), L"mine");
    EXPECT_EQ(*table.find(L"$rc:zz"), L"last");
    EXPECT_EQ(keys_in_order(table), (keys{L"$rc:title", L"$rc:descr", L"$rc:zz"}));
    EXPECT_EQ(table.merge(other), 0u);
}

TEST(RcResourcesTest, ACopyHasItsOwnOrder)
{
    rc_resources table;
    table.set(L"b", L"2");
    table.set(L"a", L"1");
    rc_resources copy = table;
    table.erase(L"$rc:b");
    table.set(L"c", L"3");

    EXPECT_EQ(keys_in_order(copy), (keys{L"$rc:b", L"$rc:a"}));
    copy = table;
    table = rc_resources();
    EXPECT_EQ(keys_in_order(copy), (keys{L"$rc:a", L"$rc:c"}));
    EXPECT_TRUE(copy.erase(L"$rc:a"));
    EXPECT_EQ(keys_in_order(copy), (keys{L"$rc:c"}));
}

TEST(RcResourcesTest, ContextPutsTheTextInTheTableEitherWay)
{
    rc_resources table;
    const rc_context references{&table, false};
    const rc_context texts{&table, true};
    EXPECT_EQ(references.place(L"title", L"Box"), L"$rc:title");
    EXPECT_EQ(texts.place(L"descr", L"About"), L"About");
    EXPECT_EQ(*table.find(L"$rc:title"), L"Box");
    EXPECT_EQ(*table.find(L"$rc:descr"), L"About");
    EXPECT_EQ(rc_context{}.place(L"title", L"Plain"), L"Plain");
}

class RcFileTest : public ::testing::Test, protected storage_test::folder_fixture {};

TEST_F(RcFileTest, SaveWritesKeysInCodeUnitOrder)
{
    put_file(file("in.rc"), "{\"map\": {\"b\": \"B\", \"a\": \"A\", \"\xEF\xBF\xBD\": \"bmp\", "
                            "\"\xF0\x9F\x98\x80\": \"astral\", \"B\": \"upper\"}}");
    rc_resources table;
    ASSERT_TRUE(table.load(storage(), L"in.rc", L"").ok());
    EXPECT_EQ(keys_in_order(table).front(), L"$rc:b");

    ASSERT_TRUE(table.save(storage(), L"out.rc").ok());
    EXPECT_EQ(file_bytes(file("out.rc")),
              "{\n"
              "    \"map\": {\n"
              "        \"B\": \"upper\",\n"
              "        \"a\": \"A\",\n"
              "        \"b\": \"B\",\n"
              "        \"\xF0\x9F\x98\x80\": \"astral\",\n"
              "        \"\xEF\xBF\xBD\": \"bmp\"\n"
              "    }\n"
              "}\n");

    rc_resources again;
    ASSERT_TRUE(again.load(storage(), L"out.rc", L"").ok());
    ASSERT_TRUE(again.save(storage(), L"again.rc").ok());
    EXPECT_EQ(file_bytes(file("again.rc")), file_bytes(file("out.rc")));
}

TEST_F(RcFileTest, AnEmptyTableIsAnEmptyMapString)
{
    ASSERT_TRUE(rc_resources().save(storage(), L"empty.rc").ok());
    EXPECT_EQ(file_bytes(file("empty.rc")), "{\n    \"map\": \"\"\n}\n");
    rc_resources loaded;
    ASSERT_TRUE(loaded.load(storage(), L"empty.rc", L"").ok());
    EXPECT_TRUE(loaded.empty());
}

TEST_F(RcFileTest, AKeyWithASlashStaysOneKey)
{
    rc_resources table;
    table.set(L"A/B1", L"code text");
    table.set(L"plain", L"p");
    ASSERT_TRUE(table.save(storage(), L"slash.rc").ok());
    EXPECT_EQ(file_bytes(file("slash.rc")),
              "{\n    \"map\": {\n        \"A/B1\": \"code text\",\n        \"plain\": \"p\"\n    }\n}\n");

    rc_resources loaded;
    ASSERT_TRUE(loaded.load(storage(), L"slash.rc", L"").ok());
    ASSERT_NE(loaded.find(L"$rc:A/B1"), nullptr);
    EXPECT_EQ(*loaded.find(L"$rc:A/B1"), L"code text");
    EXPECT_EQ(loaded.size(), 2u);
}

TEST_F(RcFileTest, LoadTakesMembersInFileOrder)
{
    put_file(file("odd.rc"), "// written by hand\n"
                             "{\"other\": {\"x\": \"ignored\"},\n"
                             "  \"map\": {\"k\": \"first\", \"n\": 12, \"t\": true, \"o\": {\"deep\": \"v\"},\n"
                             "  \"k\": \"second\"}}");
    rc_resources table;
    ASSERT_TRUE(table.load(storage(), L"odd.rc", L"").ok());
    EXPECT_EQ(keys_in_order(table), (keys{L"$rc:k", L"$rc:n", L"$rc:t", L"$rc:o"}));
    EXPECT_EQ(*table.find(L"$rc:k"), L"second");
    EXPECT_EQ(*table.find(L"$rc:n"), L"12");
    EXPECT_EQ(*table.find(L"$rc:t"), L"true");
    EXPECT_EQ(*table.find(L"$rc:o"), L"");

    put_file(file("nomap.rc"), "{\"other\": \"x\"}");
    EXPECT_TRUE(rc_resources().load(storage(), L"nomap.rc", L"").ok());
}

TEST_F(RcFileTest, AFailedReadLeavesTheTableAsItWas)
{
    put_file(file("broken.rc"), "{\"map\": {\"a\": \"A\",");
    rc_resources table;
    table.set(L"kept", L"yes");
    const utbx::error_type parse = table.load(storage(), L"broken.rc", L"");
    EXPECT_EQ(parse.code, 5);
    EXPECT_NE(parse.message.find(L"broken.rc:"), std::wstring::npos);
    const utbx::error_type missing = rc_resources::load_file(storage(), L"missing.rc", table);
    EXPECT_TRUE(missing.failed());
    EXPECT_FALSE(missing.message.empty());
    EXPECT_EQ(keys_in_order(table), (keys{L"$rc:kept"}));
}

TEST_F(RcFileTest, TheSecondFileOnlyOverridesKeysOfTheFirst)
{
    put_file(file("toolbox.content.rc"), "{\"map\": {\"title\": \"Tools\", \"descr\": \"About\"}}");
    put_file(file("de.rc"), "{\"map\": {\"title\": \"Werkzeuge\", \"extra\": \"neu\"}}");
    put_file(file("bad.rc"), "not json");

    rc_resources localized;
    ASSERT_TRUE(localized.load(storage(), L"toolbox.content.rc", L"de.rc").ok());
    EXPECT_EQ(*localized.find(L"$rc:title"), L"Werkzeuge");
    EXPECT_EQ(*localized.find(L"$rc:descr"), L"About");
    EXPECT_EQ(localized.find(L"$rc:extra"), nullptr);
    EXPECT_EQ(keys_in_order(localized), (keys{L"$rc:title", L"$rc:descr"}));

    rc_resources same;
    const utbx::error_type once = same.load(storage(), L"toolbox.content.rc", L"toolbox.content.rc");
    EXPECT_TRUE(once.ok());
    EXPECT_EQ(once.message, L"");
    EXPECT_EQ(same.size(), 2u);

    const struct {
        const char* name;
        const wchar_t* second;
    } failing_seconds[] = {{"missing", L"missing.rc"}, {"unparsable", L"bad.rc"}};
    for (const auto& c : failing_seconds) {
        SCOPED_TRACE(c.name);
        rc_resources scratch;
        const utbx::error_type expected = rc_resources::load_file(storage(), c.second, scratch);
        ASSERT_TRUE(expected.failed());
        rc_resources table;
        const utbx::error_type result = table.load(storage(), L"toolbox.content.rc", c.second);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.message, expected.message);
        EXPECT_EQ(*table.find(L"$rc:title"), L"Tools");
    }

    rc_resources none;
    EXPECT_TRUE(none.load(storage(), L"missing.rc", L"de.rc").failed());
    EXPECT_TRUE(none.empty());
}

}  // namespace

namespace {

// A table read in another language and saved keeps the primary texts of what was not
// changed; a changed text is written as given; copies and merges keep what they replaced.
TEST_F(RcFileTest, ALocalizedTableSavesThePrimaryTextsOfWhatWasNotChanged)
{
    put_file(file("tool.content.rc"), "{\"map\": {\"title\": \"Clip\", \"descr\": \"Cuts\", \"sum\": \"S\"}}");
    put_file(file("de.rc"), "{\"map\": {\"title\": \"Schneiden\", \"descr\": \"Schneidet\", \"sum\": \"S\"}}");
    rc_resources table;
    ASSERT_TRUE(table.load(storage(), L"tool.content.rc", L"de.rc").ok());
    EXPECT_EQ(*table.find(L"$rc:title"), L"Schneiden");
    table.set(L"descr", L"Trims");
    table.set(L"new", L"Neu");
    const rc_resources copy = table;
    rc_resources merged;
    merged.merge(table);
    for (const rc_resources* saved : {static_cast<const rc_resources*>(&table), &copy, static_cast<const rc_resources*>(&merged)}) {
        ASSERT_TRUE(saved->save(storage(), L"out.rc").ok());
        rc_resources back;
        ASSERT_TRUE(back.load(storage(), L"out.rc", L"").ok());
        EXPECT_EQ(*back.find(L"$rc:title"), L"Clip");
        EXPECT_EQ(*back.find(L"$rc:descr"), L"Trims");
        EXPECT_EQ(*back.find(L"$rc:sum"), L"S");
        EXPECT_EQ(*back.find(L"$rc:new"), L"Neu");
    }
    // A text changed away from the localized one and back again is the localized one still.
    table.set(L"title", L"Other");
    table.set(L"title", L"Schneiden");
    ASSERT_TRUE(table.save(storage(), L"out.rc").ok());
    rc_resources back;
    ASSERT_TRUE(back.load(storage(), L"out.rc", L"").ok());
    EXPECT_EQ(*back.find(L"$rc:title"), L"Clip");
}

}  // namespace
