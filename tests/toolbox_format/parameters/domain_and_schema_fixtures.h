// Framework domains and derived-output schemas of every kind, each with every key its record
// can hold, for the tests of their records and of the parameter records that carry them.
// Classes are made through the process's class table; coded values make their data types
// through the registry.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/framework/framework_domains.h"
#include "host/framework/framework_object.h"
#include "host/framework/schema_interfaces.h"
#include "toolbox_format/parameters/parameters_test_support.h"

namespace parameters_test {

using texts_list = std::vector<std::pair<std::wstring, std::wstring>>;

// ---- domains ---------------------------------------------------------------------------------

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    return create<I>(clsid);
}

template <class I>
com_ptr<IGPDomain> as_domain(const com_ptr<I>& kind)
{
    return kind.template as<IGPDomain>();
}

inline com_ptr<IGPValue> value_of(REFCLSID type, const wchar_t* text)
{
    com_ptr<IGPValue> value;
    create<IGPDataType>(type)->CreateValue(bstr(text).get(), value.put());
    return value;
}

inline unique_variant real(double value)
{
    unique_variant v;
    v.get()->vt = VT_R8;
    v.get()->dblVal = value;
    return v;
}

// ---- the fixtures: one domain of each kind, with every key its record can hold ----------------

inline com_ptr<IGPDomain> coded_values()
{
    auto d = make<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    d->AddStringCode(bstr(L"A/B").get(), bstr(L"First").get());
    d->AddStringCode(bstr(L"A/B").get(), bstr(L"Second").get());
    d->AddCode(value_of(CLSID_GPLong, L"7").get(), bstr(L"Seven").get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> range()
{
    auto d = make<IGPRangeDomain>(CLSID_GPRangeDomain);
    d->put_MinValue(*real(-1.5).get());
    d->put_MaxValue(*real(0.1).get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> feature_class()
{
    auto d = make<IGPFeatureClassDomain>(CLSID_GPFeatureClassDomain);
    d->SetIndex(true, false);
    d->SetM(false, true);
    d->AddGeometryType(1);
    d->AddGeometryType(4);
    d->AddFeatureType(11);
    d.as<IGPDomainPortalTypes>()->AddPortalType(0);
    return as_domain(d);
}

inline com_ptr<IGPDomain> field()
{
    auto d = make<IGPFieldDomain>(CLSID_GPFieldDomain);
    d->SetFilters(VARIANT_TRUE, VARIANT_FALSE);
    d.as<IGPDomainRasterFields>()->put_UseRasterFields(VARIANT_TRUE);
    d->AddFieldType(0);
    d->AddFieldType(4);
    d->AddExcludeField(bstr(L"OBJECTID").get());
    d->AddKeyField(bstr(L"NAME").get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> string_domain(const wchar_t* text)
{
    auto d = make<IGPStringDomain>(CLSID_GPStringDomain);
    d->put_Text(bstr(text).get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> composite_domain()
{
    auto d = make<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    d->AddDomain(string_domain(L"abc").get());
    d->AddDomain(nullptr);
    d->AddDomain(coded_values().get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> file()
{
    auto d = make<IGPFileDomain>(CLSID_GPFileDomain);
    d->AddFileType(bstr(L"txt").get());
    d->AddFileType(bstr(L"csv").get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> browse_filters()
{
    auto d = make<IGPBrowseFiltersDomain>(CLSID_GPBrowseFiltersDomain);
    auto filters = create<IArray>(CLSID_Array);
    for (const wchar_t* text : {L"esri_browseDialogFilters_layers", L"*.lyrx"}) {
        auto filter = create<IGPBrowseFilter>(CLSID_GPBrowseFilter);
        filter->put_Text(bstr(text).get());
        filters->Add(filter.get());
    }
    d->putref_Filters(filters.get());
    return as_domain(d);
}

inline com_ptr<IGPDomain> numeric()
{
    auto d = make<IGPNumericDomain>(CLSID_GPNumericDomain);
    d->put_AllowEmpty(VARIANT_TRUE);
    d->put_LowInclusive(VARIANT_TRUE);
    d->SetHigh(VARIANT_TRUE, 100);
    return as_domain(d);
}

template <class I>
com_ptr<IGPDomain> listed(REFCLSID clsid, HRESULT (I::*add)(LONG), std::initializer_list<LONG> values)
{
    auto d = make<I>(clsid);
    for (const LONG v : values)
        (d.get()->*add)(v);
    return as_domain(d);
}

// The remove-first kinds start with every value; the fixture keeps only `values`.
template <class I>
com_ptr<IGPDomain> only(REFCLSID clsid, HRESULT (I::*remove)(LONG), HRESULT (I::*add)(LONG), std::initializer_list<LONG> all,
                        std::initializer_list<LONG> values)
{
    auto d = make<I>(clsid);
    for (const LONG v : all)
        (d.get()->*remove)(v);
    for (const LONG v : values)
        (d.get()->*add)(v);
    return as_domain(d);
}

inline com_ptr<IGPDomain> layers_and_tables()
{
    auto d = make<IGPLayersAndTablesDomain>(CLSID_GPLayersAndTablesDomain);
    d->put_HideLayer(VARIANT_TRUE);
    d->put_MustHaveRelates(VARIANT_TRUE);
    return as_domain(d);
}

inline com_ptr<IGPDomain> tables()
{
    auto d = make<IGPTablesDomain>(CLSID_GPTablesDomain);
    d->put_HideJoinedLayers(VARIANT_TRUE);
    d->AddPortalType(0);
    return as_domain(d);
}

inline com_ptr<IGPDomain> geodata()
{
    auto d = make<IGPKVGeoDataDomain>(CLSID_GPKVGeoDataDomain);
    d->ClearDataTypes();
    d->ClearFieldTypes();
    d->ClearGeometryTypes();
    d->put_CheckField(VARIANT_TRUE);
    d->put_DefaultField(bstr(L"VALUE").get());
    d.as<IGPDomainSingleBand>()->put_SingleBand(VARIANT_TRUE);
    d->AddDataType(create<IGPDataType>(CLSID_DEFeatureClass).get());
    d->AddGeometryType(4);
    d->AddFieldType(1);
    return as_domain(d);
}

inline com_ptr<IGPDomain> search_neighborhood()
{
    auto d = make<IGPJWSearchNeighborhoodDomain>(CLSID_GPJWSearchNeighborhoodDomain);
    for (const LONG v : {0, 1, 2, 4, 5, 6, 12})
        d->RemoveNeighborhoodType(v);
    d->put_ChordalDistance(VARIANT_TRUE);
    d->AddNeighborhoodType(4);
    d->AddNeighborhoodType(0);
    return as_domain(d);
}

struct golden_case {
    const char* file;
    std::function<com_ptr<IGPDomain>()> make;
    texts_list texts;
};

inline const texts_list coded_texts = {{L"$rc:p.domain.A\u00A6B", L"First"}, {L"$rc:p.domain.A\u00A6B1", L"Second"}};

inline std::vector<golden_case> golden_cases()
{
    using KN = IGPKVNeighborhoodDomain;
    using KR = IGPKVRemapDomain;
    return {
        {"coded_value.json", coded_values, coded_texts},
        {"range.json", range, {}},
        {"feature_class.json", feature_class, {}},
        {"field.json", field, {}},
        {"composite.json", composite_domain,
         {{L"$rc:p.domain.item3.A\u00A6B", L"First"}, {L"$rc:p.domain.item3.A\u00A6B1", L"Second"}}},
        {"string.json", [] { return string_domain(L"Hello"); }, {}},
        {"file.json", file, {}},
        {"browse_filters.json", browse_filters, {}},
        {"numeric.json", numeric, {}},
        {"workspace.json", [] { return listed(CLSID_GPWorkspaceDomain, &IGPWorkspaceDomain::AddWorkspaceType, {0, 32}); }, {}},
        {"layer.json", [] { return listed(CLSID_GPLayerDomain, &IGPLayerDomain::AddGeometryType, {3}); }, {}},
        {"layers_and_tables.json", layers_and_tables, {}},
        {"tables.json", tables, {}},
        {"geodata.json", geodata, {}},
        {"neighborhood.json", [] { return only(CLSID_GPKVNeighborhoodDomain, &KN::RemoveShape, &KN::AddShape, {1, 2, 3, 4, 5, 6, 7, 8}, {2}); },
         {}},
        {"remap.json", [] { return only(CLSID_GPKVRemapDomain, &KR::RemoveRemapType, &KR::AddRemapType, {1, 2, 3}, {3, 1}); }, {}},
        {"dataset.json", [] { return listed(CLSID_GPDatasetDomain, &IGPDatasetDomain::AddDatasetType, {5, 20}); }, {}},
        {"locators.json", [] { return as_domain(make<IGPLocatorsDomain>(CLSID_GPLocatorsDomain)); }, {}},
        {"map.json", [] { return listed(CLSID_GPMapDomain, &IGPMapDomain::AddMapType, {3, 7}); }, {}},
        {"search_neighborhood.json", search_neighborhood, {}},
        {"scene_service_sublayer.json", [] { return as_domain(make<IGPSceneServiceSubLayerDomain>(CLSID_GPSceneServiceSubLayerDomain)); },
         {}},
        {"scene_service_layer.json",
         [] { return listed(CLSID_GPSceneServiceLayerDomain, &IGPSceneServiceLayerDomain::AddServiceLayerType, {1, 3}); }, {}},
    };
}

// A domain of a class no handler knows, which the framework writes as XML.
inline const CLSID xml_only_class = guid_from_literal("7C1D44E2-0B59-4F3A-A6E8-2F91D3C05B17");

class xml_only_domain final : public framework::object_base, public IGPDomain {
public:
    xml_only_domain() : object_base(xml_only_class) { m_bag.set_text(L"Expression", L"VALUE > 0"); }
    FRAMEWORK_OBJECT_UNKNOWN()
    STDMETHODIMP MemberOf(IGPValue*, IGPMessage**) override { return S_OK; }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        return iid == IID_IGPDomain ? static_cast<IGPDomain*>(this) : object_base::find_interface(iid);
    }
};

// ---- schemas ---------------------------------------------------------------------------------

inline com_ptr<IFields> fields_of(std::initializer_list<const wchar_t*> names)
{
    auto fields = create<IFieldsEdit>(CLSID_Fields);
    LONG type = 0;
    for (const wchar_t* name : names) {
        auto field = create<IFieldEdit>(CLSID_Field);
        field->put_Name(bstr(name).get());
        field->put_Type(type++);
        field->put_Length(8);
        fields->AddField(field.as<IField>().get());
    }
    return fields.as<IFields>();
}

inline com_ptr<IEnvelope> extent(double xmin, double ymin, double xmax, double ymax)
{
    auto made = create<IEnvelope>(CLSID_Envelope);
    made->PutCoords(xmin, ymin, xmax, ymax);
    return made;
}

inline com_ptr<IGPSchema> feature()
{
    auto schema = create<IGPFeatureSchema>(CLSID_GPFeatureSchema);
    schema->put_FeatureTypeRule(1);
    schema->put_FeatureType(1);
    schema->put_GeometryTypeRule(0);
    schema->put_GeometryType(4);
    schema->put_ExtentRule(4);
    schema->putref_Extent(extent(-10, -5.5, 10, 0.1).get());
    schema->put_FieldsRule(2);
    schema->putref_AdditionalFields(fields_of({L"POP", L"NAME"}).get());
    auto base = schema.as<IGPSchema>();
    base->put_CloneDependency(VARIANT_TRUE);
    return base;
}

// Rules Unset, yet fields: the feature kind writes them whatever its rule.
inline com_ptr<IGPSchema> feature_fields_only()
{
    auto schema = create<IGPFeatureSchema>(CLSID_GPFeatureSchema);
    schema->putref_AdditionalFields(fields_of({L"ID"}).get());
    return schema.as<IGPSchema>();
}

inline com_ptr<IGPSchema> table()
{
    auto schema = create<IGPTableSchema>(CLSID_GPTableSchema);
    schema->put_FieldsRule(0);
    schema->putref_AdditionalFields(fields_of({L"AREA"}).get());
    return schema.as<IGPSchema>();
}

inline com_ptr<IGPSchema> raster()
{
    auto schema = create<IGPRasterSchema>(CLSID_GPRasterSchema);
    schema->put_ExtentRule(3);
    schema->put_CellSizeRule(4);
    schema->put_CellSize(30.5);
    schema->put_RasterRule(4);
    schema->put_RasterFormat(vorn_gp_raster_format_crf);
    auto base = schema.as<IGPSchema>();
    base->put_GenerateOutputCatalogPath(VARIANT_TRUE);
    return base;
}

inline com_ptr<IGPSchema> container(std::initializer_list<const wchar_t*> texts)
{
    auto schema = create<IGPContainerSchema>(CLSID_GPContainerSchema);
    auto values = create<IArray>(CLSID_Array);
    for (const wchar_t* text : texts) {
        com_ptr<IGPValue> value;
        create<IGPDataType>(CLSID_GPString)->CreateValue(bstr(text).get(), value.put());
        values->Add(value.get());
    }
    schema->putref_Values(values.get());
    return schema.as<IGPSchema>();
}

}  // namespace parameters_test
