// The framework's schema object: one class over the property bag serves the four schema
// kinds. An object is of one kind, fixed when it is made, and answers IGPSchema and the
// interface of its kind; kinds that share a property (the extent of feature and raster
// schemas, the fields of feature and table schemas) share its methods. A new schema has
// every rule Unset, feature type 1, geometry type 0, cell size 0.0, format IMG, both flags
// false, no extent, no fields, no values.
#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/schema_interfaces.h"

namespace framework {

namespace {

enum class schema_kind : unsigned char {
#define VORN_SCHEMA_KIND(name, clsid) name,
    VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_SCHEMA_KIND)
#undef VORN_SCHEMA_KIND
};

constexpr LONG simple_feature_type = 1;

#define VORN_SCHEMA_BASE(name, clsid) , public I##name

class GPSchema final : public object_base, public IGPSchema VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_SCHEMA_BASE) {
public:
    // Every property of the kind starts with a value of its own, so that a schema whose
    // reader set a property to what a new one holds equals a new one.
    GPSchema(schema_kind kind, const CLSID& clsid) : object_base(clsid), m_kind(kind)
    {
        m_bag.set_bool(L"CloneDependency", false);
        m_bag.set_bool(L"GenerateOutputCatalogPath", false);
        switch (kind) {
        case schema_kind::GPFeatureSchema:
            unset({L"FeatureTypeRule", L"GeometryTypeRule", L"ExtentRule", L"FieldsRule"});
            m_bag.set_int(L"FeatureType", simple_feature_type);
            m_bag.set_int(L"GeometryType", 0);
            break;
        case schema_kind::GPTableSchema: unset({L"FieldsRule"}); break;
        case schema_kind::GPRasterSchema:
            unset({L"ExtentRule", L"CellSizeRule", L"RasterRule"});
            m_bag.set_real(L"CellSize", 0.0);
            m_bag.set_int(L"RasterFormat", vorn_gp_raster_format_img);
            break;
        case schema_kind::GPContainerSchema: break;
        }
    }
    FRAMEWORK_OBJECT_UNKNOWN()

    // IGPSchema
    STDMETHOD(get_CloneDependency)(VARIANT_BOOL* clone) override { return get_bool(L"CloneDependency", false, clone); }
    STDMETHOD(put_CloneDependency)(VARIANT_BOOL clone) override { return put_bool(L"CloneDependency", clone); }
    STDMETHOD(get_GenerateOutputCatalogPath)(VARIANT_BOOL* generate) override
    {
        return get_bool(L"GenerateOutputCatalogPath", false, generate);
    }
    STDMETHOD(put_GenerateOutputCatalogPath)(VARIANT_BOOL generate) override
    {
        return put_bool(L"GenerateOutputCatalogPath", generate);
    }

    // Feature
    STDMETHOD(get_FeatureTypeRule)(LONG* rule) override { return get_long(L"FeatureTypeRule", vorn_gp_rule_unset, rule); }
    STDMETHOD(put_FeatureTypeRule)(LONG rule) override { return put_long(L"FeatureTypeRule", rule); }
    STDMETHOD(get_FeatureType)(LONG* type) override { return get_long(L"FeatureType", simple_feature_type, type); }
    STDMETHOD(put_FeatureType)(LONG type) override { return put_long(L"FeatureType", type); }
    STDMETHOD(get_GeometryTypeRule)(LONG* rule) override { return get_long(L"GeometryTypeRule", vorn_gp_rule_unset, rule); }
    STDMETHOD(put_GeometryTypeRule)(LONG rule) override { return put_long(L"GeometryTypeRule", rule); }
    STDMETHOD(get_GeometryType)(LONG* type) override { return get_long(L"GeometryType", 0, type); }
    STDMETHOD(put_GeometryType)(LONG type) override { return put_long(L"GeometryType", type); }

    // Feature and raster
    STDMETHOD(get_ExtentRule)(LONG* rule) override { return get_long(L"ExtentRule", vorn_gp_rule_unset, rule); }
    STDMETHOD(put_ExtentRule)(LONG rule) override { return put_long(L"ExtentRule", rule); }
    STDMETHOD(get_Extent)(IEnvelope** extent) override { return get_object(L"Extent", extent); }
    STDMETHOD(putref_Extent)(IEnvelope* extent) override { return put_object(L"Extent", extent); }

    // Feature and table
    STDMETHOD(get_FieldsRule)(LONG* rule) override { return get_long(L"FieldsRule", vorn_gp_rule_unset, rule); }
    STDMETHOD(put_FieldsRule)(LONG rule) override { return put_long(L"FieldsRule", rule); }
    STDMETHOD(get_AdditionalFields)(IFields** fields) override { return get_object(L"AdditionalFields", fields); }
    STDMETHOD(putref_AdditionalFields)(IFields* fields) override { return put_object(L"AdditionalFields", fields); }

    // Raster
    STDMETHOD(get_CellSizeRule)(LONG* rule) override { return get_long(L"CellSizeRule", vorn_gp_rule_unset, rule); }
    STDMETHOD(put_CellSizeRule)(LONG rule) override { return put_long(L"CellSizeRule", rule); }
    STDMETHOD(get_CellSize)(DOUBLE* size) override { return get_real(L"CellSize", 0.0, size); }
    STDMETHOD(put_CellSize)(DOUBLE size) override { return put_real(L"CellSize", size); }
    STDMETHOD(get_RasterRule)(LONG* rule) override { return get_long(L"RasterRule", vorn_gp_rule_unset, rule); }
    STDMETHOD(put_RasterRule)(LONG rule) override { return put_long(L"RasterRule", rule); }
    STDMETHOD(get_RasterFormat)(LONG* format) override { return get_long(L"RasterFormat", vorn_gp_raster_format_img, format); }
    STDMETHOD(put_RasterFormat)(LONG format) override { return put_long(L"RasterFormat", format); }

    // Container
    STDMETHOD(get_Values)(IArray** values) override { return get_object(L"Values", values); }
    STDMETHOD(putref_Values)(IArray* values) override { return put_object(L"Values", values); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPSchema>())
            return static_cast<IGPSchema*>(this);
        switch (m_kind) {
#define VORN_SCHEMA_INTERFACE(name, clsid)      \
    case schema_kind::name:                     \
        if (iid == uuidof<I##name>())           \
            return static_cast<I##name*>(this); \
        break;
            VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_SCHEMA_INTERFACE)
#undef VORN_SCHEMA_INTERFACE
        }
        return object_base::find_interface(iid);
    }

private:
    void unset(std::initializer_list<const wchar_t*> rules)
    {
        for (const wchar_t* rule : rules)
            m_bag.set_int(rule, vorn_gp_rule_unset);
    }

    const schema_kind m_kind;
};

#undef VORN_SCHEMA_BASE

#define VORN_SCHEMA_REGISTRAR(name, clsid)                                                                             \
    const class_registrar name##_registrar(CLSID_##name, [](REFIID iid, void** object) {                               \
        return create_object<GPSchema>(iid, object, schema_kind::name, CLSID_##name);                                    \
    });
VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_SCHEMA_REGISTRAR)
#undef VORN_SCHEMA_REGISTRAR

}  // namespace

}  // namespace framework
