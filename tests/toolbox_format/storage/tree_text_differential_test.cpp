// The readers of tree texts against the stream reader they replaced: for every input, the
// fuzz seeds, texts of the other tests and generated ones (errors at each position, byte-order
// marks, invalid UTF-8, nesting around the limit, comment lines), parse_text and tnode::load
// must give the same code, the same message and the same tree as the reference. Every tree
// read is written back by the value writer and by the writer it replaced, which must give the
// same text, compact and pretty, and the same saved bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "storage_fixtures.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tree_text.h"
#include "toolbox_format/storage/tree_text_internal.h"
#include "toolbox_format/storage/zip_archive.h"
#include "toolbox_format/storage/zip_io.h"

namespace {

using namespace lib_utbx;
namespace fs = storage_test::fs;

// One text entry as stored, and the reader it is given to.
struct input {
    // Goes into the failure trace only; no reader is given it.
    std::string name;
    // The entry exactly as stored, any byte-order mark included. It may hold NUL bytes or broken
    // UTF-8, so it must be handled by length and never as a C string.
    std::string bytes;
    // Picks the reader for the load and the kind of document it loads into. The plain parses in
    // expect_same_everywhere run both the JSON and the XML reader whatever this says.
    bool xml = false;
    // Reaches the load and the XML parse. The two JSON parses in expect_same_everywhere run
    // untrimmed even when this is set.
    bool trim = false;
};

// The target of a parse sits among other nodes and holds a child of its own, so that a
// failure must leave both the target and its surroundings as they were.
tnode prepared_target(const document& doc)
{
    // The root ends up with the children before, target, after, in that order. Comparisons start
    // at the root, so a reader that dropped the target and appended a new node, or touched a
    // sibling, would differ from the reference even where the parsed content agrees.
    put_value(doc.root().add_child(L"before"), L"b");
    const tnode target = doc.root().add_child(L"target");
    put_value(target.add_child(L"old"), L"1");
    doc.root().add_child(L"after");
    return target;
}

// Joins code and message into one UTF-8 string, so a single EXPECT_EQ compares both and prints
// them readably when they differ.
std::string shown(const utbx::error_type& result) { return std::to_string(result.code) + " " + text::to_utf8(result.message); }

// The children in key order too, down the whole tree: a reader that places children itself
// must file members of the same key in the order push_back files them.
void expect_same_key_order(const ptree& ours, const ptree& reference)
{
    // The sizes must agree before the walk, because the loop below ends on our iterator alone and
    // would otherwise step the other one past its end. A failed ASSERT leaves only this call, so
    // the levels above go on with their remaining children.
    ASSERT_EQ(ours.size(), reference.size());
    auto other = reference.ordered_begin();
    // In a ptree not_found() is the end of the key-ordered view, as end() is of the
    // insertion-ordered one. Members that share a key sit next to each other here, so their data
    // shows whether they were filed in the same order.
    for (auto it = ours.ordered_begin(); it != ours.not_found(); ++it, ++other) {
        ASSERT_EQ(it->first, other->first);
        EXPECT_EQ(it->second.data(), other->second.data());
        expect_same_key_order(it->second, other->second);
    }
}

void expect_same_text(const ptree& tree)
{
    // A tree that JSON cannot hold is no special case: the writers must then agree on what they
    // return for it as well.
    for (const bool pretty : {false, true})
        EXPECT_EQ(to_json_text(tree, pretty), tree_text_detail::to_json_text_by_copies(tree, pretty)) << pretty;
}

void expect_same_parse(const std::wstring& text, bool xml, bool trim, bool raw)
{
    // Names the reader and its flags in each failure below. Raw is left out of the trace for XML,
    // since the xml flag is tested first.
    SCOPED_TRACE(std::string(xml ? "xml" : raw ? "raw json" : "json") + (trim ? ", trimmed" : ""));
    const document::document_type kind = xml ? document::xml : document::json;
    document ours(kind);
    document reference(kind);
    // Each reader fills a document of its own, prepared alike, so neither can see or spoil what
    // the other wrote.
    const utbx::error_type got = parse_text(text, xml, trim, raw, prepared_target(ours));
    const utbx::error_type expected =
        tree_text_detail::parse_text_through_stream(text, xml, trim, raw, prepared_target(reference));
    EXPECT_EQ(shown(got), shown(expected));
    // Equality of ptrees compares data, keys and children in insertion order. It does not look at
    // the key-ordered view, which is why the next call walks that separately.
    EXPECT_TRUE(*ours.root().node() == *reference.root().node());
    expect_same_key_order(*ours.root().node(), *reference.root().node());
    // Our tree is enough for the writers, since the check above has already compared it with the
    // reference. Trees read from XML go through the JSON writers too, which brings in nodes that
    // hold both data and children.
    expect_same_text(*ours.root().node());
}

// Adds the checks that need files. The folder fixture supplies the storage and the paths inside
// its folder; the checks that work on text alone stay free functions.
class TreeTextDifferentialTest : public ::testing::Test, protected storage_test::folder_fixture {
protected:
    // Every reader and flag over the entry's text, and both loads of the entry.
    void expect_same_everywhere(const input& entry)
    {
        SCOPED_TRACE(entry.name);
        // The parses get the bytes decoded as UTF-8 whatever their real coding, while the load
        // gets them from the file and has to find the coding itself. An entry in UTF-16 therefore
        // tests different things on the two ways.
        const std::wstring text = text::from_utf8(entry.bytes);
        expect_same_parse(text, false, false, false);
        expect_same_parse(text, false, false, true);
        // JSON entries go through the XML reader as well, and XML entries through the JSON one
        // above. That yields many malformed inputs for which code, message and untouched target
        // must still agree.
        expect_same_parse(text, true, entry.trim, false);
        expect_same_load(entry);
    }

    void expect_same_load(const input& entry)
    {
        // The same entry name is used for every input, so each call overwrites the content of the
        // one before. Both loads then read the same file.
        storage_test::put_file(file("entry.content"), entry.bytes);
        const document::document_type kind = entry.xml ? document::xml : document::json;
        document ours(kind);
        document reference(kind);
        const utbx::error_type got =
            tnode::load(storage(), L"entry.content", entry.xml, entry.trim, prepared_target(ours));
        // The reference reads through the same storage and name, so messages that quote the entry
        // name can be compared as they are.
        const utbx::error_type expected =
            tree_text_detail::load_through_stream(storage(), L"entry.content", entry.xml, entry.trim,
                                                  prepared_target(reference));
        EXPECT_EQ(shown(got), shown(expected));
        EXPECT_TRUE(*ours.root().node() == *reference.root().node());
        // Runs after a failed load too. The tree is then the prepared one, provided the comparison
        // with the reference held, and it must still save correctly.
        expect_same_save(ours);
    }

    // The saved bytes are the former writer's text in UTF-8; a tree it cannot write is refused.
    void expect_same_save(const document& doc)
    {
        // An empty result from the former writer means that it refused the tree. It cannot be
        // confused with a written tree, because even an empty root gives the text of an empty
        // object.
        const std::wstring expected = tree_text_detail::to_json_text_by_copies(*doc.root().node(), true);
        // Old content is put in place first, so that a refused save can be told from one that
        // truncated or emptied the file. Refused means code 5 and the bytes still "old"; accepted
        // means code 0 and the new text.
        storage_test::put_file(file("written.content"), "old");
        const utbx::error_type saved = tnode::save(doc.root(), storage(), L"written.content");
        EXPECT_EQ(saved.code, expected.empty() ? 5 : 0);
        EXPECT_EQ(storage_test::file_bytes(file("written.content")), expected.empty() ? "old" : text::to_utf8(expected));
    }
};

// A tool.content as the content writer lays it out: pretty, every value a string.
const std::string tool_content = R"({
    "type": "ScriptTool",
    "displayname": "$rc:title",
    "description": "$rc:description",
    "attributes": [
        "showModifiedParameters"
    ],
    "params": {
        "in_features": {
            "displayname": "$rc:in_features.title",
            "datatype": {
                "type": "GPFeatureLayer"
            },
            "description": "$rc:in_features.descr"
        },
        "distance": {
            "type": "optional",
            "datatype": {
                "type": "GPLinearUnit"
            },
            "value": "5 Meters",
            "depends": [
                "in_features"
            ]
        }
    },
    "environments": [
        "workspace",
        "extent"
    ]
}
)";

// Texts the other tests of the readers and of the content files use.
const std::vector<std::string> fixture_texts = {
    R"({"name":"a/b","list":["1","2"],"o":{"k":"\u00e9\ud83d\ude00"}})",
    R"({"e":{},"o":{"k":"1","k":"2"},"m":{"":"x","y":"z"}})",
    "\xEF\xBB\xBF{\"a\":[1,true,null,-2.50e3]}",
    "// comment\n{}",
    "{\n    // inside\n    \"a\": \"1\"\n}",
    "{\n\t// inside\n}",
    R"({"url": "http://host/x"})",
    "// c\r\n{\"a\":\r\n\"1\"}\r\n",
    "// c\n{\n\"a\" 1}",
    "{\"a\":",
    R"({"a":{"b":"1","b":"2","c":"3"}})",
    R"({"x":["p","q"],"b":"t","a":{"b":"1","b":"2"},"":"own"})",
    R"({"toolbox":{"alias":"a"},"version":"1"})",
    R"({"version": "0.9", "alias": "rd", "browsable": "false",
        "displayname": "$rc:title", "description": "plain text", "helpcontext": "12",
        "toolsets": {
          "<anything>": {"tools": ["Clip", "", "Old:..\\Shared\\Clip.tool", "Abs:/x/y.tool"]},
          "$rc:toolset1.name": {"tools": ["Inner:Inner.tool"]},
          "NoTools": {"other": ["x"]}}})",
    R"({"map": {"title": "Read Box", "toolset1.name": "Inner Set"}})",
    "{\n    \"version\": \"1.0\",\n    \"toolsets\": {\n    }\n}\n",
    "<a>\n<b></a>",
    "<r q=\"&quot;&lt;\"><b>x &amp; y</b><c/></r>",
    "<?xml version=\"1.0\"?><!-- dropped --><metadata xml:lang=\"en\"><Esri><CreaDate>20240101</CreaDate>"
    "</Esri><dataIdInfo><idAbs>caf\xC3\xA9 &lt;b&gt;</idAbs></dataIdInfo></metadata>",
    "<e id=\"\">t</e>",
    tool_content,
};

TEST_F(TreeTextDifferentialTest, FuzzSeedsGiveTheSameResults)
{
    const fs::path corpus = fs::path(VORN_SOURCE_DIR) / "fuzz" / "seeds" / "tree_text";
    std::size_t seeds = 0;
    for (const auto& seed : fs::directory_iterator(corpus)) {
        // An empty seed has no first byte to take the flags from, so it is passed over before
        // bytes[0] is read.
        const std::string bytes = storage_test::file_bytes(seed.path());
        if (bytes.empty())
            continue;
        // The first byte picks the reader and its flags, as in the fuzz target.
        const auto mode = static_cast<unsigned char>(bytes[0]);
        // Bit 0 selects XML and bit 1 trimming; bit 2 is used further down for raw. A seed
        // starting with the character '3', which is 0x33, is thus read as trimmed XML and not raw.
        // The flag byte itself is cut off the entry.
        input entry{seed.path().filename().string(), bytes.substr(1), (mode & 1) != 0, (mode & 2) != 0};
        expect_same_everywhere(entry);
        SCOPED_TRACE(entry.name);
        // The fixed set of parses never trims JSON and never reads XML as raw. This call adds the
        // combination the seed itself asks for.
        expect_same_parse(text::from_utf8(entry.bytes), entry.xml, entry.trim, (mode & 4) != 0);
        ++seeds;
    }
    // Without this, a corpus folder with no usable seeds would let the test pass having compared
    // nothing.
    EXPECT_GT(seeds, 0U);
}

TEST_F(TreeTextDifferentialTest, TextsOfTheOtherTestsGiveTheSameResults)
{
    for (std::size_t i = 0; i < fixture_texts.size(); ++i) {
        // XML fixtures are recognised by their first character and are also loaded trimmed. A text
        // that begins with a byte-order mark does not start with '<' and counts as JSON.
        const bool xml = fixture_texts[i].starts_with('<');
        expect_same_everywhere({"fixture " + std::to_string(i), fixture_texts[i], xml, xml});
    }
}

// Every prefix of a content file, and the file with one character replaced at each position
// by characters that end or open a token, start a comment, or may not stand in a string.
TEST_F(TreeTextDifferentialTest, ErrorsAtEveryPositionGiveTheSameResults)
{
    const std::wstring text = text::from_utf8(tool_content);
    // The bound is inclusive: the first pass gives the readers an empty text and the last one the
    // whole file, which ends the series of errors with a text that parses.
    for (std::size_t end = 0; end <= text.size(); ++end) {
        SCOPED_TRACE("prefix of " + std::to_string(end));
        expect_same_parse(text.substr(0, end), false, false, false);
        expect_same_parse(text.substr(0, end), false, false, true);
    }
    // Short, yet it holds each kind of token: strings with escapes and a surrogate pair, a signed
    // number with fraction and exponent, both sorts of word, an empty array, and objects within
    // arrays. That keeps the full cross of positions and replacements affordable.
    const std::wstring compact = LR"({"a":["1",{"b":"x\"y","c":[]},-0.5e+3,true,null],"d":{"e":"\u00e9\ud83d\ude00"}})";
    // Thirteen characters. The count matters to the rotation over the longer text further down.
    const std::wstring replacements = L"\"\\}],:x/\t\n\x01 \uFEFF";
    // The text is taken by value, so each call damages a fresh copy in one place only and changes
    // never pile up.
    const auto expect_same_with = [](std::wstring changed, std::size_t at, wchar_t c) {
        changed[at] = c;
        SCOPED_TRACE("position " + std::to_string(at) + " set to " + std::to_string(c));
        expect_same_parse(changed, false, false, false);
        expect_same_parse(changed, false, false, true);
    };
    for (std::size_t at = 0; at < compact.size(); ++at) {
        for (const wchar_t c : replacements)
            expect_same_with(compact, at, c);
    }
    // In the longer text each position gets three of the characters, in turn.
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Position 0 gets characters 0, 1 and 2, position 1 gets 3, 4 and 5, and position 4 gets
        // 12, 0 and 1. As 3 and 13 share no factor, the starting character repeats only after 13
        // positions. A list whose length is a multiple of 3 would give each position one of a few
        // fixed triples.
        for (std::size_t k = 0; k < 3; ++k)
            expect_same_with(text, at, replacements[(3 * at + k) % replacements.size()]);
    }
}

TEST_F(TreeTextDifferentialTest, MarksAndEncodingsGiveTheSameResults)
{
    const std::string object = "{\"k\": \"v\"}";
    std::string utf16le;
    std::string utf16be;
    // Pairing each character with a zero byte is enough to make UTF-16 here because the object is
    // pure ASCII. The braces build a string of two characters, so the zero byte is kept.
    for (const char c : object) {
        utf16le += std::string{c, '\0'};
        utf16be += std::string{'\0', c};
    }
    // The rows leave out the xml and trim flags where the defaults, both false, are wanted.
    const input rows[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" + object},
        {"UTF-8 mark before a comment line", "\xEF\xBB\xBF// c\n" + object},
        {"two UTF-8 marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + object},
        {"a mark after white space", " \xEF\xBB\xBF" + object},
        {"a mark inside a value", "{\"k\": \"\xEF\xBB\xBFv\"}"},
        {"UTF-16 little-endian mark", "\xFF\xFE" + utf16le},
        {"UTF-16 big-endian mark", "\xFE\xFF" + utf16be},
        {"UTF-16 big-endian without a mark", "\xFE\xFE" + utf16be},
        {"UTF-16 without a mark read as UTF-8", utf16le},
        {"unsupported coding", "\xFF\x41" + object},
        {"a lone FE", "\xFE"},
        {"empty entry", ""},
        {"XML after a mark", "\xEF\xBB\xBF<r a=\"1\">t</r>", true, false},
    };
    for (const input& row : rows)
        expect_same_everywhere(row);
}

TEST_F(TreeTextDifferentialTest, InvalidUtf8GivesTheSameResults)
{
    // The first ten are not valid UTF-8: stray or missing continuation bytes, an encoded
    // surrogate, a value past U+10FFFF, an overlong form. The last five are well formed and act as
    // controls. The one with a line feed between its two bytes also breaks the line it stands in.
    const std::string sequences[] = {
        "\xC3\x28",         "\x80",         "\xED\xA0\x80",     "\xF4\x90\x80\x80", "\xC0\xAF",
        "\xE2\x82",         "\xFF",         "\xF0\x9F\x98",     "\xC3",             "\xC3\n\xA9",
        "\xF0\x9F\x98\x80", "\xC3\xA9",     "\xE2\x82\xAC",     "\x01",             "\x7F",
    };
    for (const std::string& bytes : sequences) {
        const input rows[] = {
            {"in a value", "{\"k\": \"a" + bytes + "b\"}"},
            {"in a key", "{\"" + bytes + "\": \"v\"}"},
            {"between tokens", "{\"k\":" + bytes + "\"v\"}"},
            {"in a comment line", "// " + bytes + "\n{\"k\": \"v\"}"},
            {"at the end", "{\"k\": \"v\"}" + bytes},
            {"in an XML text", "<r>a" + bytes + "b</r>", true, false},
        };
        // The sequence's length goes into the name because its bytes might not print. Only the xml
        // flag is passed on, so trimming stays off.
        for (const input& row : rows)
            expect_same_everywhere({row.name + " (" + std::to_string(bytes.size()) + " bytes)", row.bytes, row.xml});
    }
}

TEST_F(TreeTextDifferentialTest, NestingAroundTheLimitGivesTheSameResults)
{
    const auto repeated = [](const std::string& piece, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    std::vector<input> rows;
    // The limit is approached from both sides, so a reader that is off by one level shows up
    // whichever way it errs. The depths follow the constant and need no change when it does.
    for (const int depth : {max_nesting_depth - 1, max_nesting_depth, max_nesting_depth + 1}) {
        const std::string n = std::to_string(depth);
        rows.push_back({"arrays " + n, repeated("[", depth) + repeated("]", depth)});
        rows.push_back({"objects " + n, repeated("{\"a\":", depth) + "\"x\"" + repeated("}", depth)});
        // Never closed, so nesting and the missing end are both possible complaints. The readers
        // must pick the same one.
        rows.push_back({"unclosed " + n, repeated("[", depth)});
        rows.push_back({"elements " + n, repeated("<a>", depth) + repeated("</a>", depth), true, false});
    }
    // From here on 300 is a fixed count, not worked out from max_nesting_depth, so it has to be
    // looked at again if the limit moves. In this row a syntax error stands before the brackets,
    // which tests which of the two problems is reported.
    rows.push_back({"deep after an error", "x" + repeated("[", 300)});
    rows.push_back({"deep after the data", "{}" + repeated("[", 300)});
    // Holds 302 opening brackets but is only two levels deep. A depth count that did not go down
    // at closing brackets would climb with every element.
    rows.push_back({"many shallow arrays", "[" + repeated("[],", 300) + "[]]"});
    rows.push_back({"brackets in a string", "{\"a\":\"" + repeated("[", 300) + "\"}"});
    // The escaped quote does not end the string, so all 300 brackets are still inside it. A scan
    // that missed the backslash would count them as nesting.
    rows.push_back({"brackets after an escaped quote", "{\"a\":\"\\\"" + repeated("[", 300) + "\"}"});
    rows.push_back({"brackets after an unterminated string", "[\"" + repeated("[", 300)});
    // Closings with no opening would drive a simple depth count below zero.
    rows.push_back({"closings only", repeated("]", 300)});
    // The brackets belong to a comment line, which a plain read drops and a raw read does not, so
    // the two parses meet different texts.
    rows.push_back({"brackets in a comment line", "// " + repeated("[", 300) + "\n[]"});
    for (const input& row : rows)
        expect_same_everywhere(row);
}

TEST_F(TreeTextDifferentialTest, CommentLinesAndLayoutsGiveTheSameResults)
{
    // Comment handling depends on where a line starts, so the rows vary what stands before the
    // slashes and where the text ends. The last row gives its length, 7, because a string built
    // from the bare literal would stop at the NUL.
    const input rows[] = {
        {"only a comment line", "// c"},
        {"only line feeds", "\n\n"},
        {"blank lines", "  \n{}\n   "},
        {"comment after the data", "{}\n// trailing"},
        {"comment between members", "{\"a\": \"1\",\n  // c\n\"b\": \"2\"}"},
        {"a tab before the comment", "{\n\t// c\n}"},
        {"a single slash", "/ c\n{}"},
        {"a comment line at the very end", "{}\n//"},
        {"a slash at the very end", "{}\n  /"},
        {"blanks before slashes at the end", "{}\n    //"},
        {"a comment line with a carriage return", "// c\r\n{}"},
        {"comment lines one after another", "// a\n// b\n  // c\n\n{\"k\": [\"1\", \"1\"]}"},
        {"duplicate keys at every level", "{\"k\": {\"a\": \"1\", \"b\": \"2\", \"a\": \"3\"}, \"k\": \"4\", \"a\": []}"},
        {"slashes after a token", "{} // c"},
        {"a string across lines", "{\"a\": \"x\n// not a comment\ny\"}"},
        {"a string across lines without comment", "{\"a\": \"x\ny\"}"},
        {"carriage returns", "{\r\n\"a\":\r\n\"1\"\r\n}\r\n"},
        {"an error on a later line", "{\n\"a\": \"1\",\n\"b\" \"2\"\n}"},
        {"escapes", R"({"a": "\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00"})"},
        {"a lone high surrogate", R"(["\ud800"])"},
        {"a lone low surrogate", R"(["\udc00"])"},
        {"a high surrogate before another escape", R"(["\ud800\n"])"},
        {"a short escape", R"(["\u12"])"},
        {"an unknown escape", R"(["\x"])"},
        {"numbers", "[0, -0, 12, -3.25, 1e5, 1E-5, 2.5e+10]"},
        {"a minus alone", "[-]"},
        {"a leading zero", "[01]"},
        {"a dot without digits", "[1.]"},
        {"an exponent without digits", "[1e]"},
        {"words", "[true, false, null]"},
        {"a broken word", "[tru]"},
        {"a scalar at the top", "\"top\""},
        {"a number at the top", "42"},
        {"nothing", ""},
        {"white space only", " \t\r "},
        {"a trailing comma", "[1,]"},
        {"a missing colon", "{\"a\" \"b\"}"},
        {"a key that is not a string", "{a: 1}"},
        {"two values", "{} {}"},
        {"a NUL in a value", std::string("[\"a\0b\"]", 7)},
    };
    for (const input& row : rows)
        expect_same_everywhere(row);
}

// White space the reader passes over before parsing, and white space it must keep: between
// the parts of a number or a word, before a byte-order mark, inside strings that run across
// lines or end a line with a backslash.
TEST_F(TreeTextDifferentialTest, WhiteSpaceAroundTokensGivesTheSameResults)
{
    // In the row with a mark after a comma the literal is split before "2]". A hexadecimal escape
    // takes every hex digit that follows, so \xBF and the 2 would otherwise be read as one escape.
    const input rows[] = {
        {"blanks around every structural character", "  {  \"a\"  :  [  \"1\"  ,  {  }  ]  ,  \"b\" : \"2\"  }  "},
        {"tabs and carriage returns between tokens", "{\t\"a\"\r:\t\r\"1\"\r,\t\"b\":[\r]\t}"},
        {"two numbers parted by a blank", "[1 2]"},
        {"a number and a word parted by a blank", "[1 true]"},
        {"a word broken by a blank", "[tru e]"},
        {"a number broken before its fraction", "[1 .5]"},
        {"a minus parted from its digits", "[- 1]"},
        {"an exponent parted from its digits", "[1e 5]"},
        {"blanks after a number before a comma", "[1   ,  2   ]"},
        {"blanks after a word before the end", "[null  \n  ]"},
        {"a blank before a mark at the start", " \xEF\xBB\xBF{}"},
        {"a blank after a comma before a mark", "[1, \xEF\xBB\xBF" "2]"},
        {"a mark after a colon", "{\"a\":\xEF\xBB\xBF\"1\"}"},
        {"a string across lines with indented lines", "{\"a\": \"x\n    y\n\t z\"}"},
        {"a backslash at the end of a line in a string", "{\"a\": \"x\\\n\"}"},
        {"a backslash at the end of a line before an indented quote", "{\"a\": \"x\\\n    \"\"}"},
        {"a backslash at the end of the text", "[\"x\\"},
        {"a comment line after a line ending in a backslash", "[\"x\\\n// c\n\"]"},
        {"blanks in a key", "{\"  a  b  \": \"  \"}"},
        {"a tab inside a string", "[\"a\tb\"]"},
        {"a carriage return inside a string", "[\"a\rb\"]"},
        {"blanks after a closing quote at the top", "\"top\"   "},
        {"blanks after an unterminated structure", "{\"a\":   "},
        {"blanks between a key and a missing colon", "{\"a\"   \"b\"}"},
        {"blanks after an opening quote", "[\"   x\"]"},
        {"pretty layout with blank lines", "{\n\n    \"a\": [\n\n        \"1\"\n    ]\n\n}\n\n"},
        {"an escaped quote then blanks", "[\"a\\\"   \",   \"b\"]"},
        {"an escaped backslash then a quote then blanks", "[\"a\\\\\"   ,   \"b\"]"},
    };
    for (const input& row : rows)
        expect_same_everywhere(row);
}

// Entries larger than the reader's first steps, so that its buffer grows several times.
TEST_F(TreeTextDifferentialTest, LargeEntriesGiveTheSameResults)
{
    // Comes to 172807 bytes, of which the 5000 member lines make up nearly all. Each value has a
    // two-byte character, so byte and character offsets drift apart and such a character can fall
    // across a buffer's edge.
    std::string large = "{\n";
    for (int i = 0; i < 5000; ++i)
        large += "    \"member" + std::to_string(i) + "\": \"value \xC3\xA9 " + std::to_string(i) + "\",\n";
    large += "    \"last\": [\"1\", \"2\"]\n}\n";
    // Guards the purpose of the test: shortening the lines above must not quietly bring the entry
    // below 128 KiB.
    ASSERT_GT(large.size(), std::size_t{128 * 1024});
    expect_same_everywhere({"large object", large});
    // The last 7 bytes are the final "2", its quotes, the bracket, the brace and two line feeds.
    // The text then ends after a comma, so the error comes only once everything has been read.
    expect_same_everywhere({"large object cut short", large.substr(0, large.size() - 7)});
}

// A storage keeps the buffers of one read for the next. Entries of every size and coding read
// one after the other through one storage, folder or archive, must each give what reading
// that entry alone through a storage of its own gives, and leave nothing of the entry before.
TEST_F(TreeTextDifferentialTest, ReadsOneAfterAnotherKeepNothingOfTheLast)
{
    std::string large = "{\"k\": [";
    for (int i = 0; i < 12000; ++i)
        large += "\"v" + std::to_string(i) + "\",";
    large += "\"end\"]}";
    ASSERT_GT(large.size(), std::size_t{64 * 1024});
    std::string utf16le = "\xFF\xFE";
    for (const char c : std::string("{\"k\": \"wide\"}"))
        utf16le += std::string{c, '\0'};
    // Sizes and codings alternate on purpose: the largest entry is followed by one of two bytes,
    // and an empty one comes between others. Content left in a kept buffer would then show as
    // extra text. Names with a blank are included.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"large.content", large},
        {"small.content", "{}"},
        {"middle.content", tool_content},
        {"tiny.content", "[]"},
        {"empty.content", ""},
        {"wide.content", utf16le},
        {"marked.content", "\xEF\xBB\xBF{\"k\": \"caf\xC3\xA9\"}"},
        {"broken.content", "{\"k\": "},
        {"large again.content", large.substr(0, 40000) + "\"x\"]}"},
        {"comment.content", "// c\n{\"a\": \"1\"}"},
        {"last.content", "{\"z\": \"1\"}"},
    };
    const fs::path archive_path = file("box.ltbx");
    ASSERT_TRUE(zip::create_empty_archive(storage_test::wide(archive_path)));
    {
        // The inner block ends the life of this archive object before the same path is opened
        // again for reading.
        zip::archive archive;
        ASSERT_TRUE(archive.open(storage_test::wide(archive_path)));
        for (const auto& [name, bytes] : entries) {
            storage_test::put_file(file(name), bytes);
            // The handle goes out of scope at the end of each pass, so the loop holds none when
            // the next entry is opened or when commit runs.
            const auto out = archive.open_entry_for_write(text::from_utf8(name));
            ASSERT_NE(out, nullptr);
            out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(archive.commit());
    }
    zip_io archive_storage;
    ASSERT_TRUE(archive_storage.initialize(storage_test::wide(archive_path), false));
    // Builds a storage of the same kind that has read nothing yet, over the same archive or
    // folder. It checks with EXPECT because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    const auto fresh_storage = [&](bool in_archive) -> std::unique_ptr<toolbox_io> {
        if (in_archive) {
            auto fresh = std::make_unique<zip_io>();
            EXPECT_TRUE(fresh->initialize(storage_test::wide(archive_path), false));
            return fresh;
        }
        auto fresh = std::make_unique<fs_io>();
        EXPECT_TRUE(fresh->initialize(storage_test::wide(folder()), false));
        return fresh;
    };
    for (const bool in_archive : {false, true}) {
        // The cast gives the conditional a common type, so kept refers to the long-lived storage
        // itself and its buffers last through both rounds.
        toolbox_io& kept = in_archive ? static_cast<toolbox_io&>(archive_storage) : storage();
        // Twice through, so that each entry also follows the largest one.
        for (int round = 0; round < 2; ++round) {
            for (const auto& [name, bytes] : entries) {
                SCOPED_TRACE(std::string(in_archive ? "archive " : "folder ") + name);
                const std::wstring entry = text::from_utf8(name);
                document ours(document::json);
                document alone(document::json);
                const utbx::error_type got = tnode::load(kept, entry, false, false, prepared_target(ours));
                // The temporary storage lives until the end of this statement, long enough for the
                // load and no longer. Each comparison thus starts from unused buffers.
                const utbx::error_type expected =
                    tnode::load(*fresh_storage(in_archive), entry, false, false, prepared_target(alone));
                EXPECT_EQ(shown(got), shown(expected));
                EXPECT_TRUE(*ours.root().node() == *alone.root().node());
                // Both strings start with the same content, so the comparison also covers what
                // read_text does with text already in its target, on success and on failure.
                std::wstring text = L"before:";
                std::wstring text_alone = L"before:";
                EXPECT_EQ(shown(read_text(kept, entry, text, false)),
                          shown(read_text(*fresh_storage(in_archive), entry, text_alone, false)));
                EXPECT_EQ(text, text_alone);
            }
        }
    }
}

// Keys and values of every ASCII character, others of every width, units that are no
// characters, and every shape a tree can take.
TEST_F(TreeTextDifferentialTest, EveryKindOfCharacterIsWrittenTheSame)
{
    std::wstring ascii;
    // The string takes in NUL and the other control characters, 128 in all. Appending one
    // character at a time keeps the NUL, where a literal read as a C string would end at it.
    for (wchar_t c = 0; c < 0x80; ++c)
        ascii += c;
    const std::wstring odd = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF), L'\uFFFE',
                              L'\uFFFF', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1), L'z'};
    document doc(document::json);
    const tnode root = doc.root();
    put_value(root.add_child(L"ascii"), ascii);
    put_value(root.add_child(L"wide \u00e9\u20ac\U0001F600"), L"caf\u00e9 \u20ac \U0001F600 \U0010FFFF");
    put_value(root.add_child(L"odd"), odd);
    // Works on the ptree directly, so the odd keys are filed exactly as given, duplicates
    // included.
    ptree& keyed = *root.add_child(L"keys").node();
    keyed.push_back({ascii, ptree(L"v")});
    keyed.push_back({odd, ptree(L"")});
    keyed.push_back({L"", ptree(L"empty key")});
    keyed.push_back({L"dup", ptree(L"1")});
    keyed.push_back({L"dup", ptree(L"2")});
    // Children with empty keys make an array. This one holds a plain value, an array and an
    // object, so every shape also occurs as an element.
    const tnode list = root.add_child(L"list");
    put_value(list.add_child(L""), L"1");
    list.add_child(L"").add_child(L"");
    put_value(list.add_child(L"").add_child(L"inner"), L"\"quoted\"\\");
    root.add_child(L"empty");
    // An empty key beside named ones leaves the root an object with an empty member name, while
    // the child, whose only key is empty, becomes an array.
    root.add_child(L"").add_child(L"");
    expect_same_text(*root.node());
    expect_same_save(doc);
}

}  // namespace
