/*
 * Exercises the script tool through its COM interfaces: creation, the in-process setting, saving
 * and loading, cloning, dirty tracking, validation code, script location and help metadata. Most
 * tests get a tool from new_tool or full_tool, pass it through saved and load over a memory
 * stream, and then compare getters or raw bytes. saved hands back a rewound stream, and load reads
 * from the current position, so a stream that is used again must be rewound first. Tests that need
 * an owning toolbox call CreateScriptTool with a path_toolbox instead. The in-process setting
 * lives in the current user's registry, shared state that in_process_setting changes for one scope
 * at a time.
 */
#include "script_tools/GPScriptTool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/framework_classes.h"
#include "host/framework/ObjectStream.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "platform/winreg.h"
#include "runtime_support/fakes.h"
#include "vorn_toolbox/class_ids.h"

namespace {

// The length is passed on, so the view needs no terminator and embedded nulls survive. Call sites
// use the temporary's get() inside one call, where the string lives until the full expression
// ends.
unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
// Null and empty both come back as an empty string, so a comparison through this helper can't tell
// a getter that returned null from one that returned an empty BSTR.
std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    // The ASSERT macros work only in functions that return void. Helpers that return a value use
    // EXPECT instead, so after a failure they go on and return whatever they have.
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// Reads from the start whatever the position was, and rewinds again at the end, so the same stream
// can be passed straight to load afterwards, as the save version test does.
std::vector<BYTE> bytes_of(IStream* stream)
{
    rewind(stream);
    std::vector<BYTE> bytes;
    BYTE buffer[256];
    ULONG read = 0;
    // The end is found by the byte count, not by the result: a stream may answer S_OK or S_FALSE
    // at its end, and both pass SUCCEEDED. Without the count check the loop might not stop.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    rewind(stream);
    return bytes;
}

// The interface asked for comes from the template argument, so the id and the pointer type can't
// drift apart.
template <class I>
com_ptr<I> make_framework(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

// A stream that says which document version is being written.
com_ptr<IStream> document_stream(LONG document_version, IStream* target)
{
    com_ptr<IObjectStream> stream = make_framework<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(target), S_OK);
    // The version is put before the stream is handed out, because the tool picks its save format
    // from it while Save runs.
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    return com_ptr<IStream>(static_cast<IStream*>(stream.get()));
}

com_ptr<IGPParameter> new_parameter(const wchar_t* name)
{
    com_ptr<IGPParameter> parameter = make_framework<IGPParameter>(CLSID_GPParameter);
    // The name is set through the separate edit interface. Tests later refer to a parameter by
    // this name, as with the layer kept for "output".
    EXPECT_EQ(parameter.as<IGPParameterEdit>()->put_Name(bstr(name).get()), S_OK);
    return parameter;
}

// A script tool made as the tool factory makes kind 3, through the module's start-up.
com_ptr<IGPScriptTool> new_tool()
{
    (void)vorn::LibraryModule();
    // The null first argument makes a tool without an owning toolbox. Tests that need an owner go
    // through CreateScriptTool instead.
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_script);
    EXPECT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    // The factory returns a raw pointer, and attach hands its reference over to the smart pointer,
    // which then releases it.
    tool.attach(static_cast<IGPTool*>(made));
    return tool.as<IGPScriptTool>();
}

constexpr wchar_t settings_key[] = L"Software\\VORN\\LumToolbox\\Settings";

// Sets "AllowPythonInProc" for its life (none: removes it) and removes it at the end.
class in_process_setting {
public:
    // The number wins when both arguments are given; the text is written only without a number.
    // The text's size counts its terminator: L"0" is stored as (1 + 1) * sizeof(wchar_t) bytes.
    in_process_setting(std::optional<DWORD> dword, const wchar_t* text)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, settings_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        m_key.reset(key);
        // Removing the value first lets the "missing" case start without one, even if an earlier
        // run left it behind. The result is ignored because the value usually isn't there.
        RegDeleteValueW(key, L"AllowPythonInProc");
        if (dword)
            RegSetValueExW(key, L"AllowPythonInProc", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*dword), sizeof(DWORD));
        else if (text != nullptr)
            RegSetValueExW(key, L"AllowPythonInProc", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }
    // Removes the value but leaves the key. The key handle is still open here, since members are
    // destroyed after the destructor's body.
    ~in_process_setting() { RegDeleteValueW(m_key.get(), L"AllowPythonInProc"); }

private:
    // Kept open from construction so that the destructor can delete the value without opening the
    // key again.
    unique_hkey m_key;
};

// The tool writes through a version-carrying wrapper, while the bytes land in the plain memory
// stream below it. Only that inner stream is returned. Save is called with TRUE, which asks the
// tool to clear its dirty state.
com_ptr<IStream> saved(IGPScriptTool* tool, LONG document_version = current_document_version)
{
    com_ptr<IStream> target = memory_stream();
    com_ptr<IStream> stream = document_stream(document_version, target.get());
    com_ptr<IPersistStream> persist;
    EXPECT_EQ(tool->QueryInterface(persist.put()), S_OK);
    EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    // Writing leaves the position at the end, so without this a following load would find nothing
    // to read.
    rewind(target.get());
    return target;
}

// Returns the result instead of expecting success, so that tests can check refusals too. The
// stream goes in without the document version wrapper, and the caller must have placed it at the
// start.
HRESULT load(IGPScriptTool* tool, IStream* stream)
{
    com_ptr<IPersistStream> persist;
    EXPECT_EQ(tool->QueryInterface(persist.put()), S_OK);
    return persist->Load(stream);
}

TEST(GPScriptToolTest, TheFactoryMakesAScriptToolOfKindThreeWithItsClass)
{
    com_ptr<IGPScriptTool> tool = new_tool();
    ASSERT_TRUE(tool);
    LONG kind = 0;
    EXPECT_EQ(tool.as<IGPTool>()->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_script);
    CLSID clsid{};
    EXPECT_EQ(tool.as<IPersistStream>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPScriptTool);
    // One object must answer for the newer, internal, clone, dataset and base interfaces alike,
    // since the other tests move between them with as<>().
    for (const IID& iid : {uuidof<IGPScriptTool2>(), uuidof<IGPScriptToolImpl>(), uuidof<IGPToolBackgroundImpl>(),
                           uuidof<IClone>(), uuidof<IDataset>(), uuidof<IGPTool>()}) {
        com_ptr<IUnknown> answer;
        EXPECT_EQ(tool->QueryInterface(iid, answer.put_void()), S_OK);
    }
    LONG product = 0;
    EXPECT_EQ(tool.as<IGPScriptTool2>()->get_HostValue1(&product), S_OK);
    EXPECT_EQ(product, 100);
    // S_FALSE means not dirty. It is also a success code, so the exact value has to be compared;
    // SUCCEEDED would pass for both answers.
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_FALSE);
}

// Each row checks three moments at which the setting is applied: making a tool, putting the flag,
// and loading a tool. Only a DWORD other than 1 forbids; a missing value or one of text type
// counts as allowed.
TEST(GPScriptToolTest, TheUserSettingDecidesRunInProcessOnConstructionPutAndLoad)
{
    struct row {
        const char* name;
        std::optional<DWORD> dword;
        const wchar_t* text;
        VARIANT_BOOL expected;
    };
    const row rows[] = {
        {"dword 0 forbids", DWORD{0}, nullptr, VARIANT_FALSE},
        {"dword 2 forbids", DWORD{2}, nullptr, VARIANT_FALSE},
        {"dword 1 allows", DWORD{1}, nullptr, VARIANT_TRUE},
        {"a text is not read", std::nullopt, L"0", VARIANT_TRUE},
        {"missing allows", std::nullopt, nullptr, VARIANT_TRUE},
    };
    // Saved once, before a row changes the setting, so that differing results after load come from
    // the setting and not from different bytes.
    com_ptr<IStream> stored = saved(new_tool().get());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Must come before new_tool, because the constructor already reads the setting. It ends
        // with the row, so the value is gone again before the next one starts.
        in_process_setting setting(r.dword, r.text);
        com_ptr<IGPScriptTool> made = new_tool();
        com_ptr<IGPScriptTool2> second = made.as<IGPScriptTool2>();
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that answers S_OK
        // without writing its result is noticed.
        VARIANT_BOOL flag = 7;
        EXPECT_EQ(second->get_RunInProcess(&flag), S_OK);
        EXPECT_EQ(flag, r.expected) << "construction";
        // Under a forbidding setting the put still answers S_OK, but the flag stays VARIANT_FALSE.
        // A caller learns of the refusal only by reading the flag back.
        EXPECT_EQ(second->put_RunInProcess(VARIANT_TRUE), S_OK);
        EXPECT_EQ(second->get_RunInProcess(&flag), S_OK);
        EXPECT_EQ(flag, r.expected) << "put";
        com_ptr<IGPScriptTool> loaded = new_tool();
        // The same stream serves each row, and the load of the row before has moved its position.
        rewind(stored.get());
        EXPECT_EQ(load(loaded.get(), stored.get()), S_OK);
        EXPECT_EQ(loaded.as<IGPScriptTool2>()->get_RunInProcess(&flag), S_OK);
        EXPECT_EQ(flag, r.expected) << "load";
    }
    // Assign copies the source's flag as it is, whatever the setting says now.
    com_ptr<IGPScriptTool> source = new_tool();
    // The order matters: the source was made while the setting was absent and holds VARIANT_TRUE,
    // while the target is made after this line and starts as VARIANT_FALSE. The VARIANT_TRUE read
    // at the end can therefore only come from Assign.
    in_process_setting forbid(DWORD{0}, nullptr);
    com_ptr<IGPScriptTool> target = new_tool();
    EXPECT_EQ(target.as<IClone>()->Assign(source.as<IClone>().get()), S_OK);
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(target.as<IGPScriptTool2>()->get_RunInProcess(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
}

// A tool with every persisted field set.
com_ptr<IGPScriptTool> full_tool()
{
    com_ptr<IGPScriptTool> tool = new_tool();
    EXPECT_EQ(tool.as<IGPTool>()->put_Name(bstr(L"Buffer").get()), S_OK);
    EXPECT_EQ(tool->put_ScriptPath(bstr(L"/data/scripts/buffer.py").get()), S_OK);
    com_ptr<IArray> parameters = make_framework<IArray>(CLSID_Array);
    parameters->Add(new_parameter(L"input").get());
    // Two parameters, because the tests that use this tool expect a count of 2. The second shares
    // its name with the symbology layer set below.
    parameters->Add(new_parameter(L"output").get());
    EXPECT_EQ(tool->putref_ParameterInfo(parameters.get()), S_OK);
    EXPECT_EQ(tool->put_ShowCommandWindow(VARIANT_TRUE), S_OK);
    com_ptr<IGPScriptTool2> second = tool.as<IGPScriptTool2>();
    // This code has to run without error: the save version test asks loaded tools for their
    // parameters, which runs it, and expects S_OK.
    EXPECT_EQ(second->put_ValidationCode(bstr(L"class ToolValidator: pass").get()), S_OK);
    EXPECT_EQ(second->put_HostValue1(7), S_OK);
    // Differs from 0, the value a tool loaded from an older format reports, so a lost field shows
    // up.
    EXPECT_EQ(second->put_HostValue2(9), S_OK);
    EXPECT_EQ(second->put_HostFlag1(VARIANT_TRUE), S_OK);
    EXPECT_EQ(second->SetSymbologyLayer(bstr(L"output").get(), bstr(L"/data/layers/out.lyr").get()), S_OK);
    EXPECT_EQ(tool.as<IGPToolBackgroundImpl>()->put_CanRunInBackground(VARIANT_TRUE), S_OK);
    return tool;
}

// The newest document version gives format 11, one below gives 10, two below gives 8, three below
// gives 5, and anything older in the table gives 4. Each stream is loaded back to see which fields
// its format carried. The script path, command window flag and parameters survive in all of these
// formats.
TEST(GPScriptToolTest, TheSaveVersionFollowsTheDocumentVersion)
{
    struct row {
        LONG document_version;
        SHORT expected;
    };
    const row rows[] = {{current_document_version, 11}, {current_document_version - 1, 10}, {current_document_version - 2, 8},
                        {current_document_version - 3, 5},  {current_document_version - 4, 4},  {current_document_version - 5, 4},
                        {100, 4}};
    com_ptr<IGPScriptTool> tool = full_tool();
    for (const row& r : rows) {
        SCOPED_TRACE(r.document_version);
        com_ptr<IStream> stream = saved(tool.get(), r.document_version);
        const std::vector<BYTE> bytes = bytes_of(stream.get());
        ASSERT_GE(bytes.size(), 2u);
        // The format number is the first two bytes, low byte first: 0x0b, 0x00 gives 11. The size
        // check above keeps the two reads in range.
        EXPECT_EQ(static_cast<SHORT>(bytes[0] | (bytes[1] << 8)), r.expected);
        com_ptr<IGPScriptTool> loaded = new_tool();
        EXPECT_EQ(load(loaded.get(), stream.get()), S_OK);
        unique_bstr path;
        EXPECT_EQ(loaded->get_ScriptPath(path.put()), S_OK);
        EXPECT_EQ(wide(path.get()), L"/data/scripts/buffer.py");
        com_ptr<IGPScriptTool2> second = loaded.as<IGPScriptTool2>();
        unique_bstr code;
        EXPECT_EQ(second->get_ValidationCode(code.put()), S_OK);
        // The rows produce only formats 4, 5, 8, 10 and 11, so the conditions at 6, 7 and 8 switch
        // together, between the rows for 5 and 8. A field that the format lacks reads as its
        // default: an empty text here, 0 for the number below.
        EXPECT_EQ(wide(code.get()), r.expected >= 6 ? L"class ToolValidator: pass" : L"");
        LONG number = 0;
        EXPECT_EQ(second->get_HostValue2(&number), S_OK);
        EXPECT_EQ(number, r.expected >= 7 ? 9 : 0);
        unique_bstr layer;
        // A missing layer is S_FALSE, not an error, so the result is compared exactly.
        EXPECT_EQ(second->GetSymbologyLayer(bstr(L"output").get(), layer.put()), r.expected >= 8 ? S_OK : S_FALSE);
        VARIANT_BOOL flag = 7;
        EXPECT_EQ(loaded.as<IGPToolBackgroundImpl>()->get_CanRunInBackground(&flag), S_OK);
        EXPECT_EQ(flag, r.expected >= 10 ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(second->get_RunInProcess(&flag), S_OK);
        // The same for each format, as long as the user's setting doesn't forbid running in
        // process.
        EXPECT_EQ(flag, VARIANT_TRUE);
        EXPECT_EQ(loaded->get_ShowCommandWindow(&flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
        com_ptr<IArray> parameters;
        // On a freshly loaded tool this is the first request for parameters, so it also runs the
        // loaded validation code.
        EXPECT_EQ(loaded.as<IGPTool>()->get_ParameterInfo(parameters.put()), S_OK);
        // Stops the test here, since the next lines call through the pointer.
        ASSERT_TRUE(parameters);
        LONG count = 0;
        parameters->get_Count(&count);
        EXPECT_EQ(count, 2);
        // Neither the load nor the parameter request before it may mark the tool as changed.
        EXPECT_EQ(loaded.as<IPersistStream>()->IsDirty(), S_FALSE);
    }
}

TEST(GPScriptToolTest, ASavedToolLoadsBackEqualAndSavesTheSameBytes)
{
    com_ptr<IGPScriptTool> tool = full_tool();
    com_ptr<IStream> first = saved(tool.get());
    com_ptr<IGPScriptTool> loaded = new_tool();
    EXPECT_EQ(load(loaded.get(), first.get()), S_OK);
    // IsEqual is no help here: it answers false while the command window and background flags are
    // set, as full_tool leaves them. Comparing bytes also covers saved fields that have no getter
    // in these tests.
    EXPECT_EQ(bytes_of(saved(loaded.get()).get()), bytes_of(first.get()));
}

// A version-11 stream of a tool without parameters, byte for byte around its metadata
// text; the committed bytes load back.
TEST(GPScriptToolTest, TheVersionElevenStreamIsByteExact)
{
    com_ptr<IGPScriptTool> tool = new_tool();
    EXPECT_EQ(tool.as<IGPTool>()->put_Name(bstr(L"Clip").get()), S_OK);
    EXPECT_EQ(tool->put_ScriptPath(bstr(L"/s/c.py").get()), S_OK);
    com_ptr<IGPScriptTool2> second = tool.as<IGPScriptTool2>();
    // One letter is enough, because the code is only stored. This test doesn't ask for the
    // parameters, which is the request that would run it.
    EXPECT_EQ(second->put_ValidationCode(bstr(L"v").get()), S_OK);
    EXPECT_EQ(second->put_HostValue1(3), S_OK);
    EXPECT_EQ(second->put_HostValue2(5), S_OK);
    EXPECT_EQ(second->SetSymbologyLayer(bstr(L"out").get(), bstr(L"/l.lyr").get()), S_OK);
    EXPECT_EQ(tool.as<IGPToolBackgroundImpl>()->put_CanRunInBackground(VARIANT_TRUE), S_OK);
    // The fields before the tool's metadata text, up to its "Xml" tag.
    const std::vector<BYTE> head = {
        0x0b, 0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x43, 0x00, 0x6c, 0x00, 0x69, 0x00, 0x70, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00,
        0x00, 0x00, 0x2f, 0x00, 0x73, 0x00, 0x2f, 0x00, 0x63, 0x00, 0x2e, 0x00, 0x70, 0x00, 0x79, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0x1d, 0x3b, 0x6e, 0x8a, 0x2f, 0x95, 0x4c,
        0xb1, 0xd0, 0x8a, 0x7e, 0x5c, 0x3f, 0x9e, 0x21, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00,
        0x00, 0x00, 0x58, 0x00, 0x6d, 0x00, 0x6c, 0x00,
    };
    // The fields after the metadata text: the script tool's own part.
    const std::vector<BYTE> tail = {
        0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x76, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x6f, 0x00, 0x75, 0x00, 0x74, 0x00,
        0x06, 0x00, 0x00, 0x00, 0x2f, 0x00, 0x6c, 0x00, 0x2e, 0x00, 0x6c, 0x00, 0x79, 0x00, 0x72, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    };
    // Between them the metadata text (a type byte, a character count, UTF-16 text), which
    // carries the time of the save and so is compared by its frame only.
    com_ptr<IStream> stream = saved(tool.get());
    const std::vector<BYTE> bytes = bytes_of(stream.get());
    // Guards the slices and indexes below. The head has 104 bytes, the metadata frame 5 and the
    // tail 57, so the stream must be longer than 166 bytes.
    ASSERT_GT(bytes.size(), head.size() + 5 + tail.size());
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    // Counted from the end, since the length of the metadata text in between isn't fixed.
    EXPECT_EQ(std::vector<BYTE>(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end()), tail);
    const std::size_t text_start = head.size() + 5;
    EXPECT_EQ(bytes[head.size()], 0x03);
    // Joins the four count bytes, low byte first. The top byte is widened to unsigned before the
    // shift, because a value of 0x80 or more shifted by 24 wouldn't fit a signed int.
    const std::uint32_t characters = static_cast<std::uint32_t>(bytes[head.size() + 1]) | (bytes[head.size() + 2] << 8) |
                                     (bytes[head.size() + 3] << 16) | (static_cast<std::uint32_t>(bytes[head.size() + 4]) << 24);
    // Two bytes per character. The exact sum proves that nothing lies between the text and the
    // tail, which the two slice comparisons alone wouldn't show.
    EXPECT_EQ(text_start + characters * 2 + tail.size(), bytes.size());

    // The committed bytes with a metadata text of their own load back.
    std::vector<BYTE> expected = head;
    // 23 characters, so the loop below writes the count as 0x17, 0, 0, 0 and the text takes 46
    // bytes. The whole stream is 104 + 5 + 46 + 57 = 212 bytes.
    const std::wstring metadata = L"<metadata>\n</metadata>\n";
    const std::uint32_t count = static_cast<std::uint32_t>(metadata.size());
    expected.push_back(0x03);
    for (int shift = 0; shift < 32; shift += 8)
        expected.push_back(static_cast<BYTE>(count >> shift));
    // UTF-16 with the low byte first, built by hand so that the result doesn't depend on the size
    // of wchar_t. The text is plain ASCII, so each high byte is 0.
    for (wchar_t c : metadata) {
        expected.push_back(static_cast<BYTE>(c & 0xff));
        expected.push_back(static_cast<BYTE>((c >> 8) & 0xff));
    }
    expected.insert(expected.end(), tail.begin(), tail.end());
    com_ptr<IStream> committed = memory_stream();
    committed->Write(expected.data(), static_cast<ULONG>(expected.size()), nullptr);
    rewind(committed.get());
    com_ptr<IGPScriptTool> loaded = new_tool();
    ASSERT_EQ(load(loaded.get(), committed.get()), S_OK);
    unique_bstr text;
    EXPECT_EQ(loaded->get_ScriptPath(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"/s/c.py");
    EXPECT_EQ(loaded.as<IGPScriptTool2>()->get_ValidationCode(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"v");
    LONG number = 0;
    EXPECT_EQ(loaded.as<IGPScriptTool2>()->get_HostValue2(&number), S_OK);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(loaded.as<IGPScriptTool2>()->GetSymbologyLayer(bstr(L"out").get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"/l.lyr");
    VARIANT_BOOL flag = 7;
    EXPECT_EQ(loaded.as<IGPToolBackgroundImpl>()->get_CanRunInBackground(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // Saving the loaded tool must give the same head and tail again. The metadata between them is
    // left out, as it is written anew with the time of the save.
    const std::vector<BYTE> again = bytes_of(saved(loaded.get()).get());
    ASSERT_GT(again.size(), head.size() + tail.size());
    EXPECT_EQ(std::vector<BYTE>(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(std::vector<BYTE>(again.end() - static_cast<std::ptrdiff_t>(tail.size()), again.end()), tail);
}

TEST(GPScriptToolTest, AVersionAboveElevenIsRefused)
{
    com_ptr<IStream> stream = saved(full_tool().get());
    std::vector<BYTE> bytes = bytes_of(stream.get());
    // Only the low byte changes; the high byte is 0, so the number read is 12. The rest is still a
    // valid format 11 stream, so the refusal rests on the number alone.
    bytes[0] = 12;
    com_ptr<IStream> damaged = memory_stream();
    damaged->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    rewind(damaged.get());
    com_ptr<IGPScriptTool> loaded = new_tool();
    EXPECT_EQ(load(loaded.get(), damaged.get()), E_FAIL);
    // A stream cut short fails too.
    bytes[0] = 11;
    // With the number back at 11, the load can fail only because the last three bytes are gone.
    bytes.resize(bytes.size() - 3);
    com_ptr<IStream> cut = memory_stream();
    cut->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    rewind(cut.get());
    // Any failure code will do here, while the refused version above must give exactly E_FAIL.
    EXPECT_TRUE(FAILED(load(loaded.get(), cut.get())));
}

TEST(GPScriptToolTest, CloneKeepsTheStoredTextsAndIsEqual)
{
    com_ptr<IGPScriptTool> tool = full_tool();
    void* raw = nullptr;
    // These setters belong to an inner interface that is asked for by its own id, so the answer
    // arrives as a void pointer and is cast by hand.
    ASSERT_EQ(tool->QueryInterface(IID_inner_script_fields, &raw), S_OK);
    auto* fields = static_cast<inner_script_fields*>(raw);
    EXPECT_EQ(fields->SetEmbeddedScript(L"QE1:stored-script"), S_OK);
    EXPECT_EQ(fields->SetPasswordText(L"00stored-password"), S_OK);
    com_ptr<IClone> clone;
    EXPECT_EQ(tool.as<IClone>()->Clone(clone.put()), S_OK);
    ASSERT_TRUE(clone);
    com_ptr<IGPScriptToolImpl> impl = clone.as<IGPScriptToolImpl>();
    unique_bstr text;
    // The text comes back exactly as it was set, which shows that Clone carries the stored form
    // over without converting it.
    EXPECT_EQ(impl->get_EncryptedScript(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"QE1:stored-script");
    EXPECT_EQ(impl->get_EncryptedPassword(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"00stored-password");
    unique_bstr layer;
    EXPECT_EQ(clone.as<IGPScriptTool2>()->GetSymbologyLayer(bstr(L"output").get(), layer.put()), S_OK);
    EXPECT_EQ(wide(layer.get()), L"/data/layers/out.lyr");

    // Equal needs run in process, show command window and run in background unset on both.
    VARIANT_BOOL equal = 7;
    // The clone has the same values, yet this answers false, because full_tool set the command
    // window and background flags on the source and the clone took them over.
    EXPECT_EQ(tool.as<IClone>()->IsEqual(clone.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // The list holds borrowed pointers. The temporary from as<>() doesn't outlive the list's
    // setup, but tool and clone hold their own references throughout the loop.
    for (IGPScriptTool* each : {tool.get(), clone.as<IGPScriptTool>().get()}) {
        each->put_ShowCommandWindow(VARIANT_FALSE);
        com_ptr<IGPScriptTool2> second;
        each->QueryInterface(second.put());
        second->put_RunInProcess(VARIANT_FALSE);
        com_ptr<IGPToolBackgroundImpl> background;
        each->QueryInterface(background.put());
        background->put_CanRunInBackground(VARIANT_FALSE);
    }
    EXPECT_EQ(tool.as<IClone>()->IsEqual(clone.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // 10 against the source's 9: one differing number is enough to make the two unequal again.
    EXPECT_EQ(clone.as<IGPScriptTool2>()->put_HostValue2(10), S_OK);
    EXPECT_EQ(tool.as<IClone>()->IsEqual(clone.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // Identity asks for the same object, not the same content, so a clone never passes and the
    // tool compared with itself does.
    EXPECT_EQ(tool.as<IClone>()->IsIdentical(clone.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    EXPECT_EQ(tool.as<IClone>()->IsIdentical(tool.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST(GPScriptToolTest, SettersMarkDirtyOnlyForAChange)
{
    com_ptr<IGPScriptTool> tool = new_tool();
    com_ptr<IPersistStream> persist = tool.as<IPersistStream>();
    // A null path counts as empty, which a new tool's path already is, so nothing changes and the
    // tool stays clean.
    EXPECT_EQ(tool->put_ScriptPath(nullptr), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    EXPECT_EQ(tool->put_ScriptPath(bstr(L"a.py").get()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    // Starts as 1, which is neither VARIANT_TRUE nor VARIANT_FALSE, so an unwritten result is
    // noticed.
    LONG flag = 1;
    EXPECT_EQ(tool.as<IGPTool>()->get_KindFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // The flag follows the script path: off for "a.py", on for this one. The upper-case extension
    // shows that case doesn't matter.
    EXPECT_EQ(tool->put_ScriptPath(bstr(L"/bin/RUN.EXE").get()), S_OK);
    EXPECT_EQ(tool.as<IGPTool>()->get_KindFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    unique_bstr layer;
    EXPECT_EQ(tool.as<IGPScriptTool2>()->GetSymbologyLayer(bstr(L"x").get(), layer.put()), S_FALSE);
    EXPECT_EQ(tool.as<IGPScriptTool2>()->GetSymbologyLayer(bstr(L"x").get(), nullptr), E_POINTER);
    EXPECT_EQ(tool->get_ScriptPath(nullptr), E_POINTER);
}

// Validation code runs through the process's in-process executor on the first request only;
// a failing one hands out the plain clones with its message ("utbx") and runs again next time.
TEST(GPScriptToolTest, ValidationCodeRunsOnceOrAgainAfterAFailure)
{
    com_ptr<IGPScriptTool> tool = full_tool();
    com_ptr<IGPScriptTool2> second = tool.as<IGPScriptTool2>();
    ASSERT_EQ(second->put_ValidationCode(bstr(L"raise ValueError('no validator here')\n").get()), S_OK);
    // The second pass must fail just like the first, which shows that a failed run doesn't count
    // as initialised.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Clears the thread's error object, so that the one read below can only come from this
        // attempt.
        SetErrorInfo(0, nullptr);
        com_ptr<IArray> parameters;
        // The call fails and still fills its out pointer. Callers must look at the result and
        // release the array even on failure.
        EXPECT_TRUE(FAILED(tool.as<IGPTool>()->get_ParameterInfo(parameters.put())));
        ASSERT_TRUE(parameters);
        LONG count = 0;
        parameters->get_Count(&count);
        EXPECT_EQ(count, 2);
        com_ptr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        unique_bstr source;
        info->GetSource(source.put());
        EXPECT_EQ(wide(source.get()), L"utbx");
    }
    ASSERT_EQ(second->put_ValidationCode(bstr(L"class ToolValidator: pass\n").get()), S_OK);
    com_ptr<IArray> first;
    EXPECT_EQ(tool.as<IGPTool>()->get_ParameterInfo(first.put()), S_OK);
    // Initialised now: a code that would fail is not run again.
    ASSERT_EQ(second->put_ValidationCode(bstr(L"raise ValueError('not run')\n").get()), S_OK);
    com_ptr<IArray> again;
    EXPECT_EQ(tool.as<IGPTool>()->get_ParameterInfo(again.put()), S_OK);
    // Each request hands out a new array. The first is still held here, so its address can't have
    // been reused and the comparison is sound.
    EXPECT_NE(first.get(), again.get());
}

// Without toolbox the location is the script path in normal form; an embedded script has
// none.
TEST(GPScriptToolTest, TheScriptLocationWithoutToolboxIsTheScriptPathInNormalForm)
{
    // In the second row "." is dropped, ".." takes "tools" away, and slashes turn into
    // backslashes, giving \data\scripts\a.py. Drive and server prefixes are kept, and a relative
    // path stays relative.
    const struct {
        const wchar_t* script;
        bool embedded;
        const wchar_t* expected;
    } rows[] = {
        {L"C:\\data\\tools\\a.py", false, L"C:\\data\\tools\\a.py"},
        {L"/data/./tools/../scripts/a.py", false, L"\\data\\scripts\\a.py"},
        {L"scripts/sub/../a.py", false, L"scripts\\a.py"},
        {L"\\\\server\\share\\a.py", false, L"\\\\server\\share\\a.py"},
        {L"", true, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.expected);
        GPScriptTool* tool = nullptr;
        // The tool arrives twice, as the return value and through the last argument. The class
        // pointer is kept because GetScriptLocation is called on it directly; held owns the
        // reference while the pointer is in use.
        ASSERT_NE(CreateScriptTool(nullptr, nullptr, &tool), nullptr);
        com_ptr<IGPScriptTool> held;
        held.attach(static_cast<IGPScriptTool*>(tool));
        EXPECT_EQ(tool->put_ScriptPath(bstr(row.script).get()), S_OK);
        if (row.embedded) {
            void* raw = nullptr;
            ASSERT_EQ(held->QueryInterface(IID_inner_script_fields, &raw), S_OK);
            // The text isn't run here. It only turns the tool into one with an embedded script.
            static_cast<inner_script_fields*>(raw)->SetEmbeddedScript(L"print(1)");
        }
        EXPECT_EQ(tool->GetScriptLocation(), row.expected);
    }
}

// A toolbox that only tells its path, as the owner of a tool.
class path_toolbox final : public runtime_test::fake_object<IWerkbin, IGPToolCache> {
public:
    // The alias defaults to empty, which the help metadata lookup treats as having none. The
    // location tests give only the path.
    explicit path_toolbox(std::wstring path, std::wstring alias = {}) : m_path(std::move(path)), m_alias(std::move(alias)) {}
    // Returns a newly allocated string, which the caller must free, as is usual for a BSTR out
    // parameter.
    STDMETHODIMP get_PathName(BSTR* path) override
    {
        *path = SysAllocString(m_path.c_str());
        return S_OK;
    }
    // Answers success without doing anything, so a tool can report to its owner without an error.
    STDMETHODIMP ReleaseToolInstance(IGPTool*) override { return S_OK; }
    STDMETHODIMP get_Alias(BSTR* alias) override
    {
        *alias = SysAllocString(m_alias.c_str());
        return S_OK;
    }
    // The methods from here on answer E_NOTIMPL and leave their out pointers untouched. A test
    // that comes to depend on one must implement it first.
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }

private:
    std::wstring m_path;
    std::wstring m_alias;
};

// With a toolbox, a relative or embedded script is found from the toolbox path; a full
// script path stays as it is.
TEST(GPScriptToolTest, TheScriptLocationWithAToolboxJoinsTheToolboxPath)
{
    // The toolbox file counts as a folder in the join, so in the second row ".." removes
    // "Demo.ltbx" and leaves \data\boxes\shared\a.py. An embedded script is joined even when its
    // path is a full one, as in the sixth row. An empty toolbox path gives the same result as
    // having no toolbox.
    const struct {
        const wchar_t* toolbox;
        const wchar_t* script;
        bool embedded;
        const wchar_t* expected;
    } rows[] = {
        {L"/data/boxes/Demo.ltbx", L"scripts/a.py", false, L"\\data\\boxes\\Demo.ltbx\\scripts\\a.py"},
        {L"/data/boxes/Demo.ltbx", L"../shared/./a.py", false, L"\\data\\boxes\\shared\\a.py"},
        {L"/data/boxes/Demo.ltbx", L"", true, L"\\data\\boxes\\Demo.ltbx"},
        {L"/data/boxes/Demo.ltbx", L"inner.py", true, L"\\data\\boxes\\Demo.ltbx\\inner.py"},
        {L"C:\\boxes\\Demo.ltbx", L"C:\\tools\\a.py", false, L"C:\\tools\\a.py"},
        {L"C:\\boxes\\Demo.ltbx", L"C:\\tools\\a.py", true, L"C:\\boxes\\Demo.ltbx\\C:\\tools\\a.py"},
        {L"", L"scripts/a.py", false, L"scripts\\a.py"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.expected);
        // Declared before held, so the tool is released first and its owner is still there while
        // it goes away.
        com_ptr<IGPToolCache> owner;
        owner.attach(new path_toolbox(row.toolbox));
        GPScriptTool* tool = nullptr;
        ASSERT_NE(CreateScriptTool(owner.get(), nullptr, &tool), nullptr);
        com_ptr<IGPScriptTool> held;
        held.attach(static_cast<IGPScriptTool*>(tool));
        EXPECT_EQ(tool->put_ScriptPath(bstr(row.script).get()), S_OK);
        if (row.embedded) {
            void* raw = nullptr;
            ASSERT_EQ(held->QueryInterface(IID_inner_script_fields, &raw), S_OK);
            static_cast<inner_script_fields*>(raw)->SetEmbeddedScript(L"print(1)");
        }
        EXPECT_EQ(tool->GetScriptLocation(), row.expected);
    }
}

// The output layer: both pointers required, nothing found for a parameter without layer
// (the result cleared).
TEST(GPScriptToolTest, TheOutputLayerFileChecksItsPointersAndClearsTheResult)
{
    com_ptr<IGPScriptTool> tool = new_tool();
    com_ptr<IGPTool> impl = tool.as<IGPTool>();
    com_ptr<IGPParameter> parameter = new_parameter(L"output");
    com_ptr<IUnknown> layer;
    EXPECT_EQ(impl->GetOutputLayerFile(nullptr, layer.put()), E_POINTER);
    EXPECT_EQ(impl->GetOutputLayerFile(parameter.get(), nullptr), E_POINTER);
    // Holds its own address: a non-null value that lets the test see the result being cleared. It
    // is a raw pointer because a smart pointer would try to release this made-up value.
    IUnknown* out = reinterpret_cast<IUnknown*>(&out);
    const HRESULT found = impl->GetOutputLayerFile(parameter.get(), &out);
    // Finding no layer isn't an error, and which success code is returned is left open.
    EXPECT_TRUE(SUCCEEDED(found));
    EXPECT_EQ(out, nullptr);
}

// A help metadata file named for the tool and its toolbox's alias, in the help folders,
// replaces the stored metadata at load, with the help path; without an alias, without the
// file, with a file that does not read or an alias that is no plain name, the stored stays.
TEST(GPScriptToolTest, AHelpMetadataFileOfTheToolboxAliasReplacesTheStoredMetadata)
{
    namespace fs = std::filesystem;
    const system_test::scratch_folder folder;
    // Declared after the folder, so the variable is put back before the folder it points to goes
    // away.
    const system_test::scoped_variable help(L"VORN_HELP_DIRS", system_test::wide(folder.path()).c_str());
    // The file name is the tool's name, "Buffer" from full_tool, then an underscore and the
    // toolbox alias. The stream is a temporary that closes at the end of the statement, so the
    // file is complete before a tool looks for it.
    std::ofstream(folder.path() / "Buffer_demo.xml", std::ios::binary)
        << "<metadata><dataIdInfo><idCitation><resTitle>From help</resTitle></idCitation></dataIdInfo></metadata>";
    std::ofstream(folder.path() / "Buffer_broken.xml", std::ios::binary) << "<metadata><unclosed>";

    com_ptr<IGPScriptTool> stored = full_tool();
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(stored.as<IMetadata>()->get_Metadata(metadata.put()), S_OK);
    ASSERT_TRUE(metadata);
    unique_variant title;
    // The type and string are set by hand, and the variant then owns the string and frees it.
    title.get()->vt = VT_BSTR;
    title.get()->bstrVal = SysAllocString(L"Stored");
    ASSERT_EQ(metadata->SetProperty(bstr(L"dataIdInfo/idCitation/resTitle").get(), *title.get()), S_OK);
    ASSERT_EQ(stored.as<IMetadata>()->put_Metadata(metadata.get()), S_OK);

    // Only the first row finds a readable file. The empty alias names none, "other" has no file,
    // "broken" has one that isn't well-formed XML, and "../demo" isn't a plain name.
    const struct {
        const wchar_t* alias;
        const wchar_t* title;
    } rows[] = {
        {L"demo", L"From help"}, {L"", L"Stored"}, {L"other", L"Stored"}, {L"broken", L"Stored"}, {L"../demo", L"Stored"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.alias));
        com_ptr<IGPToolCache> owner;
        owner.attach(new path_toolbox(L"/data/Demo.ltbx", row.alias));
        GPScriptTool* made = nullptr;
        ASSERT_NE(CreateScriptTool(owner.get(), nullptr, &made), nullptr);
        com_ptr<IGPScriptTool> loaded;
        loaded.attach(static_cast<IGPScriptTool*>(made));
        com_ptr<IStream> stream = saved(stored.get(), current_document_version);
        // The lookup happens during load, so the loading tool needs the owner with the alias. The
        // tool that was saved has no owner.
        ASSERT_EQ(load(loaded.get(), stream.get()), S_OK);
        com_ptr<IPropertySet> read;
        ASSERT_EQ(loaded.as<IMetadata>()->get_Metadata(read.put()), S_OK);
        ASSERT_TRUE(read);
        unique_variant value;
        ASSERT_EQ(read->GetProperty(bstr(L"dataIdInfo/idCitation/resTitle").get(), value.get()), S_OK);
        // Must hold before bstrVal is read, since the variant's members share one storage.
        ASSERT_EQ(value.get()->vt, VT_BSTR);
        EXPECT_EQ(wide(value.get()->bstrVal), row.title);
        unique_variant path;
        // Expected in each row, also where the stored metadata stays. Only the type is checked,
        // not the path's text.
        EXPECT_EQ(read->GetProperty(bstr(L"tool/lumToolboxHelpPath").get(), path.get()), S_OK);
        EXPECT_EQ(path.get()->vt, VT_BSTR);
    }
}

}  // namespace
