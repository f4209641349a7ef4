// The names under which content files store the framework's enumerated values (dataset types,
// units, geometry and feature types, schema rules, parameter and tool kinds, model connection
// kinds and others), and the value each name stands for.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace lib_utbx {

// A table maps each name, compared exactly (case and blanks count), to its value; no value has
// two names. The names are constant texts of the library, so the keys are views of them. A
// table is built on the first call of its accessor (thread-safe) and never changes afterwards.
using name_table = std::unordered_map<std::wstring_view, std::int32_t>;

const name_table& dataset_type_names();
const name_table& area_unit_names();
const name_table& linear_unit_names();
const name_table& time_unit_names();
const name_table& feature_type_rule_names();
const name_table& feature_type_names();
const name_table& cell_size_rule_names();
const name_table& geometry_type_rule_names();
const name_table& geometry_type_names();
const name_table& extent_rule_names();
const name_table& fields_rule_names();
const name_table& raster_rule_names();
const name_table& field_type_names();
const name_table& workspace_type_names();
const name_table& parameter_type_names();
const name_table& parameter_direction_names();
const name_table& portal_type_names();
const name_table& search_neighborhood_type_names();
const name_table& tool_type_names();
const name_table& neighborhood_shape_names();
const name_table& remap_type_names();
const name_table& service_layer_type_names();
const name_table& connection_type_names();
const name_table& list_type_names();
const name_table& iteration_type_names();

// The value of `name` in `table` into `value`; false, `value` left as it was, when the table
// has no such name.
bool find_name_value(const name_table& table, std::wstring_view name, std::int32_t& value);

// The name that `table` gives `value`; empty when it gives none. Writers decide themselves what
// an empty name means for their record.
std::wstring_view name_of_value(const name_table& table, std::int32_t value);

// find_name_value in the feature type, geometry type, parameter kind, parameter direction and
// tool kind tables.
bool parse_feature_type(std::wstring_view name, std::int32_t& value);
bool parse_geometry_type(std::wstring_view name, std::int32_t& value);
bool parse_parameter_type(std::wstring_view name, std::int32_t& value);
bool parse_parameter_direction(std::wstring_view name, std::int32_t& value);
bool parse_tool_type(std::wstring_view name, std::int32_t& value);

}  // namespace lib_utbx
