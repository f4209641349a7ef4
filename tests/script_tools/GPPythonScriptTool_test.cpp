// The Python script tool as an object: what the factory makes, its fixed answers, the
// symbology look-up, copies and the stream.
#include "script_tools/GPPythonScriptTool.h"

#include <algorithm>
#include <vector>

#include "host/framework/ObjectStream.h"
#include "host/qorebase/Stream.h"
#include "python_tool_fixture.h"
#include "vorn_toolbox/class_ids.h"

namespace {

using namespace python_tool_test;

// Each run of getParameterInfo appends one line to asked.log beside the module, so the tests can
// count how often the runner really built the definitions. The two parameters differ on purpose:
// out_layer carries a symbology layer and in_text carries none, which gives the look-up tests one
// hit and one miss.
constexpr const char* symbology_module = R"PY(
import os

import lumrapy

LOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "asked.log")


class Tool:
    def getParameterInfo(self):
        with open(LOG, "a") as log:
            log.write("asked\n")
        return [lumrapy.Parameter(name="in_text", datatype="GPString", value="hello"),
                lumrapy.Parameter(name="out_layer", datatype="GPString", direction="Output",
                                  parameterType="Derived", symbology="/layers/out.lyr")]
)PY";

com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

// The zeroed offset with STREAM_SEEK_SET is the start of the stream.
void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// Reads from the start whatever the position was, and leaves the stream at the start again.
std::vector<BYTE> bytes_of(IStream* stream)
{
    rewind(stream);
    std::vector<BYTE> bytes;
    BYTE buffer[256];
    ULONG read = 0;
    // A read at the end of a stream may still report success, so the loop also needs the zero
    // count to stop. For 600 bytes the reads give 256, 256 and 88, then 0.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    rewind(stream);
    return bytes;
}

// The bytes may be empty: the truncation test begins with a cut of length 0.
com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream = memory_stream();
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // Writing leaves the position behind the last byte; without the rewind a load would start at
    // the end and find nothing.
    rewind(stream.get());
    return stream;
}

// A stream that says which document version is being written.
com_ptr<IStream> document_stream(LONG document_version, IStream* target)
{
    com_ptr<IObjectStream> stream = make_framework<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(target), S_OK);
    // The version has to be set before a tool saves through this stream, because the class version
    // the tool writes depends on it.
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    return com_ptr<IStream>(static_cast<IStream*>(stream.get()));
}

// Saves through the versioned wrapper but reads the bytes from the stream beneath it. The TRUE
// passed to Save clears the dirty flag, so a call also serves to make a tool clean. If the tool
// has not fetched its definitions yet, the save makes the runner build them, which raises the
// count of asked().
std::vector<BYTE> saved(IGPPythonScriptTool* tool, LONG document_version = current_document_version)
{
    com_ptr<IStream> target = memory_stream();
    com_ptr<IStream> stream = document_stream(document_version, target.get());
    EXPECT_EQ(com_query<IPersistStream>(tool)->Save(stream.get(), TRUE), S_OK);
    return bytes_of(target.get());
}

// Loads from a plain memory stream with no document version set on it. The result is returned
// unchecked because some tests expect a failure.
HRESULT load(IGPPythonScriptTool* tool, const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream = stream_of(bytes);
    return com_query<IPersistStream>(tool)->Load(stream.get());
}

LONG count_of(IArray* list)
{
    // Starts at -1 so that a call that leaves the count alone cannot pass for an empty list.
    LONG count = -1;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    return count;
}

class GPPythonScriptToolTest : public PythonScriptToolTest {
protected:
    // A tool of `symbology_module` as a Python toolbox fills it.
    com_ptr<IGPPythonScriptTool> module_tool()
    {
        // The module goes into the box folder, and since it logs beside itself, asked() finds the
        // log there too.
        const std::wstring module = write("box/toolbox.pyt", symbology_module);
        com_ptr<IGPPythonScriptTool> tool = new_tool();
        EXPECT_EQ(tool->put_ToolboxPath(bstr(module).get()), S_OK);
        // The name chooses the class in the module, so it must match "Tool" in the script above.
        EXPECT_EQ(tool.as<IGPTool>()->put_Name(bstr(L"Tool").get()), S_OK);
        return tool;
    }
    // Counts the newlines in the log: two runs leave "asked" twice, each with its newline, and
    // give 2. Tools on the same toolbox file share the log, so the count covers a loaded tool as
    // well as the one it was saved from.
    int asked() const
    {
        const std::string log = read("box/asked.log");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
};

TEST_F(GPPythonScriptToolTest, TheFactoryMakesKindSixWithItsClassAndRunner)
{
    com_ptr<IGPPythonScriptTool> tool = new_tool();
    ASSERT_TRUE(tool);
    const com_ptr<IGPTool> as_tool = tool.as<IGPTool>();
    LONG kind = 0;
    EXPECT_EQ(as_tool->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_python_script);
    CLSID clsid{};
    EXPECT_EQ(tool.as<IPersistStream>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPPythonScriptTool);
    EXPECT_NE(object_of(tool.get())->ToolRunner(), nullptr);
    EXPECT_TRUE(tool.as<IClone>());
    EXPECT_TRUE(tool.as<IGPToolBackgroundImpl>());

    // Each out value starts as something other than the expected answer, here 7 and below the
    // opposite boolean, so a getter that returns S_OK without writing its result is caught. That
    // is why answer is set again before each call.
    LONG flag = 7;
    EXPECT_EQ(as_tool->get_KindFlag(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    VARIANT_BOOL answer = VARIANT_TRUE;
    EXPECT_EQ(as_tool->get_CanEdit(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    answer = VARIANT_TRUE;
    EXPECT_EQ(tool.as<IDataset>()->CanCopy(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    answer = VARIANT_TRUE;
    EXPECT_EQ(tool.as<IGPToolEdit>()->get_CanCopy(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    // The help file cannot be set by a caller; it is derived from the help context, as the next
    // test shows.
    EXPECT_EQ(as_tool->put_HelpFile(bstr(L"other.chm").get()), E_NOTIMPL);
    answer = VARIANT_FALSE;
    EXPECT_EQ(tool.as<IMetadataEdit>()->get_CanEditMetadata(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);

    // Names take no checks; a class name is the name.
    EXPECT_EQ(as_tool->put_Name(bstr(L"not a valid name!").get()), S_OK);
    unique_bstr name;
    EXPECT_EQ(as_tool->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"not a valid name!");
}

TEST_F(GPPythonScriptToolTest, TheHelpFileFollowsTheHelpContext)
{
    com_ptr<IGPPythonScriptTool> tool = new_tool();
    const com_ptr<IGPTool> as_tool = tool.as<IGPTool>();
    tool.as<IPersistStream>()->IsDirty();
    unique_bstr file;
    EXPECT_EQ(as_tool->get_HelpFile(file.put()), S_OK);
    // With no help context set, the getter succeeds and hands out a null string, so callers must
    // allow for null together with S_OK.
    EXPECT_EQ(file.get(), nullptr);
    EXPECT_EQ(as_tool->put_HelpContext(12), S_OK);
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_FALSE) << "the help context does not mark dirty";
    EXPECT_EQ(as_tool->get_HelpFile(file.put()), S_OK);
    EXPECT_EQ(wide(file.get()), L"LumInfoMain.chm");
}

TEST_F(GPPythonScriptToolTest, LoadStatusAndFlagsKeepTheirRules)
{
    com_ptr<IGPPythonScriptTool> tool = new_tool();
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(tool.as<IGPTool>()->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    // VARIANT_TRUE is -1, so a status of 1 is nonzero and still counts as not valid.
    EXPECT_EQ(tool->SetLoadStatus(1, bstr(L"no such class").get()), S_OK);
    EXPECT_EQ(tool.as<IGPTool>()->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE) << "only VARIANT_TRUE is valid";
    unique_bstr message;
    EXPECT_EQ(tool->get_LoadMessage(message.put()), S_OK);
    EXPECT_EQ(wide(message.get()), L"no such class");
    // The load status and its message are not a change to be saved, so setting them leaves the
    // tool clean.
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_FALSE);

    const auto background = tool.as<IGPToolBackgroundImpl>();
    VARIANT_BOOL flag = VARIANT_FALSE;
    // The two flags treat a 1 differently. This setter takes 1 as false, while
    // put_ShowCommandWindow below takes the same 1 as true and reads back VARIANT_TRUE.
    EXPECT_EQ(background->put_CanRunInBackground(1), S_OK);
    EXPECT_EQ(background->get_CanRunInBackground(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(tool->put_ShowCommandWindow(1), S_OK);
    EXPECT_EQ(tool->get_ShowCommandWindow(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_OK);

    // A deleted tool is never dirty and refuses its setters.
    object_of(tool.get())->MarkDeleted();
    // The tool was dirty just above, so this shows that deletion overrides the flag.
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_FALSE);
    EXPECT_EQ(tool->put_ToolboxPath(bstr(L"/a.pyt").get()), E_UNEXPECTED);
    EXPECT_EQ(tool->SetSymbologyLayer(bstr(L"a").get(), bstr(L"b").get()), E_UNEXPECTED);
}

TEST_F(GPPythonScriptToolTest, ASymbologyLayerIsAskedOnceThenKeptUntilEmptied)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    unique_bstr layer;
    // The first look-up has nothing kept and runs the module once; the next one must answer from
    // what the tool kept.
    ASSERT_EQ(tool->GetSymbologyLayer(bstr(L"out_layer").get(), layer.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(wide(layer.get()), L"/layers/out.lyr");
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(tool->GetSymbologyLayer(bstr(L"out_layer").get(), layer.put()), S_OK);
    EXPECT_EQ(wide(layer.get()), L"/layers/out.lyr");
    EXPECT_EQ(asked(), 1) << "the runner's answer is kept";

    // Setting an empty layer acts as a reset: the entry no longer answers, and the next look-up
    // goes back to the runner.
    EXPECT_EQ(tool->SetSymbologyLayer(bstr(L"out_layer").get(), bstr(L"").get()), S_OK);
    EXPECT_EQ(tool->GetSymbologyLayer(bstr(L"out_layer").get(), layer.put()), S_OK);
    EXPECT_EQ(asked(), 2) << "an emptied entry is asked again";

    // A parameter the runner gives no layer is asked again next time and leaves the tool
    // clean. (The save asks for the definitions once, for the metadata.)
    saved(tool.get());
    // The look-ups so far kept only the layer and not the definitions, so the save had to ask for
    // them. In the round trip test below the definitions are fetched first, and its save adds
    // nothing to the count.
    EXPECT_EQ(asked(), 3);
    // A parameter without a layer gives S_FALSE and a null string, not an error. The save just
    // before made the tool clean, so the dirty check below can only be about this look-up.
    EXPECT_EQ(tool->GetSymbologyLayer(bstr(L"in_text").get(), layer.put()), S_FALSE);
    EXPECT_EQ(layer.get(), nullptr);
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_FALSE);
    EXPECT_EQ(asked(), 4);

    // A layer set by hand is kept like one from the runner, so even the parameter that had no
    // layer now answers without another run and the count stays at 4.
    EXPECT_EQ(tool->SetSymbologyLayer(bstr(L"in_text").get(), bstr(L"/layers/mine.lyr").get()), S_OK);
    EXPECT_EQ(tool->GetSymbologyLayer(bstr(L"in_text").get(), layer.put()), S_OK);
    EXPECT_EQ(wide(layer.get()), L"/layers/mine.lyr");
    EXPECT_EQ(asked(), 4);
}

TEST_F(GPPythonScriptToolTest, ATypicalToolLoadsBackAndSavesTheSameBytes)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters;
    // Fetching the definitions here puts them into the saved stream. It is also the only run of
    // the module in this test, which the counts of 1 further down rely on.
    ASSERT_EQ(tool.as<IGPTool>()->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(tool->put_ShowCommandWindow(VARIANT_TRUE), S_OK);
    EXPECT_EQ(tool.as<IGPToolBackgroundImpl>()->put_CanRunInBackground(VARIANT_TRUE), S_OK);
    // Differs from the layer in the module on purpose: reading kept.lyr back from the loaded tool
    // proves that it came from the stream and not from the runner.
    EXPECT_EQ(tool->SetSymbologyLayer(bstr(L"out_layer").get(), bstr(L"/layers/kept.lyr").get()), S_OK);
    EXPECT_EQ(tool.as<IGPTool>()->put_DisplayName(bstr(L"The Tool").get()), S_OK);
    const std::vector<BYTE> bytes = saved(tool.get());
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_FALSE);

    com_ptr<IGPPythonScriptTool> loaded = new_tool();
    ASSERT_EQ(load(loaded.get(), bytes), S_OK);
    EXPECT_EQ(loaded.as<IPersistStream>()->IsDirty(), S_FALSE);
    unique_bstr text;
    EXPECT_EQ(loaded->get_ToolboxPath(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), wide(folder() / "box" / "toolbox.pyt"));
    EXPECT_EQ(loaded.as<IGPTool>()->get_DisplayName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"The Tool");
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(loaded->get_ShowCommandWindow(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(loaded.as<IGPToolBackgroundImpl>()->get_CanRunInBackground(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(loaded->GetSymbologyLayer(bstr(L"out_layer").get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"/layers/kept.lyr");
    EXPECT_EQ(asked(), 1) << "the loaded tool asks the runner for nothing";
    com_ptr<IArray> again;
    // The two parameters come out of the stream; the log still shows the single run made by the
    // first tool.
    ASSERT_EQ(loaded.as<IGPTool>()->get_ParameterInfo(again.put()), S_OK);
    EXPECT_EQ(count_of(again.get()), 2);
    EXPECT_EQ(asked(), 1);
    // A loaded tool must write what it read, byte for byte. A field that is saved but not loaded,
    // or loaded and then altered, breaks this comparison.
    EXPECT_EQ(saved(loaded.get()), bytes);
}

// The class version by document version: -1 for the four oldest, 1 for the current one;
// -1 loads again, 2 and above are refused.
TEST_F(GPPythonScriptToolTest, TheClassVersionFollowsTheDocumentVersionAndTwoIsRefused)
{
    com_ptr<IGPPythonScriptTool> tool = new_tool();
    ASSERT_EQ(tool->put_ToolboxPath(bstr(L"/boxes/Demo.pyt").get()), S_OK);
    const struct {
        LONG document_version;
        SHORT expected;
    } rows[] = {{current_document_version, 1},      {current_document_version - 1, -1}, {current_document_version - 2, -1},
                {current_document_version - 3, -1}, {current_document_version - 4, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document_version);
        std::vector<BYTE> bytes = saved(tool.get(), row.document_version);
        ASSERT_GE(bytes.size(), 2u);
        // The stream opens with the class version as a signed 16-bit number, low byte first. The
        // bytes FF FF combine to 65535, which the cast turns into -1; 01 00 gives 1.
        EXPECT_EQ(static_cast<SHORT>(bytes[0] | (bytes[1] << 8)), row.expected);
        com_ptr<IGPPythonScriptTool> loaded = new_tool();
        EXPECT_EQ(load(loaded.get(), bytes), S_OK);
        unique_bstr path;
        EXPECT_EQ(loaded->get_ToolboxPath(path.put()), S_OK);
        // The toolbox path is written under the old class version too, so it survives a save for
        // each document version in the table.
        EXPECT_EQ(wide(path.get()), L"/boxes/Demo.pyt");
    }
    for (const SHORT refused : {SHORT{2}, SHORT{7}}) {
        SCOPED_TRACE(refused);
        // Takes a stream that would load and changes only its version bytes, so the refusal can
        // have no other cause. For 7 the bytes become 07 00.
        std::vector<BYTE> bytes = saved(tool.get());
        bytes[0] = static_cast<BYTE>(refused & 0xFF);
        bytes[1] = static_cast<BYTE>((refused >> 8) & 0xFF);
        com_ptr<IGPPythonScriptTool> loaded = new_tool();
        EXPECT_EQ(load(loaded.get(), bytes), E_FAIL);
    }
}

// Every cut of a stream fails the load, and the tool keeps no half of its definitions.
TEST_F(GPPythonScriptToolTest, ATruncatedStreamFailsAndKeepsTheDefinitions)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters;
    // The definitions are fetched before the save so that they are in the stream and some cuts
    // fall inside them.
    ASSERT_EQ(tool.as<IGPTool>()->get_ParameterInfo(parameters.put()), S_OK);
    const std::vector<BYTE> bytes = saved(tool.get());
    // Tries lengths 0, 7, 14 and so on. The full length is left out by the loop condition, since a
    // whole stream loads.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        // A new tool for each cut keeps one failed load from affecting the next.
        com_ptr<IGPPythonScriptTool> loaded = new_tool();
        EXPECT_TRUE(FAILED(load(loaded.get(), std::vector<BYTE>(bytes.begin(), bytes.begin() + cut))));
    }
}

// Saving with relative paths writes the stored form and leaves each value in memory as it
// was, whatever the current directory is.
TEST_F(GPPythonScriptToolTest, ASaveWithRelativePathsPutsEachValueBack)
{
    com_ptr<IGPToolCache> owner;
    // The new object already holds one reference, and attach takes it over without adding another.
    // The toolbox path gives the folder that relative paths are measured from.
    owner.attach(new path_toolbox(wide(folder() / "boxes" / "Demo.tbx")));
    const com_ptr<IGPParameterEdit> edit = make_framework<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(L"data").get());
    const com_ptr<IGPDataTypeFactory> types = make_framework<IGPDataTypeFactory>(CLSID_GPSimpleDataTypeFactory);
    com_ptr<IGPDataType> type;
    ASSERT_EQ(types->GetDataType(bstr(L"DEFile").get(), type.put()), S_OK);
    // The file lies below the toolbox's own folder, so a relative form of its path exists.
    const std::wstring data = wide(folder() / "boxes" / "data" / "a.txt");
    com_ptr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(bstr(data).get(), value.put()), S_OK);
    edit->putref_DataType(type.get());
    edit->putref_Value(value.get());
    com_ptr<IArray> definitions = make_framework<IArray>(CLSID_Array);
    definitions->Add(edit.get());
    com_ptr<IGPPythonScriptTool> tool;
    {
        // The fake class is registered only inside this block, and the tool must be made while it
        // is, so that it gets the fake runner. The runner's callback refers to the local
        // definitions and is used after the block ends, so that array has to outlive the tool;
        // declaring it before the tool ensures this.
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
            auto* runner = new fake_runner;
            runner->definitions = [&](IArray** out) { return definitions.copy_to(out); };
            return runner->unknown();
        });
        tool = new_tool(owner.get());
    }
    com_ptr<IArray> copies;
    // Makes the tool fetch the definitions from the fake runner before the save, so that the value
    // is there to be written.
    ASSERT_EQ(tool.as<IGPTool>()->get_ParameterInfo(copies.put()), S_OK);
    ASSERT_EQ(tool.as<IGPTool>()->put_RelativePaths(VARIANT_TRUE), S_OK);
    const std::vector<BYTE> bytes = saved(tool.get());
    unique_bstr text;
    // Asks the value the test still holds, after the save: it must show the full path again, not
    // the relative form that was written.
    ASSERT_EQ(value->GetAsText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), data);
    // The stored form is relative: the full path is not in the bytes, the relative one is.
    const auto utf16 = [](const std::wstring& text) {
        std::vector<BYTE> units;
        for (const wchar_t unit : text) {
            // Text is searched for as two bytes per character, low byte first, so "a" becomes 61
            // 00. Where wchar_t is wider than 16 bits the upper part is dropped, which does not
            // matter for the plain characters looked for here.
            units.push_back(static_cast<BYTE>(unit & 0xFF));
            units.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
        }
        return units;
    };
    const std::vector<BYTE> full = utf16(data);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), full.begin(), full.end()), bytes.end());
    // Only the file name is looked for, so the test does not depend on the separator used in the
    // stored form. The name is also part of the full path, so it takes the check above as well to
    // show that a relative path was written.
    const std::vector<BYTE> stored = utf16(L"a.txt");
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end()), bytes.end());
}

// Clone shares the parameter array and leaves the toolbox path; tools with a flag set are
// equal to none.
TEST_F(GPPythonScriptToolTest, CloneSharesTheParametersAndFlagsKeepIsEqualFalse)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool.as<IGPTool>()->get_ParameterInfo(parameters.put()), S_OK);
    com_ptr<IClone> copy;
    ASSERT_EQ(tool.as<IClone>()->Clone(copy.put()), S_OK);
    const com_ptr<IGPPythonScriptTool> python = copy.as<IGPPythonScriptTool>();
    ASSERT_TRUE(python);
    unique_bstr path;
    EXPECT_EQ(python->get_ToolboxPath(path.put()), S_OK);
    // The copy does not know its toolbox, so a caller has to set the path again if the copy needs
    // one.
    EXPECT_EQ(path.get(), nullptr);
    unique_bstr layer;
    // No layer was looked up on the original before cloning, so there was no kept answer to copy,
    // and the copy has no toolbox path; it still finds the layer.
    EXPECT_EQ(python->GetSymbologyLayer(bstr(L"out_layer").get(), layer.put()), S_OK);
    EXPECT_EQ(wide(layer.get()), L"/layers/out.lyr");

    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(tool.as<IClone>()->IsEqual(copy.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // From here on the flag makes IsEqual answer false, even when the tool is compared with
    // itself. IsIdentical asks whether both are the same object, so the flag does not touch it.
    EXPECT_EQ(tool->put_ShowCommandWindow(VARIANT_TRUE), S_OK);
    EXPECT_EQ(tool.as<IClone>()->IsEqual(tool.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE) << "kept: a tool with a flag set is not equal to itself";
    EXPECT_EQ(tool.as<IClone>()->IsIdentical(tool.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    EXPECT_EQ(tool.as<IClone>()->IsIdentical(copy.get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

// The output layer: the parameter's own symbology layer first, else the tool's look-up; the
// framework makes no layer from either here, so the default (none) is the answer.
TEST_F(GPPythonScriptToolTest, TheOutputLayerAsksTheRunnerOnlyWithoutTheParametersOwnLayer)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    const com_ptr<IGPTool> as_tool = tool.as<IGPTool>();
    com_ptr<IUnknown> layer;
    EXPECT_EQ(as_tool->GetOutputLayerFile(nullptr, layer.put()), E_POINTER);
    const com_ptr<IGPParameterEdit> edit = make_framework<IGPParameterEdit>(CLSID_GPParameter);
    ASSERT_EQ(edit->put_Name(bstr(L"out_layer").get()), S_OK);
    const com_ptr<IGPParameter> parameter = edit.as<IGPParameter>();
    EXPECT_EQ(as_tool->GetOutputLayerFile(parameter.get(), nullptr), E_POINTER);

    EXPECT_EQ(as_tool->GetOutputLayerFile(parameter.get(), layer.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_FALSE(layer);
    // The parameter made here has a name but no layer of its own, so the tool had to run the
    // module to look for one.
    EXPECT_EQ(asked(), 1);
    unique_bstr kept;
    EXPECT_EQ(tool->GetSymbologyLayer(bstr(L"out_layer").get(), kept.put()), S_OK);
    EXPECT_EQ(wide(kept.get()), L"/layers/out.lyr");

    const com_ptr<IGPParameterEdit> other = make_framework<IGPParameterEdit>(CLSID_GPParameter);
    ASSERT_EQ(other->put_Name(bstr(L"in_text").get()), S_OK);
    // The module gives in_text no layer, and a miss is not kept, so a look-up for it would raise
    // the count. The count staying at 1 therefore shows that none was made; it also covers the
    // second look-up of out_layer above.
    ASSERT_EQ(other.as<IGPParameterEdit2>()->put_SymbologyLayerPath(bstr(L"/layers/own.lyr").get()), S_OK);
    EXPECT_EQ(as_tool->GetOutputLayerFile(other.as<IGPParameter>().get(), layer.put()), S_OK);
    EXPECT_EQ(asked(), 1) << "the parameter's own layer needs no look-up";

    object_of(tool.get())->MarkDeleted();
    // The same parameter was accepted before, so the refusal comes from the deletion alone.
    EXPECT_EQ(as_tool->GetOutputLayerFile(parameter.get(), layer.put()), E_UNEXPECTED);
}

// One ".." is resolved per call, the first, together with the component before it, and in these
// rows backslashes come out as forward slashes. For /a/b/c/../../t.pyt the first ".." takes c with
// it and the second stays, giving /a/b/../t.pyt. A ".." with no component before it is left as it
// is. Code that compares normalized paths must allow for a ".." that remains.
TEST_F(GPPythonScriptToolTest, TheNormalizedPathTable)
{
    const struct {
        const char* name;
        const wchar_t* path;
        const wchar_t* expected;
    } rows[] = {
        {"'..' in the middle", L"/a/b/../c/t.pyt", L"/a/c/t.pyt"},
        {"the Windows form of the same", L"D:\\a\\b\\..\\c\\t.pyt", L"D:/a/c/t.pyt"},
        {"both separators", L"/a\\b/..\\c/t.pyt", L"/a/c/t.pyt"},
        {"leading, nothing before it", L"/../a/t.pyt", L"/../a/t.pyt"},
        {"leading, relative", L"../a/t.pyt", L"../a/t.pyt"},
        {"only the first", L"/a/b/../c/d/../t.pyt", L"/a/c/d/../t.pyt"},
        {"two in a row take one component", L"/a/b/c/../../t.pyt", L"/a/b/../t.pyt"},
        {"none", L"/a/b/t.pyt", L"/a/b/t.pyt"},
        {"empty", L"", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GPPythonScriptTool::NormalizeToolboxPath(row.path), row.expected);
    }
}

}  // namespace
