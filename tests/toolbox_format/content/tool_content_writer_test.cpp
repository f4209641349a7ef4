#include <gtest/gtest.h>

#include <fstream>

#include "tool_fixtures.h"
#include "runtime_support/runtime_folders.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using namespace content_test;

std::wstring fake_encrypt(std::wstring_view text) { return L"QE1:" + std::wstring(text); }
std::wstring fake_decrypt(std::wstring_view text) { return std::wstring(text.substr(4)); }

class ToolContentWriterTest : public ::testing::Test {
protected:
    ToolContentWriterTest()
    {
        fs::create_directories(m_stage.path() / "Clip.tool");
        m_storage.initialize(system_test::wide(m_stage.path()), false);
        encrypt_text_hook = fake_encrypt;
        decrypt_text_hook = fake_decrypt;
    }
    ~ToolContentWriterTest() override
    {
        encrypt_text_hook = nullptr;
        decrypt_text_hook = nullptr;
    }

    // Writes the header into a new document; the compact JSON of the node.
    std::wstring header(tool::tool_content& content, std::wstring_view folder = L"Clip.tool")
    {
        m_document = std::make_unique<document>(document::json);
        rc_context texts{&m_table, false};
        utbx::error_type result;
        write_tool_header(result, folder, m_storage, content, texts, m_document->root());
        m_result = result;
        std::wstring text = m_document->root().to_json(L"", false);
        while (!text.empty() && text.back() == L'\n')
            text.pop_back();
        return text;
    }

    // Every file of the staging folder, with "tool.content" and its resource file saved.
    tool_files staged()
    {
        EXPECT_EQ(m_document->save(m_storage, L"Clip.tool/tool.content").code, 0);
        EXPECT_EQ(m_table.save(m_storage, L"Clip.tool/tool.content.rc").code, 0);
        tool_files files;
        for (const auto& entry : fs::recursive_directory_iterator(m_stage.path())) {
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), m_stage.path()).string()] = storage_test::file_bytes(entry.path());
        }
        return files;
    }

    system_test::scratch_folder m_stage;
    fs_io m_storage;
    rc_resources m_table;
    std::unique_ptr<document> m_document;
    utbx::error_type m_result;
};

TEST_F(ToolContentWriterTest, MemberOrderWithMembersAbsent)
{
    auto full = tool::make_function_content();
    full->type = 1;
    full->guid = L"{g}";
    full->displayname = L"D";
    full->helpcontent = 3;
    full->description = L"E";
    full->categories.insert(guid_from_literal("11111111-2222-3333-4444-555555555555"));
    full->attributes = {L"b", L"a"};
    EXPECT_EQ(header(*full), L"{\"type\":\"FunctionTool\",\"guid\":\"{g}\",\"displayname\":\"$rc:title\",\"helpcontent\":"
                             L"\"3\",\"description\":\"$rc:description\",\"categories\":"
                             L"[\"{11111111-2222-3333-4444-555555555555}\"],\"attributes\":[\"a\",\"b\"]}");

    auto exports = tool::make_function_content();
    exports->type = 1;
    exports->guid = std::wstring(default_function_guid);
    exports->c_api = {{0, L"a"}, {7, L"b"}};
    exports->helpcontent = 2;
    exports->attributes = {L"x"};
    EXPECT_EQ(header(*exports), L"{\"type\":\"FunctionTool\",\"tool_Execute\":\"a\",\"helpcontent\":\"2\",\"attributes\":[\"x\"]}");

    tool::server_content server;
    server.type = 5;
    server.machine = L"m";
    server.server = L"s";
    server.uri = L"u";
    server.user = L"n";
    server.pw = L"secret";
    server.toolname = L"t";
    server.description = L"E";
    EXPECT_EQ(header(server), L"{\"type\":\"ServerTool\",\"machine\":\"m\",\"server\":\"s\",\"uri\":\"u\",\"user\":\"n\","
                              L"\"pw\":\"QE1:secret\",\"toolname\":\"t\",\"description\":\"$rc:description\"}");
    utbx::tool_content_result back;
    read_server_tool(back, m_document->root());
    EXPECT_EQ(dynamic_cast<tool::server_content&>(*back.content).pw, L"secret");
    // Never in the clear: without the service the password is not written, and the write
    // says so.
    encrypt_text_hook = nullptr;
    EXPECT_EQ(header(server).find(L"pw"), std::wstring::npos);
    EXPECT_EQ(m_result.code, 1);
    encrypt_text_hook = fake_encrypt;

    auto pyt = tool::make_pyt_content();
    pyt->type = 6;
    EXPECT_EQ(header(*pyt, L""), L"{\"type\":\"PythonScriptTool\"}");
    header(*pyt);
    EXPECT_EQ(m_result.message, L"missing 'python_class'");
    auto model = tool::make_model_content();
    model->type = 7;
    header(*model);
    EXPECT_EQ(m_result.message, L"Unknown tool type");
}

// The server password goes through the password service both ways; a service that cannot
// serve fails the write before anything is written, and the read, never giving an empty or
// still encrypted password.
TEST_F(ToolContentWriterTest, ServerPasswordFailuresOfThePasswordService)
{
    const struct {
        const char* name;
        text_hook encrypt;
        const wchar_t* written;  // the node after the write
        int code;
    } writes[] = {
        {"service works", fake_encrypt, L"{\"machine\":\"m\",\"pw\":\"QE1:secret\",\"toolname\":\"t\"}", 0},
        {"no service", nullptr, L"{}", 1},
        {"service gives nothing", [](std::wstring_view) { return std::wstring(); }, L"{}", 1},
    };
    for (const auto& row : writes) {
        SCOPED_TRACE(row.name);
        encrypt_text_hook = row.encrypt;
        tool::server_content server;
        server.machine = L"m";
        server.pw = L"secret";
        server.toolname = L"t";
        document made(document::json);
        utbx::error_type result;
        write_server_tool(result, server, made.root());
        EXPECT_EQ(result.code, row.code);
        if (row.code != 0) {
            EXPECT_EQ(result.message, L"password service unavailable");
        }
        std::wstring text = made.root().to_json(L"", false);
        while (!text.empty() && text.back() == L'\n')
            text.pop_back();
        EXPECT_EQ(text, row.written);
    }

    const struct {
        const char* name;
        text_hook decrypt;
        const wchar_t* stored;
        int code;
        const wchar_t* read;  // the password read, or the error's message
    } reads[] = {
        {"service works", fake_decrypt, L"QE1:secret", 0, L"secret"},
        {"stored in the clear by an earlier writer", nullptr, L"plain", 0, L"plain"},
        {"no service", nullptr, L"QE1:secret", 1, L"password service unavailable"},
        {"another key or a damaged text", [](std::wstring_view) { return std::wstring(); }, L"QE1:secret", 1,
         L"server password cannot be decrypted under the key that VORN_KEY_FILE names"},
    };
    for (const auto& row : reads) {
        SCOPED_TRACE(row.name);
        decrypt_text_hook = row.decrypt;
        document stored(document::json);
        stored.root().put_text(L"machine", L"m");
        stored.root().put_text(L"pw", row.stored);
        utbx::tool_content_result back;
        read_server_tool(back, stored.root());
        EXPECT_EQ(back.error.code, row.code);
        if (row.code == 0) {
            ASSERT_TRUE(back.content);
            EXPECT_EQ(dynamic_cast<tool::server_content&>(*back.content).pw, row.read);
        } else {
            EXPECT_EQ(back.error.message, row.read);
            EXPECT_FALSE(back.content) << "no tool with a wrong password";
        }
    }
}

TEST_F(ToolContentWriterTest, ModelFiles)
{
    auto model = tool::make_model_content();
    model->type = 2;
    // Nothing at all to store: only "pw", and only with a password.
    EXPECT_EQ(header(*model), L"{\"type\":\"ModelTool\"}");
    model->pw = L"QE1:pw";
    EXPECT_EQ(header(*model), L"{\"type\":\"ModelTool\",\"pw\":\"QE1:pw\"}");
    EXPECT_FALSE(fs::exists(m_stage.path() / "Clip.tool/tool.model"));

    // A password but no service: nothing written, the old model left.
    storage_test::put_file(m_stage.path() / "Clip.tool/tool.model", "old");
    encrypt_text_hook = nullptr;
    model->model_text = L"abc";
    header(*model);
    EXPECT_EQ(m_result.code, 1);
    EXPECT_EQ(storage_test::file_bytes(m_stage.path() / "Clip.tool/tool.model"), "old");

    encrypt_text_hook = fake_encrypt;
    model->messages_text = L"1\n|0 0 m";
    model->diagram_xml = L"<Diagram/>";
    header(*model);
    EXPECT_EQ(m_result.code, 0);
    EXPECT_EQ(storage_test::file_bytes(m_stage.path() / "Clip.tool/tool.model"), "QE1:QE1:pwabc");
    EXPECT_EQ(storage_test::file_bytes(m_stage.path() / "Clip.tool/tool.model.diagram.xml"), "QE1:QE1:pw<Diagram/>");
    // The key of "abc": FNV-1a over 61 00 62 00 63 00.
    std::uint64_t expected = 0xcbf29ce484222325ULL;
    for (unsigned char byte : {0x61, 0x00, 0x62, 0x00, 0x63, 0x00}) {
        expected ^= byte;
        expected *= 0x100000001b3ULL;
    }
    EXPECT_EQ(model_message_key(L"abc"), expected);
    const fs::path message = fs::path(text::to_utf8(message_cache_folder())) / (std::to_string(expected) + ".cfmsg");
    EXPECT_EQ(storage_test::file_bytes(message), std::string("\0001\000\n\000|\0000\000 \0000\000 \000m", 16));
    model->messages_text.clear();
    header(*model);
    EXPECT_FALSE(fs::exists(message));
}

TEST_F(ToolContentWriterTest, ScriptEntries)
{
    const fs::path script = m_stage.path() / "run.py";
    storage_test::put_file(script, "print(2)");
    struct row {
        const char* name;
        std::wstring text;
        const char* entry;
        std::string bytes;
    };
    const row rows[] = {
        {"link in capitals", L"LINK://../shared/v.py", "tool.script.execute.link", "../shared/v.py"},
        {"file scheme", L"file://" + system_test::wide(script), "tool.script.execute.py", "print(2)"},
        {"short existing path", system_test::wide(script), "tool.script.execute.py", "print(2)"},
        {"a script text", L"print(1)", "tool.script.execute.py", "print(1)"},
        {"260 characters are text", std::wstring(260, L'x'), "tool.script.execute.py", std::string(260, 'x')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(m_stage.path() / "Clip.tool");
        fs::create_directories(m_stage.path() / "Clip.tool");
        utbx::error_type result;
        write_script_entry(result, r.text, L"Clip.tool", m_storage, true);
        EXPECT_EQ(result.code, 0) << text::to_utf8(result.message);
        EXPECT_EQ(storage_test::file_bytes(m_stage.path() / "Clip.tool" / r.entry), r.bytes);
    }
    utbx::error_type missing;
    write_script_entry(missing, L"file:///no/such/file.py", L"Clip.tool", m_storage, false);
    EXPECT_NE(missing.code, 0);
}

class ToolKindsRoundTripTest : public ToolContentWriterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToolKindsRoundTripTest, EachKindWrittenThenLoaded)
{
    struct row {
        const char* name;
        std::unique_ptr<tool::tool_content> content;
    };
    auto script = tool::make_script_content();
    script->execute_script = L"LINK://../shared/v.py";
    script->validate_script = L"print(1)";
    script->pw = L"QE1:p";
    auto function = tool::make_function_content();
    function->c_api = {{1, L"upd"}};
    auto model = tool::make_model_content();
    model->pw = L"QE1:m";
    auto pyt = tool::make_pyt_content();
    pyt->python_class = L"..\\toolbox.module.py\\Clip";
    auto server = std::make_unique<tool::server_content>();
    server->machine = L"host";
    server->pw = L"secret";
    row rows[] = {{"script", std::move(script)}, {"function", std::move(function)}, {"model", std::move(model)},
                  {"python", std::move(pyt)},    {"server", std::move(server)}};
    const std::int32_t kinds[] = {3, 1, 2, 6, 5};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        tool::tool_content& content = *rows[i].content;
        content.type = kinds[i];
        content.displayname = L"Clip it";
        content.description = L"Cuts";
        content.summary = L"Sum";
        content.attributes = {L"a"};
        fs::remove_all(m_stage.path() / "Clip.tool");
        fs::create_directories(m_stage.path() / "Clip.tool");
        m_table = {};
        header(content);
        ASSERT_EQ(m_result.code, 0) << text::to_utf8(m_result.message);
        put_value(m_document->root().add_child(L"params/x"), L"");
        tool_box_fixture box;
        box.open(staged(), GetParam());
        utbx::error_type error;
        utbx::tool_content_view* handle = load_tool(box.tool_path("Clip"), L"", error);
        ASSERT_EQ(error.code, 0) << text::to_utf8(error.message);
        load_name_content(handle, error);
        EXPECT_EQ(handle->type, kinds[i]);
        EXPECT_EQ(handle->displayname, L"Clip it");
        EXPECT_EQ(handle->description, L"Cuts");
        EXPECT_EQ(handle->summary, L"Sum");
        EXPECT_EQ(handle->attributes, ordered_text_set{L"a"});
        EXPECT_EQ(handle->params, std::vector<std::wstring>{L"x"});
        switch (kinds[i]) {
        case 3: {
            const auto& view = static_cast<const utbx::script_content_view&>(*handle);
            EXPECT_EQ(view.execute_script_ref, L"file:///" + box.box_path() + L"/shared/v.py");
            EXPECT_TRUE(view.validate_script_ref.ends_with(L"Clip.tool/tool.script.validate.py"));
            EXPECT_EQ(view.pw, L"QE1:p");
            break;
        }
        case 1:
            EXPECT_EQ(static_cast<const utbx::function_content_view&>(*handle).c_api, (c_api_list{{1, L"upd"}}));
            break;
        case 2:
            EXPECT_EQ(static_cast<const utbx::model_content_view&>(*handle).pw, L"QE1:m");
            break;
        case 6:
            EXPECT_EQ(static_cast<const utbx::pyt_content_view&>(*handle).python_class, L"..\\toolbox.module.py\\Clip");
            break;
        case 5:
            EXPECT_EQ(static_cast<const utbx::server_content_view&>(*handle).pw, L"secret");
            EXPECT_EQ(static_cast<const utbx::server_content_view&>(*handle).machine, L"host");
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, ToolKindsRoundTripTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "archive" : "folder"; });

}  // namespace
