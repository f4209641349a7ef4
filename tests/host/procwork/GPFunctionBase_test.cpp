// Procwork's function base: outputs that take their input's value, output deletion before a
// run, and the environment's random number generator.
#include "procwork_fixture.h"

namespace {

using namespace procwork_test;

// The output starts without a text, so the path it shows afterwards can only come from the input.
TEST(GPFunctionBase, OutputTakesAValueOfItsOwnTypeFromTheInput)
{
    auto parameters = create<IArray>(CLSID_Array);
    auto input = parameter(L"in", CLSID_DEFeatureClass, L"/data/roads.shp");
    auto output = parameter(L"out", CLSID_DETable, nullptr, 1, 2);
    parameters->Add(input.get());
    parameters->Add(output.get());
    // The output index comes before the input index: parameter 1 takes its value from parameter 0.
    ASSERT_EQ(GPFunctionBase::UpdateOutputAsInputValue(parameters.get(), 1, 0), S_OK);
    EXPECT_EQ(value_text(output.get()), L"/data/roads.shp");
    com_ptr<IGPValue> in_value;
    com_ptr<IGPValue> out_value;
    input->get_Value(in_value.put());
    output->get_Value(out_value.put());
    // The path is carried over, not the value object. The output gets a value of its own, and that
    // value is still a DETable although the input is a DEFeatureClass.
    EXPECT_NE(in_value.get(), out_value.get());
    com_ptr<IGPDataType> type;
    out_value->get_DataType(type.put());
    unique_bstr name;
    type->get_Name(name.put());
    EXPECT_EQ(text_of(name.get()), L"DETable");

    // The array holds two parameters, so 0 and 1 are the valid indexes. Each pair has one valid
    // index and one just outside, at 2 or at -1, so either one alone must cause the refusal.
    for (const auto& [out, in] : {std::pair{2, 0}, std::pair{1, -1}, std::pair{-1, 0}}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(GPFunctionBase::UpdateOutputAsInputValue(parameters.get(), out, in), E_INVALIDARG);
    }
}

// gtest builds a new fixture object for each test, so every test starts with its own folder and an
// empty message list.
class DeleteOutputTest : public ::testing::Test {
protected:
    // Turns a name below the temporary folder into a DEFile value with the full path. The file
    // does not have to exist, which the test of a missing output relies on.
    com_ptr<IDataElement> element(const std::string& below)
    {
        auto type = create<IGPDataType>(CLSID_DEFile);
        com_ptr<IGPValue> value;
        EXPECT_EQ(type->CreateValue(bstr(m_folder.wide(below).c_str()).get(), value.put()), S_OK);
        return value.as<IDataElement>();
    }
    // Returns the length of the whole message list. It can stand for the number of errors because
    // a successful deletion adds no message.
    LONG error_count()
    {
        LONG count = 0;
        m_messages->get_Count(&count);
        return count;
    }

    TempFolder m_folder;
    com_ptr<IGPMessages> m_messages = create<IGPMessages>(CLSID_GPMessages);
    com_ptr<IUnknown> m_helper = create<IUnknown>(CLSID_GPToolHelper);
};

TEST_F(DeleteOutputTest, OverwriteDeletesAFileOrAnEmptyFolderAndNeverATree)
{
    m_folder.write("out.txt", "x");
    m_folder.write("tree/inner/file.txt", "x");
    std::filesystem::create_directories(m_folder.path() / "empty");

    EXPECT_EQ(GPFunctionBase::DeleteOutput(element("out.txt").get(), true, m_helper.get(), m_messages.get()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "out.txt"));
    EXPECT_EQ(GPFunctionBase::DeleteOutput(element("empty").get(), true, m_helper.get(), m_messages.get()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "empty"));
    // With nothing at the path there is nothing to delete, so the call succeeds even without
    // permission to overwrite.
    EXPECT_EQ(GPFunctionBase::DeleteOutput(element("missing").get(), false, m_helper.get(), m_messages.get()), S_OK);
    // Still zero after three successful calls, so the one message counted at the end belongs to
    // the refused tree.
    EXPECT_EQ(error_count(), 0);

    // Permission to overwrite does not extend to a folder with content: the call fails, reports
    // once and leaves the inner file in place.
    EXPECT_EQ(GPFunctionBase::DeleteOutput(element("tree").get(), true, m_helper.get(), m_messages.get()), E_FAIL);
    EXPECT_TRUE(std::filesystem::exists(m_folder.path() / "tree/inner/file.txt"));
    EXPECT_EQ(error_count(), 1);
}

TEST_F(DeleteOutputTest, WithoutOverwriteAnExistingOutputIsAnError)
{
    m_folder.write("out.txt", "x");
    // The helper may be null here; the refusal and its message do not depend on it.
    EXPECT_EQ(GPFunctionBase::DeleteOutput(element("out.txt").get(), false, nullptr, m_messages.get()), E_FAIL);
    EXPECT_TRUE(std::filesystem::exists(m_folder.path() / "out.txt"));
    ASSERT_EQ(error_count(), 1);
    VARIANT_BOOL errors = VARIANT_FALSE;
    m_messages->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_TRUE);
    com_ptr<IGPMessage> message;
    m_messages->GetMessage(0, message.put());
    unique_bstr text;
    message->get_Description(text.put());
    // The message starts with the full path of the output, not just the name the test wrote.
    EXPECT_EQ(text_of(text.get()), m_folder.wide("out.txt") + L" already exists.");
    // Without a message list the result is the same failure, only with nowhere to report it.
    EXPECT_EQ(GPFunctionBase::DeleteOutput(element("out.txt").get(), false, nullptr, nullptr), E_FAIL);
}

TEST(GPFunctionBase, RandomNumberGeneratorIsTheEnvironmentsSetting)
{
    VARIANT generator;
    // generator has not been initialised, so the type checked below has to be written by the call.
    // No environment at all and an environment without the setting both count as success with an
    // empty result.
    ASSERT_EQ(GPFunctionBase::GetRandomNumberGenerator(nullptr, &generator), S_OK);
    EXPECT_EQ(generator.vt, VT_EMPTY);
    auto environment = create<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    ASSERT_EQ(GPFunctionBase::GetRandomNumberGenerator(environment.get(), &generator), S_OK);
    EXPECT_EQ(generator.vt, VT_EMPTY);

    unique_variant setting;
    setting.get()->vt = VT_BSTR;
    setting.get()->bstrVal = SysAllocString(L"7 ACM599");
    ASSERT_EQ(environment->SetEnvironmentValue(bstr(L"randomGenerator").get(), *setting.get()), S_OK);
    // A second variant receives the answer, so the text compared below has passed through the
    // environment.
    unique_variant got;
    ASSERT_EQ(GPFunctionBase::GetRandomNumberGenerator(environment.get(), got.get()), S_OK);
    ASSERT_EQ(got.get()->vt, VT_BSTR);
    EXPECT_EQ(text_of(got.get()->bstrVal), L"7 ACM599");
    EXPECT_EQ(GPFunctionBase::GetRandomNumberGenerator(environment.get(), nullptr), E_POINTER);
}

}  // namespace
