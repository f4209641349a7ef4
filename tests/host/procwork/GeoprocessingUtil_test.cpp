// Procwork: folders from settings, the parameter dump that never shows a secret, and the
// derived-output update.
#include "host/procwork/GeoprocessingUtil.h"

#include <gtest/gtest.h>

#include "host/evlogic/EventLog.h"
#include "host/qorebase/Folders.h"
#include "platform/windows.h"

namespace {

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void()), S_OK);
    return object;
}

unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }

com_ptr<IGPParameter> parameter(const wchar_t* name, REFCLSID type_class, const wchar_t* value_text, LONG direction = 0,
                                LONG type = 0)
{
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    auto data_type = create<IGPDataType>(type_class);
    edit->put_Name(bstr(name).get());
    edit->putref_DataType(data_type.get());
    edit->put_Direction(direction);
    edit->put_ParameterType(type);
    com_ptr<IGPValue> value;
    data_type->CreateValue(value_text ? bstr(value_text).get() : nullptr, value.put());
    edit->putref_Value(value.get());
    return edit.as<IGPParameter>();
}

// Sets or clears a setting for the test's lifetime.
class ScopedSetting {
public:
    ScopedSetting(const wchar_t* name, const wchar_t* value) : m_name(name) { SetEnvironmentVariableW(name, value); }
    ~ScopedSetting() { SetEnvironmentVariableW(m_name, nullptr); }

private:
    const wchar_t* m_name;
};

TEST(GeoprocessingUtil, FoldersComeFromSettingsWithDefaultsUnderTheInstallFolder)
{
    ScopedSetting install(L"VORN_INSTALL_DIR", L"/opt/vorn/");
    std::wstring path;
    ASSERT_EQ(GeoprocessingUtil::GetSystemToolboxesPath(path), S_OK);
    EXPECT_EQ(path, L"/opt/vorn/Toolboxes");
    EXPECT_EQ(GeoprocessingUtil::GetHelpFolders(), std::vector<std::wstring>{L"/opt/vorn/Help"});
    EXPECT_EQ(GeoprocessingUtil::GetMetadataFolder(), L"/opt/vorn/Metadata");

    ScopedSetting toolboxes(L"VORN_SYSTEM_TOOLBOXES", L"/a/Toolboxes:/b/Toolboxes");
    auto list = create<IStringArray>(CLSID_StrArray);
    ASSERT_EQ(GeoprocessingUtil::GetSystemToolboxesPaths(list.get()), S_OK);
    LONG count = 0;
    list->get_Count(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(GeoprocessingUtil::GetSystemToolboxesPath(path), S_OK);
    EXPECT_EQ(path, L"/a/Toolboxes");
}

TEST(GeoprocessingUtil, DefaultsFollowTheProcessInstallFolder)
{
    SetEnvironmentVariableW(L"VORN_INSTALL_DIR", nullptr);
    const std::wstring install = AfGetInstallFolder().str();
    ASSERT_FALSE(install.empty());
    EXPECT_EQ(GeoprocessingUtil::GetMetadataFolder(), install + L"/Metadata");
}

TEST(GPServerUtil2, DumpNeverShowsASecretValue)
{
    auto parameters = create<IArray>(CLSID_Array);
    parameters->Add(parameter(L"user", CLSID_GPString, L"alice").get());
    parameters->Add(parameter(L"pw", CLSID_GPEncryptedString, L"s3cret!").get());
    std::vector<std::wstring> lines;
    EventLog::SetSink([&](const std::wstring& text, int) { lines.push_back(text); });
    GPServerUtil2::DumpGPParameters(parameters.get(), L"Connect", 4);
    EventLog::SetSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Connect [4] user = alice");
    EXPECT_EQ(lines[1], L"Connect [4] pw = ********");
    for (const auto& line : lines)
        EXPECT_EQ(line.find(L"s3cret"), std::wstring::npos);
}

TEST(GeoprocessingUtil, DerivedOutputTakesItsInputsText)
{
    auto parameters = create<IArray>(CLSID_Array);
    auto input = parameter(L"in_features", CLSID_DEFeatureClass, L"/data/roads.shp");
    auto output = parameter(L"out_features", CLSID_DEFeatureClass, nullptr, 1, 2);
    auto dependencies = create<IEnumBSTRAdd>(CLSID_EnumBSTR);
    dependencies->Add(bstr(L"in_features").get());
    output.as<IGPParameterEdit>()->putref_ParameterDependencies(dependencies.as<IEnumBSTR>().get());
    parameters->Add(input.get());
    parameters->Add(output.get());
    ASSERT_EQ(GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(parameters.get()), S_OK);
    com_ptr<IGPValue> value;
    output->get_Value(value.put());
    unique_bstr text;
    value->GetAsText(text.put());
    EXPECT_STREQ(text.get(), L"/data/roads.shp");
}

TEST(GeoprocessingUtil, InvalidNameCharactersAreReplaced)
{
    EXPECT_EQ(GeoprocessingUtil::ReplaceInvalidCharsInName(L"My Tool-2.x", L' '), L"My Tool 2 x");
    EXPECT_EQ(GeoprocessingUtil::ReplaceInvalidCharsInName(L"ok_Name1", L' '), L"ok_Name1");
}

}  // namespace
