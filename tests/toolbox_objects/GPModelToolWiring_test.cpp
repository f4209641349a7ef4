// The model tool as the shipped module makes it: through the tool factory (kind 2) and as the
// inner tool of a zip-based tool object, with the makers the module's start-up installs.
#include <optional>

#include "core/GPTool.h"
#include "core/tool_factory.h"
#include "host/framework/domain_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_interfaces.h"
#include "model_tools/GPModelTool.h"
#include "platform/environment.h"
#include "host/qorebase/Encrypt.h"
#include "runtime_support/script_protection.h"
#include "toolbox_objects/GPToolU.h"
#include "vorn_toolbox/class_ids.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

constexpr const char* one_variable =
    R"({"version": "1.0", "variables": [{"id": "1", "name": "In", "datatype": {"type": "GPString"}, "value": "a"}]})";

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GPModelToolWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        if (const char* before = std::getenv("VORN_KEY_FILE"))
            m_key_before = text::from_utf8(before);
        SetEnvironmentVariableW(L"VORN_KEY_FILE", wpath(process_root() / "model_wiring.key").c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(L"VORN_KEY_FILE", m_key_before ? m_key_before->c_str() : nullptr); }

    // A folder toolbox "Box.tbx" in a fresh folder with the model tool "M".
    com_ptr<IGPTool> open_model_tool(const std::string& content = R"({"type": "ModelTool"})")
    {
        folder = fresh_folder();
        box_path = folder / "Box.tbx";
        write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool"]}}})");
        write_file(box_path / "M.tool" / "tool.content", content);
        write_file(box_path / "M.tool" / "tool.model", one_variable);
        return open_tool_in(box_path, L"M", box);
    }

    fs::path folder;
    fs::path box_path;
    com_ptr<IWerkbin> box;

private:
    std::optional<std::wstring> m_key_before;
};

TEST_F(GPModelToolWiringTest, TheFactoryMakesAModelToolOfKindTwo)
{
    GPTool* made = CreateToolByType(nullptr, 2);
    ASSERT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    CLSID clsid{};
    ASSERT_EQ(made->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPModelTool);
    LONG kind = 0;
    EXPECT_EQ(tool->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, 2);
    EXPECT_TRUE(tool.as<IGPModelToolImpl>());
}

TEST_F(GPModelToolWiringTest, AnArchiveModelToolIsAModelToolThatStartsClean)
{
    com_ptr<IGPTool> tool = open_model_tool();
    ASSERT_TRUE(tool);
    const auto model_tool = tool.as<IGPModelTool>();
    ASSERT_TRUE(model_tool);
    // Only the model tool class answers the implementation interface the object forwards.
    EXPECT_TRUE(tool.as<IGPModelToolImpl>());
    com_ptr<IUnknown> model;
    ASSERT_EQ(model_tool->get_Model(model.put()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_TRUE(model);
    EXPECT_TRUE(com_query<IMdModel>(model.get()));
    VARIANT dirty{};
    ASSERT_EQ(tool.as<IPropertySet>()->GetProperty(bstr(L"is_model_tool_dirty").get(), &dirty), S_OK);
    EXPECT_EQ(dirty.vt, VT_BOOL);
    EXPECT_EQ(dirty.boolVal, VARIANT_FALSE);
}

TEST_F(GPModelToolWiringTest, AnArchiveModelToolHoldsPlatformObjects)
{
    com_ptr<IGPTool> tool = open_model_tool();
    ASSERT_TRUE(tool);
    com_ptr<IUnknown> diagram;
    ASSERT_EQ(tool.as<IGPModelTool>()->get_ModelDiagram(diagram.put()), S_OK);
    EXPECT_TRUE(com_query<IMdDiagram>(diagram.get()));

    // The custom-domain list is the platform's string list.
    com_ptr<IGPParameterEdit> parameter;
    ASSERT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, 23, uuidof<IGPParameterEdit>(), parameter.put_void()), S_OK);
    parameter->put_Name(bstr(L"In").get());
    com_ptr<IGPDomain> domain;
    ASSERT_EQ(CoCreateInstance(CLSID_GPCodedValueDomain, nullptr, 23, uuidof<IGPDomain>(), domain.put_void()), S_OK);
    const auto impl = tool.as<IGPModelToolImpl>();
    ASSERT_EQ(impl->SetCustomDomain(com_query<IGPParameter>(parameter.get()).get(), domain.get()), S_OK);
    com_ptr<IStringList> names;
    ASSERT_EQ(impl->get_CustomDomainNames(names.put()), S_OK);
    ASSERT_TRUE(names);
    CLSID clsid{};
    ASSERT_EQ(com_query<IPersistStream>(names.get())->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_StringList);
    LONG at = -1;
    EXPECT_EQ(names->Find(bstr(L"in").get(), VARIANT_TRUE, &at), S_OK);
    EXPECT_EQ(at, 0);
}

// Neither the password "Secret" nor its UTF-16 form is in any file below `folder`.
void expect_no_password_in(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = read_bytes(entry.path());
        EXPECT_EQ(bytes.find("Secret"), std::string::npos);
        EXPECT_EQ(bytes.find(std::string("S\0e\0c\0r\0e\0t\0", 12)), std::string::npos);
    }
}

// The model tool's password check takes "Secret" and, case kept, refuses "secret".
void expect_password_checks(IGPTool* tool)
{
    com_ptr<IGPModelToolImpl> impl = com_query<IGPModelToolImpl>(tool);
    ASSERT_TRUE(impl);
    VARIANT_BOOL match = VARIANT_FALSE;
    ASSERT_EQ(impl->CheckPassword(bstr(L"Secret").get(), &match), S_OK);
    EXPECT_EQ(match, VARIANT_TRUE);
    ASSERT_EQ(impl->CheckPassword(bstr(L"secret").get(), &match), S_OK);
    EXPECT_EQ(match, VARIANT_FALSE);
}

TEST_F(GPModelToolWiringTest, APasswordSurvivesCommitAndReopen)
{
    com_ptr<IGPTool> tool = open_model_tool();
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPModelToolImpl>();
    ASSERT_TRUE(impl);
    ASSERT_EQ(impl->SetPassword(nullptr, bstr(L"Secret").get()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());

    // Neither the password nor its UTF-16 form is stored anywhere in the tool's files.
    expect_no_password_in(box_path);
    const std::string content_after = read_bytes(box_path / "M.tool" / "tool.content");
    EXPECT_NE(content_after.find("\"pw\""), std::string::npos);

    tool = nullptr;
    box = nullptr;
    com_ptr<IGPTool> again = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(again);
    expect_password_checks(again.get());
    com_ptr<IUnknown> model;
    ASSERT_EQ(again.as<IGPModelTool>()->get_Model(model.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_TRUE(model);

    // An unchanged commit leaves the stored password text as it is.
    const std::string before = read_bytes(box_path / "M.tool" / "tool.content");
    ASSERT_EQ(again->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(read_bytes(box_path / "M.tool" / "tool.content"), before);
}

// The entries of an archive toolbox, extracted with Python's zipfile into `into`.
void extract_archive(const fs::path& archive, const fs::path& into)
{
    const std::string command = "/usr/bin/python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\" " +
                                archive.string() + " " + into.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(GPModelToolWiringTest, APasswordSurvivesCommitAndReopenOfAnArchive)
{
    folder = fresh_folder();
    box_path = folder / "Box.ltbx";
    write_archive(box_path, {{"toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool"]}}})"},
                             {"M.tool/tool.content", R"({"type": "ModelTool"})"},
                             {"M.tool/tool.model", one_variable}});
    com_ptr<IGPTool> tool = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPModelToolImpl>();
    ASSERT_TRUE(impl);
    ASSERT_EQ(impl->SetPassword(nullptr, bstr(L"Secret").get()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    tool = nullptr;
    box = nullptr;

    // Neither the password nor its UTF-16 form is in the archive or any of its entries.
    const std::string archive_bytes = read_bytes(box_path);
    EXPECT_EQ(archive_bytes.find("Secret"), std::string::npos);
    const fs::path entries = folder / "entries";
    extract_archive(box_path, entries);
    expect_no_password_in(entries);
    const std::string content_after = read_bytes(entries / "M.tool" / "tool.content");
    EXPECT_NE(content_after.find("\"pw\""), std::string::npos);
    // The model is stored protected: its variable's name is not readable as it stands.
    EXPECT_EQ(read_bytes(entries / "M.tool" / "tool.model").find("\"In\""), std::string::npos);

    com_ptr<IGPTool> again = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(again);
    expect_password_checks(again.get());
    com_ptr<IUnknown> model;
    ASSERT_EQ(again.as<IGPModelTool>()->get_Model(model.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_TRUE(com_query<IMdModel>(model.get()));

    // An unchanged commit keeps the stored password text.
    ASSERT_EQ(again->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    again = nullptr;
    box = nullptr;
    const fs::path later = folder / "later";
    extract_archive(box_path, later);
    EXPECT_EQ(read_bytes(later / "M.tool" / "tool.content"), content_after);
}

bool model_tool_dirty(IUnknown* tool)
{
    VARIANT dirty{};
    EXPECT_EQ(com_query<IPropertySet>(tool)->GetProperty(bstr(L"is_model_tool_dirty").get(), &dirty), S_OK);
    return dirty.vt == VT_BOOL && dirty.boolVal == VARIANT_TRUE;
}

TEST_F(GPModelToolWiringTest, ACloneOfAProtectedArchiveToolKeepsThePasswordTextAndInvertsTheDirt)
{
    com_ptr<IGPTool> tool = open_model_tool();
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPModelToolImpl>();
    ASSERT_EQ(impl->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    tool = nullptr;
    box = nullptr;
    tool = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(tool);
    ASSERT_FALSE(model_tool_dirty(tool.get()));
    unique_bstr stored;
    ASSERT_EQ(tool.as<IGPModelToolImpl>()->get_PasswordText(stored.put()), S_OK);

    com_ptr<IClone> copy;
    ASSERT_EQ(tool.as<IClone>()->Clone(copy.put()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_TRUE(copy);
    const auto copy_impl = com_query<IGPModelToolImpl>(copy.get());
    ASSERT_TRUE(copy_impl);
    unique_bstr copied;
    ASSERT_EQ(copy_impl->get_PasswordText(copied.put()), S_OK);
    EXPECT_EQ(wide(copied.get()), wide(stored.get()));
    expect_password_checks(com_query<IGPTool>(copy.get()).get());
    // The copy of a clean aggregated tool is dirty: it is not stored anywhere yet.
    EXPECT_TRUE(model_tool_dirty(copy.get()));
    com_ptr<IUnknown> model;
    ASSERT_EQ(com_query<IGPModelTool>(copy.get())->get_Model(model.put()), S_OK);
    // The copy's model is a clone of the stored one: the same variable, another object.
    com_ptr<IUnknown> own_model;
    ASSERT_EQ(tool.as<IGPModelTool>()->get_Model(own_model.put()), S_OK);
    EXPECT_NE(com_query<IUnknown>(own_model.get()).get(), com_query<IUnknown>(model.get()).get());
    const auto variable_count = [](IUnknown* of) {
        com_ptr<IEnumMdVariable> variables;
        com_query<IMdModel>(of)->get_Variables(variables.put());
        int count = 0;
        com_ptr<IMdVariable> variable;
        while (variables && variables->Next(variable.put()) == S_OK)
            ++count;
        return count;
    };
    EXPECT_EQ(variable_count(model.get()), 1);
    EXPECT_EQ(variable_count(own_model.get()), 1);
}

std::wstring value_text_of(IUnknown* item)
{
    com_ptr<IGPValue> value;
    if (const auto parameter = com_query<IGPParameter>(item))
        parameter->get_Value(value.put());
    unique_bstr text;
    if (!value || FAILED(value->GetAsText(text.put())))
        return L"<none>";
    return wide(text.get());
}

TEST_F(GPModelToolWiringTest, AnArchiveModelToolValidatesAndRunsAModelOfTestTools)
{
    // "In" -> the sample echo function of tool "Echo" in the same toolbox -> "Out".
    folder = fresh_folder();
    box_path = folder / "Box.ltbx";
    write_archive(box_path,
                  {{"toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool", "Echo:Echo.tool"]}}})"},
                   {"Echo.tool/tool.content",
                    R"({"type": "FunctionTool", "guid": "{13D3E246-7508-4570-AE6C-D590E51B0A1B}/EchoText"})"},
                   {"M.tool/tool.content", R"({"type": "ModelTool"})"},
                   {"M.tool/tool.content.rc",
                    R"({"map": {"model.element1": "In", "model.element2": "Out", "model.element3": "Echo"}})"},
                   {"M.tool/tool.model", R"({"version": "1.0",
                        "variables": [{"id": "1", "title": "$rc:model.element1", "datatype": {"type": "GPString"}, "value": "a"},
                                      {"id": "2", "title": "$rc:model.element2", "derived": true, "datatype": {"type": "GPString"}}],
                        "processes": [{"id": "3", "title": "$rc:model.element3", "path": "../Box.ltbx/Echo", "tool_type": "FunctionTool",
                                       "params": {"in_text": {"element_id": 1, "direction": "in"},
                                                  "out_text": {"element_id": 2, "direction": "out"}}}]})"}});
    com_ptr<IGPTool> tool = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(tool);
    const auto model_tool = tool.as<IGPModelTool>();
    ASSERT_EQ(model_tool->AddParameter(bstr(L"In").get()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_EQ(model_tool->AddParameter(bstr(L"Out").get()), S_OK);
    com_ptr<IArray> values;
    ASSERT_TRUE(SUCCEEDED(tool->get_ParameterInfo(values.put()))) << text::to_utf8(take_error_text());
    ASSERT_TRUE(values);
    LONG count = 0;
    values->get_Count(&count);
    ASSERT_EQ(count, 2);
    com_ptr<IUnknown> first, second;
    values->get_Element(0, first.put());
    values->get_Element(1, second.put());
    EXPECT_EQ(value_text_of(first.get()), L"a");
    com_ptr<IGPValue> given;
    com_ptr<IGPDataType> type;
    ASSERT_EQ(CoCreateInstance(CLSID_GPString, nullptr, 23, uuidof<IGPDataType>(), type.put_void()), S_OK);
    type->CreateValue(bstr(L"hello").get(), given.put());
    com_query<IGPParameterEdit>(first.get())->putref_Value(given.get());

    com_ptr<IGPEnvironmentManager> environment;
    ASSERT_EQ(CoCreateInstance(CLSID_GPEnvironmentManager, nullptr, 23, uuidof<IGPEnvironmentManager>(), environment.put_void()),
              S_OK);
    com_ptr<IGPMessages> checked;
    ASSERT_EQ(tool->Validate(values.get(), VARIANT_FALSE, environment.get(), checked.put()), S_OK)
        << text::to_utf8(take_error_text());
    ASSERT_TRUE(checked);
    VARIANT_BOOL errors = VARIANT_TRUE;
    checked->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_FALSE);

    com_ptr<IGPMessages> messages;
    ASSERT_EQ(CoCreateInstance(CLSID_GPMessages, nullptr, 23, uuidof<IGPMessages>(), messages.put_void()), S_OK);
    ASSERT_EQ(tool->Execute(values.get(), nullptr, environment.get(), messages.get()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(value_text_of(second.get()), L"hello");
}

TEST_F(GPModelToolWiringTest, AValidationShowsWhatAProcessSaysOfAParameter)
{
    // "In" is optional for the model tool but required by the echo tool that reads it: left
    // empty, the tool's own check has nothing to say and the echo tool's error shows.
    folder = fresh_folder();
    box_path = folder / "Box.ltbx";
    write_archive(box_path,
                  {{"toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool", "Echo:Echo.tool"]}}})"},
                   {"Echo.tool/tool.content",
                    R"({"type": "FunctionTool", "guid": "{13D3E246-7508-4570-AE6C-D590E51B0A1B}/EchoText"})"},
                   {"M.tool/tool.content", R"({"type": "ModelTool"})"},
                   {"M.tool/tool.content.rc",
                    R"({"map": {"model.element1": "In", "model.element2": "Out", "model.element3": "Echo"}})"},
                   {"M.tool/tool.model", R"({"version": "1.0",
                        "variables": [{"id": "1", "title": "$rc:model.element1", "datatype": {"type": "GPString"}, "value": "a"},
                                      {"id": "2", "title": "$rc:model.element2", "derived": true, "datatype": {"type": "GPString"}}],
                        "processes": [{"id": "3", "title": "$rc:model.element3", "path": "../Box.ltbx/Echo", "tool_type": "FunctionTool",
                                       "params": {"in_text": {"element_id": 1, "direction": "in"},
                                                  "out_text": {"element_id": 2, "direction": "out"}}}]})"}});
    com_ptr<IGPTool> tool = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(tool);
    const auto model_tool = tool.as<IGPModelTool>();
    ASSERT_EQ(model_tool->AddParameter(bstr(L"In").get()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_EQ(model_tool->AddParameter(bstr(L"Out").get()), S_OK);
    com_ptr<IGPParameter> own;
    ASSERT_EQ(model_tool->GetParameter(bstr(L"In").get(), own.put()), S_OK);
    ASSERT_EQ(own.as<IGPParameterEdit>()->put_ParameterType(vorn_gp_parameter_optional), S_OK);

    com_ptr<IArray> values;
    ASSERT_TRUE(SUCCEEDED(tool->get_ParameterInfo(values.put())));
    com_ptr<IUnknown> first;
    values->get_Element(0, first.put());
    com_ptr<IGPValue> given;
    com_query<IGPParameter>(first.get())->get_Value(given.put());
    ASSERT_TRUE(given);
    given->Empty();

    com_ptr<IGPEnvironmentManager> environment;
    ASSERT_EQ(CoCreateInstance(CLSID_GPEnvironmentManager, nullptr, 23, uuidof<IGPEnvironmentManager>(), environment.put_void()),
              S_OK);
    com_ptr<IGPMessages> checked;
    ASSERT_EQ(tool->Validate(values.get(), VARIANT_FALSE, environment.get(), checked.put()), S_OK)
        << text::to_utf8(take_error_text());
    ASSERT_TRUE(checked);
    com_ptr<IGPMessage> entry;
    ASSERT_EQ(checked->GetMessage(0, entry.put()), S_OK);
    VARIANT_BOOL error = VARIANT_FALSE;
    entry->IsError(&error);
    EXPECT_EQ(error, VARIANT_TRUE);
    unique_bstr text;
    entry->get_Description(text.put());
    EXPECT_EQ(std::wstring(text.get() ? text.get() : L""), L"Value is required.");
}

TEST_F(GPModelToolWiringTest, AnOlderEncryptedPasswordOpensChecksAndKeepsItsBytes)
{
    // The older stored form: the password encrypted by the service's older form.
    Encrypt service;
    unique_variant value;
    ASSERT_EQ(service.EncryptString(String(L"Old pass"), value.get(), true), S_OK);
    unique_bstr older;
    ASSERT_EQ(service.ToString(value.get(), older.put()), S_OK);
    const std::string pw = text::to_utf8(wide(older.get()));
    ASSERT_FALSE(pw.empty());
    ASSERT_EQ(pw.find("Old pass"), std::string::npos);
    // The model is stored encrypted with the stored text as its key prefix.
    unique_bstr protected_model;
    ASSERT_EQ(EncryptScriptText(text::from_utf8(one_variable).c_str(), protected_model.put(), older.get()), S_OK);

    folder = fresh_folder();
    box_path = folder / "Box.tbx";
    write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool"]}}})");
    write_file(box_path / "M.tool" / "tool.content", R"({"type": "ModelTool", "pw": ")" + pw + R"("})");
    write_file(box_path / "M.tool" / "tool.model", text::to_utf8(wide(protected_model.get())));
    const std::string content_before = read_bytes(box_path / "M.tool" / "tool.content");
    const std::string model_before = read_bytes(box_path / "M.tool" / "tool.model");

    com_ptr<IGPTool> tool = open_tool_in(box_path, L"M", box);
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPModelToolImpl>();
    ASSERT_TRUE(impl);
    VARIANT_BOOL match = VARIANT_FALSE;
    ASSERT_EQ(impl->CheckPassword(bstr(L"Old pass").get(), &match), S_OK);
    EXPECT_EQ(match, VARIANT_TRUE);
    ASSERT_EQ(impl->CheckPassword(bstr(L"old pass").get(), &match), S_OK);
    EXPECT_EQ(match, VARIANT_FALSE);
    unique_bstr stored;
    ASSERT_EQ(impl->get_PasswordText(stored.put()), S_OK);
    EXPECT_EQ(wide(stored.get()), wide(older.get()));
    com_ptr<IUnknown> model;
    ASSERT_EQ(tool.as<IGPModelTool>()->get_Model(model.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_TRUE(model);

    // An unchanged commit neither upgrades the stored text nor rewrites the model.
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(read_bytes(box_path / "M.tool" / "tool.content"), content_before);
    EXPECT_EQ(read_bytes(box_path / "M.tool" / "tool.model"), model_before);
}

}  // namespace
}  // namespace objects_test
