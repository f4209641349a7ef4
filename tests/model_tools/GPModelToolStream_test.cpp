// The model tool's stream: the layout by document version, the down-saves of a protected
// tool, the description's hidden part, the save marker and refused streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/Unknown.h"
#include "host/framework/ObjectStream.h"
#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "host/qorebase/Stream.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/environment.h"
#include "platform/unique_any.h"
#include "runtime_support/model_save_marker.h"

namespace {

// The length comes from the string object and not from a terminator, so text with embedded NULs
// reaches the tool whole. The hidden-part rows depend on this.
unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
// Reads by the BSTR's stored length, so embedded NULs survive the way back too. A null BSTR
// becomes an empty string, which makes absent and empty text compare equal.
std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A failed activation is recorded as a non-fatal failure and an empty pointer is returned, so the
// calling test carries on with it.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

com_ptr<GPModelTool> new_tool()
{
    GPModelTool* made = nullptr;
    CreateGPModelTool(nullptr, nullptr, &made);
    com_ptr<GPModelTool> tool;
    // attach takes over the reference received from the creation call and adds none, so the tool
    // is released exactly once.
    tool.attach(made);
    return tool;
}

// A tool "Tool" whose model holds the variable "In" (id 1), which is its one parameter with
// a custom domain; it runs in the background.
com_ptr<GPModelTool> full_tool()
{
    auto tool = new_tool();
    tool->SetStoredName(L"Tool");
    com_ptr<IUnknown> model;
    tool->get_Model(model.put());
    // The variable goes into the model before AddParameter, which refers to it by the name "In".
    // The id 1 is what model_has_in looks up later.
    model_component::add_variable(com_query<IMdModel>(model.get()).get(), 1, L"In", create<IGPDataType>(CLSID_GPString).get(),
                                  nullptr);
    EXPECT_EQ(tool->AddParameter(bstr(L"In").get()), S_OK);
    com_ptr<IGPParameter> parameter;
    EXPECT_EQ(tool->GetParameter(bstr(L"In").get(), parameter.put()), S_OK);
    // The custom domain is set through the parameter object, so the parameter has to be added and
    // fetched first.
    EXPECT_EQ(tool->SetCustomDomain(parameter.get(), create<IGPDomain>(CLSID_GPRangeDomain).get()), S_OK);
    EXPECT_EQ(tool->put_CanRunInBackground(VARIANT_TRUE), S_OK);
    return tool;
}

com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// Collects the whole stream whatever its position was, and leaves it at the start again. It reads
// in chunks of up to 256 bytes until a read fails or yields nothing: 600 bytes arrive as 256, 256
// and 88, and the next read of 0 ends the loop.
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

// The returned stream stands at its start, because a Load begins at the current position and
// writing has moved it to the end.
com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream = memory_stream();
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    rewind(stream.get());
    return stream;
}

// Saves through an object stream laid over a memory stream, since the document version is set on
// the object stream and the bytes are collected from the memory stream. The bytes are filled in
// even when the save fails, so callers check the result first.
HRESULT save(GPModelTool* tool, std::vector<BYTE>& bytes, LONG document_version = current_document_version)
{
    com_ptr<IStream> target = memory_stream();
    com_ptr<IObjectStream> stream = create<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(target.get()), S_OK);
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    // TRUE asks the tool to clear its dirty state, which the IsDirty check after a save relies on.
    const HRESULT hr = tool->Save(static_cast<IStream*>(stream.get()), TRUE);
    bytes = bytes_of(target.get());
    return hr;
}

// The tool gets the bare memory stream with no document version set on it, so what is loaded
// follows from the bytes alone.
HRESULT load(GPModelTool* tool, const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream = stream_of(bytes);
    return tool->Load(stream.get());
}

LONG parameter_count(GPModelTool* tool)
{
    // Starting at -1 keeps a tool without a parameter array apart from one whose array is empty,
    // so an expected count of 0 also proves that the array exists.
    LONG count = -1;
    if (IArray* list = tool->ParameterArray())
        list->get_Count(&count);
    return count;
}

bool model_has_in(GPModelTool* tool)
{
    com_ptr<IUnknown> model;
    tool->get_Model(model.put());
    com_ptr<IMdElement> element;
    // Only S_OK counts as found: a missing model, an error or another success code such as S_FALSE
    // all give false.
    return model && com_query<IMdModel>(model.get())->FindElement(1, element.put()) == S_OK;
}

LONG custom_domain_count(GPModelTool* tool)
{
    com_ptr<IStringList> names;
    tool->get_CustomDomainNames(names.put());
    // Unlike the parameter count, a missing list of names counts as 0 here.
    LONG count = 0;
    if (names)
        names->get_Count(&count);
    return count;
}

bool marker_variable_set()
{
    wchar_t probe[4] = {};
    // The call returns the needed size when the buffer is too small, so a long value is still seen
    // as set: ten characters give 11. A variable set to empty text gives 0 and reads as not set.
    return GetEnvironmentVariableW(L"UTBX-SAVE-SYSTEM-PYT", probe, 4) != 0;
}

TEST(GPModelToolStreamTest, EachDocumentVersionGetsItsFields)
{
    // In these rows custom domains are kept from version 6 up, and the password text and
    // background flag from version 8 up. Protection costs the model and parameters only in
    // versions 6 and 4. Document versions step down by one while the stream version goes from 8 to
    // 6, so the two can't be derived from each other by subtraction.
    const struct {
        const char* name;
        LONG document_version;
        bool protect;
        SHORT version;
        bool model_and_parameters;
        bool domains;
        bool password;
        bool background;
    } rows[] = {
        {"current document", current_document_version, false, 9, true, true, true, true},
        {"one older", current_document_version - 1, false, 8, true, true, true, true},
        {"two older", current_document_version - 2, false, 6, true, true, false, false},
        {"three older", current_document_version - 3, false, 5, true, false, false, false},
        {"four older", current_document_version - 4, false, 4, true, false, false, false},
        {"older than the table", 1, false, 4, true, false, false, false},
        {"protected, current", current_document_version, true, 9, true, true, true, true},
        {"protected, as 8", current_document_version - 1, true, 8, true, true, true, true},
        {"protected, as 6", current_document_version - 2, true, 6, false, false, false, false},
        {"protected, as 4", 1, true, 4, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tool = full_tool();
        if (row.protect)
            tool->SetStoredPasswordText(L"stored-text");
        std::vector<BYTE> bytes;
        ASSERT_EQ(save(tool.get(), bytes, row.document_version), S_OK);
        ASSERT_GE(bytes.size(), 2u);
        // The version is the first two bytes, low byte first: 9 and 0 give 9 | (0 << 8) = 9.
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), row.version);
        // A protected down-save writes an empty model in place of its own, which stays dirty.
        EXPECT_EQ(tool->IsDirty(), row.model_and_parameters ? S_FALSE : S_OK);
        // The tool that saved keeps what it has.
        EXPECT_TRUE(model_has_in(tool.get()));
        EXPECT_EQ(parameter_count(tool.get()), 1);

        // Loading goes into a new tool that was never given "In", so whatever is found in it came
        // from the saved bytes.
        const auto loaded = new_tool();
        ASSERT_EQ(load(loaded.get(), bytes), S_OK);
        unique_bstr name;
        loaded->get_Name(name.put());
        EXPECT_EQ(wide(name.get()), L"Tool");
        EXPECT_EQ(model_has_in(loaded.get()), row.model_and_parameters);
        EXPECT_EQ(parameter_count(loaded.get()), row.model_and_parameters ? 1 : 0);
        EXPECT_EQ(custom_domain_count(loaded.get()), row.domains ? 1 : 0);
        unique_bstr password;
        loaded->get_PasswordText(password.put());
        EXPECT_EQ(wide(password.get()), row.protect && row.password ? L"stored-text" : L"");
        // The answer is carried by the return code, S_OK for yes and S_FALSE for no, so the call
        // has to work with a null out pointer.
        EXPECT_EQ(loaded->get_CanRunInBackground(nullptr), row.background ? S_OK : S_FALSE);
        EXPECT_EQ(loaded->IsDirty(), S_FALSE);
    }
}

TEST(GPModelToolStreamTest, TheDescriptionsHiddenPartIsSplitOff)
{
    // The stored strings give their lengths explicitly, because construction from the bare literal
    // would stop at the first NUL. "About", the NUL and the eight characters of "v1:3=box" make
    // 14.
    const struct {
        const char* name;
        std::wstring stored;
        std::wstring description;
    } rows[] = {
        {"plain", L"About the tool", L"About the tool"},
        {"visible part and hidden part", std::wstring(L"About\0v1:3=box", 14), L"About"},
        {"a single space stands for none", std::wstring(L" \0v1:3=box", 10), L""},
        {"a leading NUL is no split", std::wstring(L"\0v1:3=box", 9), std::wstring(L"\0v1:3=box", 9)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tool = full_tool();
        ASSERT_EQ(tool->put_Description(bstr(row.stored).get()), S_OK);
        std::vector<BYTE> bytes;
        ASSERT_EQ(save(tool.get(), bytes), S_OK);
        const auto loaded = new_tool();
        ASSERT_EQ(load(loaded.get(), bytes), S_OK);
        unique_bstr description;
        loaded->get_Description(description.put());
        // The comparison covers the full length, so the last row proves that the leading NUL and
        // the eight characters after it all come back.
        EXPECT_EQ(wide(description.get()), row.description);
    }
}

TEST(GPModelToolStreamTest, AVersionAboveNineIsRefusedAfterItsTwoBytes)
{
    const auto tool = full_tool();
    std::vector<BYTE> bytes;
    ASSERT_EQ(save(tool.get(), bytes), S_OK);
    // Only the low byte changes, which turns version 9 into 10 and leaves the rest of the stream
    // valid, so the version alone causes the refusal.
    bytes[0] = 10;
    com_ptr<IStream> stream = stream_of(bytes);
    EXPECT_EQ(tool->Load(stream.get()), E_FAIL);
    ULARGE_INTEGER at{};
    LARGE_INTEGER none{};
    // Seeking by zero from the current position moves nothing and reports how far Load has read.
    stream->Seek(none, STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at.QuadPart, 2u);
    EXPECT_TRUE(model_has_in(tool.get()));

    // Cut short anywhere, a stream leaves the tool's model and parameters.
    bytes[0] = 9;
    // The cuts leave half of the version field, half of the stream, and everything but the last
    // byte. The last one shows that a failure at the very end still must not replace what the tool
    // holds.
    for (size_t cut : {size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        const std::vector<BYTE> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(load(tool.get(), shorter)));
        EXPECT_TRUE(model_has_in(tool.get()));
        EXPECT_EQ(parameter_count(tool.get()), 1);
    }
}

// A diagram that notes whether the save marker is up while it is written; it can fail.
class marker_probe final : public vorn::Unknown, public IPersistStream {
public:
    explicit marker_probe(HRESULT result) : Unknown(nullptr), m_result(result) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // IPersist is the base of IPersistStream, so one pointer answers both ids. Other ids go to
        // the base class.
        if (object != nullptr && (iid == uuidof<IPersistStream>() || iid == uuidof<IPersist>()))
            return AnswerInterface(static_cast<IPersistStream*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"marker_probe"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_MdDiagram;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    // Writes nothing to the stream. It records both signs of the marker, the in-process query and
    // the environment variable, at the moment the tool writes its diagram, then returns the result
    // chosen by the test.
    STDMETHODIMP Save(IStream*, BOOL) override
    {
        counted = lib_utbx::model_save_in_progress();
        variable = marker_variable_set();
        return m_result;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    bool counted = false;
    bool variable = false;

private:
    HRESULT m_result;
};

TEST(GPModelToolStreamTest, TheSaveMarkerIsUpOnlyWhileTheToolIsWritten)
{
    // The failing result checks that the marker is also taken down when the save breaks off, and
    // that the diagram's own error code comes back unchanged from the tool.
    for (const HRESULT result : {S_OK, STG_E_MEDIUMFULL}) {
        SCOPED_TRACE(result);
        const auto tool = full_tool();
        com_ptr<marker_probe> probe;
        probe.attach(new marker_probe(result));
        ASSERT_EQ(tool->putref_ModelDiagram(static_cast<IPersistStream*>(probe.get())), S_OK);
        EXPECT_FALSE(lib_utbx::model_save_in_progress());
        std::vector<BYTE> bytes;
        EXPECT_EQ(save(tool.get(), bytes), result);
        // Both flags start as false, so these checks also prove that the diagram's Save was really
        // called.
        EXPECT_TRUE(probe->counted);
        EXPECT_TRUE(probe->variable);
        EXPECT_FALSE(lib_utbx::model_save_in_progress());
        EXPECT_FALSE(marker_variable_set());
    }
}

// An object whose stream is one more object record: records of it nest without end.
constexpr CLSID clsid_nesting = guid_from_literal("6B1D7E2A-4C3F-4E8B-9A71-2F5D0C8E3B14");

class nesting_object final : public vorn::Unknown, public IPersistStream {
public:
    nesting_object() : Unknown(nullptr) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && (iid == uuidof<IPersistStream>() || iid == uuidof<IPersist>()))
            return AnswerInterface(static_cast<IPersistStream*>(this), object);
        if (object != nullptr && iid == uuidof<IMdModel>())
            return E_NOINTERFACE;
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"nesting_object"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = clsid_nesting;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Reads the next record from the same stream through LoadObject, which creates another
    // nesting_object by its class id and loads it in turn. The recursion ends when a load fails,
    // and that error is passed back through each level.
    STDMETHODIMP Load(IStream* stream) override
    {
        com_ptr<IUnknown> inner;
        return LoadObject(inner.put_void(), uuidof<IUnknown>(), stream, nullptr);
    }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

class nesting_factory final : public IClassFactory {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != uuidof<IUnknown>() && iid != uuidof<IClassFactory>())
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The factory lives on the test's stack, so the reference counts are constants and Release
    // never deletes it.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown*, REFIID iid, void** object) override
    {
        com_ptr<nesting_object> made;
        made.attach(new nesting_object());
        // The query takes the caller's reference before the local pointer drops its own. If the
        // interface is refused, that drop destroys the object.
        return made->NonDelegatingQueryInterface(iid, object);
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

TEST(GPModelToolStreamTest, TooDeepAModelIsRefusedWithEFail)
{
    nesting_factory factory;
    DWORD cookie = 0;
    // The class has to be registered before the load, which creates the objects by class id. No
    // fatal assertion follows, so the test reaches the revoke while the factory still exists.
    ASSERT_EQ(CoRegisterClassObject(clsid_nesting, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    com_ptr<IStream> nested = memory_stream();
    // Writes max_object_nesting + 2 class ids, so the depth limit is met before the data runs out.
    // With a limit of 10, i runs from 0 to 11 and 12 ids are written.
    for (int i = 0; i <= max_object_nesting + 1; ++i)
        nested->Write(&clsid_nesting, sizeof(CLSID), nullptr);
    rewind(nested.get());
    const auto tool = full_tool();
    com_ptr<IUnknown> model;
    EXPECT_EQ(tool->LoadModelGuarded(nested.get(), model.put()), E_FAIL);
    // A refused load hands out no partly built model, and the tool's own model stays in place.
    EXPECT_FALSE(model);
    EXPECT_TRUE(model_has_in(tool.get()));
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

}  // namespace
