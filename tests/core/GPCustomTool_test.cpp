/*
 * Drives custom tools from the tool factory through their COM interfaces, with fake extensions as
 * the implementation that such a tool wraps. Tools are saved to and loaded from memory streams,
 * and the tests compare bytes, state and result codes. document_stream varies the document version
 * that a save sees, and hand_made_stream varies the raw content that a load sees. Reading an
 * implementation back needs its class registered, so a FakeExtensionClass has to be alive while
 * such a stream is loaded.
 */
#include "core/GPCustomTool.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/tool_factory.h"
#include "extension_fakes.h"
#include "function_fakes.h"
#include "host/framework/ObjectStream.h"
#include "host/qorebase/Stream.h"
#include "test_werkbin.h"

namespace {

using namespace core_test;

// attach takes over the reference that comes with the new tool, so the returned pointer is its
// owner. A tool made without an implementation starts empty, and the load tests rely on that:
// whatever it holds afterwards came from the stream.
com_ptr<IGPTool> new_custom_tool(IGPToolExtension* implementation = nullptr)
{
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_custom);
    EXPECT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    if (implementation != nullptr) {
        EXPECT_EQ(tool.as<IGPCustomTool>()->putref_Implementation(implementation), S_OK);
    }
    return tool;
}

// A stream that says which document version is being written.
com_ptr<IStream> document_stream(LONG document_version, IStream* target)
{
    // The object stream passes the bytes on to target and answers for the document version itself.
    // After a save the tests therefore rewind and read target, not this wrapper.
    com_ptr<IObjectStream> stream = make_framework<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(target), S_OK);
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    return com_ptr<IStream>(static_cast<IStream*>(stream.get()));
}

// The custom tool's stream up to its implementation size, then `size` and `tail`.
com_ptr<IStream> hand_made_stream(ULONG size, const std::vector<BYTE>& tail = {})
{
    // The layout is a SHORT version, the common part as a PlainTool saves it, then the ULONG size.
    // Version 1 has no metadata, so none has to be supplied here.
    PlainTool common;
    com_ptr<IStream> stream = memory_stream();
    EXPECT_EQ(AfStreamWrite(stream.get(), SHORT{1}), S_OK);
    EXPECT_EQ(static_cast<IPersistStream*>(&common)->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(AfStreamWrite(stream.get(), size), S_OK);
    if (!tail.empty()) {
        EXPECT_EQ(AfStreamWrite(stream.get(), tail.data(), static_cast<ULONG>(tail.size())), S_OK);
    }
    rewind(stream.get());
    return stream;
}

// A localizer whose display name cannot be had.
class BrokenLocalizer final : public runtime_test::fake_object<IGPToolLocalizer> {
public:
    // E_ACCESSDENIED differs from the E_FAIL that a bad stream gives, so the clone test can tell
    // that this very error was passed on.
    STDMETHODIMP get_DisplayName(BSTR* name) override
    {
        *name = nullptr;
        return E_ACCESSDENIED;
    }
    STDMETHODIMP get_Category(BSTR* category) override
    {
        *category = nullptr;
        return E_ACCESSDENIED;
    }
};

class GPCustomToolTest : public CountedTest {};

TEST_F(GPCustomToolTest, EveryReplacementWithdrawsTheOldHelper)
{
    auto* first = new FakeExtension(L"first");
    auto* second = new FakeExtension(L"second");
    com_ptr<IGPTool> tool = new_custom_tool(first);
    // The fake logs true when it is handed a helper and false when the helper is withdrawn, so the
    // list shows the number and the order of the calls.
    ASSERT_EQ(first->helpers, std::vector<bool>{true});
    com_ptr<IGPCustomToolHelper> kept = first->helper.as<IGPCustomToolHelper>();
    ASSERT_TRUE(kept);
    com_ptr<IGPTool> reached;
    EXPECT_EQ(kept->get_Tool(reached.put()), S_OK);
    EXPECT_EQ(reached.get(), tool.get());
    // Cleared so that the later check for null sees what the second get_Tool wrote and not this
    // pointer.
    reached = nullptr;

    com_ptr<IGPCustomTool> custom = tool.as<IGPCustomTool>();
    // Saving with TRUE clears the dirty flag. The S_OK from IsDirty further down must then come
    // from the replacements that follow.
    EXPECT_EQ(tool.as<IPersistStream>()->Save(memory_stream().get(), TRUE), S_OK);
    EXPECT_EQ(custom->putref_Implementation(second->extension()), S_OK);
    EXPECT_EQ(first->helpers, (std::vector<bool>{true, false}));
    EXPECT_EQ(second->helpers, std::vector<bool>{true});
    // The first implementation kept its helper: it reaches no tool any more.
    EXPECT_EQ(kept->get_Tool(reached.put()), S_OK);
    EXPECT_FALSE(reached);

    EXPECT_EQ(custom->putref_Implementation(nullptr), S_OK);
    EXPECT_EQ(second->helpers, (std::vector<bool>{true, false}));
    EXPECT_EQ(tool.as<IPersistStream>()->IsDirty(), S_OK);
    com_ptr<IGPToolExtension> none;
    EXPECT_EQ(custom->get_Implementation(none.put()), S_OK);
    EXPECT_FALSE(none);
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(tool->Validate(new_array().get(), VARIANT_FALSE, nullptr, messages.put()), E_UNEXPECTED);
    EXPECT_EQ(tool->Execute(new_array().get(), nullptr, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(custom->Reserved3(), E_NOTIMPL);
    kept = nullptr;
    first->Release();
    second->Release();
}

TEST_F(GPCustomToolTest, StreamRoundTripsAndAnUnregisteredClassKeepsItsBytes)
{
    com_ptr<IStream> saved = memory_stream();
    {
        // The registration ends with this block, as do the extension and both tools. Only the
        // saved stream outlives it, which sets up the second half of the test.
        FakeExtensionClass registered;
        auto* extension = new FakeExtension(L"kept bytes");
        com_ptr<IGPTool> tool = new_custom_tool(extension);
        extension->Release();
        ASSERT_EQ(tool->put_Name(bstr(L"Custom").get()), S_OK);
        ASSERT_EQ(tool.as<IPersistStream>()->Save(saved.get(), TRUE), S_OK);

        com_ptr<IGPTool> loaded = new_custom_tool();
        rewind(saved.get());
        ASSERT_EQ(loaded.as<IPersistStream>()->Load(saved.get()), S_OK);
        com_ptr<IGPToolExtension> implementation;
        ASSERT_EQ(loaded.as<IGPCustomTool>()->get_Implementation(implementation.put()), S_OK);
        unique_bstr data;
        ASSERT_EQ(implementation->get_Name(data.put()), S_OK);
        EXPECT_EQ(wide(data.get()), L"kept bytes");
        EXPECT_EQ(loaded.as<IPersistStream>()->IsDirty(), S_FALSE);
    }
    // No rewind stands between this and the next Load, which therefore depends on bytes_of leaving
    // the stream at its start.
    const std::vector<BYTE> original = bytes_of(saved.get());

    // The class is gone: the placeholder takes the bytes and writes them back.
    com_ptr<IGPTool> loaded = new_custom_tool();
    ASSERT_EQ(loaded.as<IPersistStream>()->Load(saved.get()), S_OK);
    com_ptr<IGPToolExtension> placeholder;
    ASSERT_EQ(loaded.as<IGPCustomTool>()->get_Implementation(placeholder.put()), S_OK);
    EXPECT_TRUE(placeholder);
    com_ptr<IStream> again = memory_stream();
    ASSERT_EQ(loaded.as<IPersistStream>()->Save(again.get(), TRUE), S_OK);
    EXPECT_EQ(bytes_of(again.get()), original);
}

TEST_F(GPCustomToolTest, OldDocumentGetsVersionOneWithoutMetadata)
{
    com_ptr<IGPTool> tool = new_custom_tool();
    // The tool's own stream version follows the document's: 207 still gives 1, while 208 and 209
    // give 2. It is the first SHORT in the stream, so reading two bytes is enough.
    for (const auto& [document, version] : {std::pair{207L, SHORT{1}}, std::pair{208L, SHORT{2}}, std::pair{209L, SHORT{2}}}) {
        SCOPED_TRACE(document);
        com_ptr<IStream> target = memory_stream();
        ASSERT_EQ(tool.as<IPersistStream>()->Save(document_stream(document, target.get()).get(), TRUE), S_OK);
        rewind(target.get());
        SHORT written = 0;
        ASSERT_EQ(AfStreamRead(target.get(), &written), S_OK);
        EXPECT_EQ(written, version);
    }

    // Loading version 1 leaves the metadata the tool has.
    com_ptr<IStream> old = memory_stream();
    ASSERT_EQ(tool.as<IPersistStream>()->Save(document_stream(207, old.get()).get(), TRUE), S_OK);
    com_ptr<IGPTool> other = new_custom_tool();
    com_ptr<IPropertySet> metadata = make_framework<IPropertySet>(CLSID_PropertySet);
    ASSERT_EQ(other.as<IMetadata>()->put_Metadata(metadata.get()), S_OK);
    rewind(old.get());
    ASSERT_EQ(other.as<IPersistStream>()->Load(old.get()), S_OK);
    com_ptr<IPropertySet> after;
    ASSERT_EQ(other.as<IMetadata>()->get_Metadata(after.put()), S_OK);
    // Pointers are compared, because an equal copy would not show that the load left the property
    // set alone.
    EXPECT_EQ(after.get(), metadata.get());

    // Version 2 carries the metadata.
    unique_variant text;
    text.get()->vt = VT_BSTR;
    text.get()->bstrVal = SysAllocString(L"kept");
    // The tool still holds this same property set, so changing it here changes the tool's metadata
    // without another put_Metadata. The plain memory stream used next names no document version,
    // and the save then writes the metadata.
    ASSERT_EQ(metadata->SetProperty(bstr(L"Vorn/Note").get(), *text.get()), S_OK);
    com_ptr<IStream> current = memory_stream();
    ASSERT_EQ(other.as<IPersistStream>()->Save(current.get(), TRUE), S_OK);
    rewind(current.get());
    com_ptr<IGPTool> third = new_custom_tool();
    ASSERT_EQ(third.as<IPersistStream>()->Load(current.get()), S_OK);
    com_ptr<IPropertySet> carried;
    ASSERT_EQ(third.as<IMetadata>()->get_Metadata(carried.put()), S_OK);
    ASSERT_TRUE(carried);
    unique_variant note;
    ASSERT_EQ(carried->GetProperty(bstr(L"Vorn/Note").get(), note.get()), S_OK);
    ASSERT_EQ(note.get()->vt, VT_BSTR);
    EXPECT_EQ(wide(note.get()->bstrVal), L"kept");
}

TEST_F(GPCustomToolTest, ImplementationSizeIsCheckedAgainstTheBytesLeft)
{
    // The rows sit on both sides of the limit. With 16 bytes left, a size of 16 is accepted and 17
    // fails. The largest ULONG with 3 bytes left must fail as well, so the check may not rest on a
    // 32-bit sum of position and size, which would wrap to a small number.
    const struct {
        const char* name;
        ULONG size;
        std::vector<BYTE> tail;
        HRESULT result;
    } rows[] = {
        {"size 0: no implementation", 0, {}, S_OK},
        {"no object", 16, std::vector<BYTE>(16, 0), S_OK},
        {"one byte short", 17, std::vector<BYTE>(16, 0), E_FAIL},
        {"huge size", 0xFFFFFFFFu, {1, 2, 3}, E_FAIL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IGPTool> tool = new_custom_tool();
        EXPECT_EQ(tool.as<IPersistStream>()->Load(hand_made_stream(row.size, row.tail).get()), row.result);
        if (row.result == S_OK) {
            com_ptr<IGPToolExtension> implementation;
            EXPECT_EQ(tool.as<IGPCustomTool>()->get_Implementation(implementation.put()), S_OK);
            EXPECT_FALSE(implementation);
            com_ptr<IArray> parameters;
            EXPECT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
            EXPECT_FALSE(parameters);
        }
    }
    // A stream that ends before the size.
    com_ptr<IStream> cut = hand_made_stream(0);
    // The size is the last thing in this stream and takes 4 bytes. Dropping 2 leaves half of it,
    // so the load fails while reading the size and not while checking it.
    std::vector<BYTE> bytes = bytes_of(cut.get());
    bytes.resize(bytes.size() - 2);
    EXPECT_EQ(new_custom_tool().as<IPersistStream>()->Load(stream_of(bytes).get()), E_FAIL);
}

TEST_F(GPCustomToolTest, CloneTakesAClonableImplementationAndReturnsAFailingAssign)
{
    // An implementation that cannot be cloned does not fail the clone: the copy has the name and
    // the other fields but holds no implementation.
    for (bool clonable : {true, false}) {
        SCOPED_TRACE(clonable);
        auto* extension = new FakeExtension(L"impl", clonable);
        com_ptr<IGPTool> tool = new_custom_tool(extension);
        extension->Release();
        ASSERT_EQ(tool->put_Name(bstr(L"Original").get()), S_OK);
        com_ptr<IClone> copy;
        ASSERT_EQ(tool.as<IClone>()->Clone(copy.put()), S_OK);
        com_ptr<IGPToolExtension> copied;
        ASSERT_EQ(copy.as<IGPCustomTool>()->get_Implementation(copied.put()), S_OK);
        EXPECT_EQ(static_cast<bool>(copied), clonable);
        unique_bstr name;
        ASSERT_EQ(copy.as<IGPTool>()->get_Name(name.put()), S_OK);
        EXPECT_EQ(wide(name.get()), L"Original");
        VARIANT_BOOL identical = VARIANT_TRUE;
        EXPECT_EQ(tool.as<IClone>()->IsIdentical(copy.get(), &identical), S_OK);
        EXPECT_EQ(identical, VARIANT_FALSE);
    }

    // A source whose display name cannot be had cannot be assigned: the clone fails.
    com_ptr<IGPTool> tool = new_custom_tool();
    // The error arises while the source's texts are read, passes through Clone unchanged, and
    // leaves the output null.
    auto* localizer = new BrokenLocalizer();
    ASSERT_EQ(tool.as<IGPToolLocalizeImpl>()->putref_Localizer(localizer->unknown()), S_OK);
    localizer->Release();
    com_ptr<IClone> copy;
    EXPECT_EQ(tool.as<IClone>()->Clone(copy.put()), E_ACCESSDENIED);
    EXPECT_FALSE(copy);
}

TEST_F(GPCustomToolTest, EqualityByTextsIgnoringCaseAndByImplementations)
{
    // Implementations count only when they can be cloned. In the first row the data are "impl" and
    // "x", yet the tools are equal because clonable is false; in the last row "impl" against
    // "other" makes them unequal. An empty category against "Tools" is a difference too.
    const struct {
        const char* name;
        const wchar_t* other_name;
        const wchar_t* other_category;
        bool clonable;
        const wchar_t* other_data;
        VARIANT_BOOL equal;
    } rows[] = {
        {"same texts in other case, not clonable", L"CLIP", L"tools", false, L"x", VARIANT_TRUE},
        {"other name", L"Cut", L"Tools", false, L"x", VARIANT_FALSE},
        {"one category missing", L"Clip", L"", false, L"x", VARIANT_FALSE},
        {"clonable and equal", L"Clip", L"Tools", true, L"impl", VARIANT_TRUE},
        {"clonable, unequal", L"Clip", L"Tools", true, L"other", VARIANT_FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* mine = new FakeExtension(L"impl", row.clonable);
        auto* theirs = new FakeExtension(row.other_data, row.clonable);
        com_ptr<IGPTool> tool = new_custom_tool(mine);
        com_ptr<IGPTool> other = new_custom_tool(theirs);
        mine->Release();
        theirs->Release();
        tool->put_Name(bstr(L"Clip").get());
        tool->put_DisplayName(bstr(L"Clip").get());
        tool->put_Category(bstr(L"Tools").get());
        other->put_Name(bstr(row.other_name).get());
        // The display names differ in case in all rows, so the rows that expect equality also
        // cover this text.
        other->put_DisplayName(bstr(L"clip").get());
        EXPECT_EQ(other->put_Category(bstr(row.other_category).get()), S_OK);
        VARIANT_BOOL equal = VARIANT_FALSE;
        EXPECT_EQ(tool.as<IClone>()->IsEqual(other.as<IClone>().get(), &equal), S_OK);
        EXPECT_EQ(equal, row.equal);
    }
}

// Copying a custom tool into a toolbox hands the new tool a clone of the implementation,
// which the copied stream then brings up to the source's state.
class GPCustomToolCopyTest : public WerkbinFixture {};

TEST_F(GPCustomToolCopyTest, CopyIntoAToolboxGivesTheCopyItsOwnImplementation)
{
    // Needed although the implementation is cloned, since the copied stream also names its class
    // and has to be loaded.
    FakeExtensionClass registered;
    auto* extension = new FakeExtension(L"impl");
    com_ptr<IGPTool> tool = new_custom_tool(extension);
    ASSERT_EQ(tool->put_Name(bstr(L"Custom").get()), S_OK);
    com_ptr<IGPTool> copy;
    ASSERT_EQ(tool.as<IGPToolEdit>()->CopyTo(box->werkbin(), copy.put()), S_OK);
    ASSERT_TRUE(copy);
    // The test keeps its own reference to the extension until the end, because the clone count and
    // the pointer are read after the copy.
    EXPECT_EQ(extension->clones, 1);
    com_ptr<IGPToolExtension> copied;
    ASSERT_EQ(copy.as<IGPCustomTool>()->get_Implementation(copied.put()), S_OK);
    ASSERT_TRUE(copied);
    // A different object with the same data: the copy shares nothing that a later change to the
    // source's implementation could reach.
    EXPECT_NE(copied.get(), extension->extension());
    unique_bstr data;
    ASSERT_EQ(copied->get_Name(data.put()), S_OK);
    EXPECT_EQ(wide(data.get()), L"impl");
    LONG kind = 0;
    EXPECT_EQ(copy->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_custom);
    EXPECT_EQ(box->stored, 1);
    extension->Release();
}

}  // namespace
