// The utilities' stored form of toolbox paths, and the user's toolbox settings.
#include "framework_fixture.h"

#include "host/framework/framework_classes.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "platform/system_fixtures.h"

namespace {

using namespace framework_test;

// Converts in one direction and expects S_OK both ways, even for a path that comes back unchanged.
// A path that has no other form is therefore not an error, and only the text tells whether a
// conversion took place.
std::wstring convert(IGPUtilities3* utilities, bool to_stored, const wchar_t* text)
{
    unique_bstr result;
    const auto given = bstr(text);
    EXPECT_EQ(to_stored ? utilities->MakeStoredToolboxPath(given.get(), result.put())
                        : utilities->MakeFullToolboxPath(given.get(), result.put()),
              S_OK);
    return text_of(result.get());
}

TEST(GPUtilities, OnlyPathsInTheSystemToolboxesFolderHaveAStoredForm)
{
    // The full paths in the rows below are built on this folder, so the variable has to be set
    // before the conversions run.
    system_test::scoped_variable install(L"VORN_INSTALL_DIR", L"/opt/lum");
    auto utilities = create<IGPUtilities3>(CLSID_GPUtilities);
    ASSERT_TRUE(utilities);
    // The stored form drops what stands before "Toolboxes" and uses backslashes:
    // "/opt/lum/Resources/LumToolBox/Toolboxes/A/Tools.pyt" becomes "Toolboxes\A\Tools.pyt". The
    // prefix must end at a separator with something after it, so the folder itself and
    // "ToolboxesX" stay as given. On the way back, a rest with ".." or an empty component is
    // returned unchanged instead of being joined to the install folder.
    const struct {
        const char* name;
        bool to_stored;
        const wchar_t* given;
        const wchar_t* expected;
    } rows[] = {
        {"a system toolbox", true, L"/opt/lum/Resources/LumToolBox/Toolboxes/A/Tools.pyt", L"Toolboxes\\A\\Tools.pyt"},
        {"with backslashes", true, L"/opt/lum/Resources\\LumToolBox\\Toolboxes\\Tools.pyt", L"Toolboxes\\Tools.pyt"},
        {"the folder itself", true, L"/opt/lum/Resources/LumToolBox/Toolboxes", L"/opt/lum/Resources/LumToolBox/Toolboxes"},
        {"a look-alike folder", true, L"/opt/lum/Resources/LumToolBox/ToolboxesX/T.pyt", L"/opt/lum/Resources/LumToolBox/ToolboxesX/T.pyt"},
        {"anywhere else", true, L"/home/me/Tools.pyt", L"/home/me/Tools.pyt"},
        {"back to full", false, L"Toolboxes\\A\\Tools.pyt", L"/opt/lum/Resources/LumToolBox/Toolboxes/A/Tools.pyt"},
        {"a rest that climbs out", false, L"Toolboxes\\..\\..\\etc\\x.pyt", L"Toolboxes\\..\\..\\etc\\x.pyt"},
        {"an empty component", false, L"Toolboxes\\\\x.pyt", L"Toolboxes\\\\x.pyt"},
        {"a full path stays", false, L"/home/me/Tools.pyt", L"/home/me/Tools.pyt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(convert(utilities.get(), row.to_stored, row.given), row.expected);
    }
}

TEST(GPToolboxSettings, ASettingIsTrueOnlyWhenSetSo)
{
    auto settings = create<IGPToolboxSettings>(CLSID_GPToolboxSettings);
    ASSERT_TRUE(settings);
    // A null value stands for an unset variable. "1" and "TRUE" switch the setting on, while "yes"
    // counts as false like "0".
    for (const auto& [value, expected] : std::initializer_list<std::pair<const wchar_t*, VARIANT_BOOL>>{
             {nullptr, VARIANT_FALSE}, {L"0", VARIANT_FALSE}, {L"yes", VARIANT_FALSE}, {L"1", VARIANT_TRUE}, {L"TRUE", VARIANT_TRUE}}) {
        SCOPED_TRACE(value ? text::to_utf8(value) : std::string("unset"));
        // The settings object was created before the loop, so the getter has to look at the
        // variable at the time of the call.
        system_test::scoped_variable labels(L"VORN_LOAD_PYTHON_TOOLBOX_LABELS", value);
        // -2 is neither VARIANT_FALSE (0) nor VARIANT_TRUE (-1), so a getter that left the output
        // untouched would fail in every row.
        VARIANT_BOOL load = -2;
        ASSERT_EQ(settings->get_LoadPythonToolboxLabels(&load), S_OK);
        EXPECT_EQ(load, expected);
    }
    EXPECT_EQ(settings->get_LoadPythonToolboxLabels(nullptr), E_POINTER);
}

}  // namespace
