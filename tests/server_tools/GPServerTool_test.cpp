/*
 * Drives the server tool through its COM interfaces against a service scripted in memory, and
 * judges it by its results, its properties and messages, and the transport's log of calls. The
 * fixture registers one service with one tool, Buffer; a test adjusts that script, makes a tool
 * with new_tool or url_tool, then connects, reads parameters or executes. The script has to be in
 * place before the call that reads it, and parameters_of is already such a call. Runs that wait
 * for a job use a manual clock, so waiting shows up as clock time. The last test leaves the
 * scripted transport and talks to a loopback HTTP service.
 */
#include "server_tools/GPServerTool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/DocumentVersion.h"
#include "host/framework/ObjectStream.h"
#include "host/elmcore/elmcore_interfaces.h"
#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/metadata_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Stream.h"
#include "host/server_client/loopback_http_service.h"
#include "host/server_client/scripted_service.h"
#include "platform/clock.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/fakes.h"
#include "vorn_toolbox/class_ids.h"

namespace {

unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
// Null and empty both read as an empty string; a test that must tell them apart has to look at the
// pointer itself.
std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

// A null value reads as empty text, so callers that care check the pointer first.
std::wstring value_text_of(IGPValue* value)
{
    unique_bstr text;
    if (value)
        value->GetAsText(text.put());
    return wide(text.get());
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call gives an empty
// text unless a new error was set in between. Read it once, right after the failing call.
std::wstring error_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    return wide(text.get());
}

// A failed creation is recorded by EXPECT and a null pointer returned, since gtest's ASSERT macros
// need a function that returns void.
template <class I>
com_ptr<I> make_framework(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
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

// Reads from the start whatever the current position, and leaves the stream at the start again,
// ready for a Load.
std::string bytes_of(IStream* stream)
{
    rewind(stream);
    std::string bytes;
    char buffer[256];
    ULONG read = 0;
    // Ends on a failed read or one that gives no bytes. 600 bytes arrive as 256, 256 and 88, and
    // append takes just the count that was read.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.append(buffer, read);
    rewind(stream);
    return bytes;
}

// A stream that says which document version is being written.
com_ptr<IStream> document_stream(LONG document_version, IStream* target)
{
    com_ptr<IObjectStream> stream = make_framework<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(target), S_OK);
    // The version sits on the wrapper, not in the target: a reader given the bare target has to
    // learn the form from the bytes alone.
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    return com_ptr<IStream>(static_cast<IStream*>(stream.get()));
}

// Spells text as UTF-16 with the low byte first, so it can be searched for in raw stream bytes.
// U+00E9 becomes E9 00. It keeps 16 bits of each character, enough for the texts used here.
std::string utf16le(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Says go on until its `stop_at`-th question (counted from 1), then stop.
class stopping_tracker final : public runtime_test::fake_object<ITrackCancel> {
public:
    explicit stopping_tracker(int stop_at) : m_stop_at(stop_at) {}
    // Public so that a test can check how often the tool asked.
    int asked = 0;
    STDMETHODIMP Continue(VARIANT_BOOL* go_on) override
    {
        // Counted before the comparison, so a stop_at of 1 stops at the first question and 2 lets
        // one question pass.
        ++asked;
        *go_on = asked >= m_stop_at ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    // Neither Cancel nor Reset touches the count, so the answers depend solely on how often
    // Continue was called.
    STDMETHODIMP Cancel() override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP get_Progressor(IProgressor** progressor) override
    {
        *progressor = nullptr;
        return S_OK;
    }
    STDMETHODIMP putref_Progressor(IProgressor*) override { return S_OK; }

private:
    int m_stop_at;
};

constexpr wchar_t service_url[] = L"http://127.0.0.1:8399/site/tools";

// One text input with the default "abc" at index 0 and one text output at index 1. Tests address
// both by these indices, and parameters they append start at index 2.
server_client::tool_info buffer_tool()
{
    server_client::tool_info tool;
    tool.name = L"Buffer";
    tool.display_name = L"Buffer Features";
    tool.help_url = L"http://127.0.0.1:8399/help/buffer.htm";
    server_client::parameter_info in;
    in.name = L"in_text";
    in.display_name = L"Input Text";
    in.data_type = L"GPString";
    in.default_text = L"abc";
    server_client::parameter_info out;
    out.name = L"out_text";
    out.display_name = L"Output Text";
    out.direction = 1;
    out.data_type = L"GPString";
    tool.parameters = {in, out};
    return tool;
}

// Holds the scripted service and the helpers that make tools and read their state. gtest builds a
// new fixture for each test, so script changes and log entries do not carry over from one test to
// the next.
class ServerToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)vorn::LibraryModule();
        m_service = m_transport.add_url(service_url);
        // The result has the same name as the output parameter of buffer_tool, and its text "done"
        // is what a finished run must leave there.
        m_service->tools = {buffer_tool()};
        m_service->results = {{L"out_text", L"GPString", L"done"}};
    }

    // A server tool made as the tool factory makes kind 5, through the module's start-up.
    com_ptr<IGPServerTool> new_tool()
    {
        // There is no owning toolbox. attach takes over the reference that comes with the new
        // tool; the interface returned holds its own, so the tool outlives the local pointer.
        GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_server);
        EXPECT_NE(made, nullptr);
        com_ptr<IGPTool> tool;
        tool.attach(static_cast<IGPTool*>(made));
        return tool.as<IGPServerTool>();
    }

    // A tool on the plain URL route (a user name keeps the service-address route out).
    com_ptr<IGPServerTool> url_tool()
    {
        // Sets the coordinates without connecting. Machine stays empty, because a machine name
        // would send the tool over the LAN route instead.
        auto tool = new_tool();
        tool->put_URL(bstr(service_url).get());
        tool->put_UserName(bstr(L"ann").get());
        tool->put_Password(bstr(L"pa55word").get());
        tool->put_ServerName(bstr(L"Folder/Tools").get());
        tool->put_ToolName(bstr(L"Buffer").get());
        return tool;
    }

    // Needs no Connect beforehand: for an unconnected tool this is the call that reads the
    // description, so the service must be scripted before it.
    com_ptr<IArray> parameters_of(IGPServerTool* tool)
    {
        com_ptr<IArray> parameters;
        EXPECT_EQ(com_query<IGPTool>(tool)->get_ParameterInfo(parameters.put()), S_OK);
        return parameters;
    }

    // A parameter without a value reads as empty text. The index must be in range, since the
    // element is used without a check.
    static std::wstring value_text(IArray* parameters, LONG index)
    {
        com_ptr<IUnknown> element;
        parameters->get_Element(index, element.put());
        com_ptr<IGPValue> value;
        com_query<IGPParameter>(element.get())->get_Value(value.put());
        unique_bstr text;
        if (value)
            value->GetAsText(text.put());
        return wide(text.get());
    }

    static LONG count_of(IGPMessages* messages)
    {
        LONG count = 0;
        messages->get_Count(&count);
        return count;
    }

    // m_key takes its path from m_folder in its initializer, so the folder must stay declared
    // first. The fixture names the key file but does not create it.
    system_test::scratch_folder m_folder;
    system_test::scoped_variable m_key{L"VORN_KEY_FILE", system_test::wide(m_folder.path() / "user.key").c_str()};
    // Its log is the evidence for which calls went out; count gives the number of entries that
    // match a text.
    test_server::scripted_transport m_transport;
    // Shared with the transport, so a test can change the script through it even after a tool was
    // made.
    std::shared_ptr<test_server::service_script> m_service;
};

// ---- object and accessors ------------------------------------------------------------------

TEST_F(ServerToolTest, KindFiveIsAServerToolFromTheModulesStartUp)
{
    auto tool = new_tool();
    ASSERT_TRUE(tool);
    // Starts as the null id, so a GetClassID that writes nothing fails the comparison.
    CLSID clsid{};
    ASSERT_EQ(tool.as<IPersistStream>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPServerTool);
    LONG kind = 0;
    EXPECT_EQ(tool.as<IGPTool>()->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, 5);
    // as gives a null pointer when the interface is missing, so this checks that the tool can be
    // cloned.
    EXPECT_TRUE(tool.as<IClone>());
    EXPECT_EQ(tool->Reserved(), E_NOTIMPL);
}

// Covers the getters and the calls that hand out objects; each must answer E_POINTER before
// writing anything.
TEST_F(ServerToolTest, GettersRefuseANullOutPointer)
{
    auto tool = new_tool();
    // Text getters and flag getters have different member pointer types, and one braced list can
    // hold a single type, hence the two loops.
    for (auto get : {&IGPServerTool::get_ToolName, &IGPServerTool::get_Machine, &IGPServerTool::get_URL,
                     &IGPServerTool::get_UserName, &IGPServerTool::get_Password, &IGPServerTool::get_ServerName,
                     &IGPServerTool::get_JobID})
        EXPECT_EQ((tool.get()->*get)(nullptr), E_POINTER);
    for (auto get : {&IGPServerTool::get_HasJob, &IGPServerTool::get_RunCompleted, &IGPServerTool::get_WaitForResult})
        EXPECT_EQ((tool.get()->*get)(nullptr), E_POINTER);
    EXPECT_EQ(tool.as<IGPTool>()->get_HelpFile(nullptr), E_POINTER);
    // The tool has no coordinates, so connecting would give E_FAIL. E_POINTER shows that the
    // argument is checked before a connection is tried.
    EXPECT_EQ(tool->GetResults(nullptr), E_POINTER);
    EXPECT_EQ(tool->GetJobMessages(nullptr), E_POINTER);
    EXPECT_EQ(tool->GetJobStatus(nullptr), E_POINTER);
    EXPECT_EQ(tool->GetMapImageURL(nullptr, 10, 10, 96, nullptr), E_POINTER);
    EXPECT_EQ(tool->GetMapServerLayer(nullptr), E_POINTER);
    EXPECT_EQ(tool->get_ResultMapServerName(nullptr), E_POINTER);
    EXPECT_EQ(tool->GetToolInfoProperty(nullptr), E_POINTER);
    com_ptr<IUnknown> first, second;
    // Two of the three out pointers are valid, so the missing third one alone must cause the
    // refusal.
    EXPECT_EQ(tool->GetConnectionObjects(first.put(), second.put(), nullptr), E_POINTER);
}

TEST_F(ServerToolTest, AnEmptyJobIdMeansNoJob)
{
    auto tool = new_tool();
    VARIANT_BOOL has_job = VARIANT_FALSE;
    // HasJob has no setter in use here: it follows from the id text.
    tool->put_JobID(bstr(L"j7").get());
    tool->get_HasJob(&has_job);
    EXPECT_EQ(has_job, VARIANT_TRUE);
    // An empty text, not a null one. has_job still holds VARIANT_TRUE from the check above, so the
    // getter has to write the false.
    tool->put_JobID(bstr(L"").get());
    tool->get_HasJob(&has_job);
    EXPECT_EQ(has_job, VARIANT_FALSE);
}

TEST_F(ServerToolTest, AssignFromAnotherKindFailsAndChangesNothing)
{
    auto tool = url_tool();
    // A framework parameter supports IClone but is no server tool, so the interface alone must not
    // be enough for Assign.
    auto other = make_framework<IClone>(CLSID_GPParameter);
    EXPECT_EQ(tool.as<IClone>()->Assign(other.get()), E_FAIL);
    unique_bstr url;
    tool->get_URL(url.put());
    // The URL stands in for the coordinates: it must still be the one set before the refused
    // Assign.
    EXPECT_EQ(wide(url.get()), service_url);
}

TEST_F(ServerToolTest, CloneKeepsTheCoordinatesAndSharesTheConnection)
{
    auto tool = url_tool();
    // Connected before cloning, so that there is a connection for the copy to share.
    ASSERT_EQ(tool->Connect(), S_OK);
    com_ptr<IClone> copy;
    ASSERT_EQ(tool.as<IClone>()->Clone(copy.put()), S_OK);
    auto copied = copy.as<IGPServerTool>();
    unique_bstr password;
    copied->get_Password(password.put());
    // The copy carries the password as well, so it could connect on its own.
    EXPECT_EQ(wide(password.get()), L"pa55word");
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(copy->IsEqual(tool.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // Counted before the copy is used. The copy must prove valid without adding an "open" entry,
    // which shows that it uses the connection already made.
    const auto opened = m_transport.count(L"open");
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(copy.as<IGPTool>()->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    EXPECT_EQ(m_transport.count(L"open"), opened);
}

// ---- connection routes ---------------------------------------------------------------------

TEST_F(ServerToolTest, ServiceAddressGoesThroughItsSiteAndNeverThePlainOpen)
{
    auto site = m_transport.add_url(L"http://127.0.0.1:8400/");
    site->tools = {buffer_tool()};
    // Starts from new_tool, not url_tool: a user name would rule out the route tested here.
    auto tool = new_tool();
    // The part before /rest is the site, and Folder/Tools, between /rest and /toolservice, is the
    // service. ServerName is left empty because the address already gives it.
    tool->put_URL(bstr(L"http://127.0.0.1:8400/site2/rest/Folder/Tools/toolservice").get());
    tool->put_ToolName(bstr(L"Buffer").get());
    ASSERT_EQ(tool->Connect(), S_OK);
    // Ending the searched text in "user " pins the address exactly: the site was opened as /site2,
    // with nothing after it.
    EXPECT_EQ(m_transport.count(L"open url http://127.0.0.1:8400/site2 user "), 1u);
    // Zero entries here mean the address was not tried as it stands, not even as a first attempt.
    EXPECT_EQ(m_transport.count(L"open url http://127.0.0.1:8400/site2/rest"), 0u);
    EXPECT_EQ(m_transport.count(L"describe Folder/Tools Buffer"), 1u);
}

TEST_F(ServerToolTest, AMachineAlwaysGoesOverTheLan)
{
    auto lan = m_transport.add_machine(L"gis1");
    lan->tools = {buffer_tool()};
    // The tool has a URL and a user name too, so this shows the machine name winning over both.
    auto tool = url_tool();
    tool->put_Machine(bstr(L"gis1").get());
    ASSERT_EQ(tool->Connect(), S_OK);
    EXPECT_EQ(m_transport.count(L"open machine gis1"), 1u);
    EXPECT_EQ(m_transport.count(L"open url"), 0u);
}

TEST_F(ServerToolTest, EveryCoordinateEmptyFailsBeforeAnythingOpens)
{
    auto tool = new_tool();
    // Fails with E_FAIL although nothing was contacted; the empty log at the end proves it.
    EXPECT_EQ(tool->Connect(), E_FAIL);
    VARIANT_BOOL valid = VARIANT_TRUE;
    // Asking for validity connects as a side effect, so it fails in the same way as Connect.
    EXPECT_EQ(tool.as<IGPTool>()->get_IsValid(&valid), E_FAIL);
    EXPECT_TRUE(m_transport.log.empty());
}

TEST_F(ServerToolTest, ASecondCallOpensNothing)
{
    auto tool = url_tool();
    ASSERT_EQ(tool->Connect(), S_OK);
    // The log says that a password was given but does not hold its text.
    EXPECT_EQ(m_transport.count(L"open url " + std::wstring(service_url) + L" user ann password given"), 1u);
    // The whole log is compared, not just the opens: once connected, both calls below must be
    // answered from what the tool already has.
    const auto calls = m_transport.log.size();
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(tool.as<IGPTool>()->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    com_ptr<IUnknown> property;
    EXPECT_EQ(tool->GetToolInfoProperty(property.put()), S_OK);
    EXPECT_EQ(m_transport.log.size(), calls);
}

TEST_F(ServerToolTest, AToolIsFoundByTheLastComponentOfAListedNameInAnyCase)
{
    // Refuses the direct lookup by name, which sends the tool to the list of tools instead.
    m_service->lookup_refuses = true;
    auto listed = buffer_tool();
    // The last component, "BUFFER", must match the wanted "buffer" with case ignored; the folder
    // part does not count.
    listed.name = L"Folder/BUFFER";
    m_service->tools = {listed};
    auto tool = url_tool();
    tool->put_ToolName(bstr(L"buffer").get());
    ASSERT_EQ(tool->Connect(), S_OK);
    // One listing is enough to find the tool.
    EXPECT_EQ(m_transport.count(L"list"), 1u);
    unique_bstr display;
    tool.as<IGPTool>()->get_DisplayName(display.put());
    EXPECT_EQ(wide(display.get()), L"Buffer Features");

    auto missing = url_tool();
    missing->put_ToolName(bstr(L"Clip").get());
    // A name that is not in the list gives a "not found" result, different from the E_FAIL of a
    // tool without coordinates.
    EXPECT_EQ(missing->Connect(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(ServerToolTest, ConnectWithoutDescriptionTextNamesToolServiceAndMachine)
{
    auto lan = m_transport.add_machine(L"gis1");
    lan->tools = {buffer_tool()};
    auto tool = new_tool();
    tool->put_Machine(bstr(L"gis1").get());
    // Just the last component of the service name, "Tools", appears in the text made below.
    tool->put_ServerName(bstr(L"Folder/Tools").get());
    tool->put_ToolName(bstr(L"Buffer").get());
    ASSERT_EQ(tool->Connect(), S_OK);
    unique_bstr description;
    tool.as<IGPTool>()->get_Description(description.put());
    // The service gave no description, so one is made from the tool, the service and the machine.
    EXPECT_EQ(wide(description.get()), L"Buffer of Tools running on gis1");

    // A description from the service takes the place of the made text. A second tool is used
    // because the first has already connected and taken its description.
    lan->tools[0].description = L"Buffers features.";
    auto described = new_tool();
    described->put_Machine(bstr(L"gis1").get());
    described->put_ToolName(bstr(L"Buffer").get());
    ASSERT_EQ(described->Connect(), S_OK);
    described.as<IGPTool>()->get_Description(description.put());
    EXPECT_EQ(wide(description.get()), L"Buffers features.");
}

TEST_F(ServerToolTest, HelpFileIsTheServicesFromVersionFive)
{
    auto tool = url_tool();
    // The tool has a help file of its own, so the loop shows when it is answered and when it is
    // held back.
    tool.as<IGPTool>()->put_HelpFile(bstr(L"/help/buffer.xml").get());
    for (LONG version : {4, 5}) {
        SCOPED_TRACE(version);
        // The same tool serves both rounds, so the version that decides must not be one remembered
        // from the first round.
        m_service->info.version = version;
        unique_bstr help;
        EXPECT_EQ(tool.as<IGPTool>()->get_HelpFile(help.put()), S_OK);
        EXPECT_EQ(wide(help.get()), version >= 5 ? L"" : L"/help/buffer.xml");
        // The text check cannot tell null from empty, so this one makes sure that from version 5
        // the pointer itself is null.
        EXPECT_EQ(help.get() == nullptr, version >= 5);
    }
}

// ---- the stream ----------------------------------------------------------------------------

TEST_F(ServerToolTest, StreamRoundTripPerDocumentVersionNeverHoldsThePasswordInTheClear)
{
    // The accented letter takes two bytes in UTF-8 (C3 A9) and reads E9 00 in UTF-16, so the two
    // searches below look for clearly different byte strings.
    const std::wstring password = L"Pa55-word\u00e9";
    struct row {
        LONG document_version;
        SHORT written;
    };
    // The document version decides the number at the head of the stream: -1 up to 205, 1 from 206
    // to 208, 2 for 209. Form 2 is the one that carries the password, in encrypted form.
    const row rows[] = {{204, -1}, {205, -1}, {206, 1}, {207, 1}, {208, 1}, {209, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.document_version);
        auto tool = url_tool();
        tool->put_Password(bstr(password).get());
        tool->put_JobID(bstr(L"job42").get());
        tool->put_WaitForResult(VARIANT_TRUE);
        auto target = memory_stream();
        auto stream = document_stream(r.document_version, target.get());
        ASSERT_EQ(tool.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        const std::string bytes = bytes_of(target.get());
        // The next check reads the first two bytes, so a shorter stream has to stop the test here.
        ASSERT_GE(bytes.size(), 2u);
        // Joins the two bytes with the low one first. The unsigned casts prevent sign extension:
        // FF FF gives 65535, which as a SHORT is -1.
        EXPECT_EQ(static_cast<SHORT>(static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8)),
                  r.written);
        // Holds for each row: the password must be absent in both encodings, whether it was
        // encrypted or left out.
        EXPECT_EQ(bytes.find(text::to_utf8(password)), std::string::npos);
        EXPECT_EQ(bytes.find(utf16le(password)), std::string::npos);
        // Ties the marker to the form in both directions: present when form 2 is written, absent
        // from the older forms.
        EXPECT_EQ(bytes.find(utf16le(L"QE1:")) != std::string::npos || bytes.find("QE1:") != std::string::npos,
                  r.written == 2);

        auto loaded = new_tool();
        rewind(target.get());
        // Loads from the bare target without the version wrapper, so the number at the head must
        // be enough to pick the form.
        ASSERT_EQ(loaded.as<IPersistStream>()->Load(target.get()), S_OK);
        unique_bstr read, url, job;
        loaded->get_Password(read.put());
        loaded->get_URL(url.put());
        loaded->get_JobID(job.put());
        // The older forms drop the password and load it as empty, while URL and job id survive in
        // all of them.
        EXPECT_EQ(wide(read.get()), r.written == 2 ? password : L"");
        EXPECT_EQ(wide(url.get()), service_url);
        EXPECT_EQ(wide(job.get()), L"job42");
        VARIANT_BOOL flag = VARIANT_FALSE;
        // The flag is not set by the test; it has to follow from the loaded job id.
        loaded->get_HasJob(&flag);
        EXPECT_EQ(flag, VARIANT_TRUE);
    }
}

TEST_F(ServerToolTest, APasswordThatDoesNotDecryptUnderTheKeyIsRefused)
{
    auto tool = url_tool();
    auto target = memory_stream();
    // Saved without a version wrapper; the bytes are kept to compare after the failed load.
    ASSERT_EQ(tool.as<IPersistStream>()->Save(target.get(), TRUE), S_OK);
    const std::string saved = bytes_of(target.get());

    // From here on the variable names a different key file. Being local, it is destroyed before
    // the fixture's own m_key.
    system_test::scoped_variable other_key{L"VORN_KEY_FILE", system_test::wide(m_folder.path() / "other.key").c_str()};
    auto loaded = new_tool();
    rewind(target.get());
    EXPECT_TRUE(FAILED(loaded.as<IPersistStream>()->Load(target.get())));
    // The error must name the setting to look at, since the HRESULT alone does not say that the
    // key was the cause.
    EXPECT_NE(error_text().find(L"VORN_KEY_FILE"), std::wstring::npos);
    unique_bstr read;
    loaded->get_Password(read.put());
    // A refused password leaves the property empty, not filled with undecrypted text.
    EXPECT_EQ(wide(read.get()), L"");
    // The failed load must not alter the stored form, so the stream can still be loaded under the
    // right key.
    EXPECT_EQ(bytes_of(target.get()), saved);
}

TEST_F(ServerToolTest, AFailedEncryptionFailsTheSaveAndWritesNothing)
{
    const auto key = m_folder.path() / "open.key";
    {
        // The inner block closes the file, so its bytes are written before the mode changes and
        // the tool reads it.
        std::ofstream file(key, std::ios::binary);
        file << std::string(32, 'k');
    }
    ::chmod(key.c_str(), 0644);
    // Mode 0644 lets the group and others read the key file; with such a file the encryption is
    // expected to fail.
    system_test::scoped_variable open_key{L"VORN_KEY_FILE", system_test::wide(key).c_str()};
    auto tool = url_tool();
    auto target = memory_stream();
    EXPECT_TRUE(FAILED(tool.as<IPersistStream>()->Save(target.get(), TRUE)));
    // An empty stream means that encryption comes before the first write, so a failed save leaves
    // no half-written tool behind.
    EXPECT_TRUE(bytes_of(target.get()).empty());
    // The error text must not repeat the password it could not encrypt.
    EXPECT_EQ(error_text().find(L"pa55word"), std::wstring::npos);
}

// ---- jobs on the manual clock --------------------------------------------------------------

TEST_F(ServerToolTest, AJobPolledOneThreeThreeFourWaitsThreeTimesAndRelaysEachMessageOnce)
{
    // One status for each poll. 1 and 3 keep the tool polling, 4 ends the run with success.
    m_service->statuses = {1, 3, 3, 4};
    m_service->messages = {{1, L"started"}, {1, L"half"}, {2, L"careful"}};
    // How many messages the service shows at each poll. With 1, 1, 2, 3 the polls bring "started",
    // nothing new, "half" and "careful", so a tool that relayed the full list each time would
    // repeat itself.
    m_service->visible = {1, 1, 2, 3};
    auto tool = url_tool();
    tool->put_WaitForResult(VARIANT_TRUE);
    auto parameters = parameters_of(tool.get());
    auto messages = make_framework<IGPMessages>(CLSID_GPMessages);
    // Starts at 1000 rather than 0, so the check below measures the time that passed.
    platform_clock::manual_clock clock(1000);
    ASSERT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    // Four polls with a wait between each two make three waits; the final status ends the run
    // without another.
    EXPECT_EQ(platform_clock::now(), 1000u + 3 * GPServerTool::poll_interval_ms);
    ASSERT_EQ(count_of(messages.get()), 3);
    const wchar_t* expected[] = {L"started", L"half", L"careful"};
    for (LONG i = 0; i < 3; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        unique_bstr text;
        message->get_Description(text.put());
        EXPECT_EQ(wide(text.get()), expected[i]);
    }
    EXPECT_EQ(value_text(parameters.get(), 1), L"done");
    // The default text was sent as the input, since the test did not change the parameter.
    EXPECT_EQ(m_service->last_request.inputs, std::vector<std::wstring>{L"abc"});
    VARIANT_BOOL flag = VARIANT_FALSE;
    tool->get_HasJob(&flag);
    // Finishing does not clear the job: HasJob and RunCompleted are both true after a successful
    // run.
    EXPECT_EQ(flag, VARIANT_TRUE);
    tool->get_RunCompleted(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    unique_bstr job;
    tool->get_JobID(job.put());
    EXPECT_EQ(wide(job.get()), L"job1");
}

TEST_F(ServerToolTest, AStopWhileExecutingCancelsAndTheCancelledJobAborts)
{
    // The job keeps running for one more poll after the cancel request and then reports 8, so the
    // tool has to go on polling until the service confirms.
    m_service->statuses = {3, 3, 8};
    auto tool = url_tool();
    tool->put_WaitForResult(VARIANT_TRUE);
    auto parameters = parameters_of(tool.get());
    // The raw pointer is kept to read the count later; held owns the reference and keeps the
    // tracker alive until then.
    auto* tracker = new stopping_tracker(1);
    com_ptr<ITrackCancel> held;
    held.attach(tracker);
    platform_clock::manual_clock clock;
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), held.get(), nullptr, nullptr), E_ABORT);
    EXPECT_EQ(m_transport.count(L"cancel job1"), 1u);
    // All three scripted statuses were used, so the run ended on the confirmation and not on the
    // cancel request.
    EXPECT_EQ(m_transport.count(L"status job1"), 3u);
    // Asked once: after the stop the tool does not ask again, so it also sends a single cancel.
    EXPECT_EQ(tracker->asked, 1);
    EXPECT_EQ(m_transport.count(L"result"), 0u);
}

TEST_F(ServerToolTest, AJobStuckWaitingEndsAfterAStopWithinTheGrace)
{
    // This single status answers each poll, so the job never confirms the cancel and the tool must
    // give up by itself.
    m_service->statuses = {1};
    auto tool = url_tool();
    tool->put_WaitForResult(VARIANT_TRUE);
    auto parameters = parameters_of(tool.get());
    com_ptr<ITrackCancel> tracker;
    // The first question lets the run go on, which costs one wait; the second one stops it.
    tracker.attach(new stopping_tracker(2));
    platform_clock::manual_clock clock;
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), tracker.get(), nullptr, nullptr), E_ABORT);
    EXPECT_EQ(m_transport.count(L"cancel job1"), 1u);
    // One interval before the stop plus cancel_grace_polls intervals after it, on a clock that
    // starts at 0.
    EXPECT_EQ(platform_clock::now(), (1u + GPServerTool::cancel_grace_polls) * GPServerTool::poll_interval_ms);
    VARIANT_BOOL has_job = VARIANT_FALSE;
    tool->get_HasJob(&has_job);
    // The service did not confirm the end, so the job id is kept and the host can still ask about
    // the job.
    EXPECT_EQ(has_job, VARIANT_TRUE);
}

TEST_F(ServerToolTest, FailedJobsAndTheirJobIds)
{
    struct row {
        LONG status;
        HRESULT result;
        const wchar_t* job;
    };
    // Statuses 5 and 8 clear the job id, 6 and 9 keep it. 6 fails the run all the same, while 9
    // counts as success.
    const row rows[] = {{5, E_FAIL, L""}, {6, E_FAIL, L"job1"}, {8, E_ABORT, L""}, {9, S_OK, L"job1"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.status);
        m_service->statuses = {r.status};
        auto tool = url_tool();
        tool->put_WaitForResult(VARIANT_TRUE);
        auto parameters = parameters_of(tool.get());
        platform_clock::manual_clock clock;
        EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), r.result);
        unique_bstr job;
        tool->get_JobID(job.put());
        EXPECT_EQ(wide(job.get()), r.job);
        // Each of these statuses ends the run at the first poll, so no time may pass.
        EXPECT_EQ(platform_clock::now(), 0u);
    }
}

TEST_F(ServerToolTest, AFailedStatusQueryEndsTheRunWithItsFailureAndKeepsTheJob)
{
    // Makes each status call fail with this code, which Execute must return unchanged instead of
    // turning it into a general failure.
    m_service->failures[L"status"] = E_ACCESSDENIED;
    auto tool = url_tool();
    tool->put_WaitForResult(VARIANT_TRUE);
    auto parameters = parameters_of(tool.get());
    platform_clock::manual_clock clock;
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), E_ACCESSDENIED);
    // With the status unknown, the results must not be asked for.
    EXPECT_EQ(m_transport.count(L"result"), 0u);
    unique_bstr job;
    tool->get_JobID(job.put());
    EXPECT_EQ(wide(job.get()), L"job1");
    VARIANT_BOOL flag = VARIANT_FALSE;
    tool->get_HasJob(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    tool->get_RunCompleted(&flag);
    // RunCompleted stays false while the job id is kept: the job may still be running on the
    // service.
    EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(ServerToolTest, WithoutWaitingTheJobIsLeftToTheHost)
{
    m_service->messages = {{1, L"queued"}, {3, L"oops"}};
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    LONG status = 0;
    // Before any job exists the status is 5, and the call still succeeds.
    EXPECT_EQ(tool->GetJobStatus(&status), S_OK);
    EXPECT_EQ(status, 5);
    ASSERT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), S_OK);
    // WaitForResult was left alone, so Execute submits and returns without asking for the status
    // even once.
    EXPECT_EQ(m_transport.count(L"status"), 0u);
    VARIANT_BOOL has_job = VARIANT_FALSE;
    tool->get_HasJob(&has_job);
    EXPECT_EQ(has_job, VARIANT_TRUE);

    EXPECT_EQ(tool->GetJobStatus(&status), S_OK);
    // Now there is a job, and the status comes from the service.
    EXPECT_EQ(status, 4);
    com_ptr<IGPMessages> messages;
    ASSERT_EQ(tool->GetJobMessages(messages.put()), S_OK);
    ASSERT_EQ(count_of(messages.get()), 2);
    com_ptr<IGPMessage> second;
    messages->GetMessage(1, second.put());
    LONG type = 0;
    second->get_Type(&type);
    // The service sent kind 3 for this message; the local message list holds it as type 101.
    EXPECT_EQ(type, 101);
    com_ptr<IArray> results;
    ASSERT_EQ(tool->GetResults(results.put()), S_OK);
    LONG count = 0;
    results->get_Count(&count);
    // GetResults returns the outputs alone, so "done" is at index 0 here, not at index 1 as in the
    // parameter array.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(value_text(results.get(), 0), L"done");
    EXPECT_EQ(tool->CancelJob(), S_OK);
    // The request is passed on to the service even though the status was already 4.
    EXPECT_EQ(m_transport.count(L"cancel job1"), 1u);
}

TEST_F(ServerToolTest, ModeTwoWaitsAndRelaysTheMessagesOfTheCall)
{
    // Set before Connect, because connecting is what turns WaitForResult on; the test does not set
    // it.
    m_service->info.execution_type = 2;
    m_service->messages = {{1, L"one"}, {2, L"two"}};
    auto tool = url_tool();
    ASSERT_EQ(tool->Connect(), S_OK);
    VARIANT_BOOL wait = VARIANT_FALSE;
    tool->get_WaitForResult(&wait);
    EXPECT_EQ(wait, VARIANT_TRUE);
    auto parameters = parameters_of(tool.get());
    auto messages = make_framework<IGPMessages>(CLSID_GPMessages);
    ASSERT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    EXPECT_EQ(count_of(messages.get()), 2);
    EXPECT_EQ(value_text(parameters.get(), 1), L"done");
    // The tool was run by a direct call, so no job was submitted.
    EXPECT_EQ(m_transport.count(L"submit"), 0u);
    LONG status = 0;
    EXPECT_EQ(tool->GetJobStatus(&status), S_OK);
    // With no job to ask about, a completed run answers 4, where a tool that has not run answers
    // 5.
    EXPECT_EQ(status, 4);
}

TEST_F(ServerToolTest, TheCallTimeoutIsRaisedToSixHundredAndPutBack)
{
    m_service->info.execution_type = 0;
    // 599 and 600 sit on either side of the limit. 120 and 599 are raised to 600 for the call,
    // while 600 and 900 stay as they are.
    for (LONG before : {120, 599, 600, 900}) {
        SCOPED_TRACE(before);
        m_service->timeout = before;
        auto tool = url_tool();
        auto parameters = parameters_of(tool.get());
        ASSERT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(m_service->timeout_during_call, before < 600 ? 600 : before);
        // The service must have its old timeout again after the call, or the longer one would also
        // apply to later calls.
        EXPECT_EQ(m_service->timeout, before);
    }
}

TEST_F(ServerToolTest, MoreResultValuesThanOutputsArePassedOver)
{
    m_service->info.execution_type = 0;
    // The second value has no output parameter to go to; it must neither fail the run nor
    // overwrite another parameter.
    m_service->results = {{L"out_text", L"GPString", L"done"}, {L"extra", L"GPString", L"more"}};
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    ASSERT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), S_OK);
    // The input keeps its default, so the extra value did not land there.
    EXPECT_EQ(value_text(parameters.get(), 0), L"abc");
    EXPECT_EQ(value_text(parameters.get(), 1), L"done");
}

// ---- conversions and the messages of a failed run ------------------------------------------

TEST_F(ServerToolTest, TheInputConversionFollowsVersionAndConnectionText)
{
    struct row {
        const char* name;
        LONG version;
        const wchar_t* url;
        int conversion;
    };
    // Version 11 uses conversion 3 whatever the address. Versions 7 and 10 use 2, but 1 when the
    // address contains "sharing" in any case. Version 6 uses 1.
    const row rows[] = {
        {"version 11", 11, L"http://127.0.0.1:8399/site/tools", 3},
        {"version 7 with connection text", 7, L"http://127.0.0.1:8399/site/tools", 2},
        {"version 10 with connection text", 10, L"http://127.0.0.1:8399/site/tools", 2},
        {"version 7 on a sharing address", 7, L"http://127.0.0.1:8399/site/tools/SHARING/x", 1},
        {"version 11 on a sharing address", 11, L"http://127.0.0.1:8399/site/tools/sharing/x", 3},
        {"version 6", 6, L"http://127.0.0.1:8399/site/tools", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_service->info.version = r.version;
        m_service->info.execution_type = 0;
        auto tool = url_tool();
        // Replaces the address from url_tool. The sharing rows only extend it, so they still reach
        // the scripted service.
        tool->put_URL(bstr(r.url).get());
        auto parameters = parameters_of(tool.get());
        ASSERT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), S_OK);
        // Read straight after Execute, because it reports the conversion of the latest run and not
        // one tied to a tool.
        EXPECT_EQ(GPServerUtil::LastInputConversion(), r.conversion);
    }
}

TEST_F(ServerToolTest, AnInputThatDoesNotConvertReportsCode2926)
{
    m_service->info.version = 11;
    // Version 11 and a GPLong input. The parameter first gets the valid default 5, which is then
    // replaced by a text value.
    m_service->tools[0].parameters[0].data_type = L"GPLong";
    m_service->tools[0].parameters[0].default_text = L"5";
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    com_ptr<IUnknown> element;
    parameters->get_Element(0, element.put());
    auto text_type = make_framework<IGPDataTypeFactory>(CLSID_GPSimpleDataTypeFactory);
    com_ptr<IGPDataType> string_type;
    ASSERT_EQ(text_type->GetDataType(bstr(L"GPString").get(), string_type.put()), S_OK);
    com_ptr<IGPValue> not_a_number;
    ASSERT_EQ(string_type->CreateValue(bstr(L"many").get(), not_a_number.put()), S_OK);
    // The parameter accepts a GPString value although its type is GPLong, so the mismatch comes to
    // light in Execute.
    ASSERT_EQ(element.as<IGPParameterEdit>()->putref_Value(not_a_number.get()), S_OK);
    auto messages = make_framework<IGPMessages>(CLSID_GPMessages);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), E_INVALIDARG);
    ASSERT_EQ(count_of(messages.get()), 1);
    com_ptr<IGPMessage> message;
    messages->GetMessage(0, message.put());
    LONG code = 0;
    message->get_ErrorCode(&code);
    EXPECT_EQ(code, 2926);
    unique_bstr text;
    message->get_Description(text.put());
    // The message must name the parameter by its display name, so a user can tell which input was
    // wrong.
    EXPECT_NE(wide(text.get()).find(L"Input Text"), std::wstring::npos);
    // A bad input stops the run before anything is submitted.
    EXPECT_EQ(m_transport.count(L"submit"), 0u);
}

TEST_F(ServerToolTest, AnEnvironmentWithoutTextReportsCode3044)
{
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    auto environment = make_framework<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    // The variant borrows the array without adding a reference, so it must not be cleared here;
    // parameters keeps the object alive. An array is an object with no text form, which is what
    // the tool has to report.
    object.punkVal = parameters.get();
    ASSERT_EQ(environment->SetEnvironmentValue(bstr(L"extent").get(), object), S_OK);
    auto messages = make_framework<IGPMessages>(CLSID_GPMessages);
    EXPECT_TRUE(FAILED(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, environment.get(), messages.get())));
    ASSERT_EQ(count_of(messages.get()), 1);
    com_ptr<IGPMessage> message;
    messages->GetMessage(0, message.put());
    LONG code = 0;
    message->get_ErrorCode(&code);
    EXPECT_EQ(code, 3044);
    // The environment is checked before the submit, so no job is left behind.
    EXPECT_EQ(m_transport.count(L"submit"), 0u);
}

TEST_F(ServerToolTest, AFailedSubmitOrCallRelaysItsErrorTextUnderItsResult)
{
    for (const wchar_t* call : {L"submit", L"execute"}) {
        SCOPED_TRACE(text::to_utf8(call));
        // Assigning the whole map removes the failure of the previous round, leaving just the call
        // under test to fail.
        m_service->failures = {{call, HRESULT_FROM_WIN32(ERROR_BUSY)}};
        // Type 1 makes the tool submit a job and type 0 makes it call directly, so each round
        // reaches the call that fails.
        m_service->info.execution_type = std::wstring(call) == L"submit" ? 1 : 0;
        m_service->failure_text = L"the service is busy";
        auto tool = url_tool();
        auto parameters = parameters_of(tool.get());
        auto messages = make_framework<IGPMessages>(CLSID_GPMessages);
        EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()),
                  HRESULT_FROM_WIN32(ERROR_BUSY));
        ASSERT_EQ(count_of(messages.get()), 1);
        com_ptr<IGPMessage> message;
        messages->GetMessage(0, message.put());
        LONG code = 0;
        message->get_ErrorCode(&code);
        // The failure code serves both as the result of Execute and as the message's error code;
        // the service's text becomes the description.
        EXPECT_EQ(code, HRESULT_FROM_WIN32(ERROR_BUSY));
        unique_bstr text;
        message->get_Description(text.put());
        EXPECT_EQ(wide(text.get()), L"the service is busy");
    }
}

// ---- parameters ----------------------------------------------------------------------------

TEST_F(ServerToolTest, ParametersComeFromTheDescriptionWithChoicesAsDomains)
{
    // A reference to the service's own list, so the changes must be finished before parameters_of
    // reads it.
    auto& params = m_service->tools[0].parameters;
    params[0].choices = {L"abc", L"def"};
    server_client::parameter_info flag;
    flag.name = L"dissolve";
    flag.display_name = L"Dissolve";
    flag.data_type = L"GPBoolean";
    flag.default_text = L"true";
    // For a boolean the first choice names true and the second names false.
    flag.choices = {L"DISSOLVE", L"NO_DISSOLVE"};
    params.push_back(flag);
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    LONG count = 0;
    parameters->get_Count(&count);
    ASSERT_EQ(count, 3);

    com_ptr<IUnknown> element;
    parameters->get_Element(1, element.put());
    LONG type = -1;
    element.as<IGPParameter>()->get_ParameterType(&type);
    // Index 1 is the output from buffer_tool; the inputs around it are not checked for their type.
    EXPECT_EQ(type, 2);

    struct choice {
        LONG index;
        std::vector<std::wstring> values;
        std::vector<std::wstring> names;
    };
    // For a text, value and name of a choice are the same. For a boolean, the values are "true"
    // and "false" and the service's choices become their names.
    const choice choices[] = {{0, {L"abc", L"def"}, {L"abc", L"def"}}, {2, {L"true", L"false"}, {L"DISSOLVE", L"NO_DISSOLVE"}}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.index);
        parameters->get_Element(c.index, element.put());
        com_ptr<IGPDomain> domain;
        ASSERT_EQ(element.as<IGPParameter>()->get_Domain(domain.put()), S_OK);
        auto coded = domain.as<IGPCodedValueDomain>();
        ASSERT_TRUE(coded);
        LONG codes = 0;
        coded->get_CodeCount(&codes);
        // Must stop the test on a mismatch, since the loop indexes the expected lists by this
        // count.
        ASSERT_EQ(codes, 2);
        for (LONG i = 0; i < codes; ++i) {
            com_ptr<IGPValue> value;
            coded->get_Value(i, value.put());
            unique_bstr text, name;
            value->GetAsText(text.put());
            coded->get_Name(i, name.put());
            EXPECT_EQ(wide(text.get()), c.values[i]);
            EXPECT_EQ(wide(name.get()), c.names[i]);
        }
    }
}

// ---- mapping of the service's value kinds --------------------------------------------------

CLSID class_of(IUnknown* object)
{
    CLSID clsid = GUID_NULL;
    if (auto persist = com_query<IPersist>(object))
        persist->GetClassID(&clsid);
    return clsid;
}

// A service value of type `clsid` holding `text`.
com_ptr<IGPValue> service_value(REFCLSID clsid, const wchar_t* text)
{
    auto type = make_framework<IGPDataType>(clsid);
    com_ptr<IGPValue> value;
    EXPECT_EQ(type->CreateValue(bstr(text).get(), value.put()), S_OK);
    return value;
}

// A service multivalue of two values of type `member`.
com_ptr<IGPValue> service_list(REFCLSID member)
{
    auto list = make_framework<IGPMultiValueEdit>(CLSID_GPMultiValue);
    // The member type is set before values are added, so the list knows what it holds.
    EXPECT_EQ(list->putref_MemberDataType(make_framework<IGPDataType>(member).get()), S_OK);
    auto values = list.as<IGPMultiValue>();
    // The member texts differ from those expected after mapping, so a mapping that copied them
    // over would be noticed.
    EXPECT_EQ(values->AddValue(service_value(member, L"/data/a.x").get()), S_OK);
    EXPECT_EQ(values->AddValue(service_value(member, L"/data/b.x").get()), S_OK);
    return list.as<IGPValue>();
}

TEST_F(ServerToolTest, ServiceValueKindsMapToTheirLocalTypes)
{
    enum class shape { single, list };
    struct row {
        const char* name;
        shape form;
        const CLSID* service_type;
        LONG direction;
        LONG version;
        // Compared with the type itself for a single value, and with the member type for a list.
        const CLSID* expected;  // null: the kind is not mapped, both outs null
        std::vector<CLSID> composite_members;
        const wchar_t* text;  // of the single value, or of each member
        LONG members;         // of a list
    };
    // Direction and version decide as much as the service's type. One raster input row passes the
    // output type with direction 0 and still maps as an input. Record data and xml forms are
    // mapped inside a list but not alone, and plain texts in neither.
    const row rows[] = {
        {"raster output", shape::single, &CLSID_GPRasterData, 1, 11, &CLSID_GPRasterDataOutput, {}, L"gptmpraster", 0},
        {"raster input on version 10", shape::single, &CLSID_GPRasterData, 0, 10, &CLSID_GPRasterData, {}, L"", 0},
        {"raster input above version 10", shape::single, &CLSID_GPRasterDataOutput, 0, 11, &CLSID_GPCompositeDataType,
         {CLSID_GPRasterDataLayer, CLSID_GPRasterData}, L"", 0},
        {"file output", shape::single, &CLSID_GPDataFile, 1, 3, &CLSID_GPDataFile, {}, L"scratchfile", 0},
        {"file input", shape::single, &CLSID_GPDataFile, 0, 3, &CLSID_GPDataFile, {}, L"", 0},
        {"record data alone", shape::single, &CLSID_GPRecordData, 0, 3, nullptr, {}, L"", 0},
        {"xml form alone", shape::single, &CLSID_GPSpatialReference, 0, 3, nullptr, {}, L"", 0},
        {"plain text", shape::single, &CLSID_GPString, 0, 11, nullptr, {}, L"", 0},
        {"raster inputs", shape::list, &CLSID_GPRasterData, 0, 11, &CLSID_GPRasterData, {}, L"", 2},
        {"raster outputs", shape::list, &CLSID_GPRasterData, 1, 11, &CLSID_GPRasterDataOutput, {}, L"", 2},
        {"file inputs", shape::list, &CLSID_GPDataFile, 0, 3, &CLSID_GPDataFile, {}, L"", 2},
        {"file outputs", shape::list, &CLSID_GPDataFile, 1, 3, &CLSID_GPDataFile, {}, L"", 2},
        {"record data inputs", shape::list, &CLSID_GPRecordData, 0, 3, &CLSID_GPRecordData, {}, L"", 2},
        {"record data outputs keep no member", shape::list, &CLSID_GPRecordData, 1, 3, &CLSID_GPRecordData, {}, L"", 0},
        {"xml form inputs", shape::list, &CLSID_GPSpatialReference, 0, 3, &CLSID_GPXMLFormData, {}, L"", 2},
        {"plain texts", shape::list, &CLSID_GPString, 0, 3, nullptr, {}, L"", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_service->info.version = r.version;
        auto tool = url_tool();
        ASSERT_EQ(tool->Connect(), S_OK);
        // MapServiceDataType is called on the class, not on an interface. The temporary interface
        // pointer is released at the end of the statement; the raw pointer stays valid because
        // tool still holds the object.
        auto* server_tool = dynamic_cast<GPServerTool*>(com_query<IGPTool>(tool.get()).get());
        ASSERT_NE(server_tool, nullptr);
        auto given = r.form == shape::single ? service_value(*r.service_type, L"/data/in.x") : service_list(*r.service_type);
        auto parameter = make_framework<IGPParameterEdit>(CLSID_GPParameter);
        com_ptr<IGPValue> value;
        com_ptr<IGPDataType> type;
        // An unmapped kind is not an error: the call gives S_OK with both outs null, and the
        // caller has to check for that.
        ASSERT_EQ(server_tool->MapServiceDataType(parameter.get(), given.get(), r.direction, false, value.put(), type.put()),
                  S_OK);
        if (r.expected == nullptr) {
            EXPECT_FALSE(value);
            EXPECT_FALSE(type);
            continue;
        }
        ASSERT_TRUE(value);
        ASSERT_TRUE(type);
        if (r.form == shape::single) {
            EXPECT_EQ(class_of(type.get()), *r.expected);
            // The text given was "/data/in.x", so the mapped value does not take it over: outputs
            // get a fixed scratch name, inputs are empty.
            EXPECT_EQ(value_text_of(value.get()), r.text);
            if (auto composite = type.as<IGPCompositeDataType>()) {
                LONG count = 0;
                composite->get_Count(&count);
                ASSERT_EQ(count, static_cast<LONG>(r.composite_members.size()));
                for (LONG i = 0; i < count; ++i) {
                    com_ptr<IGPDataType> member;
                    composite->get_DataType(i, member.put());
                    // Order counts: for raster inputs above version 10 the layer type comes before
                    // the data type.
                    EXPECT_EQ(class_of(member.get()), r.composite_members[static_cast<std::size_t>(i)]);
                }
            } else {
                // Catches a row that names composite members when the result is no composite.
                EXPECT_TRUE(r.composite_members.empty());
            }
            continue;
        }
        EXPECT_EQ(class_of(type.get()), CLSID_GPMultiValueType);
        com_ptr<IGPDataType> member_type;
        ASSERT_EQ(type.as<IGPMultiValueType>()->get_MemberDataType(member_type.put()), S_OK);
        // The member type is checked twice, on the list's type and on the list value, because both
        // carry one and they have to agree.
        EXPECT_EQ(class_of(member_type.get()), *r.expected);
        auto list = value.as<IGPMultiValue>();
        ASSERT_TRUE(list);
        com_ptr<IGPDataType> value_member;
        list->get_MemberDataType(value_member.put());
        EXPECT_EQ(class_of(value_member.get()), *r.expected);
        LONG count = 0;
        list->get_Count(&count);
        ASSERT_EQ(count, r.members);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> member;
            list->get_Value(i, member.put());
            com_ptr<IGPDataType> member_of;
            member->get_DataType(member_of.put());
            // At version 11 a single raster input becomes a composite, but the members of a raster
            // list stay plain raster data.
            EXPECT_EQ(class_of(member_of.get()), *r.expected) << "members never take the composite";
            EXPECT_EQ(value_text_of(member.get()), r.text);
        }
    }
}

TEST_F(ServerToolTest, ParametersTakeTheMappedTypesAndTheFileExtensionAsDomain)
{
    // Version 11 is what turns the raster input into the composite type.
    m_service->info.version = 11;
    auto& params = m_service->tools[0].parameters;
    params[0].data_type = L"GPRasterData";
    params[0].default_text = L"/data/elevation.img";
    params[1].data_type = L"GPRasterDataOutput";
    server_client::parameter_info report;
    report.name = L"report";
    report.display_name = L"Report";
    report.data_type = L"GPDataFile";
    // The extension becomes the file domain "pdf", while the path itself is not kept as the
    // parameter's value.
    report.default_text = L"/data/summary.pdf";
    server_client::parameter_info out_file;
    out_file.name = L"out_file";
    out_file.display_name = L"Output File";
    out_file.direction = 1;
    out_file.data_type = L"GPDataFile";
    params.push_back(report);
    params.push_back(out_file);
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    ASSERT_TRUE(parameters);
    LONG count = 0;
    parameters->get_Count(&count);
    ASSERT_EQ(count, 4);

    // The output file has no default text, so there is no extension to build a domain from, and
    // its value is the scratch name.
    const struct {
        LONG index;
        CLSID type;
        const wchar_t* text;
        const wchar_t* file_type;  // of the file domain; null for none
    } expected[] = {
        {0, CLSID_GPCompositeDataType, L"", nullptr},
        {1, CLSID_GPRasterDataOutput, L"gptmpraster", nullptr},
        {2, CLSID_GPDataFile, L"", L"pdf"},
        {3, CLSID_GPDataFile, L"scratchfile", nullptr},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        com_ptr<IUnknown> element;
        parameters->get_Element(e.index, element.put());
        auto parameter = element.as<IGPParameter>();
        ASSERT_TRUE(parameter);
        com_ptr<IGPDataType> type;
        parameter->get_DataType(type.put());
        EXPECT_EQ(class_of(type.get()), e.type);
        EXPECT_EQ(value_text(parameters.get(), e.index), e.text);
        com_ptr<IGPDomain> domain;
        parameter->get_Domain(domain.put());
        auto files = domain.as<IGPFileDomain>();
        // Checks both ways: a domain where one is due, and none where file_type is null.
        ASSERT_EQ(static_cast<bool>(files), e.file_type != nullptr);
        if (files) {
            LONG types = 0;
            files->get_FileTypeCount(&types);
            ASSERT_EQ(types, 1);
            unique_bstr file_type;
            files->get_FileType(0, file_type.put());
            EXPECT_EQ(wide(file_type.get()), e.file_type);
        }
    }
}

TEST_F(ServerToolTest, AListWithChoicesMapsItsMembersAndShowsAsACheckList)
{
    auto& params = m_service->tools[0].parameters;
    // The type after the colon is the member type. The default text is split at the semicolon,
    // giving two members.
    params[0].data_type = L"GPMultiValue:GPDataFile";
    params[0].default_text = L"/data/a.csv;/data/b.csv";
    params[0].choices = {L"/data/a.csv", L"/data/b.csv", L"/data/c.csv"};
    server_client::parameter_info names;
    names.name = L"names";
    names.display_name = L"Names";
    names.data_type = L"GPMultiValue:GPString";
    names.default_text = L"x;y";
    names.choices = {L"x", L"y"};
    // Added behind the existing output, so this list is parameter 2.
    params.push_back(names);
    auto tool = url_tool();
    auto parameters = parameters_of(tool.get());
    ASSERT_TRUE(parameters);

    com_ptr<IUnknown> element;
    parameters->get_Element(0, element.put());
    auto files = element.as<IGPParameter>();
    com_ptr<IGPDataType> type;
    files->get_DataType(type.put());
    ASSERT_EQ(class_of(type.get()), CLSID_GPMultiValueType);
    com_ptr<IGPDataType> member;
    type.as<IGPMultiValueType>()->get_MemberDataType(member.put());
    EXPECT_EQ(class_of(member.get()), CLSID_GPDataFile);
    com_ptr<IGPValue> value;
    files->get_Value(value.put());
    LONG count = 0;
    // Makes sure the value is a list before its count is read through the same interface.
    ASSERT_TRUE(value.as<IGPMultiValue>());
    value.as<IGPMultiValue>()->get_Count(&count);
    // The two default members are kept, though the third choice is not among them.
    EXPECT_EQ(count, 2);

    // A list of a mapped kind shows as a check list; a copied list of texts keeps its own.
    const struct {
        LONG index;
        const wchar_t* control;
    } controls[] = {{0, L"{38C34610-C7F7-11D5-A693-0008C711C8C1}"}, {2, L"{38C34610-C7F7-11D5-A693-0008C711C8C1}"}};
    for (const auto& c : controls) {
        SCOPED_TRACE(c.index);
        parameters->get_Element(c.index, element.put());
        com_ptr<IUID> control;
        element.as<IGPParameter>()->get_ControlCLSID(control.put());
        ASSERT_TRUE(control);
        unique_variant text;
        control->get_Value(text.get());
        // The control is handed out as the text of a class id inside a variant.
        EXPECT_EQ(wide(text.get()->bstrVal), c.control);
    }
    // Without choices a list takes no control of its own.
    params.resize(1);
    // Just the file list is left, now without choices; a new tool is made so that the description
    // is read again.
    params[0].choices.clear();
    auto plain = url_tool();
    parameters = parameters_of(plain.get());
    parameters->get_Element(0, element.put());
    com_ptr<IUID> control;
    element.as<IGPParameter>()->get_ControlCLSID(control.put());
    EXPECT_FALSE(control);
}

// ---- metadata ------------------------------------------------------------------------------

constexpr wchar_t metadata_address[] = L"http://127.0.0.1:8399/help/buffer.xml?f=json";
constexpr char service_metadata[] =
    "<metadata><tool name=\"Buffer\"><environments><environment name=\"old\"/></environments>"
    "<summary>From the service</summary></tool></metadata>";

// Gives the names in document order. The result is empty when there is no metadata document, no
// environments element or no readable count, so it does not say which of these was the case.
std::vector<std::wstring> environment_names(IPropertySet* metadata)
{
    std::vector<std::wstring> names;
    auto document = com_query<IMetadataDocument>(metadata);
    if (!document)
        return names;
    com_ptr<IUnknown> environments;
    document->FindElement(bstr(L"tool/environments").get(), environments.put());
    LONG count = 0;
    if (!environments || FAILED(document->GetChildCount(environments.get(), &count)))
        return names;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> child;
        document->GetChild(environments.get(), i, child.put());
        unique_bstr name;
        document->GetAttribute(child.get(), bstr(L"name").get(), name.put());
        names.push_back(wide(name.get()));
    }
    return names;
}

TEST_F(ServerToolTest, MetadataFromVersionFiveListsTheSixteenEnvironments)
{
    m_service->documents[metadata_address] = service_metadata;
    struct row {
        LONG version;
        bool from_service;
    };
    // The log keeps growing over the rounds, so the version 4 row has to stay first: its check for
    // zero fetches would count those of later rows.
    for (const row r : {row{4, false}, row{5, true}, row{11, true}}) {
        SCOPED_TRACE(r.version);
        m_service->info.version = r.version;
        auto tool = url_tool();
        ASSERT_EQ(tool->Connect(), S_OK);
        // Gets the class behind the interface, since SynchronizeMetadata is called on GPTool
        // itself.
        GPTool* raw = GPTool::FromUnknown(tool.get());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->SynchronizeMetadata(), S_OK);
        com_ptr<IPropertySet> metadata;
        ASSERT_EQ(tool.as<IMetadata>()->get_Metadata(metadata.put()), S_OK);
        const auto names = environment_names(metadata.get());
        if (!r.from_service) {
            // Below version 5 the call still succeeds, but nothing is fetched and no environments
            // are listed.
            EXPECT_TRUE(names.empty());
            EXPECT_EQ(m_transport.count(L"fetch"), 0u);
            continue;
        }
        const std::vector<std::wstring> expected = {
            L"extent",       L"geographicTransformations", L"outputCoordinateSystem",   L"autoCommit",
            L"outputMFlag",  L"outputZFlag",               L"randomGenerator",          L"parallelProcessingFactor",
            L"outputZValue", L"cellSize",                  L"cellSizeProjectionMethod", L"mask",
            L"snapRaster",   L"nodata",                    L"processorType",            L"gpuId"};
        // Compares order as well as content. "old" is missing from the list, so the service's own
        // entries were replaced and not added to.
        EXPECT_EQ(names, expected);
        unique_variant summary;
        EXPECT_EQ(metadata->GetProperty(bstr(L"tool/summary").get(), summary.get()), S_OK);
        ASSERT_EQ(summary.get()->vt, VT_BSTR);
        // The rest of the service's document is taken over unchanged in this element.
        EXPECT_EQ(wide(summary.get()->bstrVal), L"From the service");
    }
}

TEST_F(ServerToolTest, AFailedMetadataFetchKeepsTheMetadataTheToolHad)
{
    m_service->info.version = 10;
    for (const char* what : {"missing", "refused", "not xml"}) {
        SCOPED_TRACE(what);
        // The round before left the script broken, so documents and failures are set up anew
        // before the first, successful update.
        m_service->documents.clear();
        m_service->failures.clear();
        m_service->documents[metadata_address] = service_metadata;
        auto tool = url_tool();
        ASSERT_EQ(tool->Connect(), S_OK);
        GPTool* raw = GPTool::FromUnknown(tool.get());
        ASSERT_EQ(raw->SynchronizeMetadata(), S_OK);
        com_ptr<IPropertySet> before;
        ASSERT_EQ(tool.as<IMetadata>()->get_Metadata(before.put()), S_OK);
        // Makes sure there is something to lose; otherwise the comparison at the end could pass on
        // two empty sets.
        ASSERT_EQ(environment_names(before.get()).size(), 16u);

        if (std::string(what) == "missing")
            m_service->documents.clear();
        else if (std::string(what) == "refused")
            m_service->failures[L"fetch"] = E_ACCESSDENIED;
        else
            m_service->documents[metadata_address] = "{\"not\": \"xml\"";
        // A failed fetch is not passed on as an error: the update reports success and the old
        // metadata stays.
        EXPECT_EQ(raw->SynchronizeMetadata(), S_OK);
        com_ptr<IPropertySet> after;
        ASSERT_EQ(tool.as<IMetadata>()->get_Metadata(after.put()), S_OK);
        // The very same object, not an equal copy. before still holds a reference, so a new object
        // could not have the same address.
        EXPECT_EQ(after.get(), before.get());
        EXPECT_EQ(environment_names(after.get()).size(), 16u);
    }
}

// ---- the full name -------------------------------------------------------------------------

// A server tool name that records what it is given, in order.
class recording_name final : public runtime_test::fake_object<IName, IGPServerToolName, IGPToolName, IGPName> {
public:
    // Static because the tool creates the name object itself through its class id and the test has
    // no pointer to that instance. It outlives each object, so a test must clear it first.
    static inline std::vector<std::wstring> calls;

// Turns the method's name into wide text, so put_Machine called with "gis1" is recorded as
// "put_Machine gis1".
#define VORN_RECORD_TEXT(op)                                             \
    STDMETHODIMP op(BSTR text) override                                  \
    {                                                                    \
        calls.push_back(std::wstring(L## #op) + L" " + wide(text));      \
        return S_OK;                                                     \
    }
// Clears the out value before refusing, so a caller that ignores the failure reads null or zero
// and not leftover memory.
#define VORN_REFUSE_GET(op, type)                                        \
    STDMETHODIMP op(type* out) override                                  \
    {                                                                    \
        *out = {};                                                       \
        return E_NOTIMPL;                                                \
    }
    // IName
    STDMETHODIMP put_NameString(BSTR) override { return E_NOTIMPL; }
    VORN_REFUSE_GET(get_NameString, BSTR)
    VORN_REFUSE_GET(Open, IUnknown*)
    // IGPServerToolName
    VORN_REFUSE_GET(get_ToolName, BSTR)
    VORN_RECORD_TEXT(put_ToolName)
    VORN_REFUSE_GET(get_Machine, BSTR)
    VORN_RECORD_TEXT(put_Machine)
    VORN_REFUSE_GET(get_URL, BSTR)
    VORN_RECORD_TEXT(put_URL)
    VORN_REFUSE_GET(get_UserName, BSTR)
    VORN_RECORD_TEXT(put_UserName)
    VORN_REFUSE_GET(get_Password, BSTR)
    STDMETHODIMP put_Password(BSTR text) override
    {
        // Records just that a password came, so its text does not appear in the output of a failed
        // comparison.
        calls.push_back(L"put_Password" + std::wstring(SysStringLen(text) > 0 ? L" given" : L""));
        return S_OK;
    }
    VORN_REFUSE_GET(get_ServerName, BSTR)
    VORN_RECORD_TEXT(put_ServerName)
    VORN_REFUSE_GET(get_WaitForResult, VARIANT_BOOL)
    STDMETHODIMP put_WaitForResult(VARIANT_BOOL wait) override
    {
        // VARIANT_TRUE is -1, which is why the expected list says "put_WaitForResult -1".
        calls.push_back(L"put_WaitForResult " + std::to_wstring(wait));
        return S_OK;
    }
    VORN_REFUSE_GET(get_JobID, BSTR)
    VORN_RECORD_TEXT(put_JobID)
    // IGPToolName (the texts shared with IGPName are recorded once)
    VORN_REFUSE_GET(get_DisplayName, BSTR)
    VORN_RECORD_TEXT(put_DisplayName)
    VORN_REFUSE_GET(get_Description, BSTR)
    VORN_RECORD_TEXT(put_Description)
    VORN_REFUSE_GET(get_Category, BSTR)
    VORN_RECORD_TEXT(put_Category)
    VORN_REFUSE_GET(get_ToolType, LONG)
    STDMETHODIMP put_ToolType(LONG kind) override
    {
        calls.push_back(L"put_ToolType " + std::to_wstring(kind));
        return S_OK;
    }
    VORN_REFUSE_GET(get_ToolboxName, IName*)
    STDMETHODIMP putref_ToolboxName(IName*) override
    {
        // Recorded although the expected list has no such entry: for a tool without a toolbox this
        // call must not happen.
        calls.push_back(L"putref_ToolboxName");
        return S_OK;
    }
    VORN_REFUSE_GET(get_UID, IUID*)
    STDMETHODIMP putref_UID(IUID*) override { return E_NOTIMPL; }
    // IGPName
    VORN_REFUSE_GET(get_Name, BSTR)
    VORN_RECORD_TEXT(put_Name)
    VORN_REFUSE_GET(get_HelpTopic, BSTR)
    VORN_REFUSE_GET(get_Factory, IUnknown*)
    STDMETHODIMP putref_Factory(IUnknown*) override { return E_NOTIMPL; }
#undef VORN_RECORD_TEXT
#undef VORN_REFUSE_GET
};

TEST_F(ServerToolTest, TheFullNameIsAServerToolNameFilledInOrder)
{
    // Puts the recorder in place of the real name class for as long as name_class lives, so it has
    // to stand before get_FullName.
    runtime_test::registered_class name_class(CLSID_GPServerToolName, [] { return (new recording_name())->unknown(); });
    recording_name::calls.clear();
    auto tool = url_tool();
    // The values are set here in another order than the expected one, so the order below comes
    // from get_FullName.
    tool->put_Machine(bstr(L"gis1").get());
    tool->put_JobID(bstr(L"job9").get());
    tool->put_WaitForResult(VARIANT_TRUE);
    tool.as<IGPTool>()->put_DisplayName(bstr(L"Buffer It").get());
    tool.as<IGPTool>()->put_Description(bstr(L"About").get());
    com_ptr<IName> name;
    ASSERT_EQ(tool.as<IDataset>()->get_FullName(name.put()), S_OK);
    ASSERT_TRUE(name);
    // Tool name and name both come from the ToolName property, while the display name is its own
    // text. The whole list is compared, so a missing, extra or moved call fails.
    const std::vector<std::wstring> expected = {
        L"put_Machine gis1",
        L"put_URL " + std::wstring(service_url),
        L"put_UserName ann",
        L"put_Password given",
        L"put_ServerName Folder/Tools",
        L"put_ToolName Buffer",
        L"put_WaitForResult -1",
        L"put_JobID job9",
        L"put_Description About",
        L"put_DisplayName Buffer It",
        L"put_ToolType 5",
        L"put_Name Buffer",
    };
    EXPECT_EQ(recording_name::calls, expected);
}

// ---- the transport the start-up installs --------------------------------------------------

TEST_F(ServerToolTest, TheStartUpServesHttpAddresses)
{
    // Listens on this machine, so the test goes through real HTTP without an outside service.
    test_http::loopback_http_service service;
    // Copies the body into the handler, which is called later, after the argument itself is gone.
    const auto json = [](std::string body) {
        return [body](const test_http::request_line&) { return test_http::response{200, body}; };
    };
    // The service answers at its own path and the tool one level below. Execution type and version
    // come from the first answer, the tool's name and display name from the second.
    service.on("GET", "/site/Folder/Tools", json(R"({"executionType": 0, "version": 11})"));
    service.on("GET", "/site/Folder/Tools/Buffer", json(R"({"name": "Buffer", "displayName": "Buffer over HTTP"})"));
    auto tool = new_tool();
    tool->put_URL(bstr(text::from_utf8(service.origin() + "/site")).get());
    // A user name keeps the tool on the plain URL route, as in url_tool; no password is set.
    tool->put_UserName(bstr(L"ann").get());
    tool->put_ServerName(bstr(L"Folder/Tools").get());
    tool->put_ToolName(bstr(L"Buffer").get());
    // Adds the error text to the output, since an HRESULT says little about an HTTP failure.
    ASSERT_EQ(tool->Connect(), S_OK) << text::to_utf8(error_text());
    unique_bstr display;
    tool.as<IGPTool>()->get_DisplayName(display.put());
    EXPECT_EQ(wide(display.get()), L"Buffer over HTTP");
    // The fixture's scripted transport is still there, but its log stays empty, so the answer came
    // over HTTP and not from a script.
    EXPECT_TRUE(m_transport.log.empty());
    EXPECT_FALSE(service.log().empty());
}

}  // namespace
