/*
 * Writes a domain into a tree node and makes it again, by way of one constant table that pairs
 * each type text with a writer and a reader. add_domain offers the domain to the writers in table
 * order until one takes it, while read_domain looks up the stored type text and calls that one
 * reader. The handlers for a null domain and for the XML fallback are here too; they set the
 * output pointer only on success.
 */
#include "toolbox_format/parameters/domain_records.h"

#include "toolbox_format/parameters/domain_records_internal.h"
#include "toolbox_format/parameters/object_text.h"
#include "toolbox_format/storage/document.h"

namespace lib_utbx::domain {

namespace {

using namespace parameters_detail;

constexpr std::wstring_view add_domain_failure = L"domain::add_domain()";

// The trial order of the writers.
constexpr handler table[] = {
    {L"GPMapDomain", &write_map_domain, &read_map_domain},
    {L"null", &write_null_domain, &read_null_domain},
    {L"GPWorkspaceDomain", &write_workspace_domain, &read_workspace_domain},
    {L"GPStringDomain", &write_string_domain, &read_string_domain},
    {L"GPTablesDomain", &write_tables_domain, &read_tables_domain},
    {L"GPCompositeDomain", &write_composite_domain, &read_composite_domain},
    {L"GPCodedValueDomain", &write_coded_value_domain, &read_coded_value_domain},
    {L"GPFeatureClassDomain", &write_feature_class_domain, &read_feature_class_domain},
    {L"GPFieldDomain", &write_field_domain, &read_field_domain},
    {L"GPRangeDomain", &write_range_domain, &read_range_domain},
    {L"GPFileDomain", &write_file_domain, &read_file_domain},
    {L"GPLayerDomain", &write_layer_domain, &read_layer_domain},
    {L"GPNumericDomain", &write_numeric_domain, &read_numeric_domain},
    {L"GPLayersAndTablesDomain", &write_layers_and_tables_domain, &read_layers_and_tables_domain},
    {L"GPLocatorsDomain", &write_locators_domain, &read_locators_domain},
    {L"GPJWSearchNeighborhoodDomain", &write_search_neighborhood_domain, &read_search_neighborhood_domain},
    {L"GPDatasetDomain", &write_dataset_domain, &read_dataset_domain},
    {L"GPKVGeoDataDomain", &write_geodata_domain, &read_geodata_domain},
    {L"GPKVNeighborhoodDomain", &write_neighborhood_domain, &read_neighborhood_domain},
    {L"GPKVRemapDomain", &write_remap_domain, &read_remap_domain},
    {L"GPSceneServiceSubLayerDomain", &write_scene_service_sublayer_domain, &read_scene_service_sublayer_domain},
    {L"GPSceneServiceLayerDomain", &write_scene_service_layer_domain, &read_scene_service_layer_domain},
    {L"GPBrowseFiltersDomain", &write_browse_filters_domain, &read_browse_filters_domain},
    {L"xmlserialize", &write_xml_domain, &read_xml_domain},
};

}  // namespace

std::span<const handler> handlers() noexcept { return table; }

utbx::error_type add_domain(const std::wstring& rc_prefix, IGPDomain* domain, const tnode& node, const rc_context* texts) noexcept
{
    return result_at_edge([&]() -> utbx::error_type {
        const domain_depth depth;
        if (depth.ok()) {
            // Holds pointers to the caller's arguments, so a writer must not keep the context
            // beyond the call.
            const write_context context{texts, &rc_prefix};
            // Every writer gets the same node, so one that answers false must have written
            // nothing. A null domain meets the GPMapDomain writer before the null one takes it, so
            // that writer must accept null.
            for (const handler& entry : table)
                if (entry.write(domain, node, context))
                    return {};
        }
        return {1, std::wstring(add_domain_failure)};
    });
}

bool read_domain(const rc_resources* resources, const tnode& node, IGPDomain** out) noexcept
{
    if (out == nullptr)
        return false;
    return answer_at_edge([&] {
        const domain_depth depth;
        const found_text type = node.find_text(L"type");
        if (!depth.ok() || !type.found)
            return false;
        // Unlike writing, this does not go on to other handlers: when the named reader fails, the
        // read fails.
        for (const handler& entry : table)
            if (entry.type_key == type.text)
                return entry.read(resources, node, out);
        return false;
    });
}

bool write_null_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    if (domain != nullptr)
        return false;
    node.put_text(L"type", L"null");
    return true;
}

bool read_null_domain(const rc_resources*, const tnode&, IGPDomain** out)
{
    *out = nullptr;
    return true;
}

// Must stay last in the table: it takes any domain the serializer accepts, so placed earlier it
// would take domains from the writers after it. The XML is made before the node is touched, so a
// refusal leaves no half record.
bool write_xml_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    std::wstring xml;
    if (domain == nullptr || !serialize_xml(domain, xml))
        return false;
    node.put_text(L"type", L"xmlserialize");
    put_value(node.add_child(L"xml"), xml);
    return true;
}

bool read_xml_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const tnode xml = node.child(L"xml");
    std::wstring text;
    if (xml.is_null() || !get_value(xml, text) || text.empty())
        return false;
    com_ptr<IUnknown> made;
    return deserialize_xml(text, made.put()) && hand_out_domain(made.get(), out);
}

// The caller keeps its own reference to made: the query takes another, and detach passes that one
// to *out. When the object does not answer IGPDomain, *out is left as it was.
bool hand_out_domain(IUnknown* made, IGPDomain** out)
{
    com_ptr<IGPDomain> domain = com_ptr<IUnknown>(made).as<IGPDomain>();
    if (!domain)
        return false;
    *out = domain.detach();
    return true;
}

}  // namespace lib_utbx::domain
