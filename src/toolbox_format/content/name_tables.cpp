/*
 * Translates between the texts in content files and the framework's numbers, in both directions.
 * Each accessor holds one function-local table filled through build. Reading looks a name up in
 * find_name_value, which the parse functions call with their own table; writing searches the same
 * table backwards in name_of_value. A number has a meaning only together with its table: 9 is
 * square meters among the area units and meters among the linear ones. The numbering has gaps, and
 * a miss is reported as false or as an empty text, not as an error.
 */
#include "toolbox_format/content/name_tables.h"

#include <initializer_list>
#include <utility>

namespace lib_utbx {
namespace {

using row = std::pair<std::wstring_view, std::int32_t>;

// Rows go in in the order given; a name that is there already keeps its first value.
name_table build(std::initializer_list<row> rows)
{
    // emplace does nothing when the key is already there, which is what lets the first of two
    // equal names win; assigning through operator[] would let the last one win. The keys stay
    // views, so a row's name must be a literal or another text that outlives the table.
    name_table table;
    for (const row& r : rows)
        table.emplace(r.first, r.second);
    return table;
}

}  // namespace

// Besides 21, the values 25 and 32 have no row either, so name_of_value gives an empty text for
// them.
const name_table& dataset_type_names()
{
    // "Terrain" has a second row (21) that never wins, so 21 has no name.
    static const name_table table = build({
        {L"Any", 1},
        {L"Container", 2},
        {L"Geo", 3},
        {L"FeatureDataset", 4},
        {L"FeatureClass", 5},
        {L"PlanarGraph", 6},
        {L"GeometricNetwork", 7},
        {L"Topology", 8},
        {L"Text", 9},
        {L"Table", 10},
        {L"RelationshipClass", 11},
        {L"RasterDataset", 12},
        {L"RasterBand", 13},
        {L"Tin", 14},
        {L"CadDrawing", 15},
        {L"RasterCatalog", 16},
        {L"Toolbox", 17},
        {L"Tool", 18},
        {L"TNetworkDataset", 19},
        {L"Terrain", 20},
        {L"Terrain", 21},
        {L"CadastralFabric", 22},
        {L"SchematicDataset", 23},
        {L"Locator", 24},
        {L"Map", 26},
        {L"Layer", 27},
        {L"Style", 28},
        {L"MosaicDataset", 29},
        {L"LasDataset", 30},
        {L"Layout", 31},
        {L"UtilityNetwork", 33},
        {L"StandaloneTable", 34},
        {L"DiagramDataset", 35},
        {L"DiagramFolder", 36},
        {L"NetworkDiagram", 37},
        {L"ParcelDataset", 38},
        {L"StandaloneVideo", 39},
        {L"Report", 40},
    });
    return table;
}

// "AreaUnitsLast" is a row like the others: a stored "AreaUnitsLast" is accepted and gives 13.
const name_table& area_unit_names()
{
    static const name_table table = build({
        {L"Unknown", 0},
        {L"SquareInches", 1},
        {L"SquareFeet", 2},
        {L"SquareYards", 3},
        {L"Acres", 4},
        {L"SquareMiles", 5},
        {L"SquareMillimeters", 6},
        {L"SquareCentimeters", 7},
        {L"SquareDecimeters", 8},
        {L"SquareMeters", 9},
        {L"Ares", 10},
        {L"Hectares", 11},
        {L"SquareKilometers", 12},
        {L"AreaUnitsLast", 13},
    });
    return table;
}

// The order differs from the area units, so the two tables cannot stand in for each other: 4 is
// "Yards" here and "Acres" there. "UnitsLast" is found like a normal unit.
const name_table& linear_unit_names()
{
    static const name_table table = build({
        {L"Unknown", 0},
        {L"Inches", 1},
        {L"Points", 2},
        {L"Feet", 3},
        {L"Yards", 4},
        {L"Miles", 5},
        {L"NauticalMiles", 6},
        {L"Millimeters", 7},
        {L"Centimeters", 8},
        {L"Meters", 9},
        {L"Kilometers", 10},
        {L"DecimalDegrees", 11},
        {L"Decimeters", 12},
        {L"UnitsLast", 13},
    });
    return table;
}

// The rows run from 0 to 10 without a gap, with 0 as a named value, so a result of 0 is a real
// match and not a miss.
const name_table& time_unit_names()
{
    static const name_table table = build({
        {L"Unknown", 0},
        {L"Milliseconds", 1},
        {L"Seconds", 2},
        {L"Minutes", 3},
        {L"Hours", 4},
        {L"Days", 5},
        {L"Weeks", 6},
        {L"Months", 7},
        {L"Years", 8},
        {L"Decades", 9},
        {L"Centuries", 10},
    });
    return table;
}

// "Unset" is -1, so a caller cannot use -1 as its sign for a missing name; the bool of
// find_name_value tells the two apart.
const name_table& feature_type_rule_names()
{
    static const name_table table = build({
        {L"Unset", -1},
        {L"FirstDependency", 0},
        {L"AsSpecified", 1},
        {L"Unknown", 2},
    });
    return table;
}

// The values jump from 1 to 7, and 0 has no name. A zero-initialized feature type therefore turns
// into an empty text when it is written.
const name_table& feature_type_names()
{
    static const name_table table = build({
        {L"Simple", 1},
        {L"SimpleJunction", 7},
        {L"SimpleEdge", 8},
        {L"ComplexJunction", 9},
        {L"ComplexEdge", 10},
        {L"Annotation", 11},
        {L"CoverageAnnotation", 12},
        {L"Dimension", 13},
        {L"RasterCatalogItem", 14},
    });
    return table;
}

// "AsSpecified" is 4 here, 3 in the geometry type rules and 1 in the feature type rules, so a
// rule's number must be looked up in the table of its own kind.
const name_table& cell_size_rule_names()
{
    static const name_table table = build({
        {L"Unset", -1},
        {L"FirstDependency", 0},
        {L"Min", 1},
        {L"Max", 2},
        {L"Environment", 3},
        {L"AsSpecified", 4},
    });
    return table;
}

// Unlike the cell size rules there is no "Environment" row, which moves "AsSpecified" down to 3.
const name_table& geometry_type_rule_names()
{
    static const name_table table = build({
        {L"Unset", -1},
        {L"FirstDependency", 0},
        {L"Min", 1},
        {L"Max", 2},
        {L"AsSpecified", 3},
        {L"Unknown", 4},
    });
    return table;
}

// The rows are not in numeric order, which does no harm because lookups go by name and each value
// occurs once. 8, 10 and 12 have no name.
const name_table& geometry_type_names()
{
    static const name_table table = build({
        {L"Null", 0},
        {L"Point", 1},
        {L"Multipoint", 2},
        {L"Line", 13},
        {L"CircularArc", 14},
        {L"EllipticArc", 16},
        {L"Bezier3Curve", 15},
        {L"Path", 6},
        {L"Polyline", 3},
        {L"Ring", 11},
        {L"Polygon", 4},
        {L"Envelope", 5},
        {L"Any", 7},
        {L"Bag", 17},
        {L"MultiPatch", 9},
        {L"TriangleStrip", 18},
        {L"TriangleFan", 19},
        {L"Ray", 20},
        {L"Sphere", 21},
        {L"Triangles", 22},
    });
    return table;
}

// 1 and 2 are "Intersection" and "Union" here, where the cell size rules have "Min" and "Max"; the
// other four rows agree with that table.
const name_table& extent_rule_names()
{
    static const name_table table = build({
        {L"Unset", -1},
        {L"FirstDependency", 0},
        {L"Intersection", 1},
        {L"Union", 2},
        {L"Environment", 3},
        {L"AsSpecified", 4},
    });
    return table;
}

// "None" is a rule with the value 5; the absence of a rule is "Unset", -1.
const name_table& fields_rule_names()
{
    static const name_table table = build({
        {L"Unset", -1},
        {L"FirstDependency", 0},
        {L"FirstDependencyFIDs", 1},
        {L"All", 2},
        {L"AllNoFIDs", 3},
        {L"AllFIDsOnly", 4},
        {L"None", 5},
    });
    return table;
}

// "Float" is 4 as a raster rule but 2 as a field type.
const name_table& raster_rule_names()
{
    static const name_table table = build({
        {L"Unset", -1},
        {L"FirstDependency", 0},
        {L"Min", 1},
        {L"Max", 2},
        {L"Integer", 3},
        {L"Float", 4},
    });
    return table;
}

// The names are case-sensitive as stored: "OID" gives 6, while "Oid" is not found.
const name_table& field_type_names()
{
    static const name_table table = build({
        {L"Short", 0},
        {L"Long", 1},
        {L"Float", 2},
        {L"Double", 3},
        {L"Text", 4},
        {L"Date", 5},
        {L"OID", 6},
        {L"Geometry", 7},
        {L"Blob", 8},
        {L"Raster", 9},
        {L"GUID", 10},
        {L"GlobalID", 11},
        {L"XML", 12},
    });
    return table;
}

// The names contain a blank that belongs to the key: "File System" gives 0 and "FileSystem" is not
// found. After 2 the values jump to 32.
const name_table& workspace_type_names()
{
    static const name_table table = build({
        {L"File System", 0},
        {L"Local Database", 1},
        {L"Remote Database", 2},
        {L"Feature Service", 32},
    });
    return table;
}

// The names are in lower case, so "Required" does not match. write_parameter_head leaves out the
// value 0, so "required" is a name it does not write.
const name_table& parameter_type_names()
{
    static const name_table table = build({
        {L"required", 0},
        {L"optional", 1},
        {L"derived", 2},
    });
    return table;
}

// As with the parameter types, the value 0, "in", is left out by write_parameter_head and stands
// for a missing member.
const name_table& parameter_direction_names()
{
    static const name_table table = build({
        {L"in", 0},
        {L"out", 1},
    });
    return table;
}

const name_table& portal_type_names()
{
    static const name_table table = build({
        {L"DataStoreCatalogLayer", 0},
    });
    return table;
}

// 3 and 7 to 11 have no name. "NeighbourTypeStandard3D" keeps its own spelling and prefix because
// that text is the key.
const name_table& search_neighborhood_type_names()
{
    static const name_table table = build({
        {L"Standard", 0},
        {L"Smooth", 1},
        {L"StandardSectorless", 2},
        {L"StandardCircular", 4},
        {L"SmoothCircular", 5},
        {L"StandardCircularSectorless", 6},
        {L"NeighbourTypeStandard3D", 12},
    });
    return table;
}

// The values start at 1, so 0 is no tool type and gives an empty name.
const name_table& tool_type_names()
{
    static const name_table table = build({
        {L"FunctionTool", 1},
        {L"ModelTool", 2},
        {L"ScriptTool", 3},
        {L"CustomTool", 4},
        {L"ServerTool", 5},
        {L"PythonScriptTool", 6},
        {L"TaskTool", 7},
    });
    return table;
}

const name_table& neighborhood_shape_names()
{
    static const name_table table = build({
        {L"Rectangle", 1},
        {L"Circle", 2},
        {L"Annulus", 3},
        {L"Wedge", 4},
        {L"Irregular", 5},
        {L"Weight", 6},
        {L"LowPassFilter", 7},
        {L"HighPassFilter", 8},
    });
    return table;
}

// "None" is 3, not 0; 0 has no name here.
const name_table& remap_type_names()
{
    static const name_table table = build({
        {L"Number", 1},
        {L"String", 2},
        {L"None", 3},
    });
    return table;
}

// "ServiceLayerTypePointCloud" is the one name with a prefix; a plain "PointCloud" is not found.
const name_table& service_layer_type_names()
{
    static const name_table table = build({
        {L"Unknown", 0},
        {L"IntegratedMesh", 1},
        {L"Point", 2},
        {L"3DObject", 3},
        {L"ServiceLayerTypePointCloud", 4},
        {L"Building", 5},
        {L"BuildingDiscipline", 6},
        {L"Voxel", 7},
    });
    return table;
}

// "Any" is 0 and the specific kinds start at 101, so the values cannot serve as an index into an
// array.
const name_table& connection_type_names()
{
    static const name_table table = build({
        {L"Any", 0},
        {L"Parameter", 101},
        {L"Environment", 102},
        {L"Precondition", 103},
        {L"Feedback", 104},
    });
    return table;
}

const name_table& list_type_names()
{
    static const name_table table = build({
        {L"Single", 0},
        {L"List", 1},
        {L"Series", 2},
    });
    return table;
}

const name_table& iteration_type_names()
{
    static const name_table table = build({
        {L"Fixed", 0},
        {L"Conditional", 1},
    });
    return table;
}

// On a miss `value` is not touched, so a caller can put its default there first: read_parameters
// starts with 1 and keeps it when the type name is unknown.
bool find_name_value(const name_table& table, std::wstring_view name, std::int32_t& value)
{
    const auto found = table.find(name);
    if (found == table.end())
        return false;
    value = found->second;
    return true;
}

// A linear scan, since the map is keyed by name. Its order is unspecified, but at most one row can
// match because no value occurs twice in a table; a second name for a value would make the result
// arbitrary. The returned view refers to the literal, so it stays valid after the call.
std::wstring_view name_of_value(const name_table& table, std::int32_t value)
{
    for (const auto& [name, entry_value] : table) {
        if (entry_value == value)
            return name;
    }
    return {};
}

bool parse_feature_type(std::wstring_view name, std::int32_t& value)
{
    return find_name_value(feature_type_names(), name, value);
}

bool parse_geometry_type(std::wstring_view name, std::int32_t& value)
{
    return find_name_value(geometry_type_names(), name, value);
}

// For example "derived" gives 2, while an empty text gives false.
bool parse_parameter_type(std::wstring_view name, std::int32_t& value)
{
    return find_name_value(parameter_type_names(), name, value);
}

bool parse_parameter_direction(std::wstring_view name, std::int32_t& value)
{
    return find_name_value(parameter_direction_names(), name, value);
}

bool parse_tool_type(std::wstring_view name, std::int32_t& value)
{
    return find_name_value(tool_type_names(), name, value);
}

}  // namespace lib_utbx
