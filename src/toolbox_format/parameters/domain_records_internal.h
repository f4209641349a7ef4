// What the domain handlers of this folder share: the handlers of the 22 framework domain
// classes (domain_serialisers.cpp, coded_value_domain.cpp), which the handler table lists,
// and the steps every one of them takes.
#pragma once

#include <string_view>

#include "host/framework/domain_interfaces.h"
#include "toolbox_format/parameters/domain_records.h"
#include "toolbox_format/parameters/parameters_internal.h"

namespace lib_utbx::domain {

#define VORN_DOMAIN_HANDLER(name)                                                   \
    bool write_##name(IGPDomain* domain, const tnode& node, const write_context& context); \
    bool read_##name(const rc_resources* resources, const tnode& node, IGPDomain** out);
VORN_DOMAIN_HANDLER(coded_value_domain)
VORN_DOMAIN_HANDLER(range_domain)
VORN_DOMAIN_HANDLER(feature_class_domain)
VORN_DOMAIN_HANDLER(field_domain)
VORN_DOMAIN_HANDLER(composite_domain)
VORN_DOMAIN_HANDLER(string_domain)
VORN_DOMAIN_HANDLER(file_domain)
VORN_DOMAIN_HANDLER(browse_filters_domain)
VORN_DOMAIN_HANDLER(numeric_domain)
VORN_DOMAIN_HANDLER(workspace_domain)
VORN_DOMAIN_HANDLER(layer_domain)
VORN_DOMAIN_HANDLER(layers_and_tables_domain)
VORN_DOMAIN_HANDLER(tables_domain)
VORN_DOMAIN_HANDLER(geodata_domain)
VORN_DOMAIN_HANDLER(neighborhood_domain)
VORN_DOMAIN_HANDLER(remap_domain)
VORN_DOMAIN_HANDLER(dataset_domain)
VORN_DOMAIN_HANDLER(locators_domain)
VORN_DOMAIN_HANDLER(map_domain)
VORN_DOMAIN_HANDLER(search_neighborhood_domain)
VORN_DOMAIN_HANDLER(scene_service_sublayer_domain)
VORN_DOMAIN_HANDLER(scene_service_layer_domain)
#undef VORN_DOMAIN_HANDLER

// The writer's first step: the domain's interface of kind I, and "type" = `key` written when
// it has one (null, nothing written, otherwise).
template <class I>
com_ptr<I> accept_domain(IGPDomain* domain, const tnode& node, std::wstring_view key)
{
    com_ptr<I> kind = com_ptr<IGPDomain>(domain).as<I>();
    if (kind)
        node.put_text(L"type", key);
    return kind;
}

// The reader's first step: a new object of `clsid` through its interface I (null when it
// cannot be made or lacks I), made with `context`.
template <class I>
com_ptr<I> make_domain(REFCLSID clsid, DWORD context = parameters_detail::creation_context)
{
    return parameters_detail::create_instance<I>(clsid, context);
}

// The reader's last step: the new object's IGPDomain into *out; false when it has none.
bool hand_out_domain(IUnknown* made, IGPDomain** out);

}  // namespace lib_utbx::domain
