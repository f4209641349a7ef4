// Procwork's stored path forms: site-package toolboxes and the paths parameter values
// refer to.
#include "procwork_fixture.h"

namespace {

using namespace procwork_test;

TEST(ToolboxPaths, SitePackageToolboxesAreStoredByTheirPlaceInTheFolder)
{
    ScopedSetting folders(L"VORN_SITE_PACKAGES", L"/opt/py/lib/site:/other");
    // The part after the packages folder is kept and joined with backslashes, whatever separators
    // came in. If a path has two such folders, the last one counts:
    // /x/site-packages/vendor/site-packages/c is stored as site-packages\c. Configured folders
    // match by whole path components, so /opt/py/lib/sitex is not taken for /opt/py/lib/site, and
    // the folder itself, with nothing below it, has no stored form.
    const struct {
        const char* name;
        const wchar_t* path;
        bool stored;
        const wchar_t* form;
    } rows[] = {
        {"in a configured folder", L"/opt/py/lib/site/pkg/toolboxes", true, L"site-packages\\pkg\\toolboxes"},
        {"in any dist-packages", L"/usr/lib/python3/dist-packages/a/b.pyt", true, L"site-packages\\a\\b.pyt"},
        {"nearest packages folder wins", L"/x/site-packages/vendor/site-packages/c", true, L"site-packages\\c"},
        {"stored form given back", L"/opt\\py/lib/site\\pkg", true, L"site-packages\\pkg"},
        {"the folder itself", L"/opt/py/lib/site", false, L""},
        {"elsewhere", L"/home/u/toolboxes", false, L""},
        {"a prefix that is no folder", L"/opt/py/lib/sitex/pkg", false, L""},
        {"already relative", L"site-packages\\pkg", false, L""},
        {"empty", L"", false, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The text is filled beforehand so that the rows expecting false also prove that the
        // output is cleared.
        std::wstring stored = L"junk";
        EXPECT_EQ(GeoprocessingUtil::MakeRelativeSitePackageToolboxPath(row.path, stored), row.stored);
        EXPECT_EQ(stored, row.form);
    }
}

TEST(ToolboxPaths, StoredSitePackagePathsResolveToTheFirstFolderThatHasThem)
{
    TempFolder first;
    TempFolder second;
    // Only the second folder has pkg, so the look-up has to go past the first one. The expected
    // paths below therefore start with the second.
    second.write("pkg/toolboxes/t.pyt", "");
    first.write("outside.pyt", "");
    ScopedSetting folders(L"VORN_SITE_PACKAGES", (first.wide() + L":" + second.wide()).c_str());

    std::wstring path;
    ASSERT_TRUE(GeoprocessingUtil::MakeFullnameSitePackageToolboxPath(L"site-packages\\pkg\\toolboxes", path));
    EXPECT_EQ(path, second.wide("pkg/toolboxes"));
    // Forward slashes are accepted in the stored form too, and the target may be a file as well as
    // a folder.
    ASSERT_TRUE(GeoprocessingUtil::MakeFullnameSitePackageToolboxPath(L"site-packages/pkg/toolboxes/t.pyt", path));
    EXPECT_EQ(path, second.wide("pkg/toolboxes/t.pyt"));

    // The refused forms are a target that exists in neither folder, a step to the parent, nothing
    // after the prefix, an empty component, another prefix and an absolute path. Each must also
    // clear the output.
    for (const wchar_t* stored : {L"site-packages\\missing", L"site-packages\\..\\outside.pyt", L"site-packages\\",
                                  L"site-packages\\pkg\\\\toolboxes", L"other\\pkg", L"/abs/pkg"}) {
        SCOPED_TRACE(text::to_utf8(stored));
        path = L"junk";
        EXPECT_FALSE(GeoprocessingUtil::MakeFullnameSitePackageToolboxPath(stored, path));
        EXPECT_TRUE(path.empty());
    }
}

TEST(ToolboxPaths, ValuePathsTurnRelativeAndBackIncludingMembersOfAMultivalue)
{
    auto element = parameter(L"in_features", CLSID_DEFeatureClass, L"/data/work/roads.shp");
    // The text looks like a path below the base folder, but its type is a plain string. It must
    // stay as it is, because the data type decides what is converted, not the look of the text.
    auto text = parameter(L"label", CLSID_GPString, L"/data/work/not-a-path");

    auto member_type = create<IGPDataType>(CLSID_DEFeatureClass);
    auto multi_type = create<IGPMultiValueType>(CLSID_GPMultiValueType);
    multi_type->putref_MemberDataType(member_type.get());
    com_ptr<IGPValue> multi;
    ASSERT_EQ(multi_type.as<IGPDataType>()->CreateValue(nullptr, multi.put()), S_OK);
    // The test keeps its own pointer to the member and reads the result through it later, so the
    // conversion has to change the member object itself, not a copy put in its place.
    com_ptr<IGPValue> member;
    ASSERT_EQ(member_type->CreateValue(bstr(L"/data/rivers.shp").get(), member.put()), S_OK);
    multi.as<IGPMultiValue>()->AddValue(member.get());

    ASSERT_EQ(GeoprocessingUtil::ConvertToRelativePath(element.get(), L"/data"), S_OK);
    ASSERT_EQ(GeoprocessingUtil::ConvertToRelativePath(text.get(), L"/data"), S_OK);
    ASSERT_EQ(GeoprocessingUtil::ConvertToRelativePath(multi.get(), L"/data"), S_OK);
    // Below /data, /data/work/roads.shp is left as work\roads.shp, with a backslash in the
    // relative form.
    EXPECT_EQ(value_text(element.get()), L"work\\roads.shp");
    EXPECT_EQ(value_text(text.get()), L"/data/work/not-a-path");
    unique_bstr member_text;
    member->GetAsText(member_text.put());
    EXPECT_EQ(text_of(member_text.get()), L"rivers.shp");

    // The way back uses the same base folder and must restore the forward slashes, so that the
    // round trip ends at the starting text.
    ASSERT_EQ(GeoprocessingUtil::ConvertToFullPath(element.get(), L"/data"), S_OK);
    ASSERT_EQ(GeoprocessingUtil::ConvertToFullPath(multi.get(), L"/data"), S_OK);
    EXPECT_EQ(value_text(element.get()), L"/data/work/roads.shp");
    member->GetAsText(member_text.put());
    EXPECT_EQ(text_of(member_text.get()), L"/data/rivers.shp");
    // A null value is nothing to convert and counts as success.
    EXPECT_EQ(GeoprocessingUtil::ConvertToFullPath(nullptr, L""), S_OK);
}

}  // namespace
