// Derived-output schema records: the schema of an output parameter (a framework feature,
// table, raster or container schema, IGPSchema) as the node "schema" of its parameter
// record, and a new schema made again from it.
//
// The record starts with "type" ("GPFeatureSchema", "GPTableSchema", "GPRasterSchema" or
// "GPContainerSchema") and ends with the flags "clonedependency" and
// "generateoutputcatalogpath", each written only when true. Between them, in this order:
//   feature:   "featuretype.rule" and "featuretype", "geometrytype.rule" and
//              "geometrytype" (each pair when its rule is not Unset), "extenttype.rule" (not
//              Unset) with the child "extent" (the extent's XML text), "fields.rule" (not
//              Unset), "fields" (whenever the schema has fields);
//   table:     "fields.rule" and "fields", only when the rule is not Unset;
//   raster:    "extenttype.rule" and "extent" as above, "cellsize.rule" (not Unset) with
//              the child "cellsize" (only for AsSpecified, 4), "raster.rule" (not Unset),
//              "rasterformat.rule" always ("IMG" for 0, "CRF" for 2, "GRID" for any other);
//   container: "items", the text of each value (not read back: a container schema reads as
//              an empty one).
// Rules and types are stored as their names in the name tables (an empty text for a value
// without a name). "fields" is an array of the fields' own JSON members, as the framework's
// JSON form of a field gives them. Properties are JSON members, or XML attributes; children
// are members, or elements.
//
// Writing never fails: what cannot be written (an extent without an XML form, a field
// without a JSON form) is left out or left empty. Classes named by the XML of an extent are
// made only from the process's class table. Nothing here throws.
#pragma once

#include "host/framework/schema_interfaces.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

// Writes the record of the first kind `schema` answers (feature, table, raster, container,
// in that order), then the flags, into `target`; nothing at all for an object of no kind
// (or null).
void write_schema(IGPSchema* schema, const tnode& target) noexcept;

// The two flags, each written only when true.
void write_schema_flags(IGPSchema* schema, const tnode& target) noexcept;

// Reads the child "schema" of the parameter record `record`: false, *schema left as it was,
// when there is none, it has no "type", its "type" names no kind exactly, or the kind's
// class cannot be made; otherwise *schema receives the new schema (counted). A field list
// that cannot be read leaves the schema without additional fields.
bool read_schema(const tnode& record, IGPSchema** schema) noexcept;

// Appends "fields" to `target` when `fields` (may be null) has fields; gives their count.
LONG write_schema_fields(IFields* fields, const tnode& target) noexcept;

// Makes a fields collection of the items of "fields" in `record`, each item filled into a
// new field through the field's JSON form (an item that does not fill one is passed over).
// false, *fields left as it was, when there is no item or the collection or a field cannot
// be made.
bool read_schema_fields(const tnode& record, IFields** fields) noexcept;

}  // namespace lib_utbx
