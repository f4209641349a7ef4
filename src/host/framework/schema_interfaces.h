// The framework's derived-output schemas (what an output parameter will hold before its
// tool runs) with the fields and extents they describe.
//
// Rules are the framework's codes (-1 is Unset for every rule); getters hand out counted
// references that the caller releases, null when nothing is set.
#pragma once

#include "host/framework/geoprocessing_interfaces.h"

// Every schema class, with the identifier of its class; its interface is I + the name. The
// framework's schema object serves all four (GPSchema.cpp).
#define VORN_FRAMEWORK_SCHEMA_CLASSES(X)                               \
    X(GPFeatureSchema, "81EA3E6E-11AB-477E-8DE6-44698EDF5DAC")         \
    X(GPTableSchema, "43B03A71-40C2-48D5-8DCD-817DED2BAAEB")           \
    X(GPRasterSchema, "BFFBE9EB-497B-4A2D-A174-86F04AEAD774")          \
    X(GPContainerSchema, "313EE06A-E26B-4F72-AD95-9EC065A7C905")

#define VORN_SCHEMA_CLASS_ID(name, clsid) inline constexpr CLSID CLSID_##name = guid_from_literal(clsid);
VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_SCHEMA_CLASS_ID)
#undef VORN_SCHEMA_CLASS_ID

inline constexpr CLSID CLSID_Fields = guid_from_literal("F94F7535-9FDF-11D0-BEC7-00805F7C4268");
inline constexpr CLSID CLSID_Field = guid_from_literal("F94F7534-9FDF-11D0-BEC7-00805F7C4268");
inline constexpr CLSID CLSID_Envelope = guid_from_literal("B5B1D227-EF31-48CE-934E-0DAE8CB56651");

inline constexpr LONG vorn_gp_rule_unset = -1;

// A rectangle in map units; a new one is all 0.0.
COM_INTERFACE(IEnvelope, "1B077914-38C5-11D0-92D2-00805F7C28B0") : public IUnknown
{
    STDMETHOD(QueryCoords)(DOUBLE* xmin, DOUBLE* ymin, DOUBLE* xmax, DOUBLE* ymax) = 0;
    STDMETHOD(PutCoords)(DOUBLE xmin, DOUBLE ymin, DOUBLE xmax, DOUBLE ymax) = 0;
};

// A field of a table: its name, alias, type code and length. A new field has no name or
// alias (null texts), type 0 and length 0.
COM_INTERFACE(IField, "FCB01CB3-9F0B-11D0-BEC7-00805F7C4268") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_AliasName)(BSTR* alias) = 0;
    STDMETHOD(get_Type)(LONG* type) = 0;
    STDMETHOD(get_Length)(LONG* length) = 0;
};

COM_INTERFACE(IFieldEdit, "1BFDB51C-94D6-4674-A97D-15342BD2197F") : public IUnknown
{
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(put_AliasName)(BSTR alias) = 0;
    STDMETHOD(put_Type)(LONG type) = 0;
    STDMETHOD(put_Length)(LONG length) = 0;
};

// An ordered collection of fields.
COM_INTERFACE(IFields, "6B2072E3-23F7-11D1-89D8-006097AFF44E") : public IUnknown
{
    STDMETHOD(get_FieldCount)(LONG* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(get_Field)(LONG index, IField** field) = 0;
    // The index of the first field named `name` (ASCII letters without regard to case), or
    // -1 when there is none; S_OK either way.
    STDMETHOD(FindField)(BSTR name, LONG* index) = 0;
};

COM_INTERFACE(IFieldsEdit, "6B2072E4-23F7-11D1-89D8-006097AFF44E") : public IUnknown
{
    // Appends the field itself (E_INVALIDARG for null).
    STDMETHOD(AddField)(IField* field) = 0;
};

// What every schema has: whether its output copies the first dependency, and whether the
// output catalog path is made for it. Both false in a new schema.
COM_INTERFACE(IGPSchema, "5E78CE61-0B9F-43E8-84E3-C3F0C9DCE34F") : public IUnknown
{
    STDMETHOD(get_CloneDependency)(VARIANT_BOOL* clone) = 0;
    STDMETHOD(put_CloneDependency)(VARIANT_BOOL clone) = 0;
    STDMETHOD(get_GenerateOutputCatalogPath)(VARIANT_BOOL* generate) = 0;
    STDMETHOD(put_GenerateOutputCatalogPath)(VARIANT_BOOL generate) = 0;
};

// A new feature schema: every rule Unset, feature type 1 (simple), geometry type 0, no
// extent, no additional fields.
COM_INTERFACE(IGPFeatureSchema, "C05030D4-B950-4C2E-B30E-E25FB4B9AC12") : public IUnknown
{
    STDMETHOD(get_FeatureTypeRule)(LONG* rule) = 0;
    STDMETHOD(put_FeatureTypeRule)(LONG rule) = 0;
    STDMETHOD(get_FeatureType)(LONG* type) = 0;
    STDMETHOD(put_FeatureType)(LONG type) = 0;
    STDMETHOD(get_GeometryTypeRule)(LONG* rule) = 0;
    STDMETHOD(put_GeometryTypeRule)(LONG rule) = 0;
    STDMETHOD(get_GeometryType)(LONG* type) = 0;
    STDMETHOD(put_GeometryType)(LONG type) = 0;
    STDMETHOD(get_ExtentRule)(LONG* rule) = 0;
    STDMETHOD(put_ExtentRule)(LONG rule) = 0;
    STDMETHOD(get_Extent)(IEnvelope** extent) = 0;
    STDMETHOD(putref_Extent)(IEnvelope* extent) = 0;
    STDMETHOD(get_FieldsRule)(LONG* rule) = 0;
    STDMETHOD(put_FieldsRule)(LONG rule) = 0;
    STDMETHOD(get_AdditionalFields)(IFields** fields) = 0;
    STDMETHOD(putref_AdditionalFields)(IFields* fields) = 0;
};

// A new table schema: fields rule Unset, no additional fields.
COM_INTERFACE(IGPTableSchema, "C0AE4229-E15A-4A16-BE64-35072DA00279") : public IUnknown
{
    STDMETHOD(get_FieldsRule)(LONG* rule) = 0;
    STDMETHOD(put_FieldsRule)(LONG rule) = 0;
    STDMETHOD(get_AdditionalFields)(IFields** fields) = 0;
    STDMETHOD(putref_AdditionalFields)(IFields* fields) = 0;
};

// Raster formats of a raster schema.
inline constexpr LONG vorn_gp_raster_format_img = 0;
inline constexpr LONG vorn_gp_raster_format_grid = 1;
inline constexpr LONG vorn_gp_raster_format_crf = 2;

// A new raster schema: every rule Unset, cell size 0.0, format IMG, no extent.
COM_INTERFACE(IGPRasterSchema, "D16B27A6-7B7D-446F-873B-B92D4040F499") : public IUnknown
{
    STDMETHOD(get_ExtentRule)(LONG* rule) = 0;
    STDMETHOD(put_ExtentRule)(LONG rule) = 0;
    STDMETHOD(get_Extent)(IEnvelope** extent) = 0;
    STDMETHOD(putref_Extent)(IEnvelope* extent) = 0;
    STDMETHOD(get_CellSizeRule)(LONG* rule) = 0;
    STDMETHOD(put_CellSizeRule)(LONG rule) = 0;
    STDMETHOD(get_CellSize)(DOUBLE* size) = 0;
    STDMETHOD(put_CellSize)(DOUBLE size) = 0;
    STDMETHOD(get_RasterRule)(LONG* rule) = 0;
    STDMETHOD(put_RasterRule)(LONG rule) = 0;
    STDMETHOD(get_RasterFormat)(LONG* format) = 0;
    STDMETHOD(put_RasterFormat)(LONG format) = 0;
};

// The values a container output will hold: an IArray of IGPValue objects, or null.
COM_INTERFACE(IGPContainerSchema, "20E9E803-8FB6-426C-B5A9-798897AD3D06") : public IUnknown
{
    STDMETHOD(get_Values)(IArray** values) = 0;
    STDMETHOD(putref_Values)(IArray* values) = 0;
};
