// The handlers of the framework's domain classes, but the coded-value one. Each writer takes
// a domain of its kind, writes "type" and then its keys in a fixed order; each reader makes
// a new domain of its class, applies the keys the record holds and hands out its IGPDomain.
// Record forms:
//  - flag: a bool written only when true (or, for a pair, both written when either is);
//  - list K: the child K with one unnamed item per element (none when the count is 0);
//  - name list: a list of values stored as their names in a name table (an empty text for a
//    value without a name); reading skips a name that is not in the table;
//  - double: through the document's number format (17 significant digits).
#include <limits>
#include <string>

#include "host/framework/framework_classes.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/parameters/datatype_registry.h"
#include "toolbox_format/parameters/domain_records_internal.h"
#include "toolbox_format/storage/document.h"

namespace lib_utbx::domain {

namespace {

using namespace parameters_detail;

// The getter shapes the list helpers accept, as member pointers, so one template serves interfaces
// that share no base for these methods. This one stores the number of elements through its
// pointer; the returned HRESULT is not looked at by the helpers, which give the target a starting
// value instead.
template <class I>
using count_getter = HRESULT (I::*)(LONG*);
// Element getter for lists of numbers: a zero-based index in, the value out through the pointer.
template <class I>
using int_getter = HRESULT (I::*)(LONG, LONG*);
// Element getter for lists of texts. The string it hands out belongs to the caller, which is why
// write_texts receives it in a unique_bstr.
template <class I>
using text_getter = HRESULT (I::*)(LONG, BSTR*);
template <class I>
using flag_getter = HRESULT (I::*)(VARIANT_BOOL*);

// Reads one boolean property as a plain bool, so that the writers can use it inside an argument
// list.
template <class I>
bool flag_of(I* kind, flag_getter<I> get)
{
    // Set before the call because the HRESULT is dropped: a getter that fails without storing
    // anything counts as false.
    VARIANT_BOOL value = VARIANT_FALSE;
    (kind->*get)(&value);
    // Compared with VARIANT_FALSE and not with VARIANT_TRUE, which is -1, so that a getter storing
    // 1 also counts as true.
    return value != VARIANT_FALSE;
}

// Because false leaves no key, it can't be told from a key that was never written. read_flag then
// leaves the new object's own setting alone, while read_field_domain takes the missing key as
// false.
void write_flag(const tnode& node, std::wstring_view key, bool value)
{
    if (value)
        node.put_bool(key, true);
}

// Keeps the two keys together, since read_pair in the feature class reader ignores a pair with one
// key missing. For true and false both keys are written, the second as false; for false and false
// neither is.
void write_pair(const tnode& node, std::wstring_view first, bool first_value, std::wstring_view second, bool second_value)
{
    if (!first_value && !second_value)
        return;
    node.put_bool(first, first_value);
    node.put_bool(second, second_value);
}

// The list `key` of `count` elements, element i written by `item(i)` into its item.
template <class I, class Item>
void write_list(const tnode& node, std::wstring_view key, I* kind, count_getter<I> count, Item&& item)
{
    // Stays 0 when the count getter fails without storing a value, and the list is then treated as
    // empty.
    LONG n = 0;
    (kind->*count)(&n);
    // Leaving here before add_child is what keeps an empty list from leaving an empty child in the
    // record.
    if (n <= 0)
        return;
    const tnode list = node.add_child(key);
    // Indexes passed to `item` start at 0, as the element getters expect. The child is added
    // before `item` runs, so an element whose callback stores nothing still takes up a place in
    // the list.
    for (LONG i = 0; i < n; ++i)
        item(i, list.add_child(L""));
}

// Stores names instead of numbers through write_list. The table passed here has to be the one the
// matching reader passes to read_names, or the names won't turn back into the same values.
template <class I>
void write_names(const tnode& node, std::wstring_view key, const name_table& names, I* kind, count_getter<I> count,
                 int_getter<I> at)
{
    write_list(node, key, kind, count, [&](LONG i, const tnode& item) {
        // Starts at 0 because the getter's result is not checked; if it fails without storing, the
        // name of 0 is looked up.
        LONG value = 0;
        (kind->*at)(i, &value);
        put_value(item, name_of_value(names, value));
    });
}

// The text counterpart of write_names: each element is stored as it is, with no table between, and
// is read back by read_texts_as_bstr.
template <class I>
void write_texts(const tnode& node, std::wstring_view key, I* kind, count_getter<I> count, text_getter<I> at)
{
    write_list(node, key, kind, count, [&](LONG i, const tnode& item) {
        // Declared inside the callback so that each element gets its own holder, and the string of
        // one element is released before the next is fetched.
        unique_bstr text;
        (kind->*at)(i, text.put());
        put_value(item, text_of(text.get()));
    });
}

// Calls `add` with the text of every item of the list `key` whose value reads.
template <class Add>
void read_texts(const tnode& node, std::wstring_view key, Add&& add)
{
    // The trailing slash asks for the items below the list, not for the list itself: the key
    // "key.field" becomes the path "key.field/". A record without the list gives no items, so
    // `add` is not called.
    for (const tnode& item : node.items(std::wstring(key) + L"/")) {
        std::wstring text;
        if (get_value(item, text))
            add(text);
    }
}

// Calls `add` with the value of every item of the list `key` that names one in `names`.
template <class Add>
void read_names(const tnode& node, std::wstring_view key, const name_table& names, Add&& add)
{
    // Two filters in a row: read_texts drops items without a readable value, then the table lookup
    // drops names it doesn't hold. One unknown name therefore costs that entry alone and the rest
    // of the list is still applied.
    read_texts(node, key, [&](const std::wstring& text) {
        std::int32_t value = 0;
        if (find_name_value(names, text, value))
            add(static_cast<LONG>(value));
    });
}

// Adapts read_texts to the setters that take a BSTR. An item whose string can't be made is
// skipped, and the reading goes on.
template <class Add>
void read_texts_as_bstr(const tnode& node, std::wstring_view key, Add&& add)
{
    read_texts(node, key, [&](const std::wstring& text) {
        // The copy owns the string for the length of the call, so `add` may pass it on as an input
        // argument but must not keep the pointer.
        const unique_bstr copy = make_bstr(text);
        if (copy)
            add(copy.get());
    });
}

// Sets a flag through `set` when the record has it.
template <class Set>
void read_flag(const tnode& node, std::wstring_view key, Set&& set)
{
    bool value = false;
    // Tests whether the key reads, not what its value is: a stored false is applied as
    // VARIANT_FALSE, while a missing key makes no call and leaves the new object as it was made.
    if (node.get_bool(key, value))
        set(value ? VARIANT_TRUE : VARIANT_FALSE);
}

// The record's "guid" when the object's class is not `default_class`: its registry text.
void write_class(IGPDomain* domain, const tnode& node, REFCLSID default_class)
{
    // The class is asked of the object itself through IClassID. When it has no such interface, the
    // call fails or the class is the default one, no "guid" is written and make_domain_of_record
    // goes back to the default class.
    const auto identity = com_ptr<IGPDomain>(domain).as<IClassID>();
    CLSID clsid = GUID_NULL;
    if (!identity || FAILED(identity->GetCLSID(&clsid)) || clsid == default_class)
        return;
    // The registry form takes 38 characters, braces and hyphens included, and a terminating null,
    // so 39 of these 40 are used. StringFromGUID2 returns 0 when the text doesn't fit, and then no
    // key is written.
    wchar_t text[40] = {};
    if (StringFromGUID2(clsid, text, 40) != 0)
        node.put_text(L"guid", text);
}

// The new object of a record that may name its class in "guid": that class, made only from
// the class table, or `default_class` when there is no "guid"; null for a "guid" that is
// not a class identifier, before anything is made.
template <class I>
com_ptr<I> make_domain_of_record(const tnode& node, REFCLSID default_class)
{
    // A missing "guid" and a bad one are kept apart here: the first is the ordinary case and means
    // the default class, the second makes the read fail.
    const found_text stored = node.find_text(L"guid");
    if (!stored.found)
        return make_domain<I>(default_class);
    CLSID clsid = GUID_NULL;
    // 38 is the length of a GUID in braces: 32 hex digits, 4 hyphens and 2 braces. An empty or
    // cut-off text fails on its length before CLSIDFromString is called.
    if (stored.text.size() != 38 || FAILED(CLSIDFromString(stored.text.c_str(), &clsid)))
        return {};
    // The class comes from the record here, so it is created with stored_class_context and not
    // with the default creation_context that the fixed classes use.
    return make_domain<I>(clsid, stored_class_context);
}

// The remove-first readers: every value of the kind's table goes before the record's are
// added, so that only those remain.
template <class Remove>
void remove_every(const name_table& names, Remove&& remove)
{
    // Goes through the table and not through what the object holds, so it also asks for values the
    // object may not have; a value outside the table is not touched. Results are ignored by the
    // callers' lambdas.
    for (const auto& [name, value] : names)
        remove(static_cast<LONG>(value));
}

// A kind whose record is one name list: its keys, its table and the list's methods; the
// remove-first kinds also name their remove operation.
template <class I>
struct name_list_kind {
    // The kinds below fill these fields by position. The two key strings have the same type, as
    // have `add` and `remove`, so the compiler won't notice if either pair is swapped.
    std::wstring_view type_key;
    // An address, so that the descriptors can be constexpr while the CLSID constants are defined
    // elsewhere.
    const CLSID* clsid;
    std::wstring_view key;
    // A function and not the table itself: its address is a constant, and the table is fetched
    // when a record is written or read, not when the descriptor is initialised.
    const name_table& (*names)();
    count_getter<I> count;
    int_getter<I> at;
    HRESULT (I::*add)(LONG);
    // Null for the kinds that only add. Their reader leaves the values a new object starts with in
    // place and adds the record's to them.
    HRESULT (I::*remove)(LONG);
};

// Common writer of the kinds described by name_list_kind. It returns false with nothing written
// when the domain lacks the interface I, and true otherwise, even when the list was empty and only
// "type" was stored.
template <class I>
bool write_name_list_kind(const name_list_kind<I>& kind, IGPDomain* domain, const tnode& node)
{
    const auto accepted = accept_domain<I>(domain, node, kind.type_key);
    if (accepted)
        write_names(node, kind.key, kind.names(), accepted.get(), kind.count, kind.at);
    return static_cast<bool>(accepted);
}

// Common reader for the same kinds. The value lists in the record may be missing altogether; a
// kind with a remove operation then ends up with none of its table's values, and one without keeps
// what the new object had.
template <class I>
bool read_name_list_kind(const name_list_kind<I>& kind, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<I>(*kind.clsid);
    if (!made)
        return false;
    // Has to be tested before the lambda is used, as calling through a null member pointer is
    // undefined.
    if (kind.remove != nullptr)
        remove_every(kind.names(), [&](LONG v) { (made.get()->*kind.remove)(v); });
    // Must come after the removal, which would otherwise take out the values just added.
    read_names(node, kind.key, kind.names(), [&](LONG v) { (made.get()->*kind.add)(v); });
    return hand_out_domain(made.get(), out);
}

// Adds only: the last field is null, so nothing is removed from the new object first.
constexpr name_list_kind<IGPWorkspaceDomain> workspace_kind{
    L"GPWorkspaceDomain", &CLSID_GPWorkspaceDomain, L"workspacetype", &workspace_type_names,
    &IGPWorkspaceDomain::get_WorkspaceTypeCount, &IGPWorkspaceDomain::get_WorkspaceType, &IGPWorkspaceDomain::AddWorkspaceType,
    nullptr};
// Adds only. The key and the table are the same as for the geometry types of the feature class and
// geodata domains, so a change to that table reaches all three.
constexpr name_list_kind<IGPLayerDomain> layer_kind{
    L"GPLayerDomain", &CLSID_GPLayerDomain, L"geometrytype", &geometry_type_names, &IGPLayerDomain::get_GeometryTypeCount,
    &IGPLayerDomain::get_GeometryType, &IGPLayerDomain::AddGeometryType, nullptr};
// Adds only, with a table of its own.
constexpr name_list_kind<IGPSceneServiceLayerDomain> scene_service_layer_kind{
    L"GPSceneServiceLayerDomain", &CLSID_GPSceneServiceLayerDomain, L"servicelayertype", &service_layer_type_names,
    &IGPSceneServiceLayerDomain::get_ServiceLayerTypeCount, &IGPSceneServiceLayerDomain::get_ServiceLayerType,
    &IGPSceneServiceLayerDomain::AddServiceLayerType, nullptr};
// Remove-first. Its key "neighbourtype" is also used by the search neighbourhood domain below, but
// with a different name table, so the two lists are not interchangeable.
constexpr name_list_kind<IGPKVNeighborhoodDomain> neighborhood_kind{
    L"GPKVNeighborhoodDomain", &CLSID_GPKVNeighborhoodDomain, L"neighbourtype", &neighborhood_shape_names,
    &IGPKVNeighborhoodDomain::get_ShapeCount, &IGPKVNeighborhoodDomain::get_Shape, &IGPKVNeighborhoodDomain::AddShape,
    &IGPKVNeighborhoodDomain::RemoveShape};
// Remove-first, like the neighbourhood kind: a record naming two remap types leaves exactly those
// two out of the table's values.
constexpr name_list_kind<IGPKVRemapDomain> remap_kind{
    L"GPKVRemapDomain", &CLSID_GPKVRemapDomain, L"remaptype", &remap_type_names, &IGPKVRemapDomain::get_RemapTypeCount,
    &IGPKVRemapDomain::get_RemapType, &IGPKVRemapDomain::AddRemapType, &IGPKVRemapDomain::RemoveRemapType};

}  // namespace

// ---- feature class ---------------------------------------------------------------------------

bool write_feature_class_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPFeatureClassDomain;
    // Also writes "type", so it has to come before the other keys to keep that one first in the
    // record.
    const auto kind = accept_domain<I>(domain, node, L"GPFeatureClassDomain");
    if (!kind)
        return false;
    I* d = kind.get();
    // Each of these pairs is set by one call in the reader, SetIndex, SetZ or SetM, which is why
    // neither value may be stored without the other.
    write_pair(node, L"index", flag_of(d, &I::get_Index), L"index_type", flag_of(d, &I::get_IndexType));
    write_pair(node, L"has_z", flag_of(d, &I::get_HasZ), L"include_z", flag_of(d, &I::get_IncludeZ));
    write_pair(node, L"has_m", flag_of(d, &I::get_HasM), L"include_m", flag_of(d, &I::get_IncludeM));
    write_names(node, L"geometrytype", geometry_type_names(), d, &I::get_GeometryTypeCount, &I::get_GeometryType);
    write_names(node, L"featuretype", feature_type_names(), d, &I::get_FeatureTypeCount, &I::get_FeatureType);
    // The portal types are on a separate interface that a feature class domain may not have.
    // Without it the list is left out and the write still succeeds.
    if (const auto portal = kind.as<IGPDomainPortalTypes>())
        write_names(node, L"portaltype", portal_type_names(), portal.get(), &IGPDomainPortalTypes::get_PortalTypeCount,
                    &IGPDomainPortalTypes::get_PortalType);
    return true;
}

// Applies the pairs and then the lists to a new object. Nothing is removed first, so the types in
// the record are added to whatever the object starts with, and a missing pair leaves its setting
// unchanged.
bool read_feature_class_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPFeatureClassDomain>(CLSID_GPFeatureClassDomain);
    if (!made)
        return false;
    // A pair is set only when both of its keys are there.
    auto read_pair = [&](std::wstring_view first, std::wstring_view second, auto set) {
        bool a = false;
        bool b = false;
        // The && stops at a missing first key, and the setter runs only with two values that were
        // really read, so the initial false values never reach the object.
        if (node.get_bool(first, a) && node.get_bool(second, b))
            (made.get()->*set)(a, b);
    };
    read_pair(L"index", L"index_type", &IGPFeatureClassDomain::SetIndex);
    read_pair(L"has_z", L"include_z", &IGPFeatureClassDomain::SetZ);
    read_pair(L"has_m", L"include_m", &IGPFeatureClassDomain::SetM);
    read_names(node, L"geometrytype", geometry_type_names(), [&](LONG v) { made->AddGeometryType(v); });
    read_names(node, L"featuretype", feature_type_names(), [&](LONG v) { made->AddFeatureType(v); });
    // Mirrors the writer: an object without this interface ignores the portal types of the record
    // and the rest is still read.
    if (const auto portal = made.as<IGPDomainPortalTypes>())
        read_names(node, L"portaltype", portal_type_names(), [&](LONG v) { portal->AddPortalType(v); });
    return hand_out_domain(made.get(), out);
}

// ---- field -----------------------------------------------------------------------------------

bool write_field_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPFieldDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPFieldDomain");
    if (!kind)
        return false;
    I* d = kind.get();
    // Field domains can be of a class other than the default one, and the reader needs that class
    // before it can make the object. The other keys are then applied through IGPFieldDomain
    // whatever the class is.
    write_class(domain, node, CLSID_GPFieldDomain);
    write_flag(node, L"filter.index", flag_of(d, &I::get_FilterIndex));
    write_flag(node, L"filter.type", flag_of(d, &I::get_FilterType));
    if (const auto raster = kind.as<IGPDomainRasterFields>())
        write_flag(node, L"userasterfields", flag_of(raster.get(), &IGPDomainRasterFields::get_UseRasterFields));
    write_names(node, L"fieldtype", field_type_names(), d, &I::get_FieldTypeCount, &I::get_FieldType);
    write_texts(node, L"exclude.field", d, &I::get_ExcludeFieldCount, &I::get_ExcludeField);
    write_texts(node, L"key.field", d, &I::get_KeyFieldCount, &I::get_KeyField);
    return true;
}

// Makes the object of the class named in the record, then applies flags, field types and the two
// lists of field names. It fails only when the object can't be made or has no IGPDomain to hand
// out.
bool read_field_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain_of_record<IGPFieldDomain>(node, CLSID_GPFieldDomain);
    if (!made)
        return false;
    bool use_raster_fields = false;
    // Only a stored true has an effect, which matches the writer, as it leaves the key out for
    // false.
    if (node.get_bool(L"userasterfields", use_raster_fields) && use_raster_fields)
        if (const auto raster = made.as<IGPDomainRasterFields>())
            raster->put_UseRasterFields(VARIANT_TRUE);
    bool filter_index = false;
    bool filter_type = false;
    // The results are not needed: a key that is missing leaves its variable false, and that is
    // what the writer means by leaving it out. With only "filter.type" stored as true, the call
    // below gets false and true.
    node.get_bool(L"filter.index", filter_index);
    node.get_bool(L"filter.type", filter_type);
    // Called even when neither key is there, so both filters are always set explicitly, unlike the
    // flags that go through read_flag.
    made->SetFilters(filter_index ? VARIANT_TRUE : VARIANT_FALSE, filter_type ? VARIANT_TRUE : VARIANT_FALSE);
    read_names(node, L"fieldtype", field_type_names(), [&](LONG v) { made->AddFieldType(v); });
    read_texts_as_bstr(node, L"exclude.field", [&](BSTR name) { made->AddExcludeField(name); });
    read_texts_as_bstr(node, L"key.field", [&](BSTR name) { made->AddKeyField(name); });
    return hand_out_domain(made.get(), out);
}

// ---- composite -------------------------------------------------------------------------------

bool write_composite_domain(IGPDomain* domain, const tnode& node, const write_context& context)
{
    const auto kind = accept_domain<IGPCompositeDomain>(domain, node, L"GPCompositeDomain");
    if (!kind)
        return false;
    LONG count = 0;
    kind->get_DomainCount(&count);
    // An empty composite is stored as its type alone. The reader finds no items and hands out a
    // composite to which nothing was added.
    if (count <= 0)
        return true;
    const tnode items = node.add_child(L"items");
    const std::wstring prefix = context.rc_prefix ? *context.rc_prefix : std::wstring();
    // Counts from 1 for the resource names, while get_Domain counts from 0. With the prefix "a."
    // the second member is fetched with index 1 and written under the prefix "a.item2.", which
    // keeps the texts of different members, and of nested composites, apart.
    for (LONG n = 1; n <= count; ++n) {
        // A new pointer for each member, so a failing get_Domain can't leave the previous member
        // to be written twice.
        com_ptr<IGPDomain> member;
        kind->get_Domain(n - 1, member.put());
        // A member that no writer takes leaves its item empty: it reads back as a null member.
        static_cast<void>(add_domain(prefix + L"item" + std::to_wstring(n) + L".", member.get(), items.add_child(L""),
                                     context.texts));
    }
    return true;
}

// Reads each item through read_domain, so a member may be of any kind that function handles. The
// resources are passed down because a member's own texts may need them.
bool read_composite_domain(const rc_resources* resources, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    if (!made)
        return false;
    for (const tnode& item : node.items(L"items/")) {
        com_ptr<IGPDomain> member;
        // A failed member doesn't fail the composite. Whatever the failed read may have left in
        // the pointer is dropped, and a null member is added in its place, so the members after it
        // keep their positions.
        if (!read_domain(resources, item, member.put()))
            member = nullptr;
        made->AddDomain(member.get());
    }
    return hand_out_domain(made.get(), out);
}

// ---- string ----------------------------------------------------------------------------------
// An XML document keeps the text as the element's own text. A JSON document cannot hold a
// value beside members, so there the text is the member "text"; the reader takes the node's
// own value first, so records of either form read.

bool write_string_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    // "type" is written on the node before the text, and in an XML document the text then becomes
    // the value of that same node.
    const auto kind = accept_domain<IGPStringDomain>(domain, node, L"GPStringDomain");
    if (!kind)
        return false;
    unique_bstr text;
    kind->get_Text(text.put());
    // A null text is stored as the type alone; a text that is empty but not null goes on and is
    // written.
    if (text.get() == nullptr)
        return true;
    // A node without an owner document can't be asked for its type and is treated like JSON, with
    // the text under its own key.
    if (node.owner() != nullptr && node.owner()->type() == document::xml)
        put_value(node, text_of(text.get()));
    else
        node.put_text(L"text", text_of(text.get()));
    return true;
}

bool read_string_domain(const rc_resources* resources, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPStringDomain>(CLSID_GPStringDomain);
    if (!made)
        return false;
    std::wstring text;
    // An empty own value counts as none, since a node can have one while the text is in the
    // member. The result of the second lookup isn't checked, so a record with neither form still
    // goes on to put_Text.
    if (!get_value(node, text) || text.empty())
        node.get_text(L"text", text);
    // With resources at hand the stored text is resolved and the second part of the answer is
    // used; without them it is taken literally.
    const unique_bstr value = make_bstr(resources ? std::wstring(resources->resolve(text).second) : text);
    if (!value)
        return false;
    made->put_Text(value.get());
    return hand_out_domain(made.get(), out);
}

// ---- one name list: workspace, layer, scene service layer, neighbourhood, remap ---------------

bool write_workspace_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    // The context is not used by this kind: type names are stored the same way whatever the
    // document's resources are.
    return write_name_list_kind(workspace_kind, domain, node);
}

bool read_workspace_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    return read_name_list_kind(workspace_kind, node, out);
}

bool write_layer_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    return write_name_list_kind(layer_kind, domain, node);
}

bool read_layer_domain(const rc_resources*, const tnode& node, IGPDomain** out) { return read_name_list_kind(layer_kind, node, out); }

bool write_scene_service_layer_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    return write_name_list_kind(scene_service_layer_kind, domain, node);
}

bool read_scene_service_layer_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    return read_name_list_kind(scene_service_layer_kind, node, out);
}

bool write_neighborhood_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    return write_name_list_kind(neighborhood_kind, domain, node);
}

bool read_neighborhood_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    return read_name_list_kind(neighborhood_kind, node, out);
}

bool write_remap_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    return write_name_list_kind(remap_kind, domain, node);
}

bool read_remap_domain(const rc_resources*, const tnode& node, IGPDomain** out) { return read_name_list_kind(remap_kind, node, out); }

// ---- file, dataset, map ----------------------------------------------------------------------

bool write_file_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    // File types are free texts with no name table, so write_texts is used, and a type unknown
    // here goes through unchanged.
    const auto kind = accept_domain<IGPFileDomain>(domain, node, L"GPFileDomain");
    if (kind)
        write_texts(node, L"filetypes", kind.get(), &IGPFileDomain::get_FileTypeCount, &IGPFileDomain::get_FileType);
    return static_cast<bool>(kind);
}

bool read_file_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPFileDomain>(CLSID_GPFileDomain);
    if (!made)
        return false;
    // The types are added to those the new object starts with; nothing is removed first.
    read_texts_as_bstr(node, L"filetypes", [&](BSTR type) { made->AddFileType(type); });
    return hand_out_domain(made.get(), out);
}

bool write_dataset_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPDatasetDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPDatasetDomain");
    if (!kind)
        return false;
    // As with the field domain, a class other than the default has to be in the record, since
    // make_domain_of_record picks the class before anything else is read.
    write_class(domain, node, CLSID_GPDatasetDomain);
    write_names(node, L"datasettype", dataset_type_names(), kind.get(), &I::get_DatasetTypeCount, &I::get_DatasetType);
    return true;
}

bool read_dataset_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain_of_record<IGPDatasetDomain>(node, CLSID_GPDatasetDomain);
    if (!made)
        return false;
    // Names missing from the dataset table are passed over, so a record with one unknown type
    // still gives a domain with the others.
    read_names(node, L"datasettype", dataset_type_names(), [&](LONG v) { made->AddDatasetType(v); });
    return hand_out_domain(made.get(), out);
}

bool write_map_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    const auto kind = accept_domain<IGPMapDomain>(domain, node, L"GPMapDomain");
    if (!kind)
        return false;
    // Map types have no name table and are stored as numbers, so write_list is used directly. The
    // cast gives put_value its 32-bit integer form, which the reader asks for in turn.
    write_list(node, L"maptype", kind.get(), &IGPMapDomain::get_MapTypeCount, [&](LONG i, const tnode& item) {
        LONG value = 0;
        kind->get_MapType(i, &value);
        put_value(item, static_cast<std::int32_t>(value));
    });
    return true;
}

bool read_map_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPMapDomain>(CLSID_GPMapDomain);
    if (!made)
        return false;
    for (const tnode& item : node.items(L"maptype/")) {
        std::int32_t value = 0;
        // An item that doesn't read as an integer is skipped; there is no table to check against,
        // so any number that reads is passed to AddMapType.
        if (get_value(item, value))
            made->AddMapType(value);
    }
    return hand_out_domain(made.get(), out);
}

// ---- locators, scene service sublayer: the type alone -----------------------------------------

bool write_locators_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    // The record holds nothing but "type", which accept_domain has already written, so whether the
    // interface was there is the whole result.
    return static_cast<bool>(accept_domain<IGPLocatorsDomain>(domain, node, L"GPLocatorsDomain"));
}

// The node is left unnamed because there is nothing in it to apply; the new object is handed out
// as it was made.
bool read_locators_domain(const rc_resources*, const tnode&, IGPDomain** out)
{
    const auto made = make_domain<IGPLocatorsDomain>(CLSID_GPLocatorsDomain);
    return made && hand_out_domain(made.get(), out);
}

// Like the locators writer, it depends on the "type" that accept_domain writes as a side effect of
// the check.
bool write_scene_service_sublayer_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    return static_cast<bool>(accept_domain<IGPSceneServiceSubLayerDomain>(domain, node, L"GPSceneServiceSubLayerDomain"));
}

bool read_scene_service_sublayer_domain(const rc_resources*, const tnode&, IGPDomain** out)
{
    const auto made = make_domain<IGPSceneServiceSubLayerDomain>(CLSID_GPSceneServiceSubLayerDomain);
    return made && hand_out_domain(made.get(), out);
}

// ---- browse filters --------------------------------------------------------------------------

bool write_browse_filters_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    const auto kind = accept_domain<IGPBrowseFiltersDomain>(domain, node, L"GPBrowseFiltersDomain");
    if (!kind)
        return false;
    // May stay null when the domain has no filters; the count is then 0 and the loop, which uses
    // the pointer unchecked, doesn't run.
    com_ptr<IArray> filters;
    kind->get_Filters(filters.put());
    LONG count = 0;
    if (filters)
        filters->get_Count(&count);
    // Written even when empty.
    const tnode list = node.add_child(L"filters");
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        filters->get_Element(i, element.put());
        // An element that isn't a browse filter adds no item, so the stored list can be shorter
        // than the array.
        if (const auto filter = element.as<IGPBrowseFilter>()) {
            unique_bstr text;
            filter->get_Text(text.put());
            put_value(list.add_child(L""), text_of(text.get()));
        }
    }
    return true;
}

// Builds a complete array first and gives it to the domain in one call at the end, so a failure on
// the way hands out nothing.
bool read_browse_filters_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPBrowseFiltersDomain>(CLSID_GPBrowseFiltersDomain);
    const auto filters = create_instance<IArray>(CLSID_Array);
    if (!made || !filters)
        return false;
    const std::vector<tnode> items = node.items(L"filters/");
    for (const tnode& item : items) {
        std::wstring text;
        // An item without a readable value is skipped, whereas failing to make the filter or its
        // string below fails the whole read.
        if (!get_value(item, text))
            continue;
        const auto filter = create_instance<IGPBrowseFilter>(CLSID_GPBrowseFilter);
        const unique_bstr copy = make_bstr(text);
        if (!copy || !filter)
            return false;
        filter->put_Text(copy.get());
        filters->Add(filter.get());
    }
    // Depends on the items found, not on the filters made. An empty or missing list leaves the new
    // object's own filters, while a list whose items were all unreadable replaces them with an
    // empty array.
    if (!items.empty())
        made->putref_Filters(filters.get());
    return hand_out_domain(made.get(), out);
}

// ---- numeric and range -----------------------------------------------------------------------

bool write_numeric_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPNumericDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPNumericDomain");
    if (!kind)
        return false;
    // Written for false as well, unlike the flags that go through write_flag, so the reader sets
    // it either way.
    node.put_bool(L"allowempty", flag_of(kind.get(), &I::get_AllowEmpty));
    const bool low_inclusive = flag_of(kind.get(), &I::get_LowInclusive);
    double low = 0.0;
    kind->get_LowValue(&low);
    // A low bound of 0 that is not inclusive is left out. An inclusive 0 is written because of the
    // flag, and -5 because of its value; in both cases the child gets both keys.
    if (low_inclusive || low != 0.0)
        node.add_child(L"low").put_bool(L"inclusive", low_inclusive).put_double(L"val", low);
    VARIANT_BOOL high_allow = VARIANT_FALSE;
    // Starts at the largest double, the value that stands for no upper bound in the test below. If
    // GetHigh fails without storing anything, "high" is therefore left out.
    double high = std::numeric_limits<double>::max();
    kind->GetHigh(&high_allow, &high);
    // Either difference is enough: a bound of 10 is written even when `allow` is false, and a true
    // `allow` is written even with the largest double.
    if (high_allow != VARIANT_FALSE || high != std::numeric_limits<double>::max())
        node.add_child(L"high").put_bool(L"allow", high_allow != VARIANT_FALSE).put_double(L"val", high);
    return true;
}

bool read_numeric_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPNumericDomain>(CLSID_GPNumericDomain);
    if (!made)
        return false;
    read_flag(node, L"allowempty", [&](VARIANT_BOOL v) { made->put_AllowEmpty(v); });
    // The two keys of "low" are set by separate calls, so one of them alone is applied.
    if (const tnode low = node.child(L"low"); !low.is_null()) {
        read_flag(low, L"inclusive", [&](VARIANT_BOOL v) { made->put_LowInclusive(v); });
        double value = 0.0;
        if (low.get_double(L"val", value))
            made->put_LowValue(value);
    }
    if (const tnode high = node.child(L"high"); !high.is_null()) {
        double value = 0.0;
        // SetHigh takes both values at once, so "val" is required here. A "high" without it is
        // ignored, while a missing "allow" counts as false.
        if (high.get_double(L"val", value)) {
            bool allow = false;
            high.get_bool(L"allow", allow);
            made->SetHigh(allow ? VARIANT_TRUE : VARIANT_FALSE, value);
        }
    }
    return hand_out_domain(made.get(), out);
}

// A bound is written as a double; one that does not convert is written as 0, as an empty one.
bool write_range_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    const auto kind = accept_domain<IGPRangeDomain>(domain, node, L"GPRangeDomain");
    if (!kind)
        return false;
    // Brings a bound of whatever variant type to a double. An integer 7 gives 7.0 and a text that
    // isn't a number gives 0.0. The conversion goes into a second variant, so the value the domain
    // returned stays as it was.
    auto bound = [](HRESULT got, VARIANT* value) {
        unique_variant converted;
        if (FAILED(got) || FAILED(VariantChangeType(converted.get(), value, 0, VT_R8)) || converted.get()->vt != VT_R8)
            return 0.0;
        return converted.get()->dblVal;
    };
    unique_variant min;
    unique_variant max;
    // The getter runs while the arguments are evaluated, so the variant is filled before `bound`
    // looks at it. Both keys are written in every case.
    node.put_double(L"min", bound(kind->get_MinValue(min.get()), min.get()));
    node.put_double(L"max", bound(kind->get_MaxValue(max.get()), max.get()));
    return true;
}

bool read_range_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPRangeDomain>(CLSID_GPRangeDomain);
    if (!made)
        return false;
    auto read_bound = [&](std::wstring_view key, HRESULT (IGPRangeDomain::*put)(VARIANT)) {
        VARIANT value;
        VariantInit(&value);
        // The double is read straight into the variant, whose type is set only once that has
        // worked. With a missing key the setter isn't called and the new object keeps its own
        // bound. A VT_R8 variant owns nothing, so it needs no clearing.
        if (node.get_double(key, value.dblVal)) {
            value.vt = VT_R8;
            (made.get()->*put)(value);
        }
    };
    read_bound(L"min", &IGPRangeDomain::put_MinValue);
    read_bound(L"max", &IGPRangeDomain::put_MaxValue);
    return hand_out_domain(made.get(), out);
}

// ---- layers and tables, tables ---------------------------------------------------------------
// The fourth flag of a layers-and-tables domain follows "musthaverelates" unless the record
// says otherwise: its own key is written only when the two differ.

bool write_layers_and_tables_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPLayersAndTablesDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPLayersAndTablesDomain");
    if (!kind)
        return false;
    write_flag(node, L"hidelayer", flag_of(kind.get(), &I::get_HideLayer));
    write_flag(node, L"musthavejoins", flag_of(kind.get(), &I::get_MustHaveJoins));
    const bool relates = flag_of(kind.get(), &I::get_MustHaveRelates);
    write_flag(node, L"musthaverelates", relates);
    const bool related_tables = flag_of(kind.get(), &I::get_MustHaveRelatedTables);
    // With relates true and related tables false the key is stored as false; with the two the
    // other way round it is stored as true and "musthaverelates" is absent. When they are equal
    // nothing more is needed.
    if (related_tables != relates)
        node.put_bool(L"musthaverelatedtables", related_tables);
    return true;
}

bool read_layers_and_tables_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPLayersAndTablesDomain>(CLSID_GPLayersAndTablesDomain);
    if (!made)
        return false;
    read_flag(node, L"hidelayer", [&](VARIANT_BOOL v) { made->put_HideLayer(v); });
    read_flag(node, L"musthavejoins", [&](VARIANT_BOOL v) { made->put_MustHaveJoins(v); });
    // One stored key sets both properties, which supplies the fourth flag for records that don't
    // name it.
    read_flag(node, L"musthaverelates", [&](VARIANT_BOOL v) {
        made->put_MustHaveRelates(v);
        made->put_MustHaveRelatedTables(v);
    });
    // Must stay after "musthaverelates": that step sets the same property, and done later it would
    // overwrite the record's own value. For a stored true and false, the property goes to true
    // first and ends as false here.
    read_flag(node, L"musthaverelatedtables", [&](VARIANT_BOOL v) { made->put_MustHaveRelatedTables(v); });
    return hand_out_domain(made.get(), out);
}

bool write_tables_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPTablesDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPTablesDomain");
    if (!kind)
        return false;
    // Written as a pair, though the reader applies each key by itself, so a record with only one
    // of them still has an effect.
    write_pair(node, L"hidejoinedlayers", flag_of(kind.get(), &I::get_HideJoinedLayers), L"showonlystandalonetables",
               flag_of(kind.get(), &I::get_ShowOnlyStandaloneTables));
    write_names(node, L"portaltype", portal_type_names(), kind.get(), &I::get_PortalTypeCount, &I::get_PortalType);
    return true;
}

// Unlike the feature class reader, it gets the portal types from the domain's main interface and
// needs no second one.
bool read_tables_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPTablesDomain>(CLSID_GPTablesDomain);
    if (!made)
        return false;
    read_flag(node, L"hidejoinedlayers", [&](VARIANT_BOOL v) { made->put_HideJoinedLayers(v); });
    read_flag(node, L"showonlystandalonetables", [&](VARIANT_BOOL v) { made->put_ShowOnlyStandaloneTables(v); });
    read_names(node, L"portaltype", portal_type_names(), [&](LONG v) { made->AddPortalType(v); });
    return hand_out_domain(made.get(), out);
}

// ---- geodata ---------------------------------------------------------------------------------

bool write_geodata_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPKVGeoDataDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPKVGeoDataDomain");
    if (!kind)
        return false;
    write_class(domain, node, CLSID_GPKVGeoDataDomain);
    const bool check_field = flag_of(kind.get(), &I::get_CheckField);
    node.put_bool(L"checkfield", check_field);
    // The default field is stored only while field checking is on; a name the domain holds with
    // checking off is not kept in the record.
    if (check_field) {
        unique_bstr name;
        kind->get_DefaultField(name.put());
        // SysStringLen gives 0 for a null string as well as for an empty one, so one test covers
        // both.
        if (SysStringLen(name.get()) != 0)
            node.put_text(L"default_field", text_of(name.get()));
    }
    // Single band is on an interface of its own. Where it exists the key is written for false too,
    // so a missing key tells that the domain didn't have the interface.
    if (const auto single = kind.as<IGPDomainSingleBand>())
        node.put_bool(L"singleband", flag_of(single.get(), &IGPDomainSingleBand::get_SingleBand));
    // Data types are objects and not numbers, so they are stored by the name the data type
    // registry gives them, and create_datatype makes them again from it.
    write_list(node, L"datatype", kind.get(), &I::get_DataTypeCount, [&](LONG i, const tnode& item) {
        com_ptr<IGPDataType> type;
        kind->get_DataType(i, type.put());
        put_value(item, datatype_name(type.get()));
    });
    write_names(node, L"fieldtype", field_type_names(), kind.get(), &I::get_FieldTypeCount, &I::get_FieldType);
    write_names(node, L"geometrytype", geometry_type_names(), kind.get(), &I::get_GeometryTypeCount, &I::get_GeometryType);
    return true;
}

bool read_geodata_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain_of_record<IGPKVGeoDataDomain>(node, CLSID_GPKVGeoDataDomain);
    if (!made)
        return false;
    // The three lists are emptied before anything is added, so the domain ends up with only what
    // the record names, whatever its class puts there at the start. A list missing from the record
    // stays empty.
    made->ClearDataTypes();
    made->ClearFieldTypes();
    made->ClearGeometryTypes();
    read_flag(node, L"checkfield", [&](VARIANT_BOOL v) { made->put_CheckField(v); });
    if (const auto single = made.as<IGPDomainSingleBand>())
        read_flag(node, L"singleband", [&](VARIANT_BOOL v) { single->put_SingleBand(v); });
    std::wstring default_field;
    // Read whether or not "checkfield" is true. An empty or missing name leaves the object's
    // default field alone.
    if (node.get_text(L"default_field", default_field) && !default_field.empty())
        if (const unique_bstr name = make_bstr(default_field))
            made->put_DefaultField(name.get());
    read_texts(node, L"datatype", [&](const std::wstring& name) {
        com_ptr<IGPDataType> type;
        // A name for which no data type can be made is skipped. The pointer is tested as well as
        // the result, so that AddDataType gets a real object.
        if (create_datatype(name, type.put()) && type)
            made->AddDataType(type.get());
    });
    read_names(node, L"geometrytype", geometry_type_names(), [&](LONG v) { made->AddGeometryType(v); });
    read_names(node, L"fieldtype", field_type_names(), [&](LONG v) { made->AddFieldType(v); });
    return hand_out_domain(made.get(), out);
}

// ---- search neighbourhood: remove-first, with a flag ------------------------------------------

bool write_search_neighborhood_domain(IGPDomain* domain, const tnode& node, const write_context&)
{
    using I = IGPJWSearchNeighborhoodDomain;
    const auto kind = accept_domain<I>(domain, node, L"GPJWSearchNeighborhoodDomain");
    if (!kind)
        return false;
    // Written only when true, and it stands apart from the name list, which is why this kind isn't
    // described by a name_list_kind.
    write_flag(node, L"chordaldistance", flag_of(kind.get(), &I::get_ChordalDistance));
    write_names(node, L"neighbourtype", search_neighborhood_type_names(), kind.get(), &I::get_NeighborhoodTypeCount,
                &I::get_NeighborhoodType);
    return true;
}

// The search neighbourhood's counterpart of read_name_list_kind, with the flag applied between the
// removal and the additions.
bool read_search_neighborhood_domain(const rc_resources*, const tnode& node, IGPDomain** out)
{
    const auto made = make_domain<IGPJWSearchNeighborhoodDomain>(CLSID_GPJWSearchNeighborhoodDomain);
    if (!made)
        return false;
    // Has to run before read_names below. A record with one type then leaves just that one of the
    // table's values, and a record without the list leaves none of them.
    remove_every(search_neighborhood_type_names(), [&](LONG v) { made->RemoveNeighborhoodType(v); });
    read_flag(node, L"chordaldistance", [&](VARIANT_BOOL v) { made->put_ChordalDistance(v); });
    read_names(node, L"neighbourtype", search_neighborhood_type_names(), [&](LONG v) { made->AddNeighborhoodType(v); });
    return hand_out_domain(made.get(), out);
}

}  // namespace lib_utbx::domain
