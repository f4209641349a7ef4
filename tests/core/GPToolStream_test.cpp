/*
 * Checks how a GPTool keeps its fields in a stream and hands them to another tool. The stream
 * tests build the bytes field by field for a chosen version, give them to Load, and read the tool
 * back through its getters into one struct; the round trip and the help path test also run Save.
 * Load either takes over a complete stream or fails and leaves the earlier state standing. The
 * later tests cover CopyFrom within one toolbox and CopyTo into another, with fake toolboxes that
 * supply names and count their calls. Tools and toolboxes are raw pointers, released by hand,
 * tools before their toolbox.
 */
#include <filesystem>
#include <vector>

#include "core/GPTool.h"
#include "core/core_test_support.h"
#include "platform/com_activation.h"
#include "platform/system_fixtures.h"
#include "runtime_support/GPSwitchDir.h"

namespace {

using namespace core_test;
namespace fs = std::filesystem;

class GPToolStreamTest : public CountedTest {};

// The defaults differ from what Load sets for a field its version lacks (-1 for the tool ID,
// otherwise 0 or an empty string), so a test can tell a field that was read from one that was
// defaulted.
struct Stored {
    std::wstring name = L"Clip";
    std::wstring display_name = L"Clip Tool";
    std::wstring description = L"Cuts features";
    std::wstring category = L"Extract";
    LONG tool_id = 7;
    SHORT relative_paths = VARIANT_TRUE;
    std::wstring help_file = L"guide.chm";
    LONG help_context = 12;
};

// ASSERT_EQ returns from the enclosing function and therefore needs one that returns void. A
// failed write ends this helper alone; common_stream, which returns a value, has to use EXPECT_EQ
// and goes on.
void write_text(IStream* stream, const std::wstring& value) { ASSERT_EQ(WriteString(stream, String(value)), S_OK); }

// The common stream of `version` with the fields that version holds.
com_ptr<IStream> common_stream(SHORT version, const Stored& fields = {})
{
    com_ptr<IStream> stream = memory_stream();
    EXPECT_EQ(AfStreamWrite(stream.get(), version), S_OK);
    write_text(stream.get(), fields.name);
    write_text(stream.get(), fields.display_name);
    // The order of these blocks is the byte order of the stream, not the order in which versions
    // gained fields: the description of version 3 comes before the category, and the tool ID of
    // version 2 after it. Version 7 gets the same fields as version 6, and a negative version
    // fails each test and gets the layout of version 1.
    if (version >= 3)
        write_text(stream.get(), fields.description);
    write_text(stream.get(), fields.category);
    if (version >= 2) {
        EXPECT_EQ(AfStreamWrite(stream.get(), fields.tool_id), S_OK);
    }
    // Version 4 adds a string that no getter gives back. Load still has to read past it, or the
    // SHORT and the strings behind it would be taken from the wrong place.
    if (version >= 4)
        write_text(stream.get(), L"ignored");
    if (version >= 5) {
        EXPECT_EQ(AfStreamWrite(stream.get(), fields.relative_paths), S_OK);
    }
    if (version >= 6) {
        write_text(stream.get(), fields.help_file);
        EXPECT_EQ(AfStreamWrite(stream.get(), fields.help_context), S_OK);
    }
    rewind(stream.get());
    return stream;
}

// Reads from the start whatever the stream's position was, in pieces of up to 256 bytes, until a
// read fails or delivers nothing. The position is back at the start afterwards, so a caller that
// was in the middle of the stream loses its place.
std::vector<BYTE> bytes_of(IStream* stream)
{
    rewind(stream);
    std::vector<BYTE> bytes;
    BYTE buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    rewind(stream);
    return bytes;
}

com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream = memory_stream();
    // An empty vector may give a null data pointer, so the write is left out and the result is a
    // stream of length zero. The truncation test needs that for its cut at byte 0.
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    rewind(stream.get());
    return stream;
}

struct Observed {
    std::wstring name, display_name, description, category, help_file;
    LONG tool_id = 0;
    VARIANT_BOOL relative_paths = 0;
    LONG help_context = 0;
};

// Takes a snapshot through the public getters without looking at their results. A getter that
// fails before writing leaves the preset 0 in a numeric field, which then shows as a difference in
// the caller's comparison.
Observed observe(TestTool* tool)
{
    Observed seen;
    unique_bstr value;
    tool->get_Name(value.put());
    seen.name = wide(value.get());
    tool->get_DisplayName(value.put());
    seen.display_name = wide(value.get());
    tool->get_Description(value.put());
    seen.description = wide(value.get());
    tool->get_Category(value.put());
    seen.category = wide(value.get());
    tool->get_HelpFile(value.put());
    seen.help_file = wide(value.get());
    tool->get_ToolID(&seen.tool_id);
    tool->get_RelativePaths(&seen.relative_paths);
    tool->get_HelpContext(&seen.help_context);
    return seen;
}

TEST_F(GPToolStreamTest, EachVersionReadsItsFieldsAndDefaultsTheRest)
{
    struct Case {
        SHORT version;
        std::wstring description;
        LONG tool_id;
        VARIANT_BOOL relative_paths;
        std::wstring help_file;
        LONG help_context;
    } cases[] = {
        {1, L"", -1, 0, L"", 0},
        {2, L"", 7, 0, L"", 0},
        {3, L"Cuts features", 7, 0, L"", 0},
        {4, L"Cuts features", 7, 0, L"", 0},
        {5, L"Cuts features", 7, VARIANT_TRUE, L"", 0},
        {6, L"Cuts features", 7, VARIANT_TRUE, L"guide.chm", 12},
        {-3, L"", -1, 0, L"", 0},  // a negative version reads like version 1
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "version " << row.version);
        auto* tool = new TestTool();
        // Load has to overwrite this 99 even when the version holds no help context: the rows for
        // versions 1 to 5 expect 0. A Load that merely skipped absent fields would leave 99
        // behind.
        tool->put_HelpContext(99);
        ASSERT_EQ(tool->Load(common_stream(row.version).get()), S_OK);
        const Observed seen = observe(tool);
        EXPECT_EQ(seen.name, L"Clip");
        EXPECT_EQ(seen.display_name, L"Clip Tool");
        EXPECT_EQ(seen.category, L"Extract");
        EXPECT_EQ(seen.description, row.description);
        EXPECT_EQ(seen.tool_id, row.tool_id);
        EXPECT_EQ(seen.relative_paths, row.relative_paths);
        EXPECT_EQ(seen.help_file, row.help_file);
        EXPECT_EQ(seen.help_context, row.help_context);
        EXPECT_EQ(tool->IsDirty(), S_FALSE);
        tool->tool()->Release();
    }
}

TEST_F(GPToolStreamTest, SaveWritesVersionSixAndLoadGivesItBack)
{
    auto* source = new TestTool();
    ASSERT_EQ(source->Load(common_stream(6).get()), S_OK);
    // Changes one field after Load, which makes the tool dirty and gives the copy a value, 5, that
    // differs from the 12 in the source stream. The first Save passes FALSE and must leave the
    // dirty state alone; the second passes TRUE and clears it.
    source->put_HelpContext(5);
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(source->Save(stream.get(), FALSE), S_OK);
    EXPECT_EQ(source->IsDirty(), S_OK) << "saved without clearing dirty";
    ASSERT_EQ(source->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(source->IsDirty(), S_FALSE);

    const std::vector<BYTE> bytes = bytes_of(stream.get());
    ASSERT_GE(bytes.size(), 2u);
    // The version is a SHORT at the very start with its low byte first, so version 6 is the bytes
    // 6 and 0.
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(bytes[1], 0);

    auto* copy = new TestTool();
    // Back to the start, where the first of the two saves begins. No field changed between them,
    // so it holds the same values as the tool has now.
    rewind(stream.get());
    ASSERT_EQ(copy->Load(stream.get()), S_OK);
    const Observed a = observe(source);
    const Observed b = observe(copy);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.description, a.description);
    EXPECT_EQ(b.tool_id, a.tool_id);
    EXPECT_EQ(b.help_file, a.help_file);
    EXPECT_EQ(b.help_context, 5);
    source->tool()->Release();
    copy->tool()->Release();
}

TEST_F(GPToolStreamTest, NewerVersionAndEveryShortStreamFailAndLeaveTheToolUnchanged)
{
    const std::vector<BYTE> full = bytes_of(common_stream(6).get());
    std::vector<std::pair<std::string, std::vector<BYTE>>> broken;
    broken.emplace_back("version 7", bytes_of(common_stream(7).get()));
    // Makes each proper prefix of a good version 6 stream, from no bytes up to one byte short. The
    // cuts thus fall between fields as well as inside a number, a string count or a string's
    // characters.
    for (std::size_t length = 0; length < full.size(); ++length)
        broken.emplace_back("cut at byte " + std::to_string(length), std::vector<BYTE>(full.begin(), full.begin() + length));
    // A name count far beyond the bytes there: refused before anything is allocated.
    std::vector<BYTE> huge = {6, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0};
    // The bytes 6, 0 are the version and FF FF FF 7F, low byte first, the count 2147483647, while
    // a single two-byte character follows. Trusting the count would mean asking for about 4 GB.
    broken.emplace_back("name count beyond the stream", huge);

    for (const auto& [name, bytes] : broken) {
        SCOPED_TRACE(name);
        auto* tool = new TestTool();
        // Gives the tool a state that differs from the stream in each checked field. If Load
        // assigned fields while reading, a cut late in the stream would leave "Clip" here in place
        // of "Old".
        tool->SetStored(L"Old", L"Old Tool", 3);
        tool->put_HelpFile(bstr(L"old.chm").get());
        auto* renderer = new runtime_test::fake_object<IGPRendererCompanion>();
        tool->set_renderer(renderer->unknown(), 2);
        renderer->Release();

        const HRESULT hr = tool->Load(stream_of(bytes).get());
        EXPECT_TRUE(FAILED(hr));
        if (name == "version 7") {
            EXPECT_EQ(hr, E_FAIL);
        }
        const Observed seen = observe(tool);
        EXPECT_EQ(seen.name, L"Old");
        EXPECT_EQ(seen.display_name, L"Old Tool");
        EXPECT_EQ(seen.tool_id, 3);
        EXPECT_EQ(seen.help_file, L"old.chm");
        // The setters above made the tool dirty, and a failed Load must not report it as saved.
        // The renderer, too, goes only when a Load succeeds, as LoadDropsTheRendererObjects shows.
        EXPECT_EQ(tool->IsDirty(), S_OK);
        EXPECT_NE(tool->renderer_helper(), nullptr);
        tool->tool()->Release();
    }
}

TEST_F(GPToolStreamTest, LoadDropsTheRendererObjects)
{
    auto* tool = new TestTool();
    auto* renderer = new runtime_test::fake_object<IGPRendererCompanion>();
    tool->set_renderer(renderer->unknown(), 2);
    renderer->Release();
    ASSERT_EQ(tool->Load(common_stream(6).get()), S_OK);
    EXPECT_EQ(tool->renderer_helper(), nullptr);
    tool->tool()->Release();
}

TEST(GPToolNameFolding, UnitsAbove127BecomeLetters)
{
    // Thirty replaced units run past the alphabet: the first 26 give A to Z, and the last four
    // give A, A, B, C, so A comes twice after Z.
    std::wstring thirty(30, L'é');
    std::wstring with_nul = L"a\u00F6";
    // The NUL is appended as a character because a wide literal turned into a std::wstring ends at
    // its first NUL. The ö before it becomes A, and the one behind it stays.
    with_nul += L'\0';
    with_nul += L"\u00F6b";
    std::wstring folded_nul = L"aA";
    folded_nul += L'\0';
    folded_nul += L"\u00F6b";
    const struct {
        const char* name;
        std::wstring stored;
        std::wstring loaded;
    } cases[] = {
        {"thirty non-ASCII units", thirty, L"ABCDEFGHIJKLMNOPQRSTUVWXYZAABC"},
        {"o umlaut then sharp s in ASCII", L"Gr\u00F6\u00DFe_1", L"GrABe_1"},
        {"ASCII and unit 127 stay", L"Clip_1\x7F", L"Clip_1\x7F"},
        {"unit 128 is the first replaced", L"\x80x", L"Ax"},
        {"folding stops at the first NUL", with_nul, folded_nul},
        {"a character outside the BMP is two units", L"a\U0001F600b\u00E9", L"aABbC"},
    };
    // The letter depends on how many units were replaced before, not on the position in the name.
    // In "Größe_1" ö is the first and ß the second, which gives "GrABe_1". The emoji is a
    // surrogate pair and uses up A and B, so the é after it becomes C.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FoldStoredToolName(row.stored), row.loaded);
    }
}

TEST_F(GPToolStreamTest, LoadFoldsTheNameOnly)
{
    Stored fields;
    fields.name = L"Gr\u00F6\u00DFe";
    fields.display_name = L"Gr\u00F6\u00DFe";
    auto* tool = new TestTool();
    ASSERT_EQ(tool->Load(common_stream(6, fields).get()), S_OK);
    EXPECT_EQ(tool->StoredName(), L"GrABe");
    EXPECT_EQ(tool->StoredDisplayName(), L"Gr\u00F6\u00DFe");
    tool->tool()->Release();
}

class GPToolHelpPathTest : public GPToolStreamTest {
protected:
    void SetUp() override
    {
        GPToolStreamTest::SetUp();
        // Resolves links in the scratch path. Load builds full paths from the current directory,
        // and the test compares them as strings with this folder, so both have to use the same
        // spelling.
        m_folder = fs::canonical(m_scratch.path());
        fs::create_directories(m_folder / "help");
    }

    // The help file field as Save wrote it.
    static std::wstring stored_help_file(IStream* stream)
    {
        rewind(stream);
        SHORT version = 0;
        AfStreamRead(stream, &version);
        unique_bstr skipped;
        // Steps over name, display name, description and category, then over the tool ID, the
        // extra string of version 4 and the relative-paths flag. The count of four and the order
        // have to follow the layout in common_stream; a change to the format needs a change here.
        for (int i = 0; i < 4; ++i)
            ReadString(stream, skipped.put());
        LONG id = 0;
        AfStreamRead(stream, &id);
        ReadString(stream, skipped.put());
        SHORT relative = 0;
        AfStreamRead(stream, &relative);
        unique_bstr help;
        EXPECT_EQ(ReadString(stream, help.put()), S_OK);
        rewind(stream);
        return wide(help.get());
    }

    system_test::scratch_folder m_scratch;
    fs::path m_folder;
};

TEST_F(GPToolHelpPathTest, RelativeHelpPathAgainstTheToolboxFolder)
{
    const std::wstring folder = system_test::wide(m_folder);
    const struct {
        const char* name;
        std::wstring help_file;
        std::wstring written;
    } cases[] = {
        {"full path inside the toolbox folder", folder + L"/help/guide.chm", L"help\\guide.chm"},
        {"bare file name", L"guide.chm", L"guide.chm"},
        {"URL", L"http://example.org/help/guide.htm", L"http://example.org/help/guide.htm"},
    };
    // With the toolbox in folder F, F/help/guide.chm is written as help\guide.chm and comes back
    // as F/help/guide.chm. A bare guide.chm stays bare both ways, although the current directory
    // would allow a full path to be made of it, and a URL is left alone.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto* toolbox = new FakeToolbox(folder + L"/Box.tbx");
        auto* tool = new TestTool(toolbox->cache());
        tool->SetStored(L"Clip", L"Clip Tool", 1);
        tool->put_RelativePaths(VARIANT_TRUE);
        tool->put_HelpFile(bstr(row.help_file).get());
        com_ptr<IStream> stream = memory_stream();
        ASSERT_EQ(tool->Save(stream.get(), TRUE), S_OK);
        EXPECT_EQ(stored_help_file(stream.get()), row.written);
        unique_bstr kept;
        tool->get_HelpFile(kept.put());
        EXPECT_EQ(wide(kept.get()), row.help_file) << "the tool keeps its full path";

        // A toolbox loads its tools with its own folder as the current directory.
        auto* loaded = new TestTool(toolbox->cache());
        {
            // A relative path is resolved while Load runs, so the switch has to be in place before
            // the call. The block ends it before the next row.
            GPSwitchDir cwd{String(folder)};
            ASSERT_EQ(loaded->Load(stream.get()), S_OK);
        }
        loaded->get_HelpFile(kept.put());
        EXPECT_EQ(wide(kept.get()), row.help_file);
        loaded->tool()->Release();
        tool->tool()->Release();
        toolbox->GetOwnUnknown()->Release();
    }
}

TEST_F(GPToolStreamTest, CopyFromTakesTheSharedFieldsAndTestsNamesInTheToolbox)
{
    auto* toolbox = new FakeToolbox();
    // This list is what the name tests look at, whatever tools exist. Erase is in it at first, so
    // the source's own name counts as taken for the target.
    toolbox->tool_names = {{L"Clip", L"Clip Tool"}, {L"Buffer", L"Buffer Tool"}, {L"Erase", L"Erase Tool"}};
    auto* source = new TestTool(toolbox->cache());
    source->SetStored(L"Erase", L"Erase Tool", 9);
    source->put_Description(bstr(L"Removes").get());
    source->put_HelpContext(4);
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()), S_OK);
    source->put_Metadata(metadata.get());

    auto* target = new TestTool(toolbox->cache());
    target->SetStored(L"Clip", L"Clip Tool", 2);
    EXPECT_EQ(target->CopyFrom(source->tool()), E_INVALIDARG) << "Erase belongs to another tool";
    EXPECT_EQ(target->StoredName(), L"Clip");

    toolbox->tool_names = {{L"Clip", L"Clip Tool"}, {L"Buffer", L"Buffer Tool"}};
    // Now the name Erase is free but the display name is still listed for Buffer. CopyFrom must
    // look at both before it assigns either.
    source->SetStored(L"Erase", L"Buffer Tool", 9);
    EXPECT_EQ(target->CopyFrom(source->tool()), E_INVALIDARG) << "the display name belongs to a third tool";
    EXPECT_EQ(target->StoredDisplayName(), L"Clip Tool");

    source->SetStored(L"Erase", L"Erase Tool", 9);
    ASSERT_EQ(target->CopyFrom(source->tool()), S_OK);
    const Observed seen = observe(target);
    EXPECT_EQ(seen.name, L"Erase");
    EXPECT_EQ(seen.display_name, L"Erase Tool");
    EXPECT_EQ(seen.description, L"Removes");
    EXPECT_EQ(seen.help_context, 4);
    EXPECT_EQ(seen.tool_id, 2) << "the tool ID stays";
    com_ptr<IPropertySet> shared;
    target->get_Metadata(shared.put());
    // Compares pointers: source and target refer to one property set, so a later change through
    // either tool is seen by both.
    EXPECT_EQ(shared.get(), metadata.get());
    source->tool()->Release();
    target->tool()->Release();
    toolbox->GetOwnUnknown()->Release();
}

class GPToolCopyToTest : public GPToolStreamTest {
protected:
    void SetUp() override
    {
        GPToolStreamTest::SetUp();
        m_source_box = new FakeToolbox(L"/data/a/Source.tbx");
        m_target_box = new FakeToolbox(L"/data/b/Target.tbx");
        // The suffix makes the target toolbox hand out other names than the ones asked for, Clip_1
        // for Clip. A copy that wrote the source's name over it would be found out.
        m_target_box->name_suffix = L"_1";
        m_source = new TestTool(m_source_box->cache());
        m_source->SetStored(L"Clip", L"Clip Tool", 3);
        m_source->put_Category(bstr(L"Old\\Place").get());
        m_source->put_RelativePaths(VARIANT_TRUE);
        m_source->put_HelpFile(bstr(L"/data/a/help/guide.chm").get());
        m_source->put_HelpContext(8);
    }
    void TearDown() override
    {
        m_source->tool()->Release();
        m_source_box->GetOwnUnknown()->Release();
        m_target_box->GetOwnUnknown()->Release();
        GPToolStreamTest::TearDown();
    }

    // Used after copies that worked and copies that failed, so a category or flag altered on the
    // source for the sake of the copy and not put back is noticed.
    void expect_source_unchanged()
    {
        EXPECT_EQ(m_source->StoredCategory(), L"Old\\Place");
        VARIANT_BOOL relative = 0;
        m_source->get_RelativePaths(&relative);
        EXPECT_EQ(relative, VARIANT_TRUE);
    }

    FakeToolbox* m_source_box = nullptr;
    FakeToolbox* m_target_box = nullptr;
    TestTool* m_source = nullptr;
};

TEST_F(GPToolCopyToTest, IntoAToolboxOrANestedToolset)
{
    const struct {
        const char* name;
        bool into_toolset;
        std::wstring category;
    } cases[] = {
        {"toolbox", false, L""},
        {"nested toolset", true, L"Analysis\\Overlay"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The target toolbox lives through both rows and its count goes on, 0 to 1 and then 1 to
        // 2, so each row compares with its own start.
        const int stored_before = m_target_box->stored;
        auto* toolset = new FakeToolset(static_cast<IWerkbin*>(m_target_box), L"Analysis\\Overlay");
        IUnknown* target = row.into_toolset ? toolset->unknown() : m_target_box->unknown();
        com_ptr<IGPTool> copy;
        ASSERT_EQ(m_source->CopyTo(target, copy.put()), S_OK);
        ASSERT_TRUE(copy);
        EXPECT_EQ(m_target_box->created_args, (std::vector<std::wstring>{L"Clip", L"Clip Tool", L"", L""}));
        EXPECT_EQ(m_target_box->stored, stored_before + 1);

        GPTool* made = GPTool::FromUnknown(copy.get());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->StoredName(), L"Clip_1") << "the toolbox's unique name stays";
        EXPECT_EQ(made->StoredDisplayName(), L"Clip Tool_1");
        EXPECT_EQ(made->StoredCategory(), row.category);
        LONG id = 0;
        copy.as<IGPToolID>()->get_ToolID(&id);
        // The copy has the ID 41, not the source's 3: CopyTo leaves the ID of the new tool alone.
        EXPECT_EQ(id, 41);
        unique_bstr help;
        copy->get_HelpFile(help.put());
        // Source and target toolbox lie in different folders. A path relative to /data/a would
        // point elsewhere when read against /data/b, so the copy holds the full one even though
        // its relative-paths flag is set.
        EXPECT_EQ(wide(help.get()), L"/data/a/help/guide.chm") << "the copy's help path is full";
        VARIANT_BOOL relative = 0;
        copy->get_RelativePaths(&relative);
        EXPECT_EQ(relative, VARIANT_TRUE);
        LONG context = 0;
        copy->get_HelpContext(&context);
        EXPECT_EQ(context, 8);
        expect_source_unchanged();
        toolset->Release();
    }
}

TEST_F(GPToolCopyToTest, FailuresLeaveNoToolBehind)
{
    com_ptr<IGPTool> copy;
    auto* plain = new runtime_test::fake_object<IGPRendererCompanion>();
    EXPECT_EQ(m_source->CopyTo(plain->unknown(), copy.put()), E_FAIL) << "neither toolbox nor toolset";
    plain->Release();
    EXPECT_EQ(m_source->CopyTo(nullptr, copy.put()), E_POINTER);

    // The toolbox creates the tool first and CopyTo finds out afterwards that it cannot fill it.
    // It then has to delete it from the toolbox, hence one deletion and nothing stored.
    m_target_box->create_foreign = true;
    EXPECT_EQ(m_source->CopyTo(m_target_box->unknown(), copy.put()), E_FAIL) << "a new tool that is not ours";
    EXPECT_FALSE(copy);
    EXPECT_EQ(m_target_box->deleted, 1);
    EXPECT_EQ(m_target_box->stored, 0);

    // Must be reset, or the call would end at the foreign tool with E_FAIL before it tries to
    // store anything. The toolbox's own error code is expected back unchanged, and the deletion
    // count goes on from 1 to 2.
    m_target_box->create_foreign = false;
    m_target_box->store_result = STG_E_MEDIUMFULL;
    EXPECT_EQ(m_source->CopyTo(m_target_box->unknown(), copy.put()), STG_E_MEDIUMFULL);
    EXPECT_FALSE(copy);
    EXPECT_EQ(m_target_box->deleted, 2) << "a copy that cannot be stored is deleted again";
    expect_source_unchanged();
}

}  // namespace
