/*
 * Checks how tnode handles look up, add, insert, remove, copy and walk the nodes of a document's
 * tree. Most tests use a fixture that owns one JSON document and hands out its root, so a test
 * starts with an empty tree and fills it by parsing text or adding children. Results are read back
 * from the underlying ptree through keys() and value(), and two tests take the ptree's own
 * searches as the reference. Handles refer to live nodes, so the order of edits inside a test
 * matters: later checks see what earlier lines added or removed.
 */
#include "toolbox_format/storage/tnode.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

using namespace lib_utbx;

// The keys of a node's children, in order.
std::vector<std::wstring> keys(const tnode& node)
{
    // Reads the underlying ptree rather than tnode's look-ups, so twins and empty keys appear in
    // the list just as they are stored.
    std::vector<std::wstring> result;
    for (const auto& entry : *node.node())
        result.push_back(entry.first);
    return result;
}

// Gives only the node's own text: an object that has children but no text gives an empty string.
std::wstring value(const tnode& node) { return node.node()->data(); }

// GoogleTest builds a new fixture for every test, so m_doc starts empty each time and no test sees
// another's nodes.
class TnodeTest : public ::testing::Test {
protected:
    // The handle is const, yet edits go through it: adding, removing and assigning are const
    // operations that change the tree, not the handle.
    const tnode& root() const { return m_doc.root(); }
    // A failing ASSERT_EQ returns from parse() only, so after bad JSON the calling test still runs
    // on whatever the tree then holds.
    void parse(std::wstring_view json) { ASSERT_EQ(parse_text(json, false, false, true, root()).code, 0); }

    document m_doc{document::json};
};

TEST_F(TnodeTest, EveryOperationOnTheNullNodeIsHarmless)
{
    const tnode null = tnode::null_node();
    EXPECT_TRUE(null.is_null());
    EXPECT_TRUE(tnode().is_null());
    EXPECT_TRUE(null.child(L"a").is_null());
    EXPECT_TRUE(null.child_or_create(L"a").is_null());
    EXPECT_TRUE(null.add_child(L"a").is_null());
    EXPECT_TRUE(null.add_child(L"").is_null());
    EXPECT_TRUE(null.insert_child_at(L"a", tnode()).is_null());
    EXPECT_FALSE(null.remove_child(L"a"));
    // The visitor returns false, which means "go on", so the outcome reported here comes from the
    // node being null and not from the visitor.
    EXPECT_EQ(null.for_each_child(L"", [](const std::wstring&, const tnode&) { return false; }).message, L"empty node");
    const auto items = null.for_each_item(L"", [](const tnode&) { return false; });
    EXPECT_EQ(items.code, 1);
    EXPECT_EQ(items.message, L"empty node");
    EXPECT_TRUE(null.items(L"").empty());
    int calls = 0;
    null.walk([&calls](const std::wstring&, const std::wstring&) { ++calls; });
    EXPECT_EQ(calls, 0);
    // The root gets a child first, so that an assign which did copy into the null node would show
    // up as a node that is no longer empty.
    root().add_child(L"x");
    null.assign(root());
    EXPECT_TRUE(null.node()->empty());
    // Even the null node has an owner, a document of type none, so its type can be asked for
    // without a null check.
    EXPECT_EQ(null.owner()->type(), document::none);
}

TEST_F(TnodeTest, EmptyPathsFindNothingButAddAnItem)
{
    // An empty path names nothing in a look-up, and child_or_create() does not make up for that by
    // creating a node. add_child() differs: it appends a child whose key is the empty string, the
    // form in which a ptree holds the elements of a JSON array.
    EXPECT_TRUE(root().child(L"").is_null());
    EXPECT_TRUE(root().child_or_create(L"").is_null());
    const tnode item = root().add_child(L"");
    EXPECT_FALSE(item.is_null());
    EXPECT_EQ(item.owner(), &m_doc);
    EXPECT_EQ(keys(root()), std::vector<std::wstring>{L""});
}

TEST_F(TnodeTest, DuplicateKeysFindTheFirstAndRemoveAll)
{
    put_value(root().add_child(L"a"), L"1");
    put_value(root().add_child(L"a"), L"2");
    EXPECT_EQ(value(root().child(L"a")), L"1");
    // One call takes out every child of that key, so the second call finds nothing and returns
    // false.
    EXPECT_TRUE(root().remove_child(L"a"));
    EXPECT_TRUE(root().node()->empty());
    EXPECT_FALSE(root().remove_child(L"a"));
}

// The look-ups search the tree's key order with a text, not a key string: they must walk
// that order exactly as the tree's own find does, or they would miss keys or take a later
// duplicate. Keys that differ in length, in a prefix, in case, in units beyond ASCII and
// above the BMP, added in a scrambled order with duplicates and one inserted beside a sibling.
TEST_F(TnodeTest, LookupsAgreeWithTheTreesOwnFind)
{
    const std::vector<std::wstring> stored{L"b",     L"a",    L"ab",        L"",       L"B",          L"abc", L"a",
                                           L"\u00e9", L"zz",  L"\U0001F600", L"a b",    L"\u00e9t\u00e9", L"ab",  L"type",
                                           L"types", L"Type", L"\uFFFF",     L"\u0100", L"b.c",        L"t"};
    // Each child's text is its index in stored, so the two L"a" children hold 1 and 6 and a
    // look-up that took the later one would give the wrong text.
    int n = 0;
    for (const std::wstring& key : stored)
        put_value(root().add_child(key), std::to_wstring(n++));
    // The new L"abc" stands right after the first L"a", ahead of the older L"abc" among the
    // children. A look-up that scanned the children in their order would return this one, while
    // find still gives the older.
    put_value(root().insert_child_at(L"abc", root().child(L"a")), L"inserted");
    std::vector<std::wstring> probes = stored;
    for (const wchar_t* absent : {L"abd", L"aa", L"c", L"\u00ea", L"\U0001F601", L"typ", L"A", L"zzz", L"b.", L"\u00ff"})
        probes.emplace_back(absent);
    ptree& tree = *root().node();
    for (const std::wstring& key : probes) {
        SCOPED_TRACE(testing::PrintToString(key));
        const auto expected = tree.find(key);
        const tnode found = root().child(key);
        // The tree does hold a child with an empty key, which find returns, so this case has to be
        // split off before the two results are compared.
        if (key.empty()) {
            // An empty path names no child, whatever keys there are.
            EXPECT_TRUE(found.is_null());
        } else if (expected == tree.not_found()) {
            EXPECT_TRUE(found.is_null());
            EXPECT_FALSE(root().find_text(key).found);
        } else {
            // Addresses are compared, which tells twins apart whatever text they hold.
            EXPECT_EQ(found.node(), &expected->second);
            EXPECT_EQ(root().find_text(key).text, expected->second.data());
        }
    }
    // Every step of a path too.
    put_value(root().child(L"ab").add_child(L"\u00e9"), L"inner");
    EXPECT_EQ(value(root().child(L"ab/\u00e9")), L"inner");
    EXPECT_TRUE(root().child(L"ab/\u00ea").is_null());
}

// In an XML document a property is an attribute, found by the same look-up.
TEST(TnodeXmlTest, AttributesAreFoundByTheirExactName)
{
    document doc(document::xml);
    // The names are chosen to be easily confused: L"n" is a prefix of L"name", L"name" of
    // L"name2", and L"Name" differs in case only.
    for (const wchar_t* name : {L"name", L"Name", L"n", L"name2", L"\u00e9"})
        doc.root().put_text(name, std::wstring(L"v-") + name);
    for (const wchar_t* name : {L"name", L"Name", L"n", L"name2", L"\u00e9"})
        EXPECT_EQ(doc.root().find_text(name).text, std::wstring(L"v-") + name);
    // L"nam" falls between the stored L"n" and L"name", so a search that stopped at a matching
    // prefix would wrongly report it.
    EXPECT_FALSE(doc.root().find_text(L"nam").found);
    EXPECT_FALSE(doc.root().find_text(L"NAME").found);
}

TEST_F(TnodeTest, AddChildReusesEveryStepButTheLast)
{
    // Only the last step is appended without looking: both a/b calls go through the one existing a
    // and leave it with two children b.
    root().add_child(L"a");
    const tnode first = root().add_child(L"a/b");
    const tnode second = root().add_child(L"a/b");
    EXPECT_EQ(keys(root()), std::vector<std::wstring>{L"a"});
    EXPECT_EQ(keys(root().child(L"a")), (std::vector<std::wstring>{L"b", L"b"}));
    EXPECT_NE(first.node(), second.node());

    document fresh(document::json);
    // A ptree path is divided at '.' by default, but here only '/' divides, so L"x.y" stays a
    // single key.
    fresh.root().add_child(L"x.y/z");
    EXPECT_EQ(keys(fresh.root()), std::vector<std::wstring>{L"x.y"});
    EXPECT_FALSE(fresh.root().child(L"x.y/z").is_null());
}

TEST_F(TnodeTest, ChildOrCreateFindsBeforeItAppends)
{
    // The second call returns the very node the first one made, where add_child() would have
    // appended a twin.
    const tnode made = root().child_or_create(L"a/b");
    EXPECT_EQ(root().child_or_create(L"a/b").node(), made.node());
    EXPECT_EQ(keys(root().child(L"a")), std::vector<std::wstring>{L"b"});
}

TEST_F(TnodeTest, InsertChildAtPlacesTheChildAfterItsSibling)
{
    root().add_child(L"a");
    const tnode second = root().add_child(L"b");
    const tnode last = root().add_child(L"c");
    // second is b, so k lands between b and c.
    EXPECT_FALSE(root().insert_child_at(L"k", second).is_null());
    EXPECT_EQ(keys(root()), (std::vector<std::wstring>{L"a", L"b", L"k", L"c"}));
    root().insert_child_at(L"z", last);
    EXPECT_EQ(keys(root()).back(), L"z");

    // inner is a child of a and not of the root, so it is no sibling to insert beside. The call
    // gives a null node and the root keeps its five children a, b, k, c and z.
    const tnode stranger = root().child(L"a").add_child(L"inner");
    EXPECT_TRUE(root().insert_child_at(L"q", stranger).is_null());
    EXPECT_EQ(keys(root()).size(), 5u);
}

TEST_F(TnodeTest, AnInsertedChildCountsAsAddedLast)
{
    const tnode first = root().add_child(L"a");
    put_value(first, L"old");
    root().add_child(L"b");
    put_value(root().insert_child_at(L"b", first), L"inserted");
    EXPECT_EQ(keys(root()), (std::vector<std::wstring>{L"a", L"b", L"b"}));
    // Among the children the inserted b comes before the older one, but a look-up by key treats it
    // as the later twin. The older b, which has no text, is found.
    EXPECT_EQ(value(root().child(L"b")), L"");
}

TEST_F(TnodeTest, RemoveChildWorksBelowAParentPath)
{
    parse(LR"({"a":{"b":"1","b":"2","c":"3"}})");
    // Both b children go and c stays; below, a parent that does not exist gives false.
    EXPECT_TRUE(root().remove_child(L"a/b"));
    EXPECT_EQ(keys(root().child(L"a")), std::vector<std::wstring>{L"c"});
    EXPECT_FALSE(root().remove_child(L"missing/c"));
}

TEST_F(TnodeTest, AssignCopiesDeeplyAndMayTakeAChild)
{
    parse(LR"({"a":{"b":{"c":"x"}},"d":"y"})");
    const tnode a = root().child(L"a");
    // The source lies inside the target, so overwriting a also destroys b. The content of b has to
    // be secured before a is replaced, or c would be lost.
    a.assign(a.child(L"b"));
    EXPECT_EQ(value(root().child(L"a/c")), L"x");
    EXPECT_TRUE(root().child(L"a/b").is_null());

    const tnode d = root().child(L"d");
    d.assign(root().child(L"a"));
    // Changing a/c after the copy shows that d has nodes of its own and does not share those of a.
    put_value(root().child(L"a/c"), L"changed");
    EXPECT_EQ(value(root().child(L"d/c")), L"x");
    EXPECT_EQ(keys(root()), (std::vector<std::wstring>{L"a", L"d"}));

    // Assigning from the null node leaves the target as it was, so it cannot be used to clear a
    // node.
    root().child(L"a").assign(tnode::null_node());
    EXPECT_EQ(value(root().child(L"a/c")), L"changed");
}

TEST_F(TnodeTest, ForEachChildReportsTheWalkOutcome)
{
    parse(LR"({"a":"1","b":"2","c":"3"})");
    const auto never = [](const std::wstring&, const tnode&) { return false; };
    // A path that finds no node counts as a completed walk with code 0, unlike a call on the null
    // node, which reports "empty node".
    EXPECT_EQ(root().for_each_child(L"missing", never).code, 0);

    std::vector<std::wstring> seen;
    // Returning true stops the walk: at a the list has one entry and the walk goes on, at b it has
    // two and the walk ends, so c is not visited.
    const auto second_stops = [&seen](const std::wstring& key, const tnode&) {
        seen.push_back(key);
        return seen.size() == 2;
    };
    const auto stopped = root().for_each_child(L"", second_stops);
    EXPECT_EQ(stopped.code, 1);
    EXPECT_EQ(stopped.message, L"interrupted");
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"b"}));

    // An exception from the visitor does not reach the caller; it becomes code 1 with the
    // exception's own text as the message.
    const auto thrown = root().for_each_child(L"", [](const std::wstring&, const tnode&) -> bool {
        throw std::runtime_error("visitor failed");
    });
    EXPECT_EQ(thrown.code, 1);
    EXPECT_EQ(thrown.message, L"visitor failed");
}

TEST_F(TnodeTest, ForEachItemCutsThePathAtItsLastSlash)
{
    parse(LR"({"x":["p","q"],"b":"t","a":{"b":"1","b":"2"},"":"own"})");
    // What stands before the last slash names the parent, and what follows it is the key of the
    // children to visit. L"x/" therefore means the children of x with an empty key, the elements
    // of the array. Without a slash the parent is the node itself, so L"" visits its own children
    // with an empty key, here the single "own".
    const struct {
        const char* name;
        std::wstring_view path;
        std::vector<std::wstring> values;
    } rows[] = {
        {"items of the array x", L"x/", {L"p", L"q"}},
        {"a plain key", L"b", {L"t"}},
        {"every b of a", L"a/b", {L"1", L"2"}},
        {"a missing key", L"c", {}},
        {"a missing parent", L"m/b", {}},
        {"this node's own items", L"", {L"own"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::wstring> values;
        for (const tnode& item : root().items(row.path))
            values.push_back(value(item));
        EXPECT_EQ(values, row.values);
    }
    int calls = 0;
    const auto stopped = root().for_each_item(L"x/", [&calls](const tnode&) { return ++calls == 1; });
    EXPECT_EQ(stopped.message, L"interrupted");
    EXPECT_EQ(calls, 1);
}

TEST_F(TnodeTest, WalkReportsValuedNodesAndEveryAttribute)
{
    parse(LR"({"a":{"b":"x","e":""},"c":"y"})");
    std::vector<std::pair<std::wstring, std::wstring>> seen;
    const auto record = [&seen](const std::wstring& path, const std::wstring& text) { seen.emplace_back(path, text); };
    root().walk(record);
    // a holds only children and e has an empty text, so neither is reported.
    EXPECT_EQ(seen, (std::vector<std::pair<std::wstring, std::wstring>>{{L"/a/b", L"x"}, {L"/c", L"y"}}));

    document xml(document::xml);
    ASSERT_EQ(xml.root().load_xml(LR"(<e id="">t</e>)", false).code, 0);
    seen.clear();
    xml.root().walk(record);
    // An attribute is reported even when its value is empty, with '@' before its name. Paths start
    // at the node walked, so the walk from e below gives L"" for its own text and L"@id" for the
    // attribute.
    EXPECT_EQ(seen, (std::vector<std::pair<std::wstring, std::wstring>>{{L"/e", L"t"}, {L"/e@id", L""}}));
    seen.clear();
    xml.root().child(L"e").walk(record);
    EXPECT_EQ(seen, (std::vector<std::pair<std::wstring, std::wstring>>{{L"", L"t"}, {L"@id", L""}}));
}

TEST_F(TnodeTest, AlternativePathsTakeTheFirstThatExists)
{
    parse(LR"({"toolbox":{"alias":"a"},"version":"1"})");
    // The paths are tried in the order given: L"missing" finds nothing, L"toolbox/alias" does, and
    // so L"version" does not count although it exists too.
    EXPECT_EQ(value(tnode(root(), {L"missing", L"toolbox/alias", L"version"})), L"a");
    EXPECT_TRUE(tnode(root(), {L"missing", L"other"}).is_null());
    // With no paths to try the handle is null.
    EXPECT_TRUE(tnode(root(), {}).is_null());
}

}  // namespace

namespace {

// child() finds what the tree library's own path walk finds, for every form of path: nested
// steps, a trailing '/', empty steps (keys of their own), twins (the first), missing steps.
TEST_F(TnodeTest, ChildFindsWhatTheTreesPathWalkFinds)
{
    parse(LR"({"a": {"b": {"c": "deep"}, "": {"x": "empty key"}, "b": "second b"}, "": {"a": "top empty"},
              "params": {"in": {"datatype": {"type": "GPString"}}}, "t": "text"})");
    // For example, L"a//x" goes through a and its child with an empty key to "empty key", L"/a"
    // starts at the root's child with an empty key and gives "top empty", and L"a/b/c" enters the
    // first b and gives "deep".
    const std::vector<std::wstring> paths = {L"a",       L"a/b",       L"a/b/c",    L"a/b/c/",  L"a/",       L"a//x",
                                             L"/a",      L"a/b/",      L"a/c",      L"b",       L"t",        L"t/x",
                                             L"params/in/datatype/type", L"params/in/datatype/", L"params//in", L"//",
                                             L"/",       L"a/b/c/d",   L"A",        L"a/B"};
    for (const std::wstring& path : paths) {
        // The paths are plain ASCII, so narrowing them unit by unit keeps them readable in the
        // trace.
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        const auto expected = root().node()->get_child_optional(make_path(path));
        const tnode found = root().child(path);
        if (!expected) {
            EXPECT_TRUE(found.is_null());
            continue;
        }
        ASSERT_FALSE(found.is_null());
        // The same address is required, since an equal text could also come from another node.
        EXPECT_EQ(found.node(), &expected.get());
    }
}

}  // namespace
