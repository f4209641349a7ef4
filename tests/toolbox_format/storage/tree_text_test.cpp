/*
 * Pins the exact results of reading and writing trees as JSON and XML text, and of saving and
 * loading them through a storage. The text tests build or parse a tree in a document, then compare
 * the written text, the error code or the message with literals. The file tests work in a
 * fixture's folder and compare stored bytes; one of them has Python's json module read the output,
 * as a witness independent of our own reader. No document is shared between tests, so they can run
 * in any order.
 */
#include "toolbox_format/storage/tree_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text.h"
#include "storage_fixtures.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/text_entry.h"

namespace {

using namespace lib_utbx;
using storage_test::file_bytes;
using storage_test::put_file;

// The JSON writer's wording for a tree it cannot write, quoted in full because callers see it
// inside the save message.
constexpr std::wstring_view refusal = L"ptree contains data that cannot be represented in JSON format";

// The system's own text for an error number. Expected messages are built with it at run time,
// since the wording belongs to the C library and may differ between platforms.
std::wstring generic(int code) { return text::from_utf8(std::generic_category().message(code)); }

// {"name":"a/b","list":["1","2"]}
void fill_sample(const tnode& root)
{
    put_value(root.add_child(L"name"), L"a/b");
    const tnode list = root.add_child(L"list");
    put_value(list.add_child(L""), L"1");
    put_value(list.add_child(L""), L"2");
}

TEST(TreeText, CompactAndPrettyLayoutsAreExact)
{
    document doc(document::json);
    fill_sample(doc.root());
    EXPECT_EQ(to_json_text(*doc.root().node(), false), L"{\"name\":\"a/b\",\"list\":[\"1\",\"2\"]}\n");
    EXPECT_EQ(to_json_text(*doc.root().node(), true), L"{\n"
                                                      L"    \"name\": \"a/b\",\n"
                                                      L"    \"list\": [\n"
                                                      L"        \"1\",\n"
                                                      L"        \"2\"\n"
                                                      L"    ]\n"
                                                      L"}\n");
    // A root without children is still written as an object. Below the root a node without
    // children becomes an empty string instead, as the next test shows.
    document empty(document::json);
    EXPECT_EQ(to_json_text(*empty.root().node(), true), L"{\n}\n");
    EXPECT_EQ(to_json_text(*empty.root().node(), false), L"{}\n");
}

TEST(TreeText, ShapesFollowTheChildren)
{
    document doc(document::json);
    ASSERT_EQ(parse_text(LR"({"e":{},"o":{"k":"1","k":"2"},"m":{"":"x","y":"z"}})", false, false, true, doc.root()).code, 0);
    // Adds a member with an empty key whose only child has an empty key too. In the expected text
    // it is the last member, an array of one empty string.
    doc.root().add_child(L"").add_child(L"");
    // A tree does not record whether a childless node was an object or a string, so the {} read
    // for "e" comes back as "". "m" has one empty key and one named key, which makes it an object;
    // an array needs all keys empty.
    EXPECT_EQ(to_json_text(*doc.root().node(), false),
              L"{\"e\":\"\",\"o\":{\"k\":\"1\",\"k\":\"2\"},\"m\":{\"\":\"x\",\"y\":\"z\"},\"\":[\"\"]}\n");
}

TEST(TreeText, EscapesTheSevenAndOtherControlCharacters)
{
    EXPECT_EQ(escape_json_string(L"\b\t\n\f\r\"\\"), L"\\b\\t\\n\\f\\r\\\"\\\\");
    EXPECT_EQ(escape_json_string(L"/\u0001\u001f\u007f\u00e9\U0001F600"), L"/\\u0001\\u001f\u007f\u00e9\U0001F600");
}

TEST(TreeText, TreesJsonCannotHoldAreRefused)
{
    document doc(document::json);
    // A node with both a value and children has no JSON form. One such node anywhere makes the
    // whole text empty rather than partly written.
    const tnode both = doc.root().add_child(L"both");
    put_value(both, L"v");
    both.add_child(L"child");
    EXPECT_EQ(to_json_text(*doc.root().node(), false), L"");

    document leaf(document::json);
    // A value on the root has no place in a JSON object, so an empty key gives no text. Passing a
    // key wraps the same node as a member, and then it can be written.
    put_value(leaf.root(), L"v");
    EXPECT_EQ(leaf.root().to_json(L"", false), L"");
    EXPECT_EQ(leaf.root().to_json(L"k", false), L"{\"k\":\"v\"}\n");
    EXPECT_EQ(tnode::null_node().to_json(L"k", true), L"");
}

TEST(TreeText, XmlTextHasNoDeclarationAndEscapesAsTheLibraryDoes)
{
    document doc(document::xml);
    put_value(doc.root(), L"t");
    // In an XML document put_text makes an attribute, not a child element. With an element name
    // both attribute and text are written; with an empty name there is no tag to carry the
    // attribute and only the content is left.
    doc.root().put_text(L"a", L"1");
    EXPECT_EQ(doc.root().to_xml(L"e"), L"<e a=\"1\">t</e>");
    EXPECT_EQ(doc.root().to_xml(L""), L"t");

    document special(document::xml);
    ASSERT_EQ(special.root().load_xml(L"<r q=\"&quot;&lt;\"><b>x &amp; y</b><c/></r>", false).code, 0);
    // Text made of blanks alone would be lost to a reader that trims. The library writes its first
    // blank as a character reference, so two blanks become the reference followed by one plain
    // blank.
    put_value(special.root().child(L"r").add_child(L"blank"), L"  ");
    EXPECT_EQ(special.root().to_xml(L""), L"<r q=\"&quot;&lt;\"><b>x &amp; y</b><c/><blank>&#32; </blank></r>");
}

TEST(TreeText, XmlRoundTripsThroughItsText)
{
    document doc(document::xml);
    const std::wstring source =
        L"<?xml version=\"1.0\"?><!-- dropped --><metadata xml:lang=\"en\"><Esri><CreaDate>20240101</CreaDate>"
        L"<ArcGISFormat>1.0</ArcGISFormat></Esri><dataIdInfo><idAbs>caf\u00e9 &lt;b&gt; \U0001F600</idAbs>"
        L"<searchKeys><keyword>a</keyword><keyword>b</keyword></searchKeys></dataIdInfo></metadata>";
    ASSERT_EQ(doc.root().load_xml(source, true).code, 0);
    // <xmlcomment> is the key under which the library files comments, so a null child here shows
    // that the comment was dropped.
    EXPECT_TRUE(doc.root().child(L"<xmlcomment>").is_null());
    EXPECT_EQ(doc.root().child(L"metadata").find_text(L"xml:lang").text, L"en");

    // The second document is read from the text the first one wrote, and the whole trees are
    // compared. Repeated elements and attributes are covered by that, not just the paths looked up
    // by name.
    document again(document::xml);
    ASSERT_EQ(again.root().load_xml(doc.root().to_xml(L""), true).code, 0);
    EXPECT_EQ(*again.root().node(), *doc.root().node());
    EXPECT_EQ(again.root().child(L"metadata/dataIdInfo/idAbs").node()->data(), L"caf\u00e9 <b> \U0001F600");
}

TEST(TreeText, XmlCharacterReferencesDecodeToTheirCharacters)
{
    struct row {
        const wchar_t* source;
        const wchar_t* text;
    };
    // References are decoded once only: &#38;amp; gives the text &amp; and not a bare ampersand.
    // CDATA is taken literally, comments and processing instructions leave nothing behind, and
    // references to NUL or a surrogate become U+FFFD instead of an error.
    const row rows[] = {
        {L"<a>caf&#233; &#xE9;&#X1F600;</a>", L"caf\u00e9 \u00e9\U0001F600"},
        // Markup characters stay characters of the text, not markup.
        {L"<a>&#60;b&#62; &#38;amp; &#34;&#39;</a>", L"<b> &amp; \"'"},
        {L"<a><![CDATA[&#233;]]></a>", L"&#233;"},
        {L"<a><!-- &#60; --><?p &#60;?>x</a>", L"x"},
        {L"<a>&#0;&#xD800;</a>", L"\uFFFD\uFFFD"},
    };
    for (const row& r : rows) {
        document doc(document::xml);
        ASSERT_EQ(doc.root().load_xml(r.source, true).code, 0) << text::to_utf8(r.source);
        EXPECT_EQ(doc.root().child(L"a").node()->data(), r.text) << text::to_utf8(r.source);
    }
    document attribute(document::xml);
    ASSERT_EQ(attribute.root().load_xml(L"<a n=\"&#233;&#34;\"/>", true).code, 0);
    EXPECT_EQ(attribute.root().child(L"a").find_text(L"n").text, L"\u00e9\"");
    // A malformed reference is the reader's to refuse.
    for (const wchar_t* bad : {L"<a>&#x110000;</a>", L"<a>&#12</a>", L"<a>&#x1g;</a>"}) {
        document doc(document::xml);
        EXPECT_NE(doc.root().load_xml(bad, true).code, 0) << text::to_utf8(bad);
    }
}

TEST(TreeText, ParsingReplacesTheTargetOnlyOnSuccess)
{
    document doc(document::json);
    // The target gets an old child and a later sibling, so the test can see both that a failure
    // keeps the old content and that a success replaces it in place.
    const tnode target = doc.root().add_child(L"slot");
    put_value(target.add_child(L"old"), L"1");
    doc.root().add_child(L"after");

    const auto failed = parse_text(L"{\"a\":", false, false, true, target);
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(failed.message, generic(5) + L"  : <unspecified file>(1): expected value");
    EXPECT_FALSE(target.child(L"old").is_null());

    // The leading byte-order mark must not count as content, even in a raw read.
    ASSERT_EQ(parse_text(L"\uFEFF{\"a\":[1,true,null,-2.50e3]}", false, false, true, target).code, 0);
    EXPECT_TRUE(target.child(L"old").is_null());
    std::vector<std::wstring> values;
    for (const tnode& item : target.items(L"a/"))
        values.push_back(item.node()->data());
    // Numbers and words keep the spelling of the source: -2.50e3 is neither evaluated nor
    // shortened.
    EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"true", L"null", L"-2.50e3"}));
    // The slot is still the first child, so the new content went into the existing node and was
    // not appended after "after".
    EXPECT_EQ(doc.root().node()->front().first, L"slot");
    EXPECT_EQ(parse_text(L"{}", false, false, false, tnode::null_node()).message, L"empty node");
}

TEST(TreeText, CommentLinesAreDroppedUnlessRaw)
{
    const struct {
        const char* name;
        std::wstring_view text;
        bool raw;
        int code;
    } rows[] = {
        {"comment line before the object", L"// comment\n{}", false, 0},
        {"the same read raw", L"// comment\n{}", true, 5},
        {"indented comment line", L"{\n    // inside\n    \"a\": \"1\"\n}", false, 0},
        {"a tab before the comment stays", L"{\n\t// inside\n}", false, 5},
        {"a // inside a value is kept", L"{\"url\": \"http://host/x\"}", false, 0},
        {"CR LF line ends", L"// c\r\n{\"a\":\r\n\"1\"}\r\n", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        document doc(document::json);
        const auto result = parse_text(row.text, false, false, row.raw, doc.root());
        EXPECT_EQ(result.code, row.code) << text::to_utf8(result.message);
    }
    document doc(document::json);
    ASSERT_EQ(parse_text(L"{\"url\": \"http://host/x\"}", false, false, false, doc.root()).code, 0);
    EXPECT_EQ(doc.root().child(L"url").node()->data(), L"http://host/x");
    const auto late = parse_text(L"// c\n{\n\"a\" 1}", false, false, false, doc.root());
    EXPECT_NE(late.message.find(L"<unspecified file>(1): "), std::wstring::npos);
}

TEST(TreeText, XmlParseErrorsCarryTheLibraryText)
{
    document doc(document::xml);
    const auto result = doc.root().load_xml(L"<a>\n<b></a>", false);
    EXPECT_EQ(result.code, 5);
    EXPECT_TRUE(result.message.starts_with(generic(5) + L"  : <unspecified file>(2): ")) << text::to_utf8(result.message);
    EXPECT_EQ(tnode::null_node().load_xml(L"<a/>", false).message, L"empty node");
}

TEST(TreeText, DeepNestingIsRefusedBeforeParsing)
{
    // Both texts beyond the limit have 100000 levels. A parser that recursed into them could run
    // out of stack, so the refusal has to come before parsing begins.
    const struct {
        const char* name;
        std::wstring text;
        bool xml;
        int code;
    } rows[] = {
        {"json at the limit", std::wstring(max_nesting_depth - 1, L'[') + std::wstring(max_nesting_depth - 1, L']'),
         false, 0},
        {"json beyond it", std::wstring(100000, L'['), false, 5},
        {"brackets inside strings do not count", L"{\"a\":\"" + std::wstring(100000, L'[') + L"\"}", false, 0},
        {"xml beyond it", [] {
             std::wstring t;
             for (int i = 0; i < 100000; ++i)
                 t += L"<a>";
             return t;
         }(),
         true, 5},
        {"empty elements do not count", L"<r>" + [] {
             // The attribute value contains the characters of an empty-element end, which must not
             // be taken for one. These 1000 siblings sit two levels deep; counting them as open
             // elements would pass the limit.
             std::wstring t;
             for (int i = 0; i < 1000; ++i)
                 t += L"<a x=\"/>\"/>";
             return t;
         }() + L"</r>",
         true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        document doc(row.xml ? document::xml : document::json);
        EXPECT_EQ(parse_text(row.text, row.xml, false, true, doc.root()).code, row.code);
    }
}

class TreeFileTest : public ::testing::Test, protected storage_test::folder_fixture {};

TEST_F(TreeFileTest, SaveWritesPrettyUtf8AndLoadReadsItBack)
{
    document doc(document::json);
    fill_sample(doc.root());
    doc.root().put_text(L"text", L"caf\u00e9 \U0001F600");
    ASSERT_EQ(doc.save(storage(), L"tool.content").code, 0);
    const std::string bytes = file_bytes(file("tool.content"));
    // The file holds plain UTF-8 without a byte-order mark: é is written as the bytes c3 a9 and
    // the emoji as four bytes.
    EXPECT_EQ(bytes, "{\n    \"name\": \"a/b\",\n    \"list\": [\n        \"1\",\n        \"2\"\n    ],\n"
                     "    \"text\": \"caf\xc3\xa9 \xf0\x9f\x98\x80\"\n}\n");

    document back(document::json);
    ASSERT_EQ(tnode::load(storage(), L"tool.content", false, false, back.root()).code, 0);
    EXPECT_EQ(*back.root().node(), *doc.root().node());
}

TEST_F(TreeFileTest, AnEmptyDocumentWritesNothing)
{
    put_file(file("toolbox.content"), "old");
    document doc(document::json);
    // Saving an empty document reports success but leaves storage alone: an existing entry keeps
    // its content and a new one is not created.
    EXPECT_EQ(doc.save(storage(), L"toolbox.content").code, 0);
    EXPECT_EQ(file_bytes(file("toolbox.content")), "old");
    EXPECT_EQ(doc.save(storage(), L"never.content").code, 0);
    EXPECT_FALSE(storage_test::fs::exists(file("never.content")));
}

TEST_F(TreeFileTest, ARefusedTreeLeavesTheOldFile)
{
    put_file(file("tool.content"), "{\"old\": \"1\"}\n");
    document doc(document::json);
    // A value on the root is what makes this tree impossible to write.
    put_value(doc.root(), L"top value");
    const auto result = tnode::save(doc.root(), storage(), L"tool.content");
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, generic(5) + L" save file: 'tool.content' : <unspecified file>: " + std::wstring(refusal));
    EXPECT_EQ(file_bytes(file("tool.content")), "{\"old\": \"1\"}\n");
    EXPECT_EQ(tnode::save(tnode::null_node(), storage(), L"x").message, L"empty node");
}

TEST_F(TreeFileTest, LoadFailuresNameTheEntry)
{
    document doc(document::json);
    const auto missing = tnode::load(storage(), L"missing.content", false, false, doc.root());
    // An entry that cannot be opened gives code 1 and names itself at the end of the message. One
    // that opens but does not parse gives code 5 and its name comes first.
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.message.ends_with(L"Cannot open file :missing.content"));

    put_file(file("bad.content"), "{\"a\" 1}");
    const auto bad = tnode::load(storage(), L"bad.content", false, false, doc.root());
    EXPECT_EQ(bad.code, 5);
    EXPECT_TRUE(bad.message.starts_with(L"bad.content:" + generic(5) + L"  : <unspecified file>(1): "));
    EXPECT_EQ(tnode::load(storage(), L"bad.content", false, false, tnode::null_node()).message, L"empty node");
}

TEST(TreeFailingStorage, AFailedWriteIsReported)
{
    // This storage refuses writes, so the test reaches the error path after a tree was
    // successfully turned into text.
    storage_test::failing_storage storage(storage_test::failing_storage::failure::refusing_write);
    document doc(document::json);
    fill_sample(doc.root());
    const auto result = doc.save(storage, L"t.content");
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, generic(5) + L" save file: 't.content' : <unspecified file>: write error");
}

// Python's json module reads what we write: the structure it sees, one line per node with
// its depth, kind, key and value as UTF-8 hex, must be the tree we wrote.
std::string structure_seen_by_python(const storage_test::fs::path& file)
{
    // The pairs hook keeps members in order and with duplicates, which a dict would merge;
    // strict=False lets control characters stand in strings. Leaves must be strings, as our writer
    // makes them: a number has no encode, so the script would stop before printing anything.
    const std::string script =
        "import json,sys\n"
        "def emit(d,k,v,out):\n"
        "    h=k.encode('utf-8').hex()\n"
        "    if isinstance(v,tuple):\n"
        "        out.append('%d O %s'%(d,h))\n"
        "        for ck,cv in v[1]: emit(d+1,ck,cv,out)\n"
        "    elif isinstance(v,list):\n"
        "        out.append('%d A %s'%(d,h))\n"
        "        for cv in v: emit(d+1,'',cv,out)\n"
        "    else:\n"
        "        out.append('%d S %s %s'%(d,h,v.encode('utf-8').hex()))\n"
        "data=open(sys.argv[1],'rb').read().decode('utf-8')\n"
        "tree=json.loads(data,strict=False,object_pairs_hook=lambda p:('O',p))\n"
        "out=[]\n"
        "emit(0,'',tree,out)\n"
        "print('\\n'.join(out))\n";
    const auto script_file = file.parent_path() / "structure.py";
    put_file(script_file, script);
    const std::string command = "/usr/bin/python3 '" + script_file.string() + "' '" + file.string() + "'";
    std::string output;
    // If the pipe cannot be opened the result is empty, which matches no description, so the test
    // fails instead of passing unnoticed.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

std::string hex(std::wstring_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up index the table correctly: c3 gives
    // digits[12] and digits[3], "c3".
    for (unsigned char c : text::to_utf8(text)) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Produces the same lines as the Python script, and the two formats must change together. For
// {"list":["1"]} the lines are "0 O ", "1 A 6c697374" and "2 S  31", the last with two blanks
// around its empty key.
void describe(const ptree& node, int depth, const std::wstring& key, bool top, std::string& out)
{
    if (node.empty() && !top) {
        out += std::to_string(depth) + " S " + hex(key) + " " + hex(node.data()) + "\n";
        return;
    }
    // The top node is an object whatever its keys are. Any other node with children is an array as
    // long as every key is empty.
    bool array = !top;
    for (const auto& entry : node)
        array = array && entry.first.empty();
    out += std::to_string(depth) + (array ? " A " : " O ") + hex(key) + "\n";
    for (const auto& [child_key, child] : node)
        describe(child, depth + 1, child_key, false, out);
}

TEST_F(TreeFileTest, PythonReadsWhatWeWrite)
{
    document doc(document::json);
    const tnode root = doc.root();
    fill_sample(root);
    root.put_text(L"escapes", L"\b\t\n\f\r\"\\/ \u0001\u001f");
    root.put_text(L"wide \u00e9\u4e2d", L"\U0001F600 outside the BMP, \u20ac inside");
    // A lone surrogate has no UTF-8 form. The file is expected to hold U+FFFD in its place.
    root.put_text(L"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)));
    const tnode nested = root.add_child(L"nested");
    put_value(nested.add_child(L"dup"), L"1");
    put_value(nested.add_child(L"dup"), L"2");
    nested.add_child(L"items").add_child(L"").add_child(L"deep");
    root.add_child(L"empty");

    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        ASSERT_EQ(write_text(storage(), L"out.json", to_json_text(*root.node(), pretty), true, false).code, 0);
        // The description is made from the tree, so the tree briefly takes the character that the
        // file holds. The surrogate is put back afterwards so that the pretty round writes it
        // again.
        root.put_text(L"lone surrogate", L"\uFFFD");
        std::string expected;
        describe(*root.node(), 0, L"", true, expected);
        root.put_text(L"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)));
        EXPECT_EQ(structure_seen_by_python(file("out.json")), expected);
    }
}

}  // namespace
