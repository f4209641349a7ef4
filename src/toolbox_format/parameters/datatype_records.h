// Data type records: a framework data type (IGPDataType) as a node of a tree document, and a
// new data type made again from such a node. A parameter record holds its data type under
// "datatype", a stored value whose own type differs under "value_datatype", a model
// variable the same way.
//
// The record: "type" = the data type's name; a composite (GPComposite) or a value table
// (GPValueTable) with members adds "datatypes", an array of member records in member order;
// a multivalue (GPMultiValue) adds "datatype", the record of its member type. Member
// records are records themselves. A value-table column record carries, after its own keys,
// "displayname" (the column's display name, or its "$rc:" reference) and "control_guid"
// (the text of the column's control identifier) when they are not empty. In JSON documents
// the keys are members, in XML documents attributes.
//
// Resource keys: the caller gives a prefix P. Member i (from 1) of a composite or value
// table is written with the prefix P + "dt" + i + ".", the member of a multivalue with
// P + "dt."; the display name of column i goes into the table under P + "title" + i.
//
// Nothing here throws; a data type that nests deeper than 32 levels (or holds itself) is
// a failure, not a stack overflow.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "host/framework/geoprocessing_interfaces.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

// Writes `type` into `target`: "type", then the members of the first compound kind the
// object answers, tested in the order composite, multivalue, value table (an object that
// answers none writes only "type"). A composite or value table without members writes no
// "datatypes". Failures, each code 1, stop the write at once and leave what was appended
// before: a null data type "GPDataType cannot be NULL" (a null member too); a multivalue
// without member type "GPMultiValueType member type cannot be NULL"; nesting too deep
// "GPDataType nesting too deep"; an exception its text. Success has an empty message.
utbx::error_type write_datatype(std::wstring_view prefix, IGPDataType* type, const tnode& target,
                                const rc_context& texts) noexcept;

// Makes the data type `record` describes: create_datatype of its "type" (absent: the empty
// name, which makes the default data type), then the member reader of that name, if any.
// false when create_datatype fails or the member reader does; true when the registry does
// not know the name (then no object is made). When an object was made *type receives a
// counted reference to it, also when its members could not be read (the object then holds
// the members read before the failure); otherwise *type is left as it was. Texts of
// columns are resolved through `texts`.
bool read_datatype(const rc_resources& texts, const tnode& record, IGPDataType** type) noexcept;

// Member readers: fill `made`, just made from the record's "type", from the record. A
// member whose name the registry does not know becomes the framework's stand-in for an
// unknown data type carrying that name, so that the compound is written back whole.
// Multivalue: the record of "datatype" (absent: the default data type) as the member type.
// false when it fails to read, or `made` is no multivalue.
bool read_multivalue_datatype(const rc_resources& texts, const tnode& record, IGPDataType* made) noexcept;
// Composite: every item of "datatypes" in order, added as a member. false when there is no
// item, an item fails to read (members before it stay added), or `made` is no composite.
bool read_composite_datatype(const rc_resources& texts, const tnode& record, IGPDataType* made) noexcept;
// Value table: every item of "datatypes" in order, added as a column with its resolved
// "displayname" (none when absent), the width 0 and, for "control_guid", a new identifier
// object holding the text (none when it cannot be made or does not take the text). false
// as for a composite, or when `made` is no value table.
bool read_value_table_datatype(const rc_resources& texts, const tnode& record, IGPDataType* made) noexcept;

using datatype_member_reader = bool (*)(const rc_resources& texts, const tnode& record, IGPDataType* made);

struct datatype_member_reader_entry {
    std::wstring_view name;
    // Null: the record holds nothing beyond "type".
    datatype_member_reader read;
};

// The names whose records read more than "type", compared exactly: "GPMultiValue",
// "GPComposite", "GPValueTable", and "GPKVGeoData" and "GPAnnotationLayer", which read
// nothing more. Constant; lives as long as the program.
std::span<const datatype_member_reader_entry> datatype_member_readers() noexcept;

// The recursive name test: false for a null data type; for a composite true when the test
// holds for any member (tested in order, stopping at the first); for a multivalue the test
// of its member type; for a value table the test of its first column (false without
// columns); for any other data type `test` applied to it. The compounds themselves are not
// tested. false beyond the nesting bound.
bool any_datatype_matches(IGPDataType* type, const std::function<bool(IGPDataType*)>& test) noexcept;

// The two name tests of stored values, both case-sensitive: the name has at least two
// characters and begins with "DE"; the name has at least five characters and contains
// "Layer".
bool has_de_name(IGPDataType* type) noexcept;
bool has_layer_name(IGPDataType* type) noexcept;

}  // namespace lib_utbx
