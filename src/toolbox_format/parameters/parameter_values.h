// Stored parameter values: how a framework value (IGPValue) becomes keys of a parameter
// record or a model variable record, and how a value is made again from them. A value is
// stored in the lightest form that makes it again:
//   "value_datatype"  the record of the value's own data type (prefix "dt.", texts inline),
//                     when the parameter's data type is given, has a name, and the value's
//                     own type is named otherwise (a member type of a composite, say);
//   "value"           the value's text (or its alternative text);
//   "value_json"      the JSON text of the whole value, when its text does not make an equal
//                     value again, or else
//   "value_xml"       its XML text; a value of the XML form is stored as "value_xml" alone;
//   "output_table"    the catalog path of the value's output table.
// Keys are added in that order; in JSON documents they are members, in XML documents
// attributes ("value_datatype" is a child in both). Nothing here reports an error: a step
// that fails leaves its key out, or the value null, and nothing throws.
#pragma once

#include "host/framework/geoprocessing_interfaces.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

// Adds the value keys of `value` (may be null: nothing) to `record`, given the parameter's
// data type (may be null). Nothing is written for an empty value (unless its own data type
// is "GPJWSearchNeighborhood", whose empty value has a text) nor for the texts "" and "#".
// Beyond the text, a full copy (write_value_text) is tried when the parameter's data type
// passes the layer name test and the value is a layer value with a layer object (or any
// layer value when that type is "GPRWLayer"), or a dataset without the layer interface; or
// when the type passes the DE name test and the value is a dataset whose name is not its
// catalog path. A value with an alternative text stores that text in "value" when it is not
// empty, and no full copy.
void write_parameter_value(IGPValue* value, const tnode& record, IGPDataType* parameter_type) noexcept;

// When the value's text does not make an equal value again through its own data type (or
// cannot be had), adds "value_json", or when that cannot be made "value_xml"; true when it
// added one.
bool write_value_text(IGPValue* value, const tnode& record) noexcept;

// Makes the value the keys of `record` describe, given the parameter's data type (may be
// null). The data type is that of "value_datatype" when the record has one and it reads
// (none when it names a type the registry does not know), else the parameter's. Then, in
// this order of precedence: "value_json" (an empty value of that type, filled from the
// text); "value_xml" (a new object from the text, when it is a value); "value" (a value of
// that type from the text, with "output_table" given to it as an output table element named
// "Append_Target"). Without a data type where one is needed the read stops and *value is
// left as it was; otherwise *value receives the value made (counted) or null.
void read_parameter_value(IGPDataType* parameter_type, const tnode& record, IGPValue** value) noexcept;

}  // namespace lib_utbx
