/*
 * Runs toolbox objects against toolboxes that the helpers write to disk, as a folder or as a zip
 * archive, and checks listings, toolsets, edits, creation, copying and deletion of tools. A test
 * writes the content files, opens an object straight on the path, acts through its interfaces,
 * then compares three views: the answers returned, the live record reached through the "content"
 * property, and the files in the storage. Some tests replace entries of the process-wide toolbox
 * hooks to count calls, fake the tool maker or refuse a write; the hooks must go back to their
 * saved values before the next test. The last test replays whole step sequences and compares
 * look-ups with a plain walk of the record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "host/framework/toolbox_workspace_interfaces.h"
#include "runtime_support/case_fold.h"
#include "toolbox_format/content/legacy_tool_fake.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"
#include "toolbox_format/storage/toolbox_services.h"
#include "toolbox_objects/GPToolU.h"
#include "toolbox_objects/WerkbinU.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

// This text goes into the JSON of a tool without escaping, unlike toolset names and titles, so it
// must hold no quote or backslash.
const std::string module_a = VORN_FUNCTION_MODULE_A;

// One tool to write to disk. The name is used three times: as the entry's name, as the
// "<name>.tool" folder it points to, and as that folder on disk. Nothing checks it, so a test can
// store names the toolbox itself would refuse.
struct tool_row {
    std::string name;
    std::string toolset;  // '\'-separated; empty for the top level
    std::string display;  // empty: none stored
};

// Turns text into a quoted JSON string. Just the backslash and the quote are escaped, so control
// characters must not be passed in. The toolset Tools\Export comes out as "Tools\\Export", which a
// JSON reader turns back into one backslash.
std::string json_text(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return '"' + out + '"';
}

// Builds the content of a function tool. With an empty title the "displayname" key is left out
// altogether, which is a different case from storing an empty title.
std::string function_content(const std::string& display)
{
    std::string content = R"({"type": "FunctionTool", "tool_Execute": ")" + module_a + R"(/tool_Execute", "params": {})";
    if (!display.empty())
        content += R"(, "displayname": )" + json_text(display);
    return content + "}";
}

// Declared ahead because write_toolbox needs it for both kinds: directly on the target for a
// folder, and on a staging folder for an archive.
void write_toolbox_files(const fs::path& box, const std::vector<tool_row>& tools);

// A toolbox with function tools, grouped by toolset in the order first met: an archive
// written by Python's zipfile for a path ending in ".ltbx", else a folder.
void write_toolbox(const fs::path& box, const std::vector<tool_row>& tools)
{
    // The comparison is exact, so ".LTBX" would be written as a folder.
    if (box.extension() != ".ltbx") {
        write_toolbox_files(box, tools);
        return;
    }
    // The content gets a subfolder of its own so that the script, written beside it, does not end
    // up in the archive.
    const fs::path staging = fresh_folder() / "content";
    write_toolbox_files(staging, tools);
    const fs::path script = staging.parent_path() / "zip.py";
    // The script stores files only, under names relative to the staging root, so the archive has
    // no entries for the directories themselves.
    write_file(script, "import os,sys,zipfile\nz=zipfile.ZipFile(sys.argv[2],'w')\nfor d,_,fs in os.walk(sys.argv[1]):\n"
                       "    for f in fs:\n        p=os.path.join(d,f)\n        z.write(p,os.path.relpath(p,sys.argv[1]))\nz.close()\n");
    // A failed assertion returns from this helper alone; the calling test goes on and then fails
    // when it opens the toolbox.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + staging.string() + " " + box.string()).c_str()), 0);
}

// Collects the tools per toolset, then writes the index. Clip in Tools, Copy in Tools\Export and
// Merge in Tools give two groups: Tools with Clip and Merge, then Tools\Export with Copy.
void write_toolbox_files(const fs::path& box, const std::vector<tool_row>& tools)
{
    // The map sorts its keys, so the order in which toolsets are first met has to be kept
    // separately.
    std::vector<std::string> order;
    std::map<std::string, std::string> groups;
    for (const tool_row& tool : tools) {
        // Tools of the top level are stored under the group "<root>"; the record shows them with
        // an empty toolset, as in "|Clip".
        const std::string key = tool.toolset.empty() ? "<root>" : tool.toolset;
        // This must come before groups[key] below, which inserts the key and would make each
        // toolset look already known.
        if (!groups.count(key))
            order.push_back(key);
        std::string& items = groups[key];
        items += (items.empty() ? "" : ", ") + json_text(tool.name + ":" + tool.name + ".tool");
        write_file(box / (tool.name + ".tool") / "tool.content", function_content(tool.display));
    }
    std::string sets;
    for (const std::string& key : order)
        sets += (sets.empty() ? "" : ", ") + json_text(key) + R"(: {"tools": [)" + groups[key] + "]}";
    write_file(box / "toolbox.content", R"({"version": "1.0", "toolsets": {)" + sets + "}}");
}

// Gives an empty string for a null name or a failed call, so a fault shows up as an empty element
// in the compared list instead of ending the walk.
std::wstring name_of(IGPToolName* name)
{
    com_ptr<IDatasetName> dataset_name;
    unique_bstr text;
    if (name == nullptr || FAILED(name->QueryInterface(IID_IDatasetName, dataset_name.put_void())) ||
        FAILED(dataset_name->get_Name(text.put())))
        return {};
    return wide(text.get());
}

// Calls any getter that returns one BSTR, given as a member pointer: text_of(tool,
// &IGPTool::get_Name). A null object, a failed call and an empty value look the same to the
// caller, namely an empty string.
template <class Object>
std::wstring text_of(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(BSTR*))
{
    unique_bstr text;
    if (object == nullptr || FAILED((object->*get)(text.put())))
        return {};
    return wide(text.get());
}

// Collects names from where the enumerator stands up to the first answer that is not S_OK. It does
// not reset, so a half-used enumerator yields the rest only, and a second walk needs a Reset
// first.
std::vector<std::wstring> walk_names(IEnumGPToolName* names)
{
    std::vector<std::wstring> seen;
    com_ptr<IGPToolName> name;
    while (names != nullptr && names->Next(name.put()) == S_OK)
        seen.push_back(name_of(name.get()));
    return seen;
}

// Same walk for toolsets; a null enumerator gives an empty list.
std::vector<std::wstring> walk_toolsets(IEnumGPToolset* toolsets)
{
    std::vector<std::wstring> seen;
    com_ptr<IGPToolset> toolset;
    while (toolsets != nullptr && toolsets->Next(toolset.put()) == S_OK)
        seen.push_back(text_of(toolset.get(), &IGPToolset::get_Name));
    return seen;
}

// The record's tools as "toolset|name", sorted.
std::vector<std::wstring> record_tools(const utbx::toolbox_content_view* record)
{
    // The order is by character value, not by folded name: '|' lies after the letters, so the
    // top-level "|Clip" follows "Tools|Buffer", and "Kit|ndtool" follows "Kit|Buffer4". Expected
    // lists have to be written in that order.
    std::vector<std::wstring> tools;
    for (const auto& tool : record->tools)
        tools.push_back(tool.toolset + L"|" + tool.name);
    std::sort(tools.begin(), tools.end());
    return tools;
}

// Asks the tool for its content handle through QueryInterface. What comes back is treated as a
// plain pointer to the content and is not released here; it stays null if the query sets nothing.
const utbx::tool_content_view* content_of(IUnknown* tool)
{
    void* handle = nullptr;
    tool->QueryInterface(IID_tool_content_handle, &handle);
    return static_cast<const utbx::tool_content_view*>(handle);
}

// Number of uses the tool cache counts for a content handle. 0 also stands for a handle the cache
// does not know, so tests compare with a count taken earlier.
std::uint32_t holders(const utbx::tool_content_view* handle)
{
    const auto* entry = lib_utbx::find_tool_cache_entry(handle);
    return entry ? entry->ref_count : 0;
}

// Common ground of the tests: opening a toolbox, reaching the object behind its interface, and
// reading its record.
class WerkbinUToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The error state is cleared after loading, so an error text read later in a test cannot
        // stem from the start-up or from a previous test.
        load_library();
        runtime_test::clear_error_state();
    }

    // A new object opened on `path` in the folder workspace of its folder (each call makes
    // another object); the test holds its one reference.
    com_ptr<IWerkbin> open(const fs::path& path)
    {
        const com_ptr<IWorkspace> workspace = open_folder_workspace(path.parent_path());
        CComObject<WerkbinU>* made = nullptr;
        EXPECT_EQ(WerkbinU::CreateObject(&made), S_OK);
        // The reference is taken before Open runs, so the object is already owned during the call
        // and goes away with the pointer. A failed Open is reported but the object is still
        // returned.
        com_ptr<IWerkbin> box(static_cast<IWerkbin3*>(made));
        EXPECT_EQ(made->Open(workspace.get(), bstr(wpath(path)).get()), S_OK) << text::to_utf8(take_error_text());
        return box;
    }
    // Writes the toolbox and opens it. The default name always leads to the same path, so a second
    // toolbox in one test needs a name of its own, as "Source.tbx" does.
    com_ptr<IWerkbin> open_new(const std::vector<tool_row>& tools, const char* name = "Box.tbx")
    {
        const fs::path path = folder / name;
        write_toolbox(path, tools);
        return open(path);
    }
    // Steps down from the interface to the object without a check. It is valid because open() made
    // the pointer from the IWerkbin3 side of a WerkbinU; a toolbox of another class must not be
    // passed.
    static WerkbinU* object(IWerkbin* box) { return static_cast<WerkbinU*>(static_cast<IWerkbin3*>(box)); }
    // Returns the record the object works with, not a copy: a pointer taken once shows later
    // edits, which several tests rely on. Use it only while the toolbox is held. Null means the
    // property could not be read.
    static utbx::toolbox_content_view* record_of(IWerkbin* box)
    {
        unique_variant value;
        com_ptr<IPropertySet> set = com_query<IPropertySet>(box);
        if (!set || set->GetProperty(bstr(L"content").get(), value.get()) != S_OK)
            return nullptr;
        return static_cast<utbx::toolbox_content_view*>(value.get()->byref);
    }
    // Returns null after reporting a failure, so a caller that dereferences the result depends on
    // the tool being there.
    static com_ptr<IGPTool> open_tool(IWerkbin* box, const std::wstring& name)
    {
        com_ptr<IGPTool> tool;
        EXPECT_EQ(box->OpenTool(bstr(name).get(), tool.put()), S_OK) << text::to_utf8(name) << " " << text::to_utf8(take_error_text());
        return tool;
    }
    // Asks for a new enumerator on each call. The call also has an effect on the object: after a
    // toolset rename it fills the toolset map again.
    static std::vector<std::wstring> toolsets_of(IWerkbin* box)
    {
        com_ptr<IEnumGPToolset> toolsets;
        EXPECT_EQ(com_query<IWerkbinImpl>(box)->get_Toolsets(toolsets.put()), S_OK);
        return walk_toolsets(toolsets.get());
    }

    // The two cases are functions of their own so that a fatal assertion leaves just that case,
    // and the other toolbox kind is still run.
    void store_tool_case(const char* toolbox);
    void delete_tool_case(const char* toolbox);

    // GoogleTest builds a new fixture for each test, so tests do not see one another's toolboxes.
    fs::path folder = fresh_folder();
};

// The order ignores case: "buffer" stands between "Append" and "Clip", where a comparison by
// character value would put it last. The toolset plays no part, as Append comes first although it
// lies in Tools.
TEST_F(WerkbinUToolsTest, ListingsWalkTheToolsInNameOrderAndEndWithEFail)
{
    com_ptr<IWerkbin> box = open_new({{"Clip", "", ""}, {"buffer", "", ""}, {"Append", "Tools", ""}});
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->get_ToolNames(names.put()), S_OK);
    EXPECT_EQ(walk_names(names.get()), (std::vector<std::wstring>{L"Append", L"buffer", L"Clip"}));
    com_ptr<IGPToolName> name;
    // The end is reported as E_FAIL, not as the S_FALSE usual for COM enumerators, so a loop must
    // test for S_OK.
    EXPECT_EQ(names->Next(name.put()), E_FAIL);
    EXPECT_EQ(name.get(), nullptr);
    ASSERT_EQ(names->Reset(), S_OK);
    EXPECT_EQ(walk_names(names.get()).size(), 3u) << "Reset starts again";

    // Both ways to list tools, get_Tools and GetTools with its flag set, must give the same tools
    // for this toolbox.
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        com_ptr<IEnumGPTool> tools;
        if (all)
            ASSERT_EQ(box.as<IWerkbinImpl>()->GetTools(VARIANT_TRUE, tools.put()), S_OK);
        else
            ASSERT_EQ(box->get_Tools(tools.put()), S_OK);
        std::vector<std::wstring> seen;
        com_ptr<IGPTool> tool;
        while (tools->Next(tool.put()) == S_OK) {
            seen.push_back(text_of(tool.get(), &IGPTool::get_Name));
            // The tool handed out is the live one the toolbox opens.
            EXPECT_EQ(open_tool(box.get(), seen.back()).get(), tool.get());
        }
        EXPECT_EQ(seen, (std::vector<std::wstring>{L"Append", L"buffer", L"Clip"}));
    }
}

// After the last element, Next answers E_FAIL and leaves what the caller's out-pointer held:
// here the last element handed out, which the walk neither overwrites nor releases.
template <class Enum, class Item>
void expect_end_keeps_the_out_pointer(Enum* walk, std::size_t expected_count)
{
    // The walk must be new or reset and hold at least one element, otherwise there is no last
    // element to compare with.
    ASSERT_NE(walk, nullptr);
    std::size_t count = 0;
    com_ptr<Item> last;
    // The copy in last keeps the final element alive once item has gone out of scope.
    for (com_ptr<Item> item; walk->Next(item.put()) == S_OK; ++count)
        last = item;
    EXPECT_EQ(count, expected_count);
    ASSERT_TRUE(last);
    // A plain pointer passed by address reaches Next with a value in it, so a write of null at the
    // end would show. It owns nothing; last holds the reference.
    Item* held = last.get();
    EXPECT_EQ(walk->Next(&held), E_FAIL);
    EXPECT_EQ(held, last.get());
    // Again after the end, and after a Reset the walk starts over.
    EXPECT_EQ(walk->Next(&held), E_FAIL);
    EXPECT_EQ(held, last.get());
    ASSERT_EQ(walk->Reset(), S_OK);
    com_ptr<Item> first;
    EXPECT_EQ(walk->Next(first.put()), S_OK);
    EXPECT_TRUE(first);
}

// Covers the three enumerators on both toolbox kinds. Two tools in two different toolsets make the
// expected count 2 for names, tools and toolsets alike.
TEST_F(WerkbinUToolsTest, TheEndOfEachWalkLeavesTheOutPointerAsItWas)
{
    for (const char* name : {"Box.tbx", "Box.ltbx"}) {
        SCOPED_TRACE(name);
        com_ptr<IWerkbin> box = open_new({{"Clip", "Tools", ""}, {"Copy", "Other", ""}}, name);
        {
            SCOPED_TRACE("tool names");
            com_ptr<IEnumGPToolName> names;
            ASSERT_EQ(box->get_ToolNames(names.put()), S_OK);
            expect_end_keeps_the_out_pointer<IEnumGPToolName, IGPToolName>(names.get(), 2);
        }
        {
            SCOPED_TRACE("tools");
            com_ptr<IEnumGPTool> tools;
            ASSERT_EQ(box->get_Tools(tools.put()), S_OK);
            expect_end_keeps_the_out_pointer<IEnumGPTool, IGPTool>(tools.get(), 2);
        }
        {
            SCOPED_TRACE("toolsets");
            com_ptr<IEnumGPToolset> toolsets;
            ASSERT_EQ(box.as<IWerkbinImpl>()->get_Toolsets(toolsets.put()), S_OK);
            expect_end_keeps_the_out_pointer<IEnumGPToolset, IGPToolset>(toolsets.get(), 2);
        }
    }
}

// Toolsets are listed by full path. Tools\Analysis appears once although two tools use it, its
// parent Tools is not listed because no tool lies directly in it, and the top-level tool adds no
// entry.
TEST_F(WerkbinUToolsTest, OnlyEachToolsOwnToolsetIsListed)
{
    com_ptr<IWerkbin> box = open_new({{"Clip", "Tools\\Analysis", ""}, {"Copy", "Tools\\Export", ""}, {"Merge", "Tools\\Analysis", ""},
                                      {"Top", "", ""}});
    EXPECT_EQ(toolsets_of(box.get()), (std::vector<std::wstring>{L"Tools\\Analysis", L"Tools\\Export"}));
    com_ptr<IEnumGPToolset> toolsets;
    ASSERT_EQ(box.as<IWerkbinImpl>()->get_Toolsets(toolsets.put()), S_OK);
    com_ptr<IGPToolset> first;
    ASSERT_EQ(toolsets->Next(first.put()), S_OK);
    com_ptr<IWerkbin> owner;
    ASSERT_EQ(first->get_Toolbox(owner.put()), S_OK);
    EXPECT_EQ(owner.get(), box.get());
}

// Both enumerators stand behind A when B is deleted, so the next step of each would have been B.
// They must go on to C and neither hand out the deleted tool nor stop early.
TEST_F(WerkbinUToolsTest, AnEnumerationAcrossADeleteToolPassesTheDeletedToolOver)
{
    com_ptr<IWerkbin> box = open_new({{"A", "", ""}, {"B", "", ""}, {"C", "", ""}});
    com_ptr<IEnumGPTool> tools;
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->get_Tools(tools.put()), S_OK);
    ASSERT_EQ(box->get_ToolNames(names.put()), S_OK);
    com_ptr<IGPTool> first;
    ASSERT_EQ(tools->Next(first.put()), S_OK);
    com_ptr<IGPToolName> first_name;
    ASSERT_EQ(names->Next(first_name.put()), S_OK);
    {
        // The block ends the test's own hold on B before the walks go on.
        com_ptr<IGPTool> doomed = open_tool(box.get(), L"B");
        ASSERT_EQ(box.as<IWerkbinImpl>()->DeleteTool(doomed.get()), S_OK) << text::to_utf8(take_error_text());
    }
    com_ptr<IGPTool> next;
    ASSERT_EQ(tools->Next(next.put()), S_OK);
    EXPECT_EQ(text_of(next.get(), &IGPTool::get_Name), L"C");
    EXPECT_EQ(tools->Next(next.put()), E_FAIL);
    EXPECT_EQ(walk_names(names.get()), std::vector<std::wstring>{L"C"});
    // The toolbox itself goes first; the enumerators keep it until they go.
    box = nullptr;
    ASSERT_EQ(tools->Reset(), S_OK);
    ASSERT_EQ(tools->Next(next.put()), S_OK);
    EXPECT_EQ(text_of(next.get(), &IGPTool::get_Name), L"A");
}

// A toolset added by name exists in the object's map and nowhere else: the stored file keeps its
// bytes, and the next rebuild from the record drops the toolset.
TEST_F(WerkbinUToolsTest, AddToolsetLivesOnlyInTheObject)
{
    const fs::path path = folder / "Sets.tbx";
    write_toolbox(path, {{"Clip", "Tools", ""}});
    // The bytes are taken before the toolbox is opened, so a write during opening would be noticed
    // as well.
    const std::string stored = storage_test::file_bytes(path / "toolbox.content");
    com_ptr<IWerkbin> box = open(path);
    auto impl = box.as<IWerkbinImpl>();
    com_ptr<IGPToolset> added, again, known;
    EXPECT_EQ(impl->AddToolset(nullptr, added.put()), E_INVALIDARG);
    ASSERT_EQ(impl->AddToolset(bstr(L"Empty").get(), added.put()), S_OK);
    // Names are matched without case and the first spelling wins: EMPTY returns the very object
    // made for Empty, and tools returns the stored Tools.
    ASSERT_EQ(impl->AddToolset(bstr(L"EMPTY").get(), again.put()), S_OK);
    EXPECT_EQ(again.get(), added.get()) << "a key met again";
    EXPECT_EQ(text_of(again.get(), &IGPToolset::get_Name), L"Empty");
    ASSERT_EQ(impl->AddToolset(bstr(L"tools").get(), known.put()), S_OK);
    EXPECT_EQ(text_of(known.get(), &IGPToolset::get_Name), L"Tools") << "the key's spelling";
    EXPECT_EQ(toolsets_of(box.get()), (std::vector<std::wstring>{L"Empty", L"Tools"}));
    EXPECT_EQ(storage_test::file_bytes(path / "toolbox.content"), stored);
    // A rename of a tool rebuilds the map from the record: the empty toolset is gone.
    ASSERT_EQ(object(box.get())->RenameToolEntry(L"Clip", L"Clip", L"Other"), S_OK);
    EXPECT_EQ(toolsets_of(box.get()), std::vector<std::wstring>{L"Other"});
    // The dropped toolset object is still usable because the test holds it, but it has lost its
    // toolbox: the call succeeds and hands out null.
    com_ptr<IWerkbin> detached;
    EXPECT_EQ(added->get_Toolbox(detached.put()), S_OK);
    EXPECT_EQ(detached.get(), nullptr);
}

// A rename takes the tools whose toolset is exactly the given path. Renaming Tools to Kit moves
// Clip and Merge, while Copy stays in Tools\Export; the path is not treated as a prefix.
TEST_F(WerkbinUToolsTest, RenameToolsetMovesTheToolsOfExactlyThatPath)
{
    com_ptr<IWerkbin> box = open_new({{"Clip", "Tools", ""}, {"Copy", "Tools\\Export", ""}, {"Merge", "Tools", ""}});
    auto impl = box.as<IWerkbinImpl>();
    const utbx::toolbox_content_view* record = record_of(box.get());
    com_ptr<IEnumGPToolset> toolsets;
    ASSERT_EQ(impl->get_Toolsets(toolsets.put()), S_OK);
    com_ptr<IGPToolset> tools;
    // The first toolset in the listing is Tools, which sorts before Tools\Export; the next line
    // makes sure of it.
    ASSERT_EQ(toolsets->Next(tools.put()), S_OK);
    ASSERT_EQ(text_of(tools.get(), &IGPToolset::get_Name), L"Tools");
    const auto before = record_tools(record);

    struct row {
        const char* name;
        const wchar_t* path;
        HRESULT expected;
    };
    // Neither row changes anything, but the answers differ: S_OK for the identical path, S_FALSE
    // for one that differs in case alone. The record and the toolset's name must keep the old
    // spelling.
    for (const row& r : {row{"the same path", L"Tools", S_OK}, row{"only case differs", L"TOOLS", S_FALSE}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(impl->RenameToolset(tools.get(), bstr(r.path).get()), r.expected);
        EXPECT_EQ(record_tools(record), before);
        EXPECT_EQ(text_of(tools.get(), &IGPToolset::get_Name), L"Tools");
    }
    ASSERT_EQ(impl->RenameToolset(tools.get(), bstr(L"Kit").get()), S_OK);
    EXPECT_EQ(record_tools(record), (std::vector<std::wstring>{L"Kit|Clip", L"Kit|Merge", L"Tools\\Export|Copy"}));
    EXPECT_EQ(text_of(tools.get(), &IGPToolset::get_Name), L"Kit");
    // The moved tool is opened afterwards to show that the live object reports the new toolset
    // too, not just the record.
    com_ptr<IGPTool> clip = open_tool(box.get(), L"Clip");
    EXPECT_EQ(text_of(clip.get(), &IGPTool::get_Category), L"Kit");

    // The first rename emptied the toolset map: the toolset is found again after a listing.
    EXPECT_EQ(impl->RenameToolset(tools.get(), bstr(L"Other").get()), E_INVALIDARG);
    // This listing is more than a check: it puts the toolset back into the map. Without it the
    // rename on the next line would be refused like the one before.
    EXPECT_EQ(toolsets_of(box.get()), (std::vector<std::wstring>{L"Kit", L"Tools\\Export"}));
    EXPECT_EQ(impl->RenameToolset(tools.get(), bstr(L"Other").get()), S_OK);
    EXPECT_EQ(impl->RenameToolset(nullptr, bstr(L"Other").get()), E_INVALIDARG);
}

// Runs the store case for a folder and for an archive.
TEST_F(WerkbinUToolsTest, StoreToolWritesTheToolsNameAndCategory)
{
    for (const char* name : {"Box.tbx", "Box.ltbx"}) {
        SCOPED_TRACE(name);
        store_tool_case(name);
    }
}

// Checks what StoreTool accepts, then that a rename through the toolbox reaches the live tool, the
// storage and the look-up by name together.
void WerkbinUToolsTest::store_tool_case(const char* toolbox)
{
    com_ptr<IWerkbin> box = open_new({{"Clip", "Tools", ""}}, toolbox);
    auto impl = box.as<IWerkbinImpl>();
    com_ptr<IGPTool> tool = open_tool(box.get(), L"Clip");
    EXPECT_EQ(impl->StoreTool(tool.get()), S_FALSE) << "nothing changed";
    EXPECT_EQ(impl->StoreTool(nullptr), E_INVALIDARG);
    // The second toolbox has the same kind and a tool of the same name and toolset, so the refusal
    // can only rest on which object the tool belongs to.
    const std::string other_name = "Other" + fs::path(toolbox).extension().string();
    com_ptr<IWerkbin> other = open_new({{"Clip", "Tools", ""}}, other_name.c_str());
    EXPECT_EQ(impl->StoreTool(open_tool(other.get(), L"Clip").get()), E_INVALIDARG) << "another toolbox's tool";

    // A rename through the toolbox gives the live tool its new name object.
    WerkbinU* made = object(box.get());
    // A null argument leaves that part as it is: here the name changes and the toolset stays
    // Tools.
    ASSERT_EQ(made->RenameToolEntry(L"Clip", L"Cut", nullptr), S_OK);
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), L"Cut");
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Category), L"Tools");
    // The tool's folder moves with its name, so the old folder must be gone and not merely
    // unlisted.
    EXPECT_TRUE(record_of(box.get())->storage->exists(L"Cut.tool/tool.content"));
    EXPECT_FALSE(record_of(box.get())->storage->exists(L"Clip.tool"));
    EXPECT_EQ(open_tool(box.get(), L"Cut").get(), tool.get());
    EXPECT_EQ(impl->StoreTool(tool.get()), S_FALSE);
    EXPECT_EQ(made->RenameToolEntry(L"Cut", L"CUT", nullptr), S_FALSE) << "names compare without case";
    EXPECT_EQ(made->RenameToolEntry(L"Cut", nullptr, L"tools"), S_FALSE) << "toolsets compare without case";
}

// Names with a folder part must be turned down by the name check alone. The count of storage calls
// proves that nothing was tried on disk first.
TEST_F(WerkbinUToolsTest, NamesThatLeaveTheToolboxAreRefusedBeforeTheStorageIsAsked)
{
    toolbox_test::content_script script;
    lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
    const lib_utbx::toolbox_services saved = hooks;
    // The new factory calls the saved one through its own copy, inner. Calling through the hooks
    // instead would lead back into this function. The script is captured by reference, so it must
    // outlive any storage made here.
    hooks.make_storage = [&script, inner = saved.make_storage](std::wstring_view path, bool is_folder) {
        std::unique_ptr<lib_utbx::toolbox_io> made = inner(path, is_folder);
        // A null storage is passed on unwrapped, so a path the real factory cannot serve still
        // fails in the normal way.
        return made ? std::make_unique<toolbox_test::scripted_storage>(std::move(made), script) : std::move(made);
    };
    const fs::path path = folder / "Guarded.tbx";
    write_toolbox(path, {{"Clip", "", ""}});
    {
        // The block lets the toolbox go before the hooks are put back.
        com_ptr<IWerkbin> box = open(path);
        WerkbinU* made = object(box.get());
        EXPECT_EQ(box.as<IWerkbinUPrivate>()->ChangeToolEntry(bstr(L"Clip").get(), bstr(L"name=../x").get()), E_INVALIDARG);
        com_ptr<IGPTool> tool = open_tool(box.get(), L"Clip");
        // Read after opening the toolbox and the tool, so that calls made by these do not count.
        const int calls = script.calls;
        for (const wchar_t* name : {L"../x", L"a/b", L"a\\b", L".."}) {
            SCOPED_TRACE(text::to_utf8(name));
            runtime_test::clear_error_state();
            EXPECT_EQ(made->RenameToolEntry(L"Clip", name, nullptr), E_INVALIDARG);
            EXPECT_NE(take_error_text().find(L"invalid tool name '"), std::wstring::npos);
            com_ptr<IGPTool> created;
            const HRESULT hr = box->CreateTool(1, bstr(name).get(), nullptr, nullptr, nullptr, nullptr, created.put());
            // The high half must be the fixed base of creation errors. The low half carries the
            // code, checked just for being non-zero, since a zero there would name no error.
            EXPECT_EQ(hr & 0xFFFF0000, static_cast<HRESULT>(0x8FD80000));
            EXPECT_NE(hr & 0xFFFF, 0);
            EXPECT_EQ(created.get(), nullptr);
        }
        EXPECT_EQ(script.calls, calls);
        EXPECT_EQ(record_tools(record_of(box.get())), std::vector<std::wstring>{L"|Clip"});
    }
    hooks = saved;
}

// Runs the delete case for a folder and for an archive.
TEST_F(WerkbinUToolsTest, DeleteToolGivesTheToolsHoldBackOnceAndAClonesStays)
{
    for (const char* name : {"Del.tbx", "Del.ltbx"}) {
        SCOPED_TRACE(name);
        delete_tool_case(name);
    }
}

// Follows the use count of one tool content through refused deletions, the real one and a second
// attempt. The title "Clip it" lets the test see that a clone still reads its content afterwards.
void WerkbinUToolsTest::delete_tool_case(const char* toolbox)
{
    const fs::path path = folder / toolbox;
    write_toolbox(path, {{"Clip", "", "Clip it"}, {"Keep", "", ""}});
    com_ptr<IWerkbin> box = open(path);
    auto impl = box.as<IWerkbinImpl>();
    com_ptr<IGPTool> tool = open_tool(box.get(), L"Clip");
    // From here on the handle serves as the key for counting uses; the clone made next keeps the
    // content in use after the deletion.
    const auto* handle = content_of(tool.get());
    com_ptr<IClone> clone;
    ASSERT_EQ(tool.as<IClone>()->Clone(clone.put()), S_OK);
    // Counted after cloning, so the clone's use is included and the deletion must lower the count
    // by exactly one.
    const std::uint32_t held = holders(handle);

    // A second object on the same path has its own live tools, so it must not delete one opened
    // through the first. A null tool gets E_FAIL, a foreign one E_INVALIDARG, and neither touches
    // the count.
    com_ptr<IWerkbin> other = open(path);
    EXPECT_EQ(other.as<IWerkbinImpl>()->DeleteTool(tool.get()), E_INVALIDARG) << "opened through another object";
    EXPECT_EQ(impl->DeleteTool(nullptr), E_FAIL);
    EXPECT_EQ(holders(handle), held);

    ASSERT_EQ(impl->DeleteTool(tool.get()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(holders(handle), held - 1) << "the clone keeps its use";
    VARIANT_BOOL deleted = VARIANT_FALSE;
    EXPECT_EQ(tool->get_IsDeleted(&deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
    // Deleting through the tool itself after the toolbox did so answers E_HANDLE, and must not
    // give the use back a second time.
    EXPECT_EQ(tool.as<IDataset>()->Delete(), E_HANDLE);
    EXPECT_EQ(holders(handle), held - 1);
    EXPECT_EQ(text_of(clone.as<IGPTool>().get(), &IGPTool::get_DisplayName), L"Clip it");
    EXPECT_EQ(record_tools(record_of(box.get())), std::vector<std::wstring>{L"|Keep"});
    EXPECT_FALSE(record_of(box.get())->storage->exists(L"Clip.tool/tool.content"));
    com_ptr<IGPTool> gone;
    EXPECT_EQ(box->OpenTool(bstr(L"Clip").get(), gone.put()), E_FAIL);
    EXPECT_EQ(impl->DeleteTool(tool.get()), E_INVALIDARG) << "no longer in the map";
}

// The second argument has the form key=value. The rows share one toolbox and run in order: the
// four refusals leave Clip in place, the toolset row still finds it, and the name row comes last
// because Clip is gone after it.
TEST_F(WerkbinUToolsTest, ChangeToolEntryOnlyBeforeAListing)
{
    const fs::path path = folder / "Change.tbx";
    write_toolbox(path, {{"Clip", "", ""}});
    {
        com_ptr<IWerkbin> box = open(path);
        auto change = box.as<IWerkbinUPrivate>();
        struct row {
            const char* name;
            const wchar_t* key;
            HRESULT expected;
        };
        const row rows[] = {
            {"unknown key", L"label=x", E_FAIL},
            {"keys keep their case", L"Name=x", E_FAIL},
            {"no value", L"name", E_INVALIDARG},
            {"an empty name would delete", L"name=", E_INVALIDARG},
            {"toolset", L"toolset=Tools\\Analysis", S_OK},
            {"name", L"name=Cut", S_OK},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(change->ChangeToolEntry(bstr(L"Clip").get(), bstr(r.key).get()), r.expected);
        }
        EXPECT_EQ(record_tools(record_of(box.get())), std::vector<std::wstring>{L"Tools\\Analysis|Cut"});
        EXPECT_EQ(change->ChangeToolEntry(nullptr, bstr(L"name=x").get()), E_FAIL);
        com_ptr<IEnumGPTool> tools;
        ASSERT_EQ(box->get_Tools(tools.put()), S_OK);
        // The refusal comes from the listing made just above, not from the name: Cut does exist at
        // this point.
        EXPECT_EQ(change->ChangeToolEntry(bstr(L"Cut").get(), bstr(L"name=Other").get()), E_FAIL) << "after a listing";
    }
}

// A tool maker in place of the content layer's: a function tool of the title, and the kind it
// was asked for.
class recording_tool_maker {
public:
    // Installs itself in the process-wide hooks with a function that captures this, so the object
    // must stay where it is for as long as a toolbox may create tools. Only the maker is replaced;
    // the other hooks keep working.
    recording_tool_maker() : m_saved(lib_utbx::toolbox_hooks())
    {
        lib_utbx::toolbox_hooks().create_tool = [this](std::int32_t kind, const utbx::tool_properties& properties,
                                                       std::wstring_view tool_path, lib_utbx::toolbox_io& storage,
                                                       std::wstring& folder) -> utbx::error_type {
            // Recorded before the refusal is considered, so a refused request is visible in kinds
            // as well.
            kinds.push_back(kind);
            if (refuse)
                return {7, L"maker refused"};
            // The folder's name is handed back to the caller; it must be the one the content is
            // written to.
            folder = std::wstring(tool_path) + L".tool";
            if (utbx::error_type error = storage.make_directory(folder, false); error.failed())
                return error;
            return lib_utbx::write_text(storage, folder + L"/tool.content",
                                        text::from_utf8(function_content(text::to_utf8(std::wstring(properties.displayname)))),
                                        true, false);
        };
    }
    // Puts the whole set of hooks back, not just the maker, so a test may replace further hooks
    // while this object lives.
    ~recording_tool_maker() { lib_utbx::toolbox_hooks() = m_saved; }
    std::vector<std::int32_t> kinds;
    // When set, requests fail with code 7 and a fixed text, before anything is written.
    bool refuse = false;

private:
    lib_utbx::toolbox_services m_saved;
};

// Walks through a creation that succeeds, one stopped by a taken name and one refused by the
// maker, with the record compared after each.
TEST_F(WerkbinUToolsTest, CreateToolMakesTheToolAndRefusesATakenName)
{
    recording_tool_maker maker;
    const fs::path path = folder / "Create.tbx";
    write_toolbox(path, {{"Clip", "", ""}});
    com_ptr<IWerkbin> box = open(path);
    const utbx::toolbox_content_view* record = record_of(box.get());

    com_ptr<IGPTool> tool;
    ASSERT_EQ(box->CreateTool(1, bstr(L"Buffer").get(), bstr(L"Buffer it").get(), bstr(L"About").get(), bstr(L"Tools").get(),
                              nullptr, tool.put()),
              S_OK)
        << text::to_utf8(take_error_text());
    // The kind asked for is not always the one the maker gets: 1 arrives as 0x1001, while 2
    // further down arrives unchanged.
    EXPECT_EQ(maker.kinds, std::vector<std::int32_t>{0x1001}) << "a function tool uses the function object";
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Buffer it");
    EXPECT_EQ(open_tool(box.get(), L"Buffer").get(), tool.get());
    EXPECT_EQ(record_tools(record), (std::vector<std::wstring>{L"Tools|Buffer", L"|Clip"}));

    // A name taken in another case: nothing is asked of the maker, nothing changes.
    runtime_test::clear_error_state();
    com_ptr<IGPTool> again;
    // This refusal comes as a code without error text, and the unchanged size of kinds shows that
    // it happens before the maker is called.
    EXPECT_EQ(box->CreateTool(1, bstr(L"CLIP").get(), nullptr, nullptr, nullptr, nullptr, again.put()),
              static_cast<HRESULT>(0x8FD80034));
    EXPECT_EQ(take_error_text(), L"");
    EXPECT_EQ(maker.kinds.size(), 1u);
    EXPECT_EQ(record_tools(record), (std::vector<std::wstring>{L"Tools|Buffer", L"|Clip"}));

    // The maker's refusal: its code in the low bits, its text as error info.
    maker.refuse = true;
    // The refusal's code 7 is added to the base 0x8FD80000 and gives 0x8FD80007. Nothing of Model
    // may remain, neither in the record nor as a folder.
    EXPECT_EQ(box->CreateTool(2, bstr(L"Model").get(), nullptr, nullptr, nullptr, nullptr, again.put()),
              static_cast<HRESULT>(0x8FD80007));
    EXPECT_EQ(take_error_text(), L"maker refused");
    EXPECT_EQ(maker.kinds.back(), 2);
    EXPECT_EQ(record_tools(record), (std::vector<std::wstring>{L"Tools|Buffer", L"|Clip"}));
    EXPECT_FALSE(fs::exists(path / "Model.tool"));
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// With make_unique at 0 a clash is an error rather than a reason to count up. Names are cleaned
// before they are compared: "Buf fer" loses its blank, becomes Buffer and is then taken.
TEST_F(WerkbinUToolsTest, AddToolRefusesATakenNameWithoutMakeUnique)
{
    com_ptr<IWerkbin> box = open_new({{"Buffer", "", "Buffer"}});
    com_ptr<IWerkbin> source_box = open_new({{"Buffer", "", "Buffer"}}, "Source.tbx");
    com_ptr<IGPTool> source = open_tool(source_box.get(), L"Buffer");
    auto add = box.as<IWerkbinUPrivate>();
    const auto before = record_tools(record_of(box.get()));
    struct row {
        const char* name;
        const wchar_t* tool_name;
        LONG make_unique;
        HRESULT expected;
        const wchar_t* text;
    };
    const row rows[] = {
        {"taken in another case", L"BUFFER", 0, E_INVALIDARG, L"tool exists"},
        {"taken once cleaned", L"Buf fer", 0, E_INVALIDARG, L"tool exists"},
        {"an empty name is kept without make-unique", L"", 0, E_INVALIDARG, L"tool name is empty"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        runtime_test::clear_error_state();
        com_ptr<IGPTool> added;
        EXPECT_EQ(add->AddTool(source.get(), bstr(r.tool_name).get(), nullptr, r.make_unique, added.put()), r.expected);
        // The text tells the rows apart, since the three of them share the same result code.
        EXPECT_EQ(take_error_text(), r.text);
        EXPECT_EQ(added.get(), nullptr);
    }
    com_ptr<IGPTool> added;
    // A null name is an error even with make_unique set, unlike an empty one, which stands for the
    // source's own name.
    EXPECT_EQ(add->AddTool(source.get(), nullptr, nullptr, 1, added.put()), E_FAIL);
    EXPECT_EQ(add->AddTool(nullptr, bstr(L"Other").get(), nullptr, 1, added.put()), E_INVALIDARG);

    // The source's own name, taken when the given one is empty or cleaned away, obeys the rule
    // too: a toolbox written by another program may hold any name.
    com_ptr<IWerkbin> odd_box = open_new({{"My Tool", "", ""}}, "Odd.tbx");
    com_ptr<IGPTool> odd = open_tool(odd_box.get(), L"My Tool");
    // "" is empty and "!?" is cleaned to nothing, so both fall back to "My Tool". That name is
    // checked but not cleaned, and fails at its blank.
    for (const wchar_t* given : {L"", L"!?"}) {
        runtime_test::clear_error_state();
        EXPECT_EQ(add->AddTool(odd.get(), bstr(given).get(), nullptr, 1, added.put()), E_INVALIDARG);
        EXPECT_EQ(take_error_text(), L"invalid tool name 'My Tool', character ' '. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*");
    }
    EXPECT_EQ(record_tools(record_of(box.get())), before);
    EXPECT_FALSE(fs::exists(folder / "Box.tbx" / "My Tool.tool"));
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// Creation has two stages, writing the tool and then opening it. If the second fails, the first
// has to be undone in the record, on disk and in the listing.
TEST_F(WerkbinUToolsTest, AToolThatCannotBeOpenedAfterItsCreationIsTakenOutAgain)
{
    // Its own maker is replaced at once; the object is here because its destructor restores the
    // hooks at the end of the test.
    recording_tool_maker maker;
    lib_utbx::toolbox_hooks().create_tool = [](std::int32_t, const utbx::tool_properties&, std::wstring_view tool_path,
                                               lib_utbx::toolbox_io& storage, std::wstring& folder) -> utbx::error_type {
        folder = std::wstring(tool_path) + L".tool";
        if (utbx::error_type error = storage.make_directory(folder, false); error.failed())
            return error;
        // The maker reports success, but content of "{}" states no tool type, so the failure
        // arises only when the toolbox opens the new tool.
        return lib_utbx::write_text(storage, folder + L"/tool.content", L"{}", true, false);
    };
    const fs::path path = folder / "Undo.tbx";
    write_toolbox(path, {{"Clip", "", ""}});
    com_ptr<IWerkbin> box = open(path);
    com_ptr<IGPTool> tool;
    EXPECT_EQ(box->CreateTool(3, bstr(L"Broken").get(), nullptr, nullptr, nullptr, nullptr, tool.put()), E_FAIL);
    EXPECT_EQ(tool.get(), nullptr);
    EXPECT_EQ(record_tools(record_of(box.get())), std::vector<std::wstring>{L"|Clip"});
    EXPECT_FALSE(fs::exists(path / "Broken.tool"));
    EXPECT_EQ(box->OpenTool(bstr(L"Broken").get(), tool.put()), E_FAIL);
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->get_ToolNames(names.put()), S_OK);
    EXPECT_EQ(walk_names(names.get()), std::vector<std::wstring>{L"Clip"});
}

// Edits that would reach the stored toolbox fail, while AddToolset works because it changes the
// object alone.
TEST_F(WerkbinUToolsTest, ASystemToolboxRefusesToolEditsButKeepsItsToolsets)
{
    const fs::path path = system_toolboxes() / "SysTools.tbx";
    write_toolbox(path, {{"Clip", "Tools", ""}});
    com_ptr<IWerkbin> box = open(path);
    auto impl = box.as<IWerkbinImpl>();
    // Called before any listing or tool is opened. ChangeToolEntry also answers E_FAIL after a
    // listing, so in a later place this would not show that the system toolbox is the reason.
    EXPECT_EQ(box.as<IWerkbinUPrivate>()->ChangeToolEntry(bstr(L"Clip").get(), bstr(L"name=Cut").get()), E_FAIL);
    com_ptr<IGPTool> created;
    EXPECT_EQ(box->CreateTool(1, bstr(L"New").get(), nullptr, nullptr, nullptr, nullptr, created.put()), E_FAIL);
    com_ptr<IGPTool> tool = open_tool(box.get(), L"Clip");
    EXPECT_EQ(impl->DeleteTool(tool.get()), E_FAIL);
    com_ptr<IGPToolset> toolset;
    EXPECT_EQ(impl->AddToolset(bstr(L"Extra").get(), toolset.put()), S_OK);
    EXPECT_EQ(toolsets_of(box.get()), (std::vector<std::wstring>{L"Extra", L"Tools"}));
    EXPECT_EQ(record_tools(record_of(box.get())), std::vector<std::wstring>{L"Tools|Clip"});
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// With make_unique set, both names are counted up until free, independently of each other: the
// name takes the number directly (Buffer1), the display name after a blank (Buffer 1).
TEST_F(WerkbinUToolsTest, AddToolCleansTheNameAndMakesNameAndDisplayNameUnique)
{
    com_ptr<IWerkbin> box = open_new({{"Buffer", "", "Buffer"}});
    // The source as the content writer makes it: its title in its resource file.
    const fs::path source_path = folder / "Source.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(source_path), {}).ok());
    com_ptr<IWerkbin> source_box = open(source_path);
    com_ptr<IGPTool> source;
    ASSERT_EQ(source_box->CreateTool(1, bstr(L"Buffer").get(), bstr(L"Buffer").get(), nullptr, bstr(L"Tools").get(), nullptr,
                                     source.put()),
              S_OK);
    auto add = box.as<IWerkbinUPrivate>();
    struct row {
        const char* name;
        const wchar_t* tool_name;
        const wchar_t* expected_name;
        const wchar_t* expected_display;
    };
    // The rows build on one another in the same toolbox. The third shows the two counters parting:
    // "2nd tool" is cleaned to the free name ndtool and needs no number, while the title is
    // already at Buffer 3. The fourth then gets Buffer3 with the title Buffer 4.
    const row rows[] = {
        {"name and display name taken", L"Buffer", L"Buffer1", L"Buffer 1"},
        {"the counted name taken too", L"Buffer", L"Buffer2", L"Buffer 2"},
        {"a digit and a blank cleaned away", L"2nd tool", L"ndtool", L"Buffer 3"},
        {"an empty name is the source's", L"", L"Buffer3", L"Buffer 4"},
        {"a name cleaned to nothing is the source's", L"!?", L"Buffer4", L"Buffer 5"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IGPTool> added;
        ASSERT_EQ(add->AddTool(source.get(), bstr(r.tool_name).get(), bstr(L"Kit").get(), 1, added.put()), S_OK)
            << text::to_utf8(take_error_text());
        EXPECT_EQ(text_of(added.get(), &IGPTool::get_Name), r.expected_name);
        EXPECT_EQ(text_of(added.get(), &IGPTool::get_DisplayName), r.expected_display);
        EXPECT_EQ(text_of(added.get(), &IGPTool::get_Category), L"Kit");
        EXPECT_EQ(open_tool(box.get(), r.expected_name).get(), added.get());
    }
    // The out-pointer may be null: the copy is made all the same and shows up as "|Plain" in the
    // record below, at the top level because no toolset was given.
    EXPECT_EQ(add->AddTool(source.get(), bstr(L"Plain").get(), nullptr, 0, nullptr), S_OK) << "no tool asked for";
    EXPECT_EQ(record_tools(record_of(box.get())),
              (std::vector<std::wstring>{L"Kit|Buffer1", L"Kit|Buffer2", L"Kit|Buffer3", L"Kit|Buffer4", L"Kit|ndtool", L"|Buffer",
                                         L"|Plain"}));
    EXPECT_TRUE(fs::exists(folder / "Box.tbx" / "ndtool.tool" / "tool.content"));
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// Goes through the real maker, not a recording one, for a new empty toolbox of both kinds.
TEST_F(WerkbinUToolsTest, AFunctionToolCreatedThroughTheToolboxUsesTheFunctionObject)
{
    for (const char* name : {"Made.tbx", "Made.ltbx"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), {}).ok());
        com_ptr<IWerkbin> box = open(path);
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->CreateTool(1, bstr(L"Clip").get(), bstr(L"Clip it").get(), nullptr, bstr(L"Tools").get(), nullptr,
                                  tool.put()),
                  S_OK)
            << text::to_utf8(take_error_text());
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Clip it");
        // The cast is unchecked and holds because the tool was created as kind 1, a function tool;
        // for another kind the guid below could not be read this way.
        const auto* content = static_cast<const utbx::function_content_view*>(content_of(tool.get()));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->guid, L"{dde51523-07c1-42f0-986a-055ee680eaeb}");
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Category), L"Tools");
    }
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// The source here is no tool of this module but a fake of another kind, so its content must be
// converted rather than copied. The result then follows the same naming rules as any other added
// tool.
TEST_F(WerkbinUToolsTest, AddToolConvertsAToolOfAnotherToolboxKind)
{
    for (const char* toolbox : {"Import.tbx", "Import.ltbx"}) {
        SCOPED_TRACE(toolbox);
        com_ptr<IWerkbin> box = open_new({{"Buffer", "", "Buffer"}}, toolbox);
        com_ptr<IGPTool> source;
        auto* legacy = new content_test::legacy_tool;
        // From here source owns the fake; legacy remains as a plain pointer for setting it up and
        // is valid only as long as source holds it.
        source.attach(legacy);
        legacy->inner.function.attach(static_cast<IGPFunction*>(
            new content_test::fake_function(guid_from_literal("1B2C3D4E-0000-4000-8000-00000000ABCD"))));
        com_ptr<IGPTool> added;
        ASSERT_EQ(box.as<IWerkbinUPrivate>()->AddTool(source.get(), bstr(L"").get(), bstr(L"Kit").get(), 1, added.put()), S_OK)
            << text::to_utf8(take_error_text());
        // No name was given, so the source's own is used; with Buffer taken it becomes Buffer1.
        EXPECT_EQ(text_of(added.get(), &IGPTool::get_Name), L"Buffer1");
        EXPECT_EQ(text_of(added.get(), &IGPTool::get_DisplayName), L"Buffer 1");
        EXPECT_EQ(text_of(added.get(), &IGPTool::get_Category), L"Kit");
        const auto* content = static_cast<const utbx::function_content_view*>(content_of(added.get()));
        ASSERT_NE(content, nullptr);
        // The function's id is stored in braces and in lower case, whatever the case of the
        // literal it was made from.
        EXPECT_EQ(content->guid, L"{1b2c3d4e-0000-4000-8000-00000000abcd}");
    }
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// A copy whose title cannot be written adds nothing, in a folder and in an archive: the
// toolbox lists what it listed before, also when opened again, and keeps no folder of it.
TEST_F(WerkbinUToolsTest, AddToolWhoseTitleCannotBeWrittenAddsNothing)
{
    // The source is created before the hooks are replaced, so its storage does not follow the
    // script and only the target's write can be refused.
    const fs::path source_path = folder / "Source.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(source_path), {}).ok());
    com_ptr<IWerkbin> source_box = open(source_path);
    com_ptr<IGPTool> source;
    ASSERT_EQ(source_box->CreateTool(1, bstr(L"Buffer").get(), bstr(L"Buffer").get(), nullptr, nullptr, nullptr, source.put()),
              S_OK);
    toolbox_test::content_script script;
    lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
    const lib_utbx::toolbox_services saved = hooks;
    // Wraps the storage the saved factory makes; inner is a copy because the hook itself now leads
    // to this function.
    hooks.make_storage = [&script, inner = saved.make_storage](std::wstring_view path, bool is_folder) {
        std::unique_ptr<lib_utbx::toolbox_io> made = inner(path, is_folder);
        return made ? std::make_unique<toolbox_test::scripted_storage>(std::move(made), script) : std::move(made);
    };
    for (const char* name : {"Box.tbx", "Box.ltbx"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        {
            com_ptr<IWerkbin> box = open_new({{"Buffer", "", "Buffer"}}, name);
            // Names the one file whose write is to be refused: the resource file holding the
            // title. The tool's folder is already being filled by then, so a failure here needs an
            // undo.
            script.fail_write_of = L"Clip.tool/tool.content.rc";
            script.fail_write_after = 1;
            runtime_test::clear_error_state();
            com_ptr<IGPTool> added;
            EXPECT_EQ(box.as<IWerkbinUPrivate>()->AddTool(source.get(), bstr(L"Clip").get(), nullptr, 0, added.put()), E_FAIL);
            // The script empties this field when it refuses the write. Without this check the test
            // could pass on some other E_FAIL that never reached the title.
            EXPECT_TRUE(script.fail_write_of.empty()) << "the title's write was refused";
            // Cleared in any case, so that a refusal that did not happen cannot strike in the
            // reopening below or in the next round.
            script.fail_write_of.clear();
            EXPECT_EQ(take_error_text(), L"storage call refused");
            EXPECT_EQ(added.get(), nullptr);
            EXPECT_EQ(record_tools(record_of(box.get())), std::vector<std::wstring>{L"|Buffer"});
        }
        // A new object reads the toolbox from disk, which shows that the stored index is as before
        // and not just the record in memory.
        com_ptr<IWerkbin> again = open(path);
        com_ptr<IEnumGPToolName> names;
        ASSERT_EQ(again->get_ToolNames(names.put()), S_OK);
        EXPECT_EQ(walk_names(names.get()), std::vector<std::wstring>{L"Buffer"});
        EXPECT_FALSE(record_of(again.get())->storage->exists(L"Clip.tool"));
    }
    hooks = saved;
}

}  // namespace
}  // namespace objects_test

namespace objects_test {
namespace {

// One step of a sequence: what is done, to which tool, with which second value.
struct tool_step {
    // The name in a step is the one the tool has at that moment: after a rename from B to Bee the
    // following steps say Bee.
    enum kind { create, open, release, rename, move, remove } what;
    std::wstring name;
    std::wstring value;  // the new name of a rename, the toolset of a move
};

// The start tools are written at the top level without a title; the steps then run on that one
// toolbox in order.
struct tool_sequence {
    const char* name;
    std::vector<std::wstring> start;
    std::vector<tool_step> steps;
};

// After every step of each sequence the toolbox's look-ups (OpenTool, a live tool's store and
// delete, its release, the record's look-up by name) answer as a walk of the record's list
// does: every listed tool opens in any letter case as the live tool held for it, no other name
// opens, and a held tool is found again for a store.
TEST_F(WerkbinUToolsTest, LookUpsFollowRenamesDeletesAndReAddsAsAListWalkDoes)
{
    using step = tool_step;
    // The sequences mix changes of names and of list positions with held and released tools. In
    // the one that adds tools, deleting A moves B and C forward in the list, and the tool created
    // as "a" later takes the freed name at another place. In the last, New becomes Old and a
    // further New is made, so both names lead to other tools than at the start.
    const std::vector<tool_sequence> sequences = {
        {"rename a held tool, release it, reopen both names",
         {L"A", L"B", L"C"},
         {{step::open, L"B", L""}, {step::rename, L"B", L"Bee"}, {step::release, L"Bee", L""}, {step::open, L"Bee", L""},
          {step::release, L"Bee", L""}}},
        {"rename to a case variant of itself",
         {L"Clip"},
         {{step::open, L"Clip", L""}, {step::rename, L"Clip", L"CLIP2"}, {step::rename, L"CLIP2", L"clip"}, {step::release, L"clip", L""}}},
        {"delete a held tool and add one of the same name",
         {L"A", L"B"},
         {{step::open, L"A", L""}, {step::remove, L"A", L""}, {step::create, L"A", L""}, {step::release, L"A", L""},
          {step::open, L"a", L""}}},
        {"delete, re-add in another case, rename the new one away",
         {L"Tool1", L"Tool2", L"Tool3"},
         {{step::open, L"Tool2", L""}, {step::remove, L"Tool2", L""}, {step::create, L"TOOL2", L""}, {step::rename, L"TOOL2", L"Moved"},
          {step::create, L"tool2", L""}, {step::release, L"Moved", L""}, {step::release, L"tool2", L""}}},
        {"move a tool between toolsets while held",
         {L"A", L"B"},
         {{step::open, L"B", L""}, {step::move, L"B", L"Tools"}, {step::release, L"B", L""}, {step::move, L"B", L"Tools\\Deep"}}},
        {"add tools one after another, delete the first, add two more",
         {L"A"},
         {{step::create, L"B", L""}, {step::create, L"C", L""}, {step::open, L"A", L""}, {step::remove, L"A", L""},
          {step::create, L"D", L""}, {step::create, L"a", L""}, {step::release, L"D", L""}, {step::open, L"c", L""}}},
        {"rename one tool onto another's old name after that one went",
         {L"Old", L"New"},
         {{step::open, L"Old", L""}, {step::open, L"New", L""}, {step::remove, L"Old", L""}, {step::rename, L"New", L"Old"},
          {step::release, L"Old", L""}, {step::create, L"New", L""}}},
    };

    for (const char* toolbox : {"Seq.tbx", "Seq.ltbx"}) {
        for (const tool_sequence& sequence : sequences) {
            SCOPED_TRACE(std::string(toolbox) + ": " + sequence.name);
            std::vector<tool_row> rows;
            for (const std::wstring& name : sequence.start)
                rows.push_back({text::to_utf8(name), "", ""});
            // A folder per run, not the fixture's, because the same file name is used again for
            // each sequence.
            const fs::path path = fresh_folder() / toolbox;
            write_toolbox(path, rows);
            com_ptr<IWerkbin> box = open(path);
            auto impl = box.as<IWerkbinImpl>();
            // The tools the test holds, by name in the record's spelling (folded keys).
            std::map<std::wstring, com_ptr<IGPTool>> held;
            // Names are added and never removed, so the checks also try names that were renamed
            // away or deleted, which must then fail to open.
            std::vector<std::wstring> every_name = sequence.start;
            // Folds character by character with the runtime's own case folding, so that the test's
            // idea of equal names does not depend on the C locale.
            const auto fold = [](std::wstring text) {
                for (wchar_t& c : text)
                    c = FoldCase(c);
                return text;
            };
            // Returns the held tool, opening it on first use. The result is a reference into the
            // map: it survives insertions, but not the erasure of its own entry.
            const auto held_tool = [&](const std::wstring& name) -> com_ptr<IGPTool>& {
                com_ptr<IGPTool>& tool = held[fold(name)];
                if (!tool)
                    tool = open_tool(box.get(), name);
                return tool;
            };

            for (std::size_t at = 0; at < sequence.steps.size(); ++at) {
                const tool_step& s = sequence.steps[at];
                SCOPED_TRACE("step " + std::to_string(at));
                every_name.push_back(s.name);
                switch (s.what) {
                case step::create: {
                    com_ptr<IGPTool> made;
                    ASSERT_EQ(box->CreateTool(1, bstr(s.name).get(), nullptr, nullptr, nullptr, nullptr, made.put()), S_OK)
                        << text::to_utf8(take_error_text());
                    held[fold(s.name)] = made;
                    break;
                }
                case step::open:
                    held_tool(s.name);
                    break;
                case step::release:
                    // Drops the test's hold; the next open must then work without the earlier live
                    // tool being kept by the test.
                    held.erase(fold(s.name));
                    break;
                case step::rename: {
                    // A copy, not a reference, because the entry is erased below while the tool is
                    // still needed.
                    com_ptr<IGPTool> tool = held_tool(s.name);
                    ASSERT_EQ(tool->put_Name(bstr(s.value).get()), S_OK);
                    // Setting the name changes the live tool; the store carries it into the record
                    // and the storage. Both are needed before the new name can be found there.
                    ASSERT_EQ(impl->StoreTool(tool.get()), S_OK) << text::to_utf8(take_error_text());
                    // The erasure must come before the insertion. If the two names differ in case
                    // alone they share one key, and the other order would throw the tool out
                    // again.
                    held.erase(fold(s.name));
                    held[fold(s.value)] = tool;
                    every_name.push_back(s.value);
                    break;
                }
                case step::move: {
                    com_ptr<IGPTool>& tool = held_tool(s.name);
                    ASSERT_EQ(tool->put_Category(bstr(s.value).get()), S_OK);
                    ASSERT_EQ(impl->StoreTool(tool.get()), S_OK) << text::to_utf8(take_error_text());
                    break;
                }
                case step::remove: {
                    // Copied for the same reason as in a rename: the deleted tool is used once
                    // more after its entry has gone.
                    com_ptr<IGPTool> tool = held_tool(s.name);
                    ASSERT_EQ(impl->DeleteTool(tool.get()), S_OK) << text::to_utf8(take_error_text());
                    held.erase(fold(s.name));
                    // A deleted tool is no tool of the toolbox any more.
                    EXPECT_EQ(impl->StoreTool(tool.get()), E_INVALIDARG);
                    break;
                }
                }

                // The plain walk: the record's list, front to back, folded names compared.
                utbx::toolbox_content_view* record = record_of(box.get());
                ASSERT_NE(record, nullptr);
                // The reference for the checks: a linear search without any index. The pointer it
                // returns leads into the list and is good until the next step changes that list.
                const auto walked = [&](const std::wstring& name) -> const utbx::toolbox_content_view::tool_entry* {
                    for (const auto& tool : record->tools) {
                        if (fold(tool.name) == fold(name))
                            return &tool;
                    }
                    return nullptr;
                };
                for (const std::wstring& probe : every_name) {
                    for (const std::wstring& spelling : {probe, fold(probe)}) {
                        SCOPED_TRACE(text::to_utf8(spelling));
                        const auto* expected = walked(spelling);
                        // Addresses are compared, so the look-up must yield the same entry of the
                        // list and not one that is merely equal; for an unknown name both are
                        // null.
                        EXPECT_EQ(record->find_tool(spelling), expected);
                        com_ptr<IGPTool> tool;
                        const HRESULT hr = box->OpenTool(bstr(spelling).get(), tool.put());
                        // A name not in the list must fail to open, and there is nothing further
                        // to compare for it.
                        if (expected == nullptr) {
                            EXPECT_EQ(hr, E_FAIL);
                            continue;
                        }
                        ASSERT_EQ(hr, S_OK) << text::to_utf8(take_error_text());
                        // The tool reports the spelling stored in the record, even when it was
                        // opened by the folded one.
                        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), expected->name);
                        const auto kept = held.find(fold(spelling));
                        if (kept != held.end()) {
                            EXPECT_EQ(tool.get(), kept->second.get()) << "the live tool held";
                        }
                        // S_FALSE means the tool was recognised and had nothing to write. A stale
                        // entry would give E_INVALIDARG, as after a deletion.
                        EXPECT_EQ(impl->StoreTool(tool.get()), S_FALSE) << "the live tool is found for a store";
                    }
                }
            }
            // Every tool goes before its toolbox, each release finding its entry.
            held.clear();
            com_ptr<IEnumGPTool> tools;
            // With no tool held by the test any more, each listed tool has to open anew; a count
            // below the record's size means that the walk passed one over.
            ASSERT_EQ(box->get_Tools(tools.put()), S_OK);
            std::size_t count = 0;
            com_ptr<IGPTool> tool;
            while (tools->Next(tool.put()) == S_OK)
                ++count;
            EXPECT_EQ(count, record_of(box.get())->tools.size());
        }
    }
}

}  // namespace
}  // namespace objects_test
