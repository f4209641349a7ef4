// Domain records: the domain of a tool parameter (a framework object answering IGPDomain)
// as a node of a tree document, and a new domain made again from such a node. A parameter
// record holds its domain under "domain"; a composite domain holds one record per member.
//
// Every record starts with the property "type", which names the handler that wrote it (an
// attribute in XML documents, a member in JSON documents). The table of handlers has one
// entry per framework domain class and two more: "null" (no domain: a null member of a
// composite) and "xmlserialize" (any other domain the framework can write as XML, its XML
// text under the child "xml"). Writing offers a domain to the writers in the table's order,
// which is behaviour: an object that several writers would take is written by the first.
// Reading goes by the exact "type" text.
//
// Classes named by a record ("guid", the XML of "xmlserialize") are made only from the
// process's class table, and the object must answer the kind's interface and IGPDomain or
// it is released and the read fails. Domains nest (composites) no deeper than 32 levels.
// Nothing here throws.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/framework/geoprocessing_interfaces.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx::domain {

// What every writer is given besides the domain and the node; both pointers are not owned.
struct write_context {
    // Decides whether a translatable text goes into the record itself or as its "$rc:"
    // reference; null: the text itself, and no table gets it.
    const rc_context* texts = nullptr;
    // Starts every resource key a writer makes (a parameter's prefix + "domain.").
    const std::wstring* rc_prefix = nullptr;
};

// true when the handler took the domain and wrote its record into the node; false, nothing
// written, when the domain is not of its kind.
using domain_writer = bool (*)(IGPDomain* domain, const tnode& node, const write_context& context);
// true when the record was read: *out then holds a new domain (the caller owns it), or
// stays null for a "null" record. `resources` (may be null) resolves "$rc:" texts.
using domain_reader = bool (*)(const rc_resources* resources, const tnode& node, IGPDomain** out);

struct handler {
    std::wstring_view type_key;
    domain_writer write;
    domain_reader read;
};

// The 24 handlers in the order writing tries them: "GPMapDomain", "null",
// "GPWorkspaceDomain", "GPStringDomain", "GPTablesDomain", "GPCompositeDomain",
// "GPCodedValueDomain", "GPFeatureClassDomain", "GPFieldDomain", "GPRangeDomain",
// "GPFileDomain", "GPLayerDomain", "GPNumericDomain", "GPLayersAndTablesDomain",
// "GPLocatorsDomain", "GPJWSearchNeighborhoodDomain", "GPDatasetDomain",
// "GPKVGeoDataDomain", "GPKVNeighborhoodDomain", "GPKVRemapDomain",
// "GPSceneServiceSubLayerDomain", "GPSceneServiceLayerDomain", "GPBrowseFiltersDomain",
// "xmlserialize". Constant; lives as long as the program.
std::span<const handler> handlers() noexcept;

// Writes `domain` (may be null: the "null" record) into `node` with the first writer that
// takes it. {0, empty} then; {1, "domain::add_domain()"} with the node unchanged when no
// writer takes it, or the domain nests too deep; {1, text} for an exception on the way
// (what was written before stays).
utbx::error_type add_domain(const std::wstring& rc_prefix, IGPDomain* domain, const tnode& node,
                            const rc_context* texts) noexcept;

// Reads the record `node` with the handler its "type" names exactly. false, *out left as
// it was, when there is no "type", no handler of that name, the handler's read fails, or
// the records nest too deep; true with *out holding the new domain (counted), or null for
// a "null" record.
bool read_domain(const rc_resources* resources, const tnode& node, IGPDomain** out) noexcept;

// The two handlers that no domain class owns.
// "null": writes "type" = "null" for a null domain only; reads as success with no domain,
// whatever else the record holds.
bool write_null_domain(IGPDomain* domain, const tnode& node, const write_context& context);
bool read_null_domain(const rc_resources* resources, const tnode& node, IGPDomain** out);
// "xmlserialize": writes "type" and a new child "xml" holding the domain's XML text, when
// the framework's XML serializer writes it; reads that text back into an object, which
// must answer IGPDomain.
bool write_xml_domain(IGPDomain* domain, const tnode& node, const write_context& context);
bool read_xml_domain(const rc_resources* resources, const tnode& node, IGPDomain** out);

}  // namespace lib_utbx::domain
