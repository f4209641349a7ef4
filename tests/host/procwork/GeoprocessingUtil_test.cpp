// Procwork: folders from settings, the help look-up, the parameter dump that never shows a
// secret, the derived-output update, renderer fields and output layers.
#include "procwork_fixture.h"

#include "host/evlogic/EventLog.h"
#include "host/qorebase/Folders.h"

namespace {

using namespace procwork_test;

// The first half sets only the install folder, so the expected paths are the derived defaults; the
// trailing slash of /opt/vorn/ must not show up doubled in them. The second half adds an explicit
// toolbox list, which then replaces the default.
TEST(GeoprocessingUtil, FoldersComeFromSettingsWithDefaultsUnderTheInstallFolder)
{
    ScopedSetting install(L"VORN_INSTALL_DIR", L"/opt/vorn/");
    std::wstring path;
    ASSERT_EQ(GeoprocessingUtil::GetSystemToolboxesPath(path), S_OK);
    EXPECT_EQ(path, L"/opt/vorn/Resources/LumToolBox/Toolboxes");
    EXPECT_EQ(GeoprocessingUtil::GetHelpFolders(), std::vector<std::wstring>{L"/opt/vorn/Help"});
    EXPECT_EQ(GeoprocessingUtil::GetMetadataFolder(), L"/opt/vorn/Metadata");

    // The colon separates folders, so this setting yields two entries, and the single-path getter
    // below returns the first of them. The install folder is still set here, which shows that the
    // explicit list takes precedence over it.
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
    // A null value removes the variable, so a value inherited from the environment cannot decide
    // the outcome. The expectation is then built from what the process itself reports, not from a
    // fixed path.
    SetEnvironmentVariableW(L"VORN_INSTALL_DIR", nullptr);
    const std::wstring install = AfGetInstallFolder().str();
    ASSERT_FALSE(install.empty());
    EXPECT_EQ(GeoprocessingUtil::GetMetadataFolder(), install + L"/Metadata");
}

TEST(GeoprocessingUtil, HelpFileIsFoundInTheKindFolderFirstAndNeverOutsideTheHelpFolders)
{
    // a.xml exists in both help and help/Toolboxes, so the returned path tells which place was
    // looked at first. secret.xml lies beside the help folder, so "../secret.xml" names a real
    // file and its refusal cannot be put down to a missing one.
    TempFolder folder;
    folder.write("help/Toolboxes/a.xml", "<x/>");
    folder.write("help/a.xml", "<x/>");
    folder.write("help/b.xml", "<x/>");
    folder.write("secret.xml", "<x/>");
    // The first listed folder does not exist; the search has to pass over it and go on to the
    // second.
    ScopedSetting help(L"VORN_HELP_DIRS", (L"/nonexistent:" + folder.wide("help")).c_str());
    std::wstring path;
    EXPECT_EQ(GeoprocessingUtil::TestExistGPHelpFilepath(L"Toolboxes", L"a.xml", path), S_OK);
    EXPECT_EQ(path, folder.wide("help/Toolboxes/a.xml"));
    EXPECT_EQ(GeoprocessingUtil::TestExistGPHelpFilepath(L"", L"b.xml", path), S_OK);
    EXPECT_EQ(path, folder.wide("help/b.xml"));
    // A well-formed name that is not found gives S_FALSE, not an error. The path still holds b.xml
    // from the call before, so finding it empty proves that a miss clears it.
    EXPECT_EQ(GeoprocessingUtil::TestExistGPHelpFilepath(L"Toolboxes", L"c.xml", path), S_FALSE);
    EXPECT_TRUE(path.empty());
    // Malformed names are refused with E_INVALIDARG, which callers can tell from the S_FALSE of a
    // plain miss. Separators of either kind are refused even when the name would stay below the
    // help folder, as sub/a.xml would.
    for (const wchar_t* bad : {L"../secret.xml", L"..", L"sub/a.xml", L"sub\\a.xml", L""}) {
        SCOPED_TRACE(text::to_utf8(bad));
        EXPECT_EQ(GeoprocessingUtil::TestExistGPHelpFilepath(L"", bad, path), E_INVALIDARG);
    }
}

// Both parameters are built the same way and differ in data type: the encrypted string is the one
// whose text has to be masked. The mask has eight stars for a value of seven characters, so its
// width does not give away the length.
TEST(GPServerUtil2, DumpNeverShowsASecretValue)
{
    auto parameters = create<IArray>(CLSID_Array);
    parameters->Add(parameter(L"user", CLSID_GPString, L"alice").get());
    parameters->Add(parameter(L"pw", CLSID_GPEncryptedString, L"s3cret!").get());
    std::vector<std::wstring> lines;
    // The sink collects the logged lines in the local vector, which it holds by reference.
    EventLog::SetSink([&](const std::wstring& text, int) { lines.push_back(text); });
    GPServerUtil2::DumpGPParameters(parameters.get(), L"Connect", 4);
    // The sink is detached before the first ASSERT, which may leave the test early; a later log
    // call would otherwise write into a vector that no longer exists.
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
    // The output starts with no value text, so the path found at the end can only have come from
    // the update.
    auto output = parameter(L"out_features", CLSID_DEFeatureClass, nullptr, 1, 2);
    auto dependencies = create<IEnumBSTRAdd>(CLSID_EnumBSTR);
    // The dependency is a name, not a pointer. The update gets nothing but the array, so the input
    // has to be in that array under the same name to be found.
    dependencies->Add(bstr(L"in_features").get());
    output.as<IGPParameterEdit>()->putref_ParameterDependencies(dependencies.as<IEnumBSTR>().get());
    parameters->Add(input.get());
    parameters->Add(output.get());
    ASSERT_EQ(GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(parameters.get()), S_OK);
    // The value is fetched from the parameter after the update, so the check holds whether the
    // update changed the old value object or put in a new one.
    com_ptr<IGPValue> value;
    output->get_Value(value.put());
    unique_bstr text;
    value->GetAsText(text.put());
    EXPECT_STREQ(text.get(), L"/data/roads.shp");
}

TEST(GeoprocessingUtil, InvalidNameCharactersAreReplacedByAValidToolName)
{
    // With an underscore as replacement each bad character turns into one: "My Tool-2.x" becomes
    // My_Tool_2_x. With a space the bad characters drop out instead, giving MyTool2x. A leading
    // digit gets an underscore in front, and "- -", of which nothing would be left, becomes a
    // single underscore, so the name is not empty.
    const struct {
        const wchar_t* name;
        wchar_t replacement;
        const wchar_t* expected;
    } rows[] = {
        {L"ok_Name1", L' ', L"ok_Name1"},
        {L"My Tool-2.x", L'_', L"My_Tool_2_x"},
        {L"My Tool-2.x", L' ', L"MyTool2x"},
        {L"2 tasks", L' ', L"_2tasks"},
        {L"- -", L' ', L"_"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GeoprocessingUtil::ReplaceInvalidCharsInName(row.name, row.replacement), row.expected);
    }
}

}  // namespace

namespace {

// A renderer field source naming a fixed list.
class FieldSource final : public IGPRendererFieldSource {
public:
    explicit FieldSource(std::vector<std::wstring> names) : m_names(std::move(names)) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        // COM requires the out pointer to be null when the interface is refused, and a counted
        // reference when it is granted.
        if (iid != IID_IUnknown && iid != uuidof<IGPRendererFieldSource>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IGPRendererFieldSource*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    // Release counts down but does not delete, because the tests keep these objects on the stack.
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    STDMETHOD(get_FieldCount)(LONG* count) override
    {
        *count = static_cast<LONG>(m_names.size());
        return S_OK;
    }
    // at() checks the index, so a request past the count throws instead of reading beyond the
    // vector; a negative index becomes a huge one in the cast and throws too. The caller owns the
    // returned string.
    STDMETHOD(get_Field)(LONG index, BSTR* name) override
    {
        *name = SysAllocString(m_names.at(static_cast<std::size_t>(index)).c_str());
        return S_OK;
    }

private:
    ULONG m_refs = 1;
    std::vector<std::wstring> m_names;
};

TEST(GeoprocessingUtil, RendererFieldsAreNamedInOrderWithoutEmptyNames)
{
    // Three fields are reported, the middle one without a name. The result is appended to what the
    // vector already holds, so "kept" stays in front and only CLASS and NAME follow.
    FieldSource source({L"CLASS", L"", L"NAME"});
    std::vector<std::wstring> fields{L"kept"};
    EXPECT_EQ(GeoprocessingUtil::GetRendererFields(&source, fields), S_OK);
    EXPECT_EQ(fields, (std::vector<std::wstring>{L"kept", L"CLASS", L"NAME"}));
    // A source without fields, an object that is no field source and a null pointer all give
    // S_FALSE and leave the three names from before untouched.
    FieldSource none({});
    EXPECT_EQ(GeoprocessingUtil::GetRendererFields(&none, fields), S_FALSE);
    auto not_a_source = create<IUnknown>(CLSID_PropertySet);
    EXPECT_EQ(GeoprocessingUtil::GetRendererFields(not_a_source.get(), fields), S_FALSE);
    EXPECT_EQ(GeoprocessingUtil::GetRendererFields(nullptr, fields), S_FALSE);
    EXPECT_EQ(fields.size(), 3u);
}

// A tool helper that makes a layer (a property set) from any path and records the paths.
class LayerMaker final : public IGPToolHelper {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown && iid != uuidof<IGPToolHelper>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IGPToolHelper*>(this);
        return S_OK;
    }
    // The counts are constants because the helper lives on the test's stack; no reference count
    // decides its lifetime, which is also why QueryInterface does not call AddRef.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // Everything except MakeLayerFile answers E_NOTIMPL, so that method is the one way to get a
    // layer from this helper.
    STDMETHOD(Validate)(IArray*, IArray*, VARIANT_BOOL, SHORT, IGPEnvironmentManager*, IGPMessages**) override { return E_NOTIMPL; }
    STDMETHOD(GetParameterValue)(IUnknown*, IGPValue**) override { return E_NOTIMPL; }
    STDMETHOD(GetOutputLayer)(IGPParameter*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetDataset)(IGPValue*, IDataset**, LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetLayer)(IGPValue*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetResourceText)(LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(AddMessage)(IGPMessages*, LONG, LONG, BSTR) override { return E_NOTIMPL; }
    STDMETHOD(Complete)(HRESULT, IGPMessages*, LONG) override { return E_NOTIMPL; }
    STDMETHOD(HasParameterError)(IGPMessages*, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // The path is noted before the object is created, so the record also shows attempts that fail.
    // The reference that CoCreateInstance returns passes to the caller.
    STDMETHOD(MakeLayerFile)(BSTR path, IUnknown** layer) override
    {
        paths.push_back(text_of(path));
        return CoCreateInstance(CLSID_PropertySet, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(layer));
    }
    STDMETHOD(ClearOutputs)(IArray*) override { return E_NOTIMPL; }

    std::vector<std::wstring> paths;
};

TEST(GeoprocessingUtil, EmptyOutputLayersGetTheLayerTheHelperMakes)
{
    auto parameters = create<IArray>(CLSID_Array);
    // The four parameters cover the choices. out_a has a symbology path, which is used instead of
    // its text "roads"; out_b has none, so its text "rivers" serves as the path; out_c has no text
    // and is passed over; in_d is an input and is passed over as well. That leaves two recorded
    // paths, in array order.
    auto by_symbology = parameter(L"out_a", CLSID_GPFeatureLayer, L"roads", 1);
    by_symbology.as<IGPParameterEdit2>()->put_SymbologyLayerPath(bstr(L"/styles/roads.lyr").get());
    auto by_text = parameter(L"out_b", CLSID_GPFeatureLayer, L"rivers", 1);
    auto empty = parameter(L"out_c", CLSID_GPFeatureLayer, nullptr, 1);
    auto input = parameter(L"in_d", CLSID_GPFeatureLayer, L"lakes", 0);
    for (auto* p : {by_symbology.get(), by_text.get(), empty.get(), input.get()})
        parameters->Add(p);
    LayerMaker helper;
    ASSERT_EQ(GeoprocessingUtil::TestForPopulatingOutputLayerParameters(&helper, parameters.get()), S_OK);
    EXPECT_EQ(helper.paths, (std::vector<std::wstring>{L"/styles/roads.lyr", L"rivers"}));
    com_ptr<IGPValue> value;
    by_text->get_Value(value.put());
    com_ptr<IUnknown> layer;
    ASSERT_TRUE(value.as<IGPLayerValue>());
    value.as<IGPLayerValue>()->get_Layer(layer.put());
    EXPECT_TRUE(layer);

    // A layer already there is kept, and a helper that makes none changes nothing.
    ASSERT_EQ(GeoprocessingUtil::TestForPopulatingOutputLayerParameters(&helper, parameters.get()), S_OK);
    // Still two paths after the second pass: the helper was not asked again for outputs that
    // already hold a layer.
    EXPECT_EQ(helper.paths.size(), 2u);
    auto framework_helper = create<IUnknown>(CLSID_GPToolHelper);
    // A separate array with a new parameter is needed here, since the outputs above already have
    // layers and would be skipped whatever the helper did.
    auto other = create<IArray>(CLSID_Array);
    auto plain = parameter(L"out_e", CLSID_GPFeatureLayer, L"roads", 1);
    other->Add(plain.get());
    EXPECT_EQ(GeoprocessingUtil::TestForPopulatingOutputLayerParameters(framework_helper.get(), other.get()), S_OK);
    EXPECT_EQ(GeoprocessingUtil::TestForPopulatingOutputLayerParameters(nullptr, other.get()), S_OK);
    // A missing helper is accepted, but a missing parameter array is an error.
    EXPECT_EQ(GeoprocessingUtil::TestForPopulatingOutputLayerParameters(&helper, nullptr), E_POINTER);
    EXPECT_EQ(value_text(plain.get()), L"roads");
}

}  // namespace

namespace {

using namespace procwork_test;

// A tool's name object that answers only its name (null: no readable name).
class NamedTool final : public IGPToolName, public IDatasetName {
public:
    // Only the pointer is stored, so the text must outlive the object; the tests pass string
    // literals.
    explicit NamedTool(const wchar_t* name) : m_name(name) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        *object = nullptr;
        // Each interface gets the pointer of its own base, since the two bases sit at different
        // addresses within the object. IUnknown goes through IGPToolName every time, so that
        // comparing identities sees one pointer.
        if (iid == IID_IUnknown || iid == uuidof<IGPToolName>())
            *object = static_cast<IGPToolName*>(this);
        else if (iid == uuidof<IDatasetName>())
            *object = static_cast<IDatasetName*>(this);
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // The out pointer is cleared first, so a caller that ignores the failure finds null and no
    // stale string.
    STDMETHOD(get_Name)(BSTR* name) override
    {
        *name = nullptr;
        if (m_name == nullptr)
            return E_FAIL;
        *name = SysAllocString(m_name);
        return S_OK;
    }
    STDMETHOD(put_Name)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_Type)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_Category)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_Category)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_WorkspaceName)(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHOD(putref_WorkspaceName)(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHOD(get_SubsetNames)(IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHOD(get_DisplayName)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_DisplayName)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_Description)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_Description)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_ToolType)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_ToolType)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_ToolboxName)(IName**) override { return E_NOTIMPL; }
    STDMETHOD(putref_ToolboxName)(IName*) override { return E_NOTIMPL; }
    STDMETHOD(get_UID)(IUID**) override { return E_NOTIMPL; }
    STDMETHOD(putref_UID)(IUID*) override { return E_NOTIMPL; }

private:
    const wchar_t* m_name;
};

TEST(GeoprocessingUtil, ToolsNamedByTheHiddenToolsSettingAreNotShown)
{
    // A null tool counts as not visible, whereas a tool whose name cannot be read stays visible,
    // as the last row below shows.
    EXPECT_FALSE(GeoprocessingUtil::IsVisibleTool(nullptr));
    NamedTool clip(L"Clip");
    EXPECT_TRUE(GeoprocessingUtil::IsVisibleTool(&clip)) << "nothing is hidden without the setting";
    // The setting is a colon-separated list, and the doubled and trailing colons leave empty
    // entries in it. These must not match the tool with the empty name. Whole names are compared
    // without regard to case: CLIP hides "Clip" but not "Clipper".
    ScopedSetting hidden(L"VORN_HIDDEN_TOOLS", L"::buffer:CLIP:");
    const struct {
        const wchar_t* name;
        bool visible;
    } rows[] = {
        {L"Clip", false}, {L"Buffer", false}, {L"Clipper", true}, {L"", true}, {nullptr, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name ? text::to_utf8(row.name) : "no readable name");
        NamedTool tool(row.name);
        EXPECT_EQ(GeoprocessingUtil::IsVisibleTool(&tool), row.visible);
    }
}

TEST(GeoprocessingUtil, ReservedCharactersBecomeUnderscoresAndTheLengthStays)
{
    // Unlike ReplaceInvalidCharsInName, this keeps a leading digit, so "1st" comes back as it is,
    // and it drops nothing. Letters outside ASCII count as reserved: the three characters of the
    // last row become "_t_".
    const struct {
        const wchar_t* given;
        const wchar_t* expected;
    } rows[] = {{L"", L""}, {L"Plain_9", L"Plain_9"}, {L"a b-c.d", L"a_b_c_d"}, {L"1st", L"1st"}, {L"\u00e9t\u00e9", L"_t_"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.expected);
        EXPECT_EQ(GeoprocessingUtil::ReplaceReservedChars(row.given), row.expected);
    }
}

TEST(GeoprocessingUtil, ALayerFileIsAValueTextEndingInALayerExtension)
{
    // The extension is matched without regard to case and the text comes back unchanged, as
    // Old.LYR shows. "lyr" has no dot and so is a plain name, not an extension.
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } rows[] = {{L"/data/roads.lyrx", L"/data/roads.lyrx"}, {L"C:\\maps\\Old.LYR", L"C:\\maps\\Old.LYR"},
                {L"/data/roads.shp", L""}, {L"lyr", L""}, {L"", L""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.text));
        const auto type = create<IGPDataType>(CLSID_GPString);
        com_ptr<IGPValue> value;
        ASSERT_EQ(type->CreateValue(bstr(row.text).get(), value.put()), S_OK);
        EXPECT_EQ(GeoprocessingUtil::GetLayerFileFromVariable(value.get()), row.expected);
    }
    // Null and an object that is no value both give an empty text instead of an error.
    EXPECT_EQ(GeoprocessingUtil::GetLayerFileFromVariable(nullptr), L"");
    EXPECT_EQ(GeoprocessingUtil::GetLayerFileFromVariable(create<IUnknown>(CLSID_PropertySet).get()), L"");
}

}  // namespace
