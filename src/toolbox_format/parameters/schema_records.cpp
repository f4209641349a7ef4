/*
 * Turns schema objects into record nodes and back, with one writer and one reader for each kind of
 * schema. Writing probes the object for the interface of each kind in turn, lets the first
 * matching writer fill the target, and then adds the shared flags. Reading goes the other way: the
 * "type" text selects a row of a table of readers, the reader makes and fills a new object, and
 * the flags are set on it before it is handed out. Both directions use the same name tables, so a
 * rule survives the round trip only while its name is in its table. The public functions run their
 * bodies inside answer_at_edge, and the read functions assign their out parameter just before they
 * report success.
 */
#include "toolbox_format/parameters/schema_records.h"

#include <string>
#include <vector>

#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/parameters/object_text.h"
#include "toolbox_format/parameters/parameters_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

namespace lib_utbx {

namespace {

using namespace parameters_detail;

constexpr LONG unset_rule = vorn_gp_rule_unset;
// Matters only when a table schema is read: under this rule a stored field list is ignored.
constexpr LONG fields_rule_none = 5;
// The one cell size rule under which the writer stores a size beside the rule.
constexpr LONG cell_size_as_specified = 4;

template <class I>
using rule_getter = HRESULT (I::*)(LONG*);

// Calls a getter and drops its HRESULT. A getter that fails without writing leaves `preset` in
// place, so with unset_rule as preset a rule that cannot be read counts as Unset and is left out
// of the record.
template <class I>
LONG read_long(I* schema, rule_getter<I> get, LONG preset)
{
    LONG value = preset;
    (schema->*get)(&value);
    return value;
}

void put_name(const tnode& node, std::wstring_view key, const name_table& names, LONG value)
{
    node.put_text(key, name_of_value(names, value));
}

// The extent rule, then the extent's XML text as the child "extent" when it has one.
template <class I>
void write_extent(I* schema, const tnode& target, LONG rule)
{
    // The rule goes in first and stays even when no extent follows. The child is added only after
    // the extent has been serialized, so a failure there leaves no empty "extent" node behind.
    put_name(target, L"extenttype.rule", extent_rule_names(), rule);
    com_ptr<IEnvelope> extent;
    schema->get_Extent(extent.put());
    std::wstring xml;
    if (extent && serialize_xml(extent.get(), xml))
        put_value(target.add_child(L"extent"), xml);
}

template <class I>
void write_fields_of(I* schema, const tnode& target)
{
    com_ptr<IFields> fields;
    schema->get_AdditionalFields(fields.put());
    if (fields)
        write_schema_fields(fields.get(), target);
}

void write_feature(IGPFeatureSchema* schema, const tnode& target)
{
    using I = IGPFeatureSchema;
    target.put_text(L"type", L"GPFeatureSchema");
    const LONG feature_rule = read_long(schema, &I::get_FeatureTypeRule, unset_rule);
    const LONG geometry_rule = read_long(schema, &I::get_GeometryTypeRule, unset_rule);
    const LONG extent_rule = read_long(schema, &I::get_ExtentRule, unset_rule);
    const LONG fields_rule = read_long(schema, &I::get_FieldsRule, unset_rule);
    if (feature_rule != unset_rule) {
        put_name(target, L"featuretype.rule", feature_type_rule_names(), feature_rule);
        // The presets 1 here and 0 for the geometry type are what gets named when the getter
        // leaves its argument alone. The type is asked for only under a set rule, because the
        // reader takes a rule and its type only as a pair.
        put_name(target, L"featuretype", feature_type_names(), read_long(schema, &I::get_FeatureType, 1));
    }
    if (geometry_rule != unset_rule) {
        put_name(target, L"geometrytype.rule", geometry_type_rule_names(), geometry_rule);
        put_name(target, L"geometrytype", geometry_type_names(), read_long(schema, &I::get_GeometryType, 0));
    }
    if (extent_rule != unset_rule)
        write_extent(schema, target, extent_rule);
    if (fields_rule != unset_rule)
        put_name(target, L"fields.rule", fields_rule_names(), fields_rule);
    // Not tied to the fields rule, unlike in write_table. read_feature matches this by reading the
    // fields whatever the rule says.
    write_fields_of(schema, target);
}

void write_table(IGPTableSchema* schema, const tnode& target)
{
    target.put_text(L"type", L"GPTableSchema");
    const LONG fields_rule = read_long(schema, &IGPTableSchema::get_FieldsRule, unset_rule);
    // A table without a rule is stored as its "type" alone, plus the flags write_schema adds, even
    // if the object holds fields.
    if (fields_rule == unset_rule)
        return;
    put_name(target, L"fields.rule", fields_rule_names(), fields_rule);
    write_fields_of(schema, target);
}

void write_raster(IGPRasterSchema* schema, const tnode& target)
{
    using I = IGPRasterSchema;
    target.put_text(L"type", L"GPRasterSchema");
    const LONG extent_rule = read_long(schema, &I::get_ExtentRule, unset_rule);
    const LONG cell_size_rule = read_long(schema, &I::get_CellSizeRule, unset_rule);
    const LONG raster_rule = read_long(schema, &I::get_RasterRule, unset_rule);
    // With this preset a format that cannot be read is stored as "IMG".
    const LONG format = read_long(schema, &I::get_RasterFormat, vorn_gp_raster_format_img);
    if (extent_rule != unset_rule)
        write_extent(schema, target, extent_rule);
    if (cell_size_rule != unset_rule) {
        put_name(target, L"cellsize.rule", cell_size_rule_names(), cell_size_rule);
        // Rule 4 writes both "cellsize.rule" and the child "cellsize"; another set rule writes its
        // name only, and the object's size is not asked for.
        if (cell_size_rule == cell_size_as_specified) {
            double size = 0.0;
            schema->get_CellSize(&size);
            put_value(target.add_child(L"cellsize"), size);
        }
    }
    if (raster_rule != unset_rule)
        put_name(target, L"raster.rule", raster_rule_names(), raster_rule);
    const wchar_t* format_name = format == vorn_gp_raster_format_img   ? L"IMG"
                                 : format == vorn_gp_raster_format_crf ? L"CRF"
                                                                        : L"GRID";
    target.put_text(L"rasterformat.rule", format_name);
}

void write_container(IGPContainerSchema* schema, const tnode& target)
{
    target.put_text(L"type", L"GPContainerSchema");
    com_ptr<IArray> values;
    schema->get_Values(values.put());
    // Stays 0 when there is no array or its count cannot be read, so the return below comes before
    // "items" is added and an empty container has no such node.
    LONG count = 0;
    if (values)
        values->get_Count(&count);
    if (count <= 0)
        return;
    const tnode items = target.add_child(L"items");
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        values->get_Element(i, element.put());
        // Declared inside the loop so that each pass starts with an unset string. An element that
        // is not an IGPValue still gets its item, which keeps the item positions equal to the
        // array indices.
        unique_bstr text;
        if (const auto value = element.as<IGPValue>())
            value->GetAsText(text.put());
        put_value(items.add_child(L""), text_of(text.get()));
    }
}

// The value of the name `key` holds in `names`, when the record has the key and the name is
// in the table.
bool find_rule(const tnode& node, std::wstring_view key, const name_table& names, LONG& rule)
{
    const found_text text = node.find_text(key);
    // The lookup fills this local and `rule` is assigned only on success, so a caller's own value
    // survives a missing key or an unknown name.
    std::int32_t value = 0;
    if (!text.found || !find_name_value(names, text.text, value))
        return false;
    rule = value;
    return true;
}

template <class I>
void read_extent(I* schema, const tnode& node)
{
    LONG rule = 0;
    // Without a known rule the "extent" child is not looked at, even if the record has one.
    if (!find_rule(node, L"extenttype.rule", extent_rule_names(), rule))
        return;
    // Set before the extent is tried, so XML that is missing, empty or unreadable costs the extent
    // but not the rule.
    schema->put_ExtentRule(rule);
    const tnode extent = node.child(L"extent");
    std::wstring xml;
    com_ptr<IUnknown> made;
    if (extent.is_null() || !get_value(extent, xml) || xml.empty() || !deserialize_xml(xml, made.put()))
        return;
    // The temporary pointer made by as<IEnvelope>() lives until the end of this statement, so the
    // raw pointer stays valid for the whole call.
    schema->putref_Extent(made.as<IEnvelope>().get());
}

template <class I>
void read_fields_into(I* schema, const tnode& node)
{
    com_ptr<IFields> fields;
    if (read_schema_fields(node, fields.put()))
        schema->putref_AdditionalFields(fields.get());
}

// A rule and its type, set together when both name values of their tables.
template <class Parse, class Set>
void read_typed_rule(const tnode& node, std::wstring_view rule_key, std::wstring_view type_key, const name_table& rules,
                     Parse&& parse, Set&& set)
{
    // `set` runs only after the type text was found, the rule name was known and the type was
    // parsed. A record with a good "featuretype.rule" but an unknown "featuretype" therefore
    // changes neither property, and the new object keeps both of its defaults.
    LONG rule = 0;
    const found_text type_text = node.find_text(type_key);
    std::int32_t type = 0;
    if (type_text.found && find_rule(node, rule_key, rules, rule) && parse(type_text.text, type))
        set(rule, type);
}

com_ptr<IUnknown> read_feature(const tnode& node)
{
    auto made = create_instance<IGPFeatureSchema>(CLSID_GPFeatureSchema);
    // The empty pointer makes read_schema answer false; the other readers report a class that
    // cannot be made in the same way.
    if (!made)
        return {};
    read_typed_rule(node, L"featuretype.rule", L"featuretype", feature_type_rule_names(), parse_feature_type,
                    [&](LONG rule, LONG type) {
                        made->put_FeatureTypeRule(rule);
                        made->put_FeatureType(type);
                    });
    read_typed_rule(node, L"geometrytype.rule", L"geometrytype", geometry_type_rule_names(), parse_geometry_type,
                    [&](LONG rule, LONG type) {
                        made->put_GeometryTypeRule(rule);
                        made->put_GeometryType(type);
                    });
    read_extent(made.get(), node);
    LONG rule = 0;
    if (find_rule(node, L"fields.rule", fields_rule_names(), rule))
        made->put_FieldsRule(rule);
    read_fields_into(made.get(), node);
    return made.as<IUnknown>();
}

// The fields of a table schema count only under a rule that is neither Unset nor None.
com_ptr<IUnknown> read_table(const tnode& node)
{
    auto made = create_instance<IGPTableSchema>(CLSID_GPTableSchema);
    if (!made)
        return {};
    LONG rule = unset_rule;
    if (!find_rule(node, L"fields.rule", fields_rule_names(), rule)) {
        // Set explicitly, so the result does not depend on the rule a newly made object starts
        // with.
        made->put_FieldsRule(unset_rule);
    } else {
        made->put_FieldsRule(rule);
        if (rule != unset_rule && rule != fields_rule_none)
            read_fields_into(made.get(), node);
    }
    return made.as<IUnknown>();
}

com_ptr<IUnknown> read_raster(const tnode& node)
{
    auto made = create_instance<IGPRasterSchema>(CLSID_GPRasterSchema);
    if (!made)
        return {};
    read_extent(made.get(), node);
    // Used for two lookups in turn. That works because each use is guarded by the result of its
    // own find_rule call, so a value left from the cell size is never taken for a raster rule.
    LONG rule = 0;
    if (find_rule(node, L"cellsize.rule", cell_size_rule_names(), rule)) {
        made->put_CellSizeRule(rule);
        // The size is taken under any known rule, although the writer stores one only for rule 4.
        // A missing or unreadable size leaves the rule set and the size at the object's default.
        const tnode size = node.child(L"cellsize");
        double value = 0.0;
        if (!size.is_null() && get_value(size, value))
            made->put_CellSize(value);
    }
    if (find_rule(node, L"raster.rule", raster_rule_names(), rule))
        made->put_RasterRule(rule);
    const found_text format = node.find_text(L"rasterformat.rule");
    // The names are compared exactly. A missing or different text leaves the format the new object
    // starts with.
    if (format.found) {
        if (format.text == L"IMG")
            made->put_RasterFormat(vorn_gp_raster_format_img);
        else if (format.text == L"GRID")
            made->put_RasterFormat(vorn_gp_raster_format_grid);
        else if (format.text == L"CRF")
            made->put_RasterFormat(vorn_gp_raster_format_crf);
    }
    return made.as<IUnknown>();
}

// Takes a node it does not use so that it fits the function pointer in schema_kind.
com_ptr<IUnknown> read_container(const tnode&)
{
    return create_instance<IGPContainerSchema>(CLSID_GPContainerSchema).as<IUnknown>();
}

// One row of the reader table: the exact "type" text and the function that makes and fills the
// object, which gives an empty pointer when the class cannot be made.
struct schema_kind {
    std::wstring_view type;
    com_ptr<IUnknown> (*read)(const tnode& node);
};

// These texts must stay equal to those the write functions store under "type". A kind written
// under a text that is not listed here cannot be read back.
constexpr schema_kind kinds[] = {
    {L"GPFeatureSchema", &read_feature},
    {L"GPTableSchema", &read_table},
    {L"GPRasterSchema", &read_raster},
    {L"GPContainerSchema", &read_container},
};

// Calls `set` only when the record holds a readable flag. The writers leave out a false flag, so
// for a missing one the new object keeps its own default.
template <class Set>
void read_schema_flag(const tnode& node, std::wstring_view key, Set&& set)
{
    bool value = false;
    if (node.get_bool(key, value))
        set(value ? VARIANT_TRUE : VARIANT_FALSE);
}

}  // namespace

void write_schema(IGPSchema* schema, const tnode& target) noexcept
{
    answer_at_edge([&] {
        const com_ptr<IGPSchema> held(schema);
        if (const auto feature = held.as<IGPFeatureSchema>())
            write_feature(feature.get(), target);
        else if (const auto table = held.as<IGPTableSchema>())
            write_table(table.get(), target);
        else if (const auto raster = held.as<IGPRasterSchema>())
            write_raster(raster.get(), target);
        else if (const auto container = held.as<IGPContainerSchema>())
            write_container(container.get(), target);
        else
            return false;
        write_schema_flags(schema, target);
        return true;
    });
}

void write_schema_flags(IGPSchema* schema, const tnode& target) noexcept
{
    answer_at_edge([&] {
        if (schema == nullptr)
            return false;
        // Both start as false, so a getter that fails without writing counts as a flag that is not
        // set.
        VARIANT_BOOL clone = VARIANT_FALSE;
        VARIANT_BOOL generate = VARIANT_FALSE;
        schema->get_CloneDependency(&clone);
        schema->get_GenerateOutputCatalogPath(&generate);
        // Compared with VARIANT_FALSE rather than VARIANT_TRUE, so that any nonzero value counts
        // as true.
        if (clone != VARIANT_FALSE)
            target.put_bool(L"clonedependency", true);
        if (generate != VARIANT_FALSE)
            target.put_bool(L"generateoutputcatalogpath", true);
        return true;
    });
}

bool read_schema(const tnode& record, IGPSchema** schema) noexcept
{
    if (schema == nullptr)
        return false;
    return answer_at_edge([&] {
        const tnode node = record.child(L"schema");
        const found_text type = node.find_text(L"type");
        if (node.is_null() || !type.found)
            return false;
        for (const schema_kind& kind : kinds) {
            if (kind.type != type.text)
                continue;
            const com_ptr<IUnknown> made = kind.read(node);
            // A reader that made nothing and an object that does not answer IGPSchema both end in
            // the return below, with *schema still untouched.
            com_ptr<IGPSchema> base = made.as<IGPSchema>();
            if (!base)
                return false;
            // The flags are set while `base` still owns the object; detach then passes that
            // reference to the caller without releasing it.
            read_schema_flag(node, L"clonedependency", [&](VARIANT_BOOL v) { base->put_CloneDependency(v); });
            read_schema_flag(node, L"generateoutputcatalogpath", [&](VARIANT_BOOL v) { base->put_GenerateOutputCatalogPath(v); });
            *schema = base.detach();
            return true;
        }
        return false;
    });
}

LONG write_schema_fields(IFields* fields, const tnode& target) noexcept
{
    // Kept outside the lambda because it is also the function's result.
    LONG count = 0;
    answer_at_edge([&] {
        if (fields == nullptr || FAILED(fields->get_FieldCount(&count)) || count <= 0)
            return false;
        const tnode list = target.add_child(L"fields");
        for (LONG i = 0; i < count; ++i) {
            // Added before the field is fetched, so a field that is missing or has no JSON form
            // leaves an empty item and the later fields keep their positions.
            const tnode item = list.add_child(L"");
            com_ptr<IField> field;
            fields->get_Field(i, field.put());
            std::wstring json;
            if (field && serialize_json(field.get(), json))
                static_cast<void>(parse_text(json, false, false, true, item));
        }
        return true;
    });
    // This is the number the collection reported, not the number of items filled: five fields of
    // which one has no JSON form still give 5. A negative count becomes 0.
    return count > 0 ? count : 0;
}

bool read_schema_fields(const tnode& record, IFields** fields) noexcept
{
    if (fields == nullptr)
        return false;
    return answer_at_edge([&] {
        const std::vector<tnode> items = record.items(L"fields/");
        if (items.empty())
            return false;
        // Filled through the editing interface IFieldsEdit and handed out as IFields at the end.
        // Until then the local pointer owns it, so an early return releases it together with the
        // fields added so far.
        const auto collection = create_instance<IFieldsEdit>(CLSID_Fields);
        if (!collection)
            return false;
        for (const tnode& item : items) {
            const auto field = create_instance<IField>(CLSID_Field);
            if (!field)
                return false;
            // Of three items whose second one does not fill its field, the collection gets the
            // first and the third, in that order.
            if (deserialize_json(item.to_json(L"", false), field.get()))
                collection->AddField(field.get());
        }
        com_ptr<IFields> result = collection.as<IFields>();
        if (!result)
            return false;
        *fields = result.detach();
        return true;
    });
}

}  // namespace lib_utbx
