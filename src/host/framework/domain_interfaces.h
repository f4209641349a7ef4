// The framework's domain classes: the 22 kinds of domain a tool parameter can carry, each
// answering IGPDomain and the interface of its kind, and the companions some kinds offer
// (portal types, raster fields, the single-band switch, browse filters). Every domain also
// answers IClassID with its class identifier.
//
// Lists are read by count and index (E_INVALIDARG for an index outside 0..count-1) and grow
// by Add; enumerated values are the framework's codes (geometry types, field types, ...).
// Getters hand out counted references and BSTRs that the caller frees.
#pragma once

#include "host/framework/class_id.h"
#include "host/framework/geoprocessing_interfaces.h"

// Every domain class, with the identifier of its class; its interface is I + the name. The
// framework's domain object serves all of them (GPDomain.cpp).
#define VORN_FRAMEWORK_DOMAIN_CLASSES(X)                                        \
    X(GPCodedValueDomain, "A11E0871-6607-4BD4-87D0-35E0189AEE59")               \
    X(GPRangeDomain, "5B2241C0-A61C-11D5-931D-0080C71A3226")                    \
    X(GPFeatureClassDomain, "652EC5FF-1772-49AB-B7C7-439143D44D56")             \
    X(GPFieldDomain, "D7FFAFF1-5990-4828-8263-AA93C1C0BD6A")                    \
    X(GPCompositeDomain, "F9AE1125-48EF-412D-AB8C-AD917F3D5F8E")                \
    X(GPStringDomain, "F84C6C1C-47FF-11D2-9933-0000F80372B4")                   \
    X(GPFileDomain, "3EDC8E3A-FF87-47E1-AF34-09BB4CB22DA9")                     \
    X(GPBrowseFiltersDomain, "454EEC4D-326F-4537-ACAF-264BF7B8BF74")            \
    X(GPNumericDomain, "ADDDE180-3922-48F7-87C8-342FFAE41161")                  \
    X(GPWorkspaceDomain, "0238381E-083F-4D29-933D-09B46ECCCF73")                \
    X(GPLayerDomain, "BDD613E8-E39E-4CE3-B9A3-BC5DBE1A9131")                    \
    X(GPLayersAndTablesDomain, "ECE7A40D-C09C-4DA1-BE5D-1A6D17FE6A82")          \
    X(GPTablesDomain, "5BDA0002-2574-492E-A397-8255FDFF2D58")                   \
    X(GPKVGeoDataDomain, "616F905F-756D-46C1-A5E9-A77076C8C740")                \
    X(GPKVNeighborhoodDomain, "254C70FC-F9F5-4BAF-A039-0C5CD3733805")           \
    X(GPKVRemapDomain, "ACA8516D-30D9-4002-8744-6241350E6F73")                  \
    X(GPDatasetDomain, "507CDA98-CEFD-4BFC-BF14-21A41B773E2D")                  \
    X(GPLocatorsDomain, "3B369DC7-B987-42C6-8767-F1EE5711891C")                 \
    X(GPMapDomain, "1D023050-2555-48FF-8149-58E96F661A58")                      \
    X(GPJWSearchNeighborhoodDomain, "C429CDA0-FB26-47E9-AD79-DD232AEFFBEC")     \
    X(GPSceneServiceSubLayerDomain, "D2D4C366-90C5-4A06-A299-7CAED10EA1AF")     \
    X(GPSceneServiceLayerDomain, "D1AC97A5-98D4-453E-82E9-7E2533FA0E65")

#define VORN_DOMAIN_CLASS_ID(name, clsid) inline constexpr CLSID CLSID_##name = guid_from_literal(clsid);
VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_DOMAIN_CLASS_ID)
#undef VORN_DOMAIN_CLASS_ID

// A browse filter of a browse-filters domain.
inline constexpr CLSID CLSID_GPBrowseFilter = guid_from_literal("6A348533-B667-4A05-ABB0-0024110D17F0");

COM_INTERFACE(IGPCodedValueDomain, "41DC44A0-D2EB-11D5-933F-0080C71A3226") : public IUnknown
{
    STDMETHOD(get_CodeCount)(LONG* count) = 0;
    STDMETHOD(get_Value)(LONG index, IGPValue** value) = 0;
    // The code's text (its display name).
    STDMETHOD(get_Name)(LONG index, BSTR* code) = 0;
    STDMETHOD(AddCode)(IGPValue* value, BSTR code) = 0;
    // Adds a code whose value is a GPString value of `value`.
    STDMETHOD(AddStringCode)(BSTR value, BSTR code) = 0;
};

// The bounds are kept as given; new domains have 0.0 for both.
COM_INTERFACE(IGPRangeDomain, "FCB6BF32-475D-11D2-9932-0000F80372B4") : public IUnknown
{
    STDMETHOD(get_MinValue)(VARIANT* value) = 0;
    STDMETHOD(get_MaxValue)(VARIANT* value) = 0;
    // E_INVALIDARG for a VARIANT type a property bag cannot hold.
    STDMETHOD(put_MinValue)(VARIANT value) = 0;
    STDMETHOD(put_MaxValue)(VARIANT value) = 0;
};

COM_INTERFACE(IGPFeatureClassDomain, "ABA2A43C-AEA0-4C46-AF5D-CD47BEA03277") : public IUnknown
{
    STDMETHOD(get_Index)(VARIANT_BOOL* index) = 0;
    STDMETHOD(get_IndexType)(VARIANT_BOOL* index_type) = 0;
    STDMETHOD(get_HasZ)(VARIANT_BOOL* has_z) = 0;
    STDMETHOD(get_IncludeZ)(VARIANT_BOOL* include_z) = 0;
    STDMETHOD(get_HasM)(VARIANT_BOOL* has_m) = 0;
    STDMETHOD(get_IncludeM)(VARIANT_BOOL* include_m) = 0;
    STDMETHOD(get_GeometryTypeCount)(LONG* count) = 0;
    STDMETHOD(get_GeometryType)(LONG index, LONG* type) = 0;
    STDMETHOD(get_FeatureTypeCount)(LONG* count) = 0;
    STDMETHOD(get_FeatureType)(LONG index, LONG* type) = 0;
    // Each pair is set in one call.
    STDMETHOD(SetIndex)(bool index, bool index_type) = 0;
    STDMETHOD(SetZ)(bool has_z, bool include_z) = 0;
    STDMETHOD(SetM)(bool has_m, bool include_m) = 0;
    STDMETHOD(AddGeometryType)(LONG type) = 0;
    STDMETHOD(AddFeatureType)(LONG type) = 0;
};

// The portal item types a feature-class domain accepts.
COM_INTERFACE(IGPDomainPortalTypes, "2C003652-7D78-4FF4-A216-014E94F940AA") : public IUnknown
{
    STDMETHOD(get_PortalTypeCount)(LONG* count) = 0;
    STDMETHOD(get_PortalType)(LONG index, LONG* type) = 0;
    STDMETHOD(AddPortalType)(LONG type) = 0;
};

COM_INTERFACE(IGPFieldDomain, "638026F2-F9C4-4A39-A6C6-6932A0D51FE3") : public IUnknown
{
    STDMETHOD(get_FilterIndex)(VARIANT_BOOL* filter_index) = 0;
    STDMETHOD(get_FilterType)(VARIANT_BOOL* filter_type) = 0;
    STDMETHOD(get_FieldTypeCount)(LONG* count) = 0;
    STDMETHOD(get_FieldType)(LONG index, LONG* type) = 0;
    STDMETHOD(get_ExcludeFieldCount)(LONG* count) = 0;
    STDMETHOD(get_ExcludeField)(LONG index, BSTR* name) = 0;
    STDMETHOD(get_KeyFieldCount)(LONG* count) = 0;
    STDMETHOD(get_KeyField)(LONG index, BSTR* name) = 0;
    // Both filter flags in one call.
    STDMETHOD(SetFilters)(VARIANT_BOOL filter_index, VARIANT_BOOL filter_type) = 0;
    STDMETHOD(AddFieldType)(LONG type) = 0;
    STDMETHOD(AddExcludeField)(BSTR name) = 0;
    STDMETHOD(AddKeyField)(BSTR name) = 0;
};

// Whether a field domain also offers the fields of rasters.
COM_INTERFACE(IGPDomainRasterFields, "B94013BD-8E40-4DCF-AC8B-29807F15D3BF") : public IUnknown
{
    STDMETHOD(get_UseRasterFields)(VARIANT_BOOL* use) = 0;
    STDMETHOD(put_UseRasterFields)(VARIANT_BOOL use) = 0;
};

// Members keep their places; a null member is kept as null.
COM_INTERFACE(IGPCompositeDomain, "7B64E034-8B4B-4896-8E9C-2C4D2B4F51F3") : public IUnknown
{
    STDMETHOD(get_DomainCount)(LONG* count) = 0;
    STDMETHOD(get_Domain)(LONG index, IGPDomain** domain) = 0;
    STDMETHOD(AddDomain)(IGPDomain* domain) = 0;
    // Puts `domain` (may be null) in the place of member `index`; E_INVALIDARG for an index
    // outside 0..count-1.
    STDMETHOD(ReplaceDomain)(LONG index, IGPDomain* domain) = 0;
};

// New domains have an empty text.
COM_INTERFACE(IGPStringDomain, "FCB6BF34-475D-11D2-9932-0000F80372B4") : public IUnknown
{
    STDMETHOD(get_Text)(BSTR* text) = 0;
    STDMETHOD(put_Text)(BSTR text) = 0;
};

COM_INTERFACE(IGPFileDomain, "137CBD70-2B0B-4549-AA65-B0490D774EA0") : public IUnknown
{
    STDMETHOD(get_FileTypeCount)(LONG* count) = 0;
    STDMETHOD(get_FileType)(LONG index, BSTR* type) = 0;
    STDMETHOD(AddFileType)(BSTR type) = 0;
};

// One filter of a browse-filters domain (CLSID_GPBrowseFilter).
COM_INTERFACE(IGPBrowseFilter, "FB2CD654-2BF9-45C4-8BF5-F03C3214AB84") : public IUnknown
{
    STDMETHOD(get_Text)(BSTR* text) = 0;
    STDMETHOD(put_Text)(BSTR text) = 0;
};

COM_INTERFACE(IGPBrowseFiltersDomain, "C7CACCEB-490F-406A-89B3-AB645AC5915C") : public IUnknown
{
    // The domain's own collection of filters (an IArray), or null when none was set.
    STDMETHOD(get_Filters)(IArray** filters) = 0;
    STDMETHOD(putref_Filters)(IArray* filters) = 0;
};

// New domains: empty values not allowed, low bound 0.0 exclusive, high bound the largest
// double and not allowed.
COM_INTERFACE(IGPNumericDomain, "8314B3A2-0001-450B-A503-7B152D2A6E28") : public IUnknown
{
    STDMETHOD(get_AllowEmpty)(VARIANT_BOOL* allow) = 0;
    STDMETHOD(get_LowInclusive)(VARIANT_BOOL* inclusive) = 0;
    STDMETHOD(get_LowValue)(DOUBLE* value) = 0;
    // Whether the high bound applies, and its value, in one call.
    STDMETHOD(GetHigh)(VARIANT_BOOL* allow, DOUBLE* value) = 0;
    STDMETHOD(put_AllowEmpty)(VARIANT_BOOL allow) = 0;
    STDMETHOD(put_LowInclusive)(VARIANT_BOOL inclusive) = 0;
    STDMETHOD(put_LowValue)(DOUBLE value) = 0;
    STDMETHOD(SetHigh)(VARIANT_BOOL allow, DOUBLE value) = 0;
};

COM_INTERFACE(IGPWorkspaceDomain, "7FEEBBDF-AF2E-4FE1-B28A-DB6BF5B9C869") : public IUnknown
{
    STDMETHOD(get_WorkspaceTypeCount)(LONG* count) = 0;
    STDMETHOD(get_WorkspaceType)(LONG index, LONG* type) = 0;
    STDMETHOD(AddWorkspaceType)(LONG type) = 0;
};

COM_INTERFACE(IGPLayerDomain, "AA47D361-0125-4FE8-B9CA-958BE11D49A5") : public IUnknown
{
    STDMETHOD(get_GeometryTypeCount)(LONG* count) = 0;
    STDMETHOD(get_GeometryType)(LONG index, LONG* type) = 0;
    STDMETHOD(AddGeometryType)(LONG type) = 0;
};

COM_INTERFACE(IGPLayersAndTablesDomain, "A875E6F9-613D-4E85-9F7A-6B9422F5B062") : public IUnknown
{
    STDMETHOD(get_HideLayer)(VARIANT_BOOL* hide) = 0;
    STDMETHOD(get_MustHaveJoins)(VARIANT_BOOL* must) = 0;
    STDMETHOD(get_MustHaveRelates)(VARIANT_BOOL* must) = 0;
    STDMETHOD(get_MustHaveRelatedTables)(VARIANT_BOOL* must) = 0;
    STDMETHOD(put_HideLayer)(VARIANT_BOOL hide) = 0;
    STDMETHOD(put_MustHaveJoins)(VARIANT_BOOL must) = 0;
    STDMETHOD(put_MustHaveRelates)(VARIANT_BOOL must) = 0;
    STDMETHOD(put_MustHaveRelatedTables)(VARIANT_BOOL must) = 0;
};

COM_INTERFACE(IGPTablesDomain, "22517D17-A3DB-41A3-8739-37136197B681") : public IUnknown
{
    STDMETHOD(get_HideJoinedLayers)(VARIANT_BOOL* hide) = 0;
    STDMETHOD(get_ShowOnlyStandaloneTables)(VARIANT_BOOL* only) = 0;
    STDMETHOD(get_PortalTypeCount)(LONG* count) = 0;
    STDMETHOD(get_PortalType)(LONG index, LONG* type) = 0;
    STDMETHOD(put_HideJoinedLayers)(VARIANT_BOOL hide) = 0;
    STDMETHOD(put_ShowOnlyStandaloneTables)(VARIANT_BOOL only) = 0;
    STDMETHOD(AddPortalType)(LONG type) = 0;
};

// New domains accept rasters and raster layers, the numeric field types and the point, line
// and polygon geometries.
COM_INTERFACE(IGPKVGeoDataDomain, "C20FA807-C504-446C-8279-39A9170C8FFE") : public IUnknown
{
    STDMETHOD(get_CheckField)(VARIANT_BOOL* check) = 0;
    STDMETHOD(get_DefaultField)(BSTR* name) = 0;
    STDMETHOD(get_DataTypeCount)(LONG* count) = 0;
    STDMETHOD(get_DataType)(LONG index, IGPDataType** type) = 0;
    STDMETHOD(get_FieldTypeCount)(LONG* count) = 0;
    STDMETHOD(get_FieldType)(LONG index, LONG* type) = 0;
    STDMETHOD(get_GeometryTypeCount)(LONG* count) = 0;
    STDMETHOD(get_GeometryType)(LONG index, LONG* type) = 0;
    STDMETHOD(ClearDataTypes)() = 0;
    STDMETHOD(ClearFieldTypes)() = 0;
    STDMETHOD(ClearGeometryTypes)() = 0;
    STDMETHOD(put_CheckField)(VARIANT_BOOL check) = 0;
    STDMETHOD(put_DefaultField)(BSTR name) = 0;
    STDMETHOD(AddDataType)(IGPDataType* type) = 0;
    STDMETHOD(AddGeometryType)(LONG type) = 0;
    STDMETHOD(AddFieldType)(LONG type) = 0;
};

// Whether a geodata domain takes single bands only.
COM_INTERFACE(IGPDomainSingleBand, "0DF0FDE3-9858-4785-AA25-277D2D1C0548") : public IUnknown
{
    STDMETHOD(get_SingleBand)(VARIANT_BOOL* single) = 0;
    STDMETHOD(put_SingleBand)(VARIANT_BOOL single) = 0;
};

// New domains hold every neighbourhood shape (1 to 8); Remove of a shape that is not there
// does nothing.
COM_INTERFACE(IGPKVNeighborhoodDomain, "CBCC6A15-5AB8-47C3-B27C-EBA6DCD754CA") : public IUnknown
{
    STDMETHOD(get_ShapeCount)(LONG* count) = 0;
    STDMETHOD(get_Shape)(LONG index, LONG* shape) = 0;
    STDMETHOD(RemoveShape)(LONG shape) = 0;
    STDMETHOD(AddShape)(LONG shape) = 0;
};

// New domains hold every remap kind (1 to 3).
COM_INTERFACE(IGPKVRemapDomain, "B00DF144-D990-46B8-8CFC-F7B78DA2DFF1") : public IUnknown
{
    STDMETHOD(get_RemapTypeCount)(LONG* count) = 0;
    STDMETHOD(get_RemapType)(LONG index, LONG* type) = 0;
    STDMETHOD(RemoveRemapType)(LONG type) = 0;
    STDMETHOD(AddRemapType)(LONG type) = 0;
};

COM_INTERFACE(IGPDatasetDomain, "98FD17FD-0943-4513-B097-5AF3D06B6B39") : public IUnknown
{
    STDMETHOD(get_DatasetTypeCount)(LONG* count) = 0;
    STDMETHOD(get_DatasetType)(LONG index, LONG* type) = 0;
    STDMETHOD(AddDatasetType)(LONG type) = 0;
};

COM_INTERFACE(IGPLocatorsDomain, "B2F189CE-201D-4384-A358-D722E7662FE9") : public IUnknown {};

COM_INTERFACE(IGPMapDomain, "D1CAFAA6-5D42-4512-91F9-2E335A600929") : public IUnknown
{
    STDMETHOD(get_MapTypeCount)(LONG* count) = 0;
    STDMETHOD(get_MapType)(LONG index, LONG* type) = 0;
    STDMETHOD(AddMapType)(LONG type) = 0;
};

// New domains hold every search neighbourhood type (0, 1, 2, 4, 5, 6 and 12).
COM_INTERFACE(IGPJWSearchNeighborhoodDomain, "5ADC645E-DB0E-4F5C-AD08-159DB27E5238") : public IUnknown
{
    STDMETHOD(get_ChordalDistance)(VARIANT_BOOL* chordal) = 0;
    STDMETHOD(get_NeighborhoodTypeCount)(LONG* count) = 0;
    STDMETHOD(get_NeighborhoodType)(LONG index, LONG* type) = 0;
    STDMETHOD(RemoveNeighborhoodType)(LONG type) = 0;
    STDMETHOD(put_ChordalDistance)(VARIANT_BOOL chordal) = 0;
    STDMETHOD(AddNeighborhoodType)(LONG type) = 0;
};

COM_INTERFACE(IGPSceneServiceSubLayerDomain, "2F6CAECC-75C0-42CE-85DC-1FC8A134CB93") : public IUnknown {};

COM_INTERFACE(IGPSceneServiceLayerDomain, "CFFC42E8-7FFA-40FB-82A7-2B4C361B53E4") : public IUnknown
{
    STDMETHOD(get_ServiceLayerTypeCount)(LONG* count) = 0;
    STDMETHOD(get_ServiceLayerType)(LONG index, LONG* type) = 0;
    STDMETHOD(AddServiceLayerType)(LONG type) = 0;
};
