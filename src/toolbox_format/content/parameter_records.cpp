/*
 * Moves tool parameters between the framework's COM objects and the records of toolbox content. On
 * saving, write_parameters prepares the lookup of descriptions and hands the array to
 * write_parameter_entries, which opens one record per parameter and calls write_parameter, which
 * in turn starts with write_parameter_head. The parameters of one list share a text table and a
 * category map, both reached through the context. On loading, read_parameters fills one parameter
 * from one record, the data type first because the value is read with it. Several members are left
 * out at their default, and the reader then skips the matching setter.
 */
#include "toolbox_format/content/parameter_records.h"

#include <filesystem>
#include <utility>
#include <unordered_set>

#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "runtime_support/case_fold.h"
#include "runtime_support/runtime_folders.h"
#include "runtime_support/systoolboxgen_flag.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/parameters/datatype_records.h"
#include "toolbox_format/parameters/domain_records.h"
#include "toolbox_format/parameters/parameter_values.h"
#include "toolbox_format/parameters/parameters_internal.h"
#include "toolbox_format/parameters/schema_records.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using parameters_detail::creation_context;
using parameters_detail::make_bstr;
using parameters_detail::text_of;

// Used twice in list_failure: as the code of the error and as the key of its general text, so the
// two cannot drift apart.
constexpr int parameter_list_code = 33;
// read_description_text compares a node's own text with this exactly, so any change in spacing or
// case makes the markup count as a real description.
constexpr std::wstring_view empty_description_placeholder =
    L"<DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN></SPAN></P></DIV></DIV>";

// The HRESULT is dropped: a null source and an object without the interface both give an empty
// pointer, so callers test the pointer. That is how the optional interfaces of a parameter are
// probed.
template <class I, class From>
com_ptr<I> query(From* from)
{
    com_ptr<I> to;
    if (from != nullptr)
        from->QueryInterface(uuidof<I>(), to.put_void());
    return to;
}

utbx::error_type list_failure(std::wstring_view reason)
{
    return {parameter_list_code, describe_error(parameter_list_code) + L" " + std::wstring(reason)};
}

// The text a getter gave in `text` (taken by reference: it is read after the call), freed.
std::wstring bstr_text(HRESULT hr, BSTR& text)
{
    // Ownership is taken before the result is examined, so a string set by a failing getter is
    // freed too. The exchange leaves the caller's variable null and ready for the next getter.
    const unique_bstr owned(std::exchange(text, nullptr));
    return SUCCEEDED(hr) ? text_of(owned.get()) : std::wstring();
}

// A member appended by key, never split at '/'.
tnode append_member(const tnode& parent, std::wstring_view key)
{
    if (parent.is_null())
        return parent;
    // push_back does not look for an existing key, so appending the same name twice gives two
    // members. write_parameter_entries rejects repeated names before it gets here.
    auto it = parent.node()->push_back(ptree::value_type(std::wstring(key), ptree()));
    return tnode(parent.owner(), &it->second);
}

// The member's text resolved through the table: its text for a known reference; the value
// itself otherwise, except that an unresolved reference is no text (F4 keeps a plain text with
// an empty table).
bool resolved_text(const rc_resources& texts, const tnode& record, std::wstring_view key, std::wstring& text)
{
    std::wstring stored;
    if (!record.get_text(key, stored))
        return false;
    if (const std::wstring* found = texts.find(stored)) {
        text = *found;
        return true;
    }
    if (texts.empty() && stored.starts_with(rc_prefix))
        return false;
    text = std::move(stored);
    return true;
}

// Where a stored symbology layer text leads: a plain file name in the tool folder or the
// system templates; an absolute path as it stands; anything else nowhere.
std::wstring symbology_path(std::wstring_view folder, const std::wstring& stored)
{
    // A rooted path is returned without checking that the file exists.
    if (is_absolute_path(stored) || has_root_name(stored))
        return stored;
    // Only a bare file name may be joined to the folder. Separators, "." and ".." are refused
    // because they could lead out of it, and an embedded null because it would cut the path short
    // in system calls.
    const bool plain = !stored.empty() && stored != L"." && stored != L".." &&
                       stored.find_first_of(L"/\\") == std::wstring::npos && stored.find(L'\0') == std::wstring::npos;
    if (!plain)
        return {};
    const std::wstring candidate = join_path(folder, stored);
    // The error_code overload keeps the check from throwing; a path that cannot be examined counts
    // as not existing.
    std::error_code error;
    const auto exists = [&error](const std::wstring& path) {
        const auto system = content_detail::file_system_path(path);
        return system && fs::exists(*system, error);
    };
    if (exists(candidate))
        return candidate;
    // The fallback to the templates applies only to tool folders under this system toolbox folder,
    // compared without regard to case. For other folders the path in the tool folder is returned
    // although no file is there, so the parameter still shows where the layer was expected.
    const std::wstring base = join_path(join_path(install_dir(), L"Resources"), L"LumToolBox");
    if (install_dir().empty() || !EqualsFolded(std::wstring_view(folder).substr(0, base.size()), base))
        return candidate;
    // For a stored "roads.lyrx" this is Templates, Layers, "roads.lyrx" below the system toolbox
    // folder. If that is missing too, the bare name goes back unchanged.
    const std::wstring templated = join_path(join_path(join_path(base, L"Templates"), L"Layers"), stored);
    return exists(templated) ? templated : stored;
}

// Both kinds of slash count: "C:\maps\a.lyrx" gives "a.lyrx", a text without a separator is
// returned whole, and one that ends in a separator gives an empty name, which write_parameter
// rejects.
std::wstring symbology_file_name(const std::wstring& path)
{
    const std::size_t at = path.find_last_of(L"/\\");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

}  // namespace

// Writes the members that need neither the tool folder nor the newer parameter interfaces. Most
// getters that fail merely leave their member out; only a failure to write the data type or the
// domain ends the call with an error.
utbx::error_type write_parameter_head(parameter_write_context& context, IGPParameter* parameter)
{
    const tnode& record = context.record;
    BSTR raw = nullptr;
    const std::wstring name = bstr_text(parameter->get_Name(&raw), raw);
    // A failed getter gives the order 0, which is written; a negative order from the parameter is
    // left out.
    LONG order = 0;
    if (FAILED(parameter->get_DisplayOrder(&order)))
        order = 0;
    // Starting from true means that a getter which fails without setting it adds no "enabled"
    // member.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    parameter->get_Enabled(&enabled);
    if (enabled == VARIANT_FALSE)
        record.put_bool(L"enabled", false);
    // 0 is "required" and, for the direction below, "in"; both are implied by a missing member. So
    // an optional output parameter gets "type": "optional" and "direction": "out", and a required
    // input gets neither.
    LONG code = 0;
    if (SUCCEEDED(parameter->get_ParameterType(&code)) && code != 0)
        record.put_text(L"type", std::wstring(name_of_value(parameter_type_names(), code)));
    code = 0;
    if (SUCCEEDED(parameter->get_Direction(&code)) && code != 0)
        record.put_text(L"direction", std::wstring(name_of_value(parameter_direction_names(), code)));
    if (order >= 0)
        record.put_int(L"display_order", order);
    com_ptr<IUID> control;
    if (SUCCEEDED(parameter->get_ControlCLSID(control.put())) && control) {
        unique_variant value;
        if (SUCCEEDED(control->get_Value(value.get()))) {
            const std::wstring text = parameters_detail::variant_text(*value.get());
            if (!text.empty())
                record.put_text(L"control_guid", text);
        }
    }
    raw = nullptr;
    // The result is kept apart from the string because a null title falls back to the parameter's
    // name, while an empty but non-null one stays empty.
    const HRESULT shown = parameter->get_DisplayName(&raw);
    const unique_bstr display(raw);
    const std::wstring title = SUCCEEDED(shown) && display ? text_of(display.get()) : name;
    record.put_text(L"displayname", context.texts->place(context.rc_prefix + L"title", title));
    raw = nullptr;
    const std::wstring category = bstr_text(parameter->get_Category(&raw), raw);
    if (!category.empty()) {
        // Parameters with the same category share one entry in the text table. The key is numbered
        // by the categories seen so far: the first becomes params.category1, the next different
        // one params.category2, and a repeat reuses what place returned the first time.
        auto found = context.categories->find(category);
        if (found == context.categories->end()) {
            const std::wstring key = L"params.category" + std::to_wstring(context.categories->size() + 1);
            found = context.categories->emplace(category, context.texts->place(key, category)).first;
        }
        record.put_text(L"category", found->second);
    }
    com_ptr<IGPDataType> type;
    parameter->get_DataType(type.put());
    if (utbx::error_type written = write_datatype(context.rc_prefix + L"dt.", type.get(), record.add_child(L"datatype"),
                                                  *context.texts);
        written.failed())
        return written;
    com_ptr<IGPDomain> domain;
    // A parameter without a domain gets no "domain" member, so the reader does not set one.
    if (SUCCEEDED(parameter->get_Domain(domain.put())) && domain) {
        if (utbx::error_type written =
                domain::add_domain(context.rc_prefix + L"domain.", domain.get(), record.add_child(L"domain"), context.texts);
            written.failed())
            return written;
    }
    return {};
}

// Success can still carry a message: the code is 0 and the text holds warnings about layer files
// that were not copied. Callers must test failed() first and then look at the message.
utbx::error_type write_parameter(parameter_write_context& context, IGPParameter* parameter, std::wstring_view folder)
{
    if (utbx::error_type head = write_parameter_head(context, parameter); head.failed())
        return head;
    const tnode& record = context.record;
    std::wstring warnings;
    com_ptr<IEnumBSTR> depends;
    if (SUCCEEDED(parameter->get_ParameterDependencies(depends.put())) && depends) {
        const tnode list = record.add_child(L"depends");
        BSTR raw = nullptr;
        // Each pass gives the string to its owner and clears the raw pointer, so that the next
        // call does not start from a string that is about to be freed. Anything other than S_OK
        // ends the list.
        while (depends->Next(&raw) == S_OK) {
            const unique_bstr name(raw);
            raw = nullptr;
            // Entries get an empty key, which makes "depends" a list rather than an object with
            // named members; read_parameters fetches them with "depends/".
            put_value(list.add_child(L""), text_of(name.get()));
        }
    }
    // These members need the second interface; a parameter without it is written without them, and
    // its value still follows below.
    if (const com_ptr<IGPParameter2> second = query<IGPParameter2>(parameter)) {
        BSTR raw = nullptr;
        const std::wstring environment = bstr_text(second->get_DefaultEnvironmentName(&raw), raw);
        if (!environment.empty())
            record.put_text(L"defaultenvironmentname", environment);
        // Only the values that differ from the default are stored: "addtomap" when it is false and
        // "managed" when it is true. The variable is reset in between because both getters use it.
        VARIANT_BOOL flag = VARIANT_TRUE;
        if (SUCCEEDED(second->get_AddToMap(&flag)) && flag == VARIANT_FALSE)
            record.put_bool(L"addtomap", false);
        flag = VARIANT_FALSE;
        if (SUCCEEDED(second->get_Managed(&flag)) && flag != VARIANT_FALSE)
            record.put_bool(L"managed", true);
        raw = nullptr;
        const std::wstring layer = bstr_text(second->get_SymbologyLayerPath(&raw), raw);
        if (!layer.empty()) {
            // With inline texts the full path is stored and no file is copied. Otherwise the
            // record holds only the file name, which symbology_path later looks for in the tool
            // folder.
            if (context.texts->inline_text) {
                record.put_text(L"symbologylayer", layer);
            } else {
                const std::wstring file = symbology_file_name(layer);
                if (file.empty() || file == L"." || file == L"..") {
                    warnings += L"Failed to copy SymbologyLayer:" + layer + L"\n";
                } else {
                    // Without a folder, or during system toolbox generation, nothing is copied,
                    // but the name is recorded all the same.
                    if (!folder.empty() && !is_systoolboxgen_running()) {
                        const auto from = content_detail::file_system_path(layer);
                        const auto to = content_detail::file_system_path(join_path(folder, file));
                        std::error_code error;
                        // With copy_options::none a file already at the target is not overwritten;
                        // that counts as a failed copy and adds a warning. A warning does not stop
                        // the name from being stored.
                        if (!from || !to || !fs::copy_file(*from, *to, fs::copy_options::none, error))
                            warnings += L"Failed to copy SymbologyLayer:" + layer + L"\n";
                    }
                    record.put_text(L"symbologylayer", file);
                }
            }
        }
        com_ptr<IUnknown> schema;
        if (SUCCEEDED(second->get_Schema(schema.put())) && schema)
            write_schema(query<IGPSchema>(schema.get()).get(), record.add_child(L"schema"));
    }
    com_ptr<IGPValue> value;
    if (SUCCEEDED(parameter->get_Value(value.put())) && value) {
        com_ptr<IGPDataType> type;
        parameter->get_DataType(type.put());
        write_parameter_value(value.get(), record, type.get());
    }
    return {0, std::move(warnings)};
}

// The first bad parameter ends the call, and records appended before it stay in `params`, so a
// caller must not use the result after a failure. A null array is an empty list, not an error.
utbx::error_type write_parameter_entries(IArray* parameters, const tnode& params, rc_context& texts,
                                         std::wstring_view folder, const parameter_description_fn& description)
{
    if (parameters == nullptr)
        return {};
    LONG count = 0;
    parameters->get_Count(&count);
    // Lives for one call, so the category numbers start at 1 again for each list.
    std::unordered_map<std::wstring, std::wstring> categories;
    std::unordered_set<std::wstring> seen;
    std::wstring warnings;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        parameters->get_Element(i, element.put());
        const com_ptr<IGPParameter> parameter = query<IGPParameter>(element.get());
        if (!parameter)
            return list_failure(L"Parameter is NULL");
        BSTR raw = nullptr;
        const std::wstring name = bstr_text(parameter->get_Name(&raw), raw);
        if (name.empty())
            return list_failure(L"parameter name is empty");
        // Names are compared in lower case because the lower-case name is also the prefix of the
        // text keys: "Input" and "input" would both claim input.title.
        const std::wstring lower = ToLowerCopy(name);
        if (seen.count(lower) > 0)
            return list_failure(L"The same parameter name (id): " + lower);
        // The record's key keeps the original spelling; only the prefix is in lower case.
        // append_member is used because a name with a '/' must stay a single key.
        parameter_write_context context{&texts, &categories, append_member(params, name), lower + L"."};
        utbx::error_type written = write_parameter(context, parameter.get(), folder);
        if (written.failed())
            return {written.code, written.message + L". parameter:" + name};
        if (!written.message.empty())
            warnings += L"   WARNING : parameter '" + name + L"' " + written.message;
        // The description is asked for by the lower-case name, which is also how write_parameters
        // indexes its metadata. An empty answer leaves the member out.
        if (description) {
            const std::wstring text = description(lower);
            if (!text.empty())
                put_value(context.record.add_child(L"description"), texts.place(context.rc_prefix + L"descr", text));
        }
        seen.insert(lower);
    }
    return {0, std::move(warnings)};
}

utbx::error_type write_parameters(IGPTool* tool, std::wstring_view folder, const tnode& params, rc_context& texts,
                                  const tnode& metadata)
{
    // Null when the tool lacks this interface; descriptions then come from the metadata alone.
    const com_ptr<IGPToolImpl> impl = query<IGPToolImpl>(tool);
    std::unordered_map<std::wstring, tnode> index;
    metadata.for_each_item(L"tool/parameters/param", [&index](const tnode& item) {
        std::wstring name;
        item.get_text(L"name", name);
        // try_emplace keeps the first of two metadata entries whose names differ only in case.
        index.try_emplace(ToLowerCopy(name), item);
        return false;
    });
    com_ptr<IArray> list;
    // A missing tool or parameter list counts as success with no records written.
    if (tool == nullptr || FAILED(tool->get_ParameterInfo(list.put())) || !list)
        return {};
    const parameter_description_fn description = [&](const std::wstring& lower) -> std::wstring {
        if (const auto it = index.find(lower); it != index.end()) {
            // Metadata wins as soon as it has a dialogReference, even an empty one: the empty
            // result is returned and the tool is not asked. The tool's own reference serves
            // parameters without that node.
            const tnode reference = it->second.child(L"dialogReference");
            if (!reference.is_null())
                return read_description_text(reference);
        }
        if (!impl)
            return {};
        const unique_bstr name = make_bstr(lower);
        BSTR raw = nullptr;
        return bstr_text(impl->get_ParameterDialogReference(name.get(), &raw), raw);
    };
    return write_parameter_entries(list.get(), params, texts, folder, description);
}

// An error can come after some setters have run, so a parameter must be discarded when this fails.
// Members that are missing or have unknown names are skipped and are not errors.
utbx::error_type read_parameters(std::wstring_view folder, const rc_resources& texts, const tnode& record,
                                 IGPParameterEdit* parameter)
{
    com_ptr<IGPDataType> type;
    const tnode type_record = record.child(L"datatype");
    read_datatype(texts, type_record, type.put());
    if (!type) {
        // The stand-in keeps the stored name, so the next save writes the type it read
        // rather than the stand-in's own name.
        com_ptr<IGPUnknownDataType> unknown;
        if (CoCreateInstance(CLSID_GPUnknownDataType, nullptr, creation_context, uuidof<IGPUnknownDataType>(),
                             unknown.put_void()) != S_OK ||
            !unknown)
            return {1, L"unknown datatype"};
        std::wstring stored;
        if (!type_record.is_null() && type_record.get_text(L"type", stored) && !stored.empty())
            unknown->put_Name(make_bstr(stored).get());
        type = unknown.as<IGPDataType>();
        if (!type)
            return {1, L"unknown datatype"};
    }
    parameter->putref_DataType(type.get());
    const tnode domain_record = record.child(L"domain");
    com_ptr<IGPDomain> domain;
    if (!domain_record.is_null() && domain::read_domain(&texts, domain_record, domain.put()) && domain)
        parameter->putref_Domain(domain.get());
    std::wstring text;
    if (resolved_text(texts, record, L"displayname", text))
        parameter->put_DisplayName(make_bstr(text).get());
    // Starts at 1, "optional", for the value step at the end. A record without a known type name
    // sets no type on the parameter, yet it can still get a fresh value there; an explicit
    // "required" gives 0 and does not.
    std::int32_t type_code = 1;
    if (record.get_text(L"type", text) && parse_parameter_type(text, type_code))
        parameter->put_ParameterType(type_code);
    std::int32_t number = 0;
    if (record.get_int(L"display_order", number))
        parameter->put_DisplayOrder(number);
    bool flag = false;
    if (record.get_bool(L"enabled", flag))
        parameter->put_Enabled(flag ? VARIANT_TRUE : VARIANT_FALSE);
    std::int32_t direction = 0;
    if (record.get_text(L"direction", text) && parse_parameter_direction(text, direction))
        parameter->put_Direction(direction);
    if (resolved_text(texts, record, L"category", text))
        parameter->put_Category(make_bstr(text).get());
    // Unlike a missing member, a UID object that cannot be created ends the read.
    if (record.get_text(L"control_guid", text)) {
        com_ptr<IUID> control;
        if (CoCreateInstance(CLSID_UID, nullptr, creation_context, IID_IUID, control.put_void()) != S_OK || !control)
            return {1, L"failed cleate UID"};
        unique_variant value = parameters_detail::text_variant(text);
        control->put_Value(*value.get());
        parameter->putref_ControlCLSID(control.get());
    }
    if (record.get_text(L"defaultenvironmentname", text))
        parameter->put_DefaultEnvironmentName(make_bstr(text).get());
    // The newer edit interfaces are optional: without them the flags, the schema and the layer are
    // passed over and the rest is still read.
    const com_ptr<IGPParameterEdit2> second = query<IGPParameterEdit2>(parameter);
    if (record.get_bool(L"addtomap", flag) && second)
        second->put_AddToMap(flag ? VARIANT_TRUE : VARIANT_FALSE);
    if (record.get_bool(L"managed", flag)) {
        if (const com_ptr<IGPParameterEdit3> third = query<IGPParameterEdit3>(parameter))
            third->put_Managed(flag ? VARIANT_TRUE : VARIANT_FALSE);
    }
    const std::vector<tnode> depends = record.items(L"depends/");
    // An empty or missing list leaves the parameter's dependencies as they are instead of setting
    // an empty enumerator.
    if (!depends.empty()) {
        com_ptr<IEnumBSTR> names;
        if (CoCreateInstance(CLSID_EnumBSTR, nullptr, creation_context, uuidof<IEnumBSTR>(), names.put_void()) != S_OK ||
            !names)
            return {1, L"failed cleateEnumBSTR"};
        const com_ptr<IEnumBSTRAdd> adding = query<IEnumBSTRAdd>(names.get());
        for (const tnode& item : depends) {
            std::wstring name;
            get_value(item, name);
            if (adding)
                adding->Add(make_bstr(name).get());
        }
        parameter->putref_ParameterDependencies(names.get());
        // Cleared after the dependencies are set, so that a parameter just loaded is not marked as
        // altered by that step.
        parameter->put_Altered(VARIANT_FALSE);
    }
    if (second) {
        com_ptr<IGPSchema> schema;
        if (read_schema(record, schema.put()) && schema)
            second->putref_Schema(schema.get());
        if (record.get_text(L"symbologylayer", text)) {
            // An empty result means that the stored text names no usable file, and the parameter's
            // layer path stays as it was.
            const std::wstring layer = symbology_path(folder, text);
            if (!layer.empty())
                second->put_SymbologyLayerPath(make_bstr(layer).get());
        }
    }
    com_ptr<IGPValue> value;
    read_parameter_value(type.get(), record, value.put());
    // When the record yields no value, optional (1) and derived (2) parameters get a new one from
    // their data type. The result of CreateValue is not checked; the pointer test below covers a
    // failure.
    if (!value && type && (type_code == 1 || type_code == 2))
        type->CreateValue(nullptr, value.put());
    if (value)
        parameter->putref_Value(value.get());
    return {};
}

// The node's own text comes first, and the empty markup counts as no description without a look at
// the children. Otherwise the texts below the node decide.
std::wstring read_description_text(const tnode& node)
{
    if (node.is_null())
        return {};
    std::wstring own;
    if (get_value(node, own) && !own.empty())
        return own == empty_description_placeholder ? std::wstring() : own;
    std::vector<std::wstring> found;
    node.walk([&found](const std::wstring& path, const std::wstring& value) {
        // Paths with an '@' are skipped, so attribute values do not count as text.
        if (path.find(L'@') == std::wstring::npos && !value.empty())
            found.push_back(value);
    });
    if (found.empty())
        return {};
    // One text is returned bare, without the elements around it. With two or more, joining them
    // would lose the structure, so the whole node is returned as XML under xdoc.
    if (found.size() == 1)
        return found.front();
    return node.to_xml(L"xdoc");
}

}  // namespace lib_utbx
