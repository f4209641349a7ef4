// Parameter records: the members of "params" in "tool.content", one record per parameter of
// a tool keyed by the parameter's name (case kept), written from the framework's parameter
// objects when a tool is saved or imported and read back into a new parameter object when a
// tool's parameters are built.
//
// A record's keys, in the order they are written: "enabled" (false only), "type" (optional or
// derived), "direction" (out), "display_order" (0 or more), "control_guid", "displayname"
// (always), "category", "datatype", "domain", "depends", then from the parameter's second
// interface "defaultenvironmentname", "addtomap" (false only), "managed" (true only),
// "symbologylayer", "schema", then the value keys and "description". Texts go into the
// tool's resource table under the parameter's prefix (its name lower-cased, then ".") +
// "title" and + "descr"; categories under "params.category" + N, N counted per write of a
// list in first-occurrence order, equal texts sharing one key.
//
// "domain" and "schema" hold the records of domain_records.h and schema_records.h; a domain
// that no domain writer takes fails its parameter's record ("domain::add_domain()").
//
// Records and resource keys are members by key: a name or key holding '/' is one member.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

// What the list writer hands the record writer for one parameter.
struct parameter_write_context {
    rc_context* texts = nullptr;                                   // not owned
    std::unordered_map<std::wstring, std::wstring>* categories = nullptr;  // text -> value written
    tnode record;
    std::wstring rc_prefix;
};

// The description of a parameter from its lower-cased name.
using parameter_description_fn = std::function<std::wstring(const std::wstring& lower_name)>;

// The records of the tool's parameter list under `params`, in list order; descriptions from
// the metadata node's "tool/parameters/param" items (by their lower-cased "name"; the first
// wins), else the tool's dialog references. Success carries the warning lines.
utbx::error_type write_parameters(IGPTool* tool, std::wstring_view folder, const tnode& params, rc_context& texts,
                                  const tnode& metadata);

// The loop behind write_parameters. Code 33 (the generic text of 33, a blank, then the reason)
// for an element that is no parameter ("Parameter is NULL"), an empty name ("parameter name is
// empty") or a name equal to an earlier one without regard to case ("The same parameter name
// (id): " + lower-cased name); a record that fails gives its code with ". parameter:" + name
// appended. Records before a failure stay.
utbx::error_type write_parameter_entries(IArray* parameters, const tnode& params, rc_context& texts,
                                         std::wstring_view folder, const parameter_description_fn& description);

// Keys 1 to 16 of one record; success carries this parameter's warnings.
utbx::error_type write_parameter(parameter_write_context& context, IGPParameter* parameter, std::wstring_view folder);
// Keys 1 to 9.
utbx::error_type write_parameter_head(parameter_write_context& context, IGPParameter* parameter);

// Applies one record to a new parameter object that the caller has made and named. Failures
// (code 1): "unknown datatype", "failed cleate UID", "failed cleateEnumBSTR"; what was set
// before stays set.
utbx::error_type read_parameters(std::wstring_view folder, const rc_resources& texts, const tnode& record,
                                 IGPParameterEdit* parameter);

// The text of a documentation node: its own text (the empty HTML placeholder gives none), or
// the one text found in its subtree, or the subtree's XML wrapped in "xdoc" when it holds
// more than one.
std::wstring read_description_text(const tnode& node);

}  // namespace lib_utbx
