// The framework's domain object: one class over the property bag serves the 22 domain
// kinds. An object is of one kind, fixed when it is made, and answers IGPDomain, IClassID,
// the interface of its kind and the companions of that kind (portal types for feature-class
// domains, raster fields for field domains, the single-band switch for geodata domains).
// Getters and setters of every kind are one line onto a slot; kinds that share a list (the
// geometry types of three kinds, the portal types of two) share its methods.
//
// Accepting values is not modelled: MemberOf takes every value.
#include <limits>

#include "host/framework/class_id.h"
#include "host/framework/class_table.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_domains.h"
#include "host/framework/framework_object.h"
#include "host/framework/variant_slots.h"
#include "platform/com_activation.h"
#include "platform/com_memory.h"
#include "platform/progid.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

// The table macro VORN_FRAMEWORK_DOMAIN_CLASSES is expanded five times: for these enumerators, for
// the base list of GPDomain, for the cases in find_interface, for the registrars and for the tests
// in create_domain. One row therefore adds a kind everywhere at once, as long as an interface
// I##name and a CLSID_##name exist for its name. Starting values are the exception: they are
// written by hand in the constructor's switch.
enum class domain_kind : unsigned char {
#define VORN_DOMAIN_KIND(name, clsid) name,
    VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_DOMAIN_KIND)
#undef VORN_DOMAIN_KIND
};

// The values a new domain of the remove-first kinds holds: every one the framework has.
constexpr LONG all_shapes[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr LONG all_remap_types[] = {1, 2, 3};
// The order here is the order in the list of a new domain. The length is taken from the array by
// fill, so a value can be added or dropped without a count to keep in step.
constexpr LONG all_search_neighborhood_types[] = {0, 1, 2, 4, 5, 6, 12};
// A new geodata domain: the numeric field types and the point, polyline and polygon
// geometries.
constexpr LONG geodata_field_types[] = {0, 1, 2, 3};
constexpr LONG geodata_geometry_types[] = {1, 3, 4};

// The leading comma lets the expansion follow directly after the last fixed base,
// IGPDomainSingleBand. A row named GPStringDomain becomes ", public IGPStringDomain".
#define VORN_DOMAIN_BASE(name, clsid) , public I##name

// The class inherits the interface of every kind, whatever kind an object is, and the methods do
// not look at m_kind. What keeps a string domain from being used as a numeric one is
// find_interface alone, which hands out only the interfaces that belong to the object's kind.
// State other than the kind is kept in m_bag under slot names, so a misspelt name in one getter or
// setter would silently part it from its counterpart.
class GPDomain final : public object_base,
                       public IGPDomain,
                       public IClassID,
                       public IGPDomainPortalTypes,
                       public IGPDomainRasterFields,
                       public IGPDomainSingleBand VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_DOMAIN_BASE) {
public:
    // Every property of the kind starts with a value of its own, so that a domain whose
    // reader set a property to what a new one holds equals a new one.
    GPDomain(domain_kind kind, const CLSID& clsid) : object_base(clsid), m_kind(kind)
    {
        // Slots are written even where the getters would fall back to the same value when a slot
        // is missing. A property added to a kind needs its starting value here as well as a
        // fallback in its getter.
        switch (kind) {
        case domain_kind::GPRangeDomain: {
            // Both bounds start as a VARIANT of type VT_R8 holding 0.0. The type is part of the
            // starting value, since the setters take a whole VARIANT and a caller may store
            // another type.
            VARIANT zero;
            VariantInit(&zero);
            zero.vt = VT_R8;
            zero.dblVal = 0.0;
            put_variant(m_bag, L"MinValue", zero);
            put_variant(m_bag, L"MaxValue", zero);
            break;
        }
        // Only the six flags are set. The lists of feature, geometry and portal types get no
        // starting entries.
        case domain_kind::GPFeatureClassDomain:
            clear_flags({L"Index", L"IndexType", L"HasZ", L"IncludeZ", L"HasM", L"IncludeM"});
            break;
        case domain_kind::GPFieldDomain: clear_flags({L"FilterIndex", L"FilterType", L"UseRasterFields"}); break;
        case domain_kind::GPStringDomain: m_bag.set_text(L"Text", std::wstring()); break;
        // The two limits, 0.0 and the largest double, are the same values that get_LowValue and
        // GetHigh pass as fallbacks. Change them together, or a missing slot and a new domain
        // would report different limits.
        case domain_kind::GPNumericDomain:
            clear_flags({L"AllowEmpty", L"LowInclusive", L"HighAllow"});
            m_bag.set_real(L"LowValue", 0.0);
            m_bag.set_real(L"HighValue", std::numeric_limits<double>::max());
            break;
        case domain_kind::GPLayersAndTablesDomain:
            clear_flags({L"HideLayer", L"MustHaveJoins", L"MustHaveRelates", L"MustHaveRelatedTables"});
            break;
        case domain_kind::GPTablesDomain: clear_flags({L"HideJoinedLayers", L"ShowOnlyStandaloneTables"}); break;
        case domain_kind::GPKVGeoDataDomain:
            clear_flags({L"CheckField", L"SingleBand"});
            // The list holds live data type objects, not class ids, so making a geodata domain
            // activates two other COM classes and needs COM to be ready on the thread. A class
            // that cannot be created is left out without an error, because a constructor has no
            // HRESULT to return. The list may thus start with two, one or no entries, and the
            // raster dataset type comes first when both are made.
            for (const CLSID* type : {&CLSID_DERasterDataset, &CLSID_GPRasterLayer}) {
                com_ptr<IUnknown> made;
                if (SUCCEEDED(CoCreateInstance(*type, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, made.put_void())))
                    m_bag.objects(L"DataTypes").emplace_back(made.get());
            }
            fill(L"FieldTypes", geodata_field_types);
            fill(L"GeometryTypes", geodata_geometry_types);
            break;
        case domain_kind::GPKVNeighborhoodDomain: fill(L"Shapes", all_shapes); break;
        case domain_kind::GPKVRemapDomain: fill(L"RemapTypes", all_remap_types); break;
        case domain_kind::GPJWSearchNeighborhoodDomain:
            clear_flags({L"ChordalDistance"});
            fill(L"NeighborhoodTypes", all_search_neighborhood_types);
            break;
        // Kinds not named above get no starting slots from this constructor.
        default: break;
        }
    }
    FRAMEWORK_OBJECT_UNKNOWN()

    // IGPDomain
    STDMETHOD(MemberOf)(IGPValue*, IGPMessage** message) override
    {
        // The message is optional. A caller that passes a pointer gets null back and so never
        // releases an uninitialised one.
        if (message != nullptr)
            *message = nullptr;
        return S_OK;
    }

    // IClassID
    STDMETHOD(GetCLSID)(CLSID* clsid) override { return GetClassID(clsid); }
    STDMETHOD(GetProgID)(BSTR* progid) override
    {
        // The result is set to null before anything can fail, so each later error return leaves
        // the caller with null and not with a stale pointer.
        RETURN_HR_IF(E_POINTER, progid == nullptr);
        *progid = nullptr;
        // The ProgID arrives in COM task memory, while the caller expects a BSTR to free with
        // SysFreeString. The text is therefore copied, and the holder frees the first buffer on
        // each way out, including the out-of-memory one.
        unique_cotaskmem<wchar_t> text;
        RETURN_IF_FAILED(ProgIDFromCLSID(ClassID(), text.put()));
        *progid = SysAllocString(text.get());
        // SysAllocString reports failure only by returning null, so the HRESULT is derived from
        // the pointer.
        return *progid != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    // Coded values: "Values" and "Codes", one item each per code.
    STDMETHOD(get_CodeCount)(LONG* count) override { return get_count(L"Values", count); }
    STDMETHOD(get_Value)(LONG index, IGPValue** value) override { return get_object_item(L"Values", index, value); }
    STDMETHOD(get_Name)(LONG index, BSTR* code) override { return get_text_item(L"Codes", index, code); }
    // The two lists are tied by position: the value and the text of one code share an index. The
    // value goes first, and if it is refused the method returns before Codes is touched.
    STDMETHOD(AddCode)(IGPValue* value, BSTR code) override
    {
        RETURN_IF_FAILED(add_object(L"Values", value));
        return add_text(L"Codes", code);
    }
    // Wraps the text in a value object and then goes through AddCode, so string codes are stored
    // just like any others. The GPString data type makes the value from the text. A failure in
    // creating the type or the value returns before either list changes.
    STDMETHOD(AddStringCode)(BSTR value, BSTR code) override
    {
        com_ptr<IGPDataType> type;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, IID_IGPDataType, type.put_void()));
        com_ptr<IGPValue> made;
        // A null BSTR is a valid way to say empty text in COM, so it is turned into an empty
        // string before the data type sees it.
        RETURN_IF_FAILED(type->CreateValue(value ? value : const_cast<BSTR>(L""), made.put()));
        return AddCode(made.get(), code);
    }

    // Range
    STDMETHOD(get_MinValue)(VARIANT* value) override { return get_variant(m_bag, L"MinValue", value); }
    STDMETHOD(get_MaxValue)(VARIANT* value) override { return get_variant(m_bag, L"MaxValue", value); }
    STDMETHOD(put_MinValue)(VARIANT value) override { return put_variant(m_bag, L"MinValue", value); }
    STDMETHOD(put_MaxValue)(VARIANT value) override { return put_variant(m_bag, L"MaxValue", value); }

    // Feature class
    STDMETHOD(get_Index)(VARIANT_BOOL* index) override { return get_bool(L"Index", false, index); }
    STDMETHOD(get_IndexType)(VARIANT_BOOL* index_type) override { return get_bool(L"IndexType", false, index_type); }
    STDMETHOD(get_HasZ)(VARIANT_BOOL* has_z) override { return get_bool(L"HasZ", false, has_z); }
    STDMETHOD(get_IncludeZ)(VARIANT_BOOL* include_z) override { return get_bool(L"IncludeZ", false, include_z); }
    STDMETHOD(get_HasM)(VARIANT_BOOL* has_m) override { return get_bool(L"HasM", false, has_m); }
    STDMETHOD(get_IncludeM)(VARIANT_BOOL* include_m) override { return get_bool(L"IncludeM", false, include_m); }
    STDMETHOD(get_FeatureTypeCount)(LONG* count) override { return get_count(L"FeatureTypes", count); }
    STDMETHOD(get_FeatureType)(LONG index, LONG* type) override { return get_int_item(L"FeatureTypes", index, type); }
    // These three setters take C++ bool, while the getters return VARIANT_BOOL. The conversion is
    // done in set_pair.
    STDMETHOD(SetIndex)(bool index, bool index_type) override { return set_pair(L"Index", index, L"IndexType", index_type); }
    STDMETHOD(SetZ)(bool has_z, bool include_z) override { return set_pair(L"HasZ", has_z, L"IncludeZ", include_z); }
    STDMETHOD(SetM)(bool has_m, bool include_m) override { return set_pair(L"HasM", has_m, L"IncludeM", include_m); }
    STDMETHOD(AddFeatureType)(LONG type) override { return add_int(L"FeatureTypes", type); }

    // Geometry types: feature-class, layer and geodata domains.
    STDMETHOD(get_GeometryTypeCount)(LONG* count) override { return get_count(L"GeometryTypes", count); }
    STDMETHOD(get_GeometryType)(LONG index, LONG* type) override { return get_int_item(L"GeometryTypes", index, type); }
    STDMETHOD(AddGeometryType)(LONG type) override { return add_int(L"GeometryTypes", type); }

    // Portal types: feature-class domains (IGPDomainPortalTypes) and tables domains.
    STDMETHOD(get_PortalTypeCount)(LONG* count) override { return get_count(L"PortalTypes", count); }
    STDMETHOD(get_PortalType)(LONG index, LONG* type) override { return get_int_item(L"PortalTypes", index, type); }
    STDMETHOD(AddPortalType)(LONG type) override { return add_int(L"PortalTypes", type); }

    // Field types: field and geodata domains.
    STDMETHOD(get_FieldTypeCount)(LONG* count) override { return get_count(L"FieldTypes", count); }
    STDMETHOD(get_FieldType)(LONG index, LONG* type) override { return get_int_item(L"FieldTypes", index, type); }
    STDMETHOD(AddFieldType)(LONG type) override { return add_int(L"FieldTypes", type); }

    // Field
    STDMETHOD(get_FilterIndex)(VARIANT_BOOL* filter_index) override { return get_bool(L"FilterIndex", false, filter_index); }
    STDMETHOD(get_FilterType)(VARIANT_BOOL* filter_type) override { return get_bool(L"FilterType", false, filter_type); }
    STDMETHOD(get_ExcludeFieldCount)(LONG* count) override { return get_count(L"ExcludeFields", count); }
    STDMETHOD(get_ExcludeField)(LONG index, BSTR* name) override { return get_text_item(L"ExcludeFields", index, name); }
    STDMETHOD(get_KeyFieldCount)(LONG* count) override { return get_count(L"KeyFields", count); }
    STDMETHOD(get_KeyField)(LONG index, BSTR* name) override { return get_text_item(L"KeyFields", index, name); }
    // The flags are compared with VARIANT_FALSE, so any nonzero value counts as true. A caller
    // passing 1 has it stored as VARIANT_TRUE, which is -1, by way of set_pair.
    STDMETHOD(SetFilters)(VARIANT_BOOL filter_index, VARIANT_BOOL filter_type) override
    {
        return set_pair(L"FilterIndex", filter_index != VARIANT_FALSE, L"FilterType", filter_type != VARIANT_FALSE);
    }
    STDMETHOD(AddExcludeField)(BSTR name) override { return add_text(L"ExcludeFields", name); }
    STDMETHOD(AddKeyField)(BSTR name) override { return add_text(L"KeyFields", name); }
    STDMETHOD(get_UseRasterFields)(VARIANT_BOOL* use) override { return get_bool(L"UseRasterFields", false, use); }
    STDMETHOD(put_UseRasterFields)(VARIANT_BOOL use) override { return put_bool(L"UseRasterFields", use); }

    // Composite
    STDMETHOD(get_DomainCount)(LONG* count) override { return get_count(L"Domains", count); }
    STDMETHOD(get_Domain)(LONG index, IGPDomain** domain) override { return get_object_item(L"Domains", index, domain); }
    STDMETHOD(AddDomain)(IGPDomain* domain) override { return add_object(L"Domains", domain); }
    // Swaps one member in place, so the positions of the others do not move. It cannot append:
    // with two members, indexes 0 and 1 are accepted, while -1 and 2 give E_INVALIDARG.
    STDMETHOD(ReplaceDomain)(LONG index, IGPDomain* domain) override
    {
        // The check reads through get_objects, which yields null when there is no such list. The
        // objects call further down makes a missing list, so using it here would let a refused
        // call leave an empty Domains slot behind.
        const object_list* members = m_bag.get_objects(L"Domains");
        RETURN_HR_IF(E_INVALIDARG, members == nullptr || index < 0 || static_cast<std::size_t>(index) >= members->size());
        m_bag.objects(L"Domains")[static_cast<std::size_t>(index)] = com_ptr<IUnknown>(domain);
        return S_OK;
    }

    // String
    STDMETHOD(get_Text)(BSTR* text) override { return get_text(L"Text", text); }
    STDMETHOD(put_Text)(BSTR text) override { return put_text(L"Text", text); }

    // File
    STDMETHOD(get_FileTypeCount)(LONG* count) override { return get_count(L"FileTypes", count); }
    STDMETHOD(get_FileType)(LONG index, BSTR* type) override { return get_text_item(L"FileTypes", index, type); }
    STDMETHOD(AddFileType)(BSTR type) override { return add_text(L"FileTypes", type); }

    // Browse filters
    STDMETHOD(get_Filters)(IArray** filters) override { return get_object(L"Filters", filters); }
    STDMETHOD(putref_Filters)(IArray* filters) override { return put_object(L"Filters", filters); }

    // Numeric
    STDMETHOD(get_AllowEmpty)(VARIANT_BOOL* allow) override { return get_bool(L"AllowEmpty", false, allow); }
    STDMETHOD(get_LowInclusive)(VARIANT_BOOL* inclusive) override { return get_bool(L"LowInclusive", false, inclusive); }
    STDMETHOD(get_LowValue)(DOUBLE* value) override { return get_real(L"LowValue", 0.0, value); }
    // Flag and limit are separate slots, and the limit is handed out whatever the flag says: a new
    // domain gives false together with the largest double. If reading the flag fails, the value is
    // not read.
    STDMETHOD(GetHigh)(VARIANT_BOOL* allow, DOUBLE* value) override
    {
        RETURN_IF_FAILED(get_bool(L"HighAllow", false, allow));
        return get_real(L"HighValue", std::numeric_limits<double>::max(), value);
    }
    STDMETHOD(put_AllowEmpty)(VARIANT_BOOL allow) override { return put_bool(L"AllowEmpty", allow); }
    STDMETHOD(put_LowInclusive)(VARIANT_BOOL inclusive) override { return put_bool(L"LowInclusive", inclusive); }
    STDMETHOD(put_LowValue)(DOUBLE value) override { return put_real(L"LowValue", value); }
    // The limit is stored even when the flag is false. After SetHigh with VARIANT_FALSE and 5.0,
    // GetHigh returns false and 5.0.
    STDMETHOD(SetHigh)(VARIANT_BOOL allow, DOUBLE value) override
    {
        RETURN_IF_FAILED(put_bool(L"HighAllow", allow));
        return put_real(L"HighValue", value);
    }

    // Workspace
    STDMETHOD(get_WorkspaceTypeCount)(LONG* count) override { return get_count(L"WorkspaceTypes", count); }
    STDMETHOD(get_WorkspaceType)(LONG index, LONG* type) override { return get_int_item(L"WorkspaceTypes", index, type); }
    STDMETHOD(AddWorkspaceType)(LONG type) override { return add_int(L"WorkspaceTypes", type); }

    // Layers and tables
    STDMETHOD(get_HideLayer)(VARIANT_BOOL* hide) override { return get_bool(L"HideLayer", false, hide); }
    STDMETHOD(get_MustHaveJoins)(VARIANT_BOOL* must) override { return get_bool(L"MustHaveJoins", false, must); }
    STDMETHOD(get_MustHaveRelates)(VARIANT_BOOL* must) override { return get_bool(L"MustHaveRelates", false, must); }
    STDMETHOD(get_MustHaveRelatedTables)(VARIANT_BOOL* must) override { return get_bool(L"MustHaveRelatedTables", false, must); }
    STDMETHOD(put_HideLayer)(VARIANT_BOOL hide) override { return put_bool(L"HideLayer", hide); }
    STDMETHOD(put_MustHaveJoins)(VARIANT_BOOL must) override { return put_bool(L"MustHaveJoins", must); }
    STDMETHOD(put_MustHaveRelates)(VARIANT_BOOL must) override { return put_bool(L"MustHaveRelates", must); }
    STDMETHOD(put_MustHaveRelatedTables)(VARIANT_BOOL must) override { return put_bool(L"MustHaveRelatedTables", must); }

    // Tables
    STDMETHOD(get_HideJoinedLayers)(VARIANT_BOOL* hide) override { return get_bool(L"HideJoinedLayers", false, hide); }
    STDMETHOD(get_ShowOnlyStandaloneTables)(VARIANT_BOOL* only) override
    {
        return get_bool(L"ShowOnlyStandaloneTables", false, only);
    }
    STDMETHOD(put_HideJoinedLayers)(VARIANT_BOOL hide) override { return put_bool(L"HideJoinedLayers", hide); }
    STDMETHOD(put_ShowOnlyStandaloneTables)(VARIANT_BOOL only) override { return put_bool(L"ShowOnlyStandaloneTables", only); }

    // Geodata
    STDMETHOD(get_CheckField)(VARIANT_BOOL* check) override { return get_bool(L"CheckField", false, check); }
    STDMETHOD(get_DefaultField)(BSTR* name) override { return get_text(L"DefaultField", name); }
    STDMETHOD(get_DataTypeCount)(LONG* count) override { return get_count(L"DataTypes", count); }
    STDMETHOD(get_DataType)(LONG index, IGPDataType** type) override { return get_object_item(L"DataTypes", index, type); }
    // A new geodata domain starts with filled lists, so a caller that wants a narrower set has to
    // clear before adding. Geometry types start as 1, 3 and 4; clearing and then adding 4 leaves
    // just 4, whereas adding alone would keep 1 and 3.
    STDMETHOD(ClearDataTypes)() override { return clear(L"DataTypes"); }
    STDMETHOD(ClearFieldTypes)() override { return clear(L"FieldTypes"); }
    STDMETHOD(ClearGeometryTypes)() override { return clear(L"GeometryTypes"); }
    STDMETHOD(put_CheckField)(VARIANT_BOOL check) override { return put_bool(L"CheckField", check); }
    STDMETHOD(put_DefaultField)(BSTR name) override { return put_text(L"DefaultField", name); }
    STDMETHOD(AddDataType)(IGPDataType* type) override { return add_object(L"DataTypes", type); }
    STDMETHOD(get_SingleBand)(VARIANT_BOOL* single) override { return get_bool(L"SingleBand", false, single); }
    STDMETHOD(put_SingleBand)(VARIANT_BOOL single) override { return put_bool(L"SingleBand", single); }

    // Neighbourhood shapes, remap kinds, search neighbourhood types
    STDMETHOD(get_ShapeCount)(LONG* count) override { return get_count(L"Shapes", count); }
    STDMETHOD(get_Shape)(LONG index, LONG* shape) override { return get_int_item(L"Shapes", index, shape); }
    // Removal goes by the value, while get_Shape goes by position. In a new domain the value 3
    // sits at position 2, so the two must not be mixed up. The same holds for remap and
    // neighbourhood types, where the value 12 starts at position 6.
    STDMETHOD(RemoveShape)(LONG shape) override { return remove_int(L"Shapes", shape); }
    STDMETHOD(AddShape)(LONG shape) override { return add_int(L"Shapes", shape); }
    STDMETHOD(get_RemapTypeCount)(LONG* count) override { return get_count(L"RemapTypes", count); }
    STDMETHOD(get_RemapType)(LONG index, LONG* type) override { return get_int_item(L"RemapTypes", index, type); }
    STDMETHOD(RemoveRemapType)(LONG type) override { return remove_int(L"RemapTypes", type); }
    STDMETHOD(AddRemapType)(LONG type) override { return add_int(L"RemapTypes", type); }
    STDMETHOD(get_ChordalDistance)(VARIANT_BOOL* chordal) override { return get_bool(L"ChordalDistance", false, chordal); }
    STDMETHOD(get_NeighborhoodTypeCount)(LONG* count) override { return get_count(L"NeighborhoodTypes", count); }
    STDMETHOD(get_NeighborhoodType)(LONG index, LONG* type) override { return get_int_item(L"NeighborhoodTypes", index, type); }
    STDMETHOD(RemoveNeighborhoodType)(LONG type) override { return remove_int(L"NeighborhoodTypes", type); }
    STDMETHOD(put_ChordalDistance)(VARIANT_BOOL chordal) override { return put_bool(L"ChordalDistance", chordal); }
    STDMETHOD(AddNeighborhoodType)(LONG type) override { return add_int(L"NeighborhoodTypes", type); }

    // Dataset, map, scene service layer
    STDMETHOD(get_DatasetTypeCount)(LONG* count) override { return get_count(L"DatasetTypes", count); }
    STDMETHOD(get_DatasetType)(LONG index, LONG* type) override { return get_int_item(L"DatasetTypes", index, type); }
    STDMETHOD(AddDatasetType)(LONG type) override { return add_int(L"DatasetTypes", type); }
    STDMETHOD(get_MapTypeCount)(LONG* count) override { return get_count(L"MapTypes", count); }
    STDMETHOD(get_MapType)(LONG index, LONG* type) override { return get_int_item(L"MapTypes", index, type); }
    STDMETHOD(AddMapType)(LONG type) override { return add_int(L"MapTypes", type); }
    STDMETHOD(get_ServiceLayerTypeCount)(LONG* count) override { return get_count(L"ServiceLayerTypes", count); }
    STDMETHOD(get_ServiceLayerType)(LONG index, LONG* type) override { return get_int_item(L"ServiceLayerTypes", index, type); }
    STDMETHOD(AddServiceLayerType)(LONG type) override { return add_int(L"ServiceLayerTypes", type); }

protected:
    // Maps an interface id to the matching base of this object. Each return needs its own
    // static_cast: with many bases, each interface has its own place and its own method table
    // inside the object, and since the result is a plain void pointer, returning this directly
    // would give callers the wrong table.
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IGPDomain)
            return static_cast<IGPDomain*>(this);
        if (iid == IID_IClassID)
            return static_cast<IClassID*>(this);
        // The static_cast would compile for any kind, since the class inherits the companions
        // unconditionally. The test on m_kind is what limits each of the three to its own kind.
        if (iid == uuidof<IGPDomainPortalTypes>() && m_kind == domain_kind::GPFeatureClassDomain)
            return static_cast<IGPDomainPortalTypes*>(this);
        if (iid == uuidof<IGPDomainRasterFields>() && m_kind == domain_kind::GPFieldDomain)
            return static_cast<IGPDomainRasterFields*>(this);
        if (iid == uuidof<IGPDomainSingleBand>() && m_kind == domain_kind::GPKVGeoDataDomain)
            return static_cast<IGPDomainSingleBand*>(this);
        // Only the case of the object's own kind is entered, and it compares against one
        // interface. A string domain asked for IGPNumericDomain finds no match in its case, breaks
        // out and ends at the base class call below.
        switch (m_kind) {
#define VORN_DOMAIN_INTERFACE(name, clsid)         \
    case domain_kind::name:                        \
        if (iid == uuidof<I##name>())              \
            return static_cast<I##name*>(this);    \
        break;
            VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_DOMAIN_INTERFACE)
#undef VORN_DOMAIN_INTERFACE
        }
        // Ids not matched above are left to the base class to answer or refuse.
        return object_base::find_interface(iid);
    }

private:
    // Writes an explicit false into each slot and does not remove it, in contrast to clear below.
    void clear_flags(std::initializer_list<const wchar_t*> slots)
    {
        for (const wchar_t* slot : slots)
            m_bag.set_bool(slot, false);
    }

    // The array is taken by reference so that the compiler deduces N. Passing a pointer would not
    // compile, which rules out a wrong length.
    template <std::size_t N>
    void fill(const wchar_t* slot, const LONG (&values)[N])
    {
        // Assigning replaces whatever the list held, so the result is exactly the array, in its
        // order.
        m_bag.ints(slot).assign(values, values + N);
    }

    // Stores two related flags as exact VARIANT_TRUE or VARIANT_FALSE. The first is written before
    // the second is tried, and a failure on the first returns with the second unchanged.
    HRESULT set_pair(const wchar_t* first, bool first_value, const wchar_t* second, bool second_value) noexcept
    {
        RETURN_IF_FAILED(put_bool(first, first_value ? VARIANT_TRUE : VARIANT_FALSE));
        return put_bool(second, second_value ? VARIANT_TRUE : VARIANT_FALSE);
    }

    // Removes the whole slot and does not leave an empty list in it. It reports success whether or
    // not there was anything to remove.
    HRESULT clear(const wchar_t* slot) noexcept
    {
        m_bag.erase(slot);
        return S_OK;
    }

    // Constant because find_interface depends on it: COM requires that an object keeps answering
    // the same set of interfaces for its whole life.
    const domain_kind m_kind;
};

#undef VORN_DOMAIN_BASE

// The browse filter: a text, nothing else. The class is also the host's plain text value,
// whose text is the same slot.
class GPBrowseFilter final : public object_base, public IGPBrowseFilter, public IGPValue {
public:
    // No text is stored here, so a new filter has no Text slot from this constructor. IsEmpty is
    // written to cope with that.
    GPBrowseFilter() : object_base(CLSID_GPBrowseFilter) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Text)(BSTR* text) override { return get_text(L"Text", text); }
    // The setters of both interfaces, and Empty, write this one slot, so a text set through
    // IGPBrowseFilter is seen at once through IGPValue and the other way round.
    STDMETHOD(put_Text)(BSTR text) override { return put_text(L"Text", text); }

    // IGPValue: a text of no particular data type.
    STDMETHOD(get_DataType)(IGPDataType** type) override
    {
        // The out pointer is cleared before the error is returned, so a caller that ignores
        // E_NOTIMPL holds null and not garbage.
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(IsEmpty)(VARIANT_BOOL* empty) override
    {
        RETURN_HR_IF(E_POINTER, empty == nullptr);
        // A missing slot and a stored text of zero length both count as empty. The null test has
        // to come first, as the second test reads through the pointer. The || binds tighter than
        // the conditional, so the two tests together choose the result.
        const std::wstring* text = m_bag.get_text(L"Text");
        *empty = text == nullptr || text->empty() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // A null BSTR means empty text by COM convention, so emptying goes through the ordinary
    // setter.
    STDMETHOD(Empty)() override { return put_text(L"Text", nullptr); }
    STDMETHOD(GetAsText)(BSTR* text) override { return get_text(L"Text", text); }
    STDMETHOD(SetAsText)(BSTR text, IGPMessage** message) override
    {
        // The text is not parsed or checked here, so there is never a message to report. The
        // pointer is cleared for callers that look at it anyway.
        if (message != nullptr)
            *message = nullptr;
        return put_text(L"Text", text);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        // Both interfaces are answered for each filter object; there is no kind to test as in
        // GPDomain.
        if (iid == uuidof<IGPBrowseFilter>())
            return static_cast<IGPBrowseFilter*>(this);
        if (iid == IID_IGPValue)
            return static_cast<IGPValue*>(this);
        return object_base::find_interface(iid);
    }
};

// Each row becomes a constant object whose constructor runs during static initialisation and ties
// a class id to a function that creates the object. The lambda captures nothing, as the kind and
// the class id are pasted in from the row's name. Objects made this way carry the class id of
// their kind.
#define VORN_DOMAIN_REGISTRAR(name, clsid)                                                                             \
    const class_registrar name##_registrar(CLSID_##name, [](REFIID iid, void** object) {                               \
        return create_object<GPDomain>(iid, object, domain_kind::name, CLSID_##name);                                    \
    });
VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_DOMAIN_REGISTRAR)
#undef VORN_DOMAIN_REGISTRAR

const class_registrar filter_registrar(CLSID_GPBrowseFilter,
                                       [](REFIID iid, void** object) { return create_object<GPBrowseFilter>(iid, object); });

}  // namespace

// Makes a domain whose kind is chosen by interface id and whose class id comes from the caller.
// Unlike the registrars, it lets an object behave as one kind while reporting another class id:
// passing the id of IGPStringDomain as kind gives a string domain that carries whatever clsid was
// passed. The iid names the interface wanted on the result and is independent of kind.
HRESULT create_domain(REFIID kind, REFCLSID clsid, REFIID iid, void** object)
{
// The second macro parameter is called text on purpose of scope: the body uses clsid, which must
// mean the function's argument. Were the parameter named clsid as in the other macros, the
// preprocessor would put the table's entry there instead.
#define VORN_DOMAIN_OF_KIND(name, text)                                            \
    if (kind == uuidof<I##name>())                                                 \
        return create_object<GPDomain>(iid, object, domain_kind::name, clsid);
    VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_DOMAIN_OF_KIND)
#undef VORN_DOMAIN_OF_KIND
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    // Reached only when no row matches kind. The out pointer is checked and cleared here because a
    // matching row has already returned through create_object, which receives the pointer itself.
    return E_INVALIDARG;
}

}  // namespace framework
