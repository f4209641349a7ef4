/*
 * Checks the tables that pair names with numeric values, and the parse functions built over them.
 * One list of tables drives the checks common to them, a round trip from value to name among them,
 * while the later tests pin chosen values, gaps and near misses. Failed lookups are tested with a
 * marker value placed in the output beforehand, which has to survive. No state is shared between
 * the tests, so they can run in any order.
 */
#include "toolbox_format/content/name_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

using namespace lib_utbx;

// Holds the accessor and not a reference to its table, so the loop can call it twice and compare
// the two results.
struct table_case {
    const char* name;
    const name_table& (*table)();
    std::size_t names;
};

// The counts are exact. Adding or removing a name in one of these tables means changing its number
// here too, and a new table gets the common checks once it has a row in this list.
const table_case all_tables[] = {
    {"dataset types", dataset_type_names, 37},
    {"areal units", area_unit_names, 14},
    {"linear units", linear_unit_names, 14},
    {"time units", time_unit_names, 11},
    {"feature type rules", feature_type_rule_names, 4},
    {"feature types", feature_type_names, 9},
    {"cell size rules", cell_size_rule_names, 6},
    {"geometry type rules", geometry_type_rule_names, 6},
    {"geometry types", geometry_type_names, 20},
    {"extent rules", extent_rule_names, 6},
    {"fields rules", fields_rule_names, 7},
    {"raster rules", raster_rule_names, 6},
    {"field types", field_type_names, 13},
    {"workspace types", workspace_type_names, 4},
    {"parameter kinds", parameter_type_names, 3},
    {"parameter directions", parameter_direction_names, 2},
    {"portal types", portal_type_names, 1},
    {"search neighbourhood types", search_neighborhood_type_names, 7},
    {"tool kinds", tool_type_names, 7},
    {"neighbourhood shapes", neighborhood_shape_names, 8},
    {"remap kinds", remap_type_names, 3},
    {"scene service layer types", service_layer_type_names, 8},
    {"connection kinds", connection_type_names, 5},
    {"list kinds", list_type_names, 3},
    {"iteration kinds", iteration_type_names, 2},
};

TEST(NameTablesTest, EveryNameReadsBackAsItsOwnValue)
{
    for (const table_case& c : all_tables) {
        SCOPED_TRACE(c.name);
        const name_table& table = c.table();
        // Both calls have to return the same object. A table rebuilt for each call could still
        // have the right contents but would fail here.
        EXPECT_EQ(&table, &c.table());
        EXPECT_EQ(table.size(), c.names);
        for (const auto& [name, value] : table) {
            // Going from value back to name also proves that no value occurs twice in a table: of
            // two names sharing a value, at least one would read back as the other.
            EXPECT_EQ(name_of_value(table, value), name) << text::to_utf8(name);
            EXPECT_FALSE(name.empty());
            EXPECT_NE(name.front(), L' ');
            EXPECT_NE(name.back(), L' ');
        }
        // Empty text is not a name in these tables, and the failed lookup has to leave the output
        // at 77.
        std::int32_t value = 77;
        EXPECT_FALSE(find_name_value(table, L"", value));
        EXPECT_EQ(value, 77);
    }
}

// Terrain maps to 20 in both directions, and 21 has no name at all. If 21 were named Terrain as
// well, it would change to 20 on a trip through text.
TEST(NameTablesTest, TheSecondTerrainRowIsDropped)
{
    std::int32_t value = 0;
    ASSERT_TRUE(find_name_value(dataset_type_names(), L"Terrain", value));
    EXPECT_EQ(value, 20);
    EXPECT_EQ(name_of_value(dataset_type_names(), 20), L"Terrain");
    EXPECT_EQ(name_of_value(dataset_type_names(), 21), L"");
}

// Values that lie between or outside the named ones give an empty name and no error, so a caller
// has to check for emptiness before using the result.
TEST(NameTablesTest, ValuesWithoutANameGiveAnEmptyName)
{
    const struct {
        const char* name;
        const name_table& table;
        std::int32_t value;
    } gaps[] = {
        {"dataset 21", dataset_type_names(), 21},     {"dataset 25", dataset_type_names(), 25},
        {"dataset 32", dataset_type_names(), 32},     {"dataset 0", dataset_type_names(), 0},
        {"feature 2", feature_type_names(), 2},       {"feature 6", feature_type_names(), 6},
        {"geometry 8", geometry_type_names(), 8},     {"geometry 10", geometry_type_names(), 10},
        {"geometry 12", geometry_type_names(), 12},   {"geometry 23", geometry_type_names(), 23},
        {"workspace 3", workspace_type_names(), 3},   {"search 3", search_neighborhood_type_names(), 3},
        {"connection 100", connection_type_names(), 100}, {"tool 0", tool_type_names(), 0},
    };
    for (const auto& gap : gaps) {
        SCOPED_TRACE(gap.name);
        EXPECT_EQ(name_of_value(gap.table, gap.value), L"");
    }
}

// The same text can stand for different values in different tables: Point is 1 among geometry
// types and 2 among service layer types, and None is 3 or 5. A lookup therefore has to use the
// table of its own field. Blanks and case count, and a prefix does not match.
TEST(NameTablesTest, NamesAreExactAndBelongToTheirTable)
{
    const struct {
        const char* name;
        const name_table& table;
        std::wstring_view text;
        bool found;
        // Read only where found is true; the zeros in the failing rows are fillers.
        std::int32_t value;
    } cases[] = {
        {"geometry Point", geometry_type_names(), L"Point", true, 1},
        {"service layer Point", service_layer_type_names(), L"Point", true, 2},
        {"unit Unknown", linear_unit_names(), L"Unknown", true, 0},
        {"feature rule Unknown", feature_type_rule_names(), L"Unknown", true, 2},
        {"geometry rule Unknown", geometry_type_rule_names(), L"Unknown", true, 4},
        {"feature rule Unset", feature_type_rule_names(), L"Unset", true, -1},
        {"remap None", remap_type_names(), L"None", true, 3},
        {"fields None", fields_rule_names(), L"None", true, 5},
        {"workspace with its blank", workspace_type_names(), L"File System", true, 0},
        {"feature service", workspace_type_names(), L"Feature Service", true, 32},
        {"workspace without the blank", workspace_type_names(), L"FileSystem", false, 0},
        {"lower case", dataset_type_names(), L"terrain", false, 0},
        {"upper case", geometry_type_names(), L"POINT", false, 0},
        {"leading blank", geometry_type_names(), L" Point", false, 0},
        {"trailing blank", geometry_type_names(), L"Point ", false, 0},
        {"prefix", geometry_type_names(), L"Poin", false, 0},
        {"name of another table", geometry_type_names(), L"Terrain", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker cannot be -1, because that is the real value of Unset in the feature type
        // rules.
        std::int32_t value = -99;
        EXPECT_EQ(find_name_value(c.table, c.text, value), c.found);
        EXPECT_EQ(value, c.found ? c.value : -99);
    }
}

TEST(NameTablesTest, ParseWrappersUseTheirTables)
{
    const struct {
        const char* name;
        bool (*parse)(std::wstring_view, std::int32_t&);
        std::wstring_view good;
        std::int32_t value;
        // Close to a valid name but not equal to it, such as "annotation" for "Annotation" or
        // "Output" for "out".
        std::wstring_view bad;
    } wrappers[] = {
        {"feature type", parse_feature_type, L"Annotation", 11, L"annotation"},
        {"geometry type", parse_geometry_type, L"Polygon", 4, L"Polygon "},
        {"parameter type", parse_parameter_type, L"derived", 2, L"Derived"},
        {"parameter direction", parse_parameter_direction, L"out", 1, L"Output"},
        {"tool type", parse_tool_type, L"PythonScriptTool", 6, L"Python"},
    };
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        std::int32_t value = 42;
        // The failing calls come first so that 42 is still there to be checked after both; a
        // successful parse would overwrite it.
        EXPECT_FALSE(w.parse(w.bad, value));
        EXPECT_EQ(value, 42);
        EXPECT_FALSE(w.parse(L"", value));
        EXPECT_EQ(value, 42);
        EXPECT_TRUE(w.parse(w.good, value));
        EXPECT_EQ(value, w.value);
    }
}

}  // namespace
