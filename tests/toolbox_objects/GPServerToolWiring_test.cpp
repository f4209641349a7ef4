// The server tool as the shipped module makes it: the inner tool of a zip-based tool object,
// with the makers the module's start-up installs, running against the scripted service and
// committing its edited service fields.
#include <fstream>
#include <optional>

#include "core/GPTool.h"
#include "host/framework/framework_classes.h"
#include "host/server_client/scripted_service.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "server_tools/server_tool_interfaces.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

// Both addresses are registered with the scripted transport below, with the same tool but
// different answers, so the text a run returns tells which address the tool really called.
constexpr wchar_t old_url[] = L"http://127.0.0.1:8399/site/tools";
constexpr wchar_t new_url[] = L"http://127.0.0.1:8500/other/tools";

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the archive holds under `entry`, read with Python's zipfile.
std::string archive_entry(const fs::path& archive, const std::string& entry)
{
    const fs::path out = fresh_folder() / "entry";
    // The three values are joined by blanks without quotes, so the archive path, the entry name
    // and the output path must hold no blank or shell character. An unreadable file comes back
    // from read_all as an empty string, so the exit status is what reveals a failed read.
    const std::string command = "/usr/bin/python3 -c \"import zipfile,sys; open(sys.argv[3],'wb').write(zipfile.ZipFile("
                                "sys.argv[1]).read(sys.argv[2]))\" " +
                                archive.string() + " " + entry + " " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_all(out);
}

com_ptr<IGPParameter> parameter(const wchar_t* name, LONG direction, const wchar_t* value)
{
    com_ptr<IGPParameterEdit> edit;
    EXPECT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                               edit.put_void()),
              S_OK);
    edit->put_Name(bstr(name).get());
    edit->put_Direction(direction);
    com_ptr<IGPDataTypeFactory> factory;
    EXPECT_EQ(CoCreateInstance(CLSID_GPSimpleDataTypeFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataTypeFactory>(),
                               factory.put_void()),
              S_OK);
    com_ptr<IGPDataType> type;
    factory->GetDataType(bstr(L"GPString").get(), type.put());
    edit->putref_DataType(type.get());
    com_ptr<IGPValue> made;
    // A null value text asks for a value made from no text, as run does for its output. The
    // temporary bstr lives until the call ends, so its pointer stays valid through CreateValue.
    type->CreateValue(value ? bstr(value).get() : nullptr, made.put());
    edit->putref_Value(made.get());
    return edit.as<IGPParameter>();
}

class GPServerToolWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        if (const char* before = std::getenv("VORN_KEY_FILE"))
            m_key_before = text::from_utf8(before);
        SetEnvironmentVariableW(L"VORN_KEY_FILE", wpath(process_root() / "server_wiring.key").c_str());
        for (const wchar_t* url : {old_url, new_url}) {
            auto service = m_transport.add_url(url);
            server_client::tool_info tool;
            tool.name = L"Buffer";
            tool.display_name = L"Buffer Features";
            service->tools = {tool};
            service->statuses = {1, 3, 4};
            service->messages = {{1, L"working"}};
            // The loop variable holds the decayed address of one of the two arrays, so comparing
            // it with old_url is a pointer comparison that picks the right answer without looking
            // at the characters.
            service->results = {{L"out_text", L"GPString", url == old_url ? L"old answer" : L"new answer"}};
        }
    }
    void TearDown() override { SetEnvironmentVariableW(L"VORN_KEY_FILE", m_key_before ? m_key_before->c_str() : nullptr); }

    com_ptr<IGPTool> open_archive_tool()
    {
        folder = fresh_folder();
        box_path = folder / "Service.ltbx";
        // The password goes into the archive in its encrypted form, made after SetUp has set the
        // key file, so that the tool can later hand back the clear text old-pass.
        const std::wstring protected_pw = lib_utbx::encrypt_text_hook(L"old-pass");
        EXPECT_TRUE(lib_utbx::is_encrypted_text(protected_pw));
        write_archive(box_path,
                      {{"toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Remote:Remote.tool"]}}})"},
                       {"Remote.tool/tool.content", R"({"type": "ServerTool", "uri": ")" + text::to_utf8(old_url) +
                                                        R"(", "user": "ann", "pw": ")" + text::to_utf8(protected_pw) +
                                                        R"(", "server": "Folder/Tools", "toolname": "Buffer"})"}});
        return open_tool_in(box_path, L"Remote", box);
    }

    // Runs the tool's job to its end; the output's text.
    std::wstring run(IGPTool* tool)
    {
        com_ptr<IArray> parameters;
        EXPECT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), parameters.put_void()),
                  S_OK);
        parameters->Add(parameter(L"in_text", 0, L"abc").get());
        auto output = parameter(L"out_text", 1, nullptr);
        parameters->Add(output.get());
        // Waiting for the result makes Execute return after the job has ended; the output value is
        // read right afterwards and would otherwise be asked for too early.
        com_query<IGPServerTool>(tool)->put_WaitForResult(VARIANT_TRUE);
        // Each run gets a manual clock of its own, so the 500 ms waits take no real time and the
        // check below starts from zero again. Three scripted statuses (1, 3, 4) leave two waits
        // between them: 2 * 500 = 1000.
        platform_clock::manual_clock clock;
        EXPECT_EQ(tool->Execute(parameters.get(), nullptr, nullptr, nullptr), S_OK) << text::to_utf8(take_error_text());
        EXPECT_EQ(platform_clock::now(), 2u * GPServerTool_poll_ms);
        com_ptr<IGPValue> value;
        output->get_Value(value.put());
        unique_bstr text;
        if (value)
            value->GetAsText(text.put());
        return wide(text.get());
    }

    static constexpr ULONGLONG GPServerTool_poll_ms = 500;
    test_server::scripted_transport m_transport;
    fs::path folder;
    fs::path box_path;
    com_ptr<IWerkbin> box;

private:
    std::optional<std::wstring> m_key_before;
};

TEST_F(GPServerToolWiringTest, AnArchiveServerToolRunsAndItsEditedServiceFieldsCommit)
{
    {
        com_ptr<IGPTool> tool = open_archive_tool();
        ASSERT_TRUE(tool);
        LONG kind = 0;
        ASSERT_EQ(tool->get_ToolType(&kind), S_OK);
        EXPECT_EQ(kind, 5);
        auto server = com_query<IGPServerTool>(tool.get());
        ASSERT_TRUE(server);
        unique_bstr password;
        server->get_Password(password.put());
        EXPECT_EQ(wide(password.get()), L"old-pass");
        EXPECT_EQ(run(tool.get()), L"old answer");
        EXPECT_EQ(m_transport.count(L"open url " + std::wstring(old_url) + L" user ann password given"), 1u);

        ASSERT_EQ(server->put_URL(bstr(new_url).get()), S_OK);
        ASSERT_EQ(server->put_Password(bstr(L"new-pass").get()), S_OK);
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
        // box is a fixture member and outlives this block; unless it is cleared here, the toolbox
        // stays referenced and the eviction that follows could not answer zero.
        box = nullptr;
    }
    EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 0u);
    const std::string stored = archive_entry(box_path, "Remote.tool/tool.content");
    EXPECT_NE(stored.find(text::to_utf8(new_url)), std::string::npos) << stored;
    EXPECT_EQ(stored.find("new-pass"), std::string::npos) << stored;
    // An archive may hold its entries compressed, so a search of the raw bytes alone proves
    // little; the entry is therefore also unpacked and searched above. The pw key must still be
    // there, which shows that the password was stored in another form and not dropped.
    EXPECT_EQ(read_all(box_path).find("new-pass"), std::string::npos);
    EXPECT_NE(stored.find("\"pw\""), std::string::npos) << stored;

    // Nothing is cached now, so address and password come from the file. The two services answer
    // differently, and the text new answer shows that the stored address is the one called.
    com_ptr<IGPTool> again = open_tool_in(box_path, L"Remote", box);
    ASSERT_TRUE(again);
    auto server = com_query<IGPServerTool>(again.get());
    ASSERT_TRUE(server);
    unique_bstr url, password;
    server->get_URL(url.put());
    server->get_Password(password.put());
    EXPECT_EQ(wide(url.get()), new_url);
    EXPECT_EQ(wide(password.get()), L"new-pass");
    EXPECT_EQ(run(again.get()), L"new answer");
    again = nullptr;
    box = nullptr;
    lib_utbx::evict_idle_toolboxes();
}

TEST_F(GPServerToolWiringTest, AnUnchangedServerToolIsNeitherWrittenNorCommitted)
{
    com_ptr<IGPTool> tool = open_archive_tool();
    ASSERT_TRUE(tool);
    // The bytes are taken after the open, so the comparison covers the commit alone: equal bytes
    // mean that it wrote nothing.
    const std::string before = read_all(box_path);
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(read_all(box_path), before);
    tool = nullptr;
    box = nullptr;
    lib_utbx::evict_idle_toolboxes();
}

}  // namespace
}  // namespace objects_test
