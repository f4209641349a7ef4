// The framework headers stand on their own, keep the identifiers the toolbox code relies on,
// and give every interface and class an identifier of its own.
#include "host/framework/framework.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(FrameworkHeaders, GivenIdentifiers)
{
    static_assert(uuidof<IGPParameter>() == guid_from_literal("40EF6D06-4E62-4B3D-98E6-85F7A0607730"));
    static_assert(uuidof<IGPParameter2>() == guid_from_literal("ED520462-7C5F-4EEE-BCDD-8A82A7174A91"));
    static_assert(uuidof<IJSONSerialize>() == guid_from_literal("6D7E3A0F-78EA-4859-AA1B-0D9245E9128C"));
    static_assert(uuidof<IWerkbin3>() == guid_from_literal("2FEACD0B-9351-4C88-B424-C39F1DBF3230"));
    static_assert(CLSID_GPParameter == guid_from_literal("31D06F12-3F00-47F8-A657-3A2E4EA85FE2"));
    static_assert(CLSID_EnumBSTR == guid_from_literal("583CADF9-039F-4E85-A7C1-E234193A7151"));
    static_assert(uuidof<IGPDomain>() == guid_from_literal("0948F56F-9A99-4672-959E-3519F5676ADD"));
    static_assert(uuidof<IClassID>() == guid_from_literal("9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC"));
    static_assert(uuidof<IGPCodedValueDomain>() == guid_from_literal("41DC44A0-D2EB-11D5-933F-0080C71A3226"));
    static_assert(CLSID_GPCodedValueDomain == guid_from_literal("A11E0871-6607-4BD4-87D0-35E0189AEE59"));
    static_assert(uuidof<IGPSchema>() == guid_from_literal("5E78CE61-0B9F-43E8-84E3-C3F0C9DCE34F"));
    static_assert(CLSID_GPContainerSchema == guid_from_literal("313EE06A-E26B-4F72-AD95-9EC065A7C905"));
    static_assert(CLSID_GPPythonHostProvider == guid_from_literal("602B0005-0AD2-41F1-A831-C640D8586CAD"));
    static_assert(uuidof<IGPPythonHostProvider>() == guid_from_literal("1DA73E06-4C74-403C-BEAA-56C42D37A7CA"));
    static_assert(CLSID_GPPythonToolboxHost == guid_from_literal("0AD3D1B7-C7B8-4973-8E32-49D63A2183C9"));
    static_assert(uuidof<IGPPythonToolboxHost>() == guid_from_literal("61603F3E-0B97-4660-BD17-E674A8D1F5A4"));
    static_assert(CLSID_GPScriptRunner == guid_from_literal("20670271-2917-4079-9221-95F0CCB3D1A2"));
    static_assert(uuidof<IGPScriptRunner>() == guid_from_literal("2093F1A8-C826-453A-AF1F-B63A261FF12B"));
    static_assert(CLSID_GPInProcessExecutor == guid_from_literal("3EE0AF4F-89ED-42B0-936D-1DC748D8FDFA"));
    static_assert(uuidof<IGPInProcessExecutor>() == guid_from_literal("070608BB-5AB8-4F4E-9069-7459D32BB8AD"));
    static_assert(CLSID_GPPythonToolRunner == guid_from_literal("EBFA1F65-F1B4-468D-886D-10AF5BB448A8"));
    static_assert(uuidof<IGPPythonToolRunner>() == guid_from_literal("57CDF479-7C4D-4D13-9C2B-4ECA8D2688A7"));
    SUCCEED();
}

TEST(FrameworkHeaders, EveryIdentifierIsDistinct)
{
    const GUID interfaces[] = {
        uuidof<IArray>(),
        uuidof<IClone>(),
        uuidof<IDAGChild>(),
        uuidof<IDEDataset>(),
        uuidof<IDataElement>(),
        uuidof<IDataset>(),
        uuidof<IDatasetName>(),
        uuidof<IDatasetName2>(),
        uuidof<IDocumentVersionSupport>(),
        uuidof<IEnumBSTR>(),
        uuidof<IEnumBSTRAdd>(),
        uuidof<IEnumDataset>(),
        uuidof<IEnumDatasetName>(),
        uuidof<IEnumGPDataType>(),
        uuidof<IEnumGPFunctionName>(),
        uuidof<IEnumGPTool>(),
        uuidof<IEnumGPToolName>(),
        uuidof<IEnumGPToolset>(),
        uuidof<IGPAlternativeText>(),
        uuidof<IGPArealUnit>(),
        uuidof<IGPCompositeDataType>(),
        uuidof<IGPCustomTool>(),
        uuidof<IGPCustomToolGen>(),
        uuidof<IGPCustomToolHelper>(),
        uuidof<IGPDataType>(),
        uuidof<IGPDataTypeCatalogItem>(),
        uuidof<IGPDataTypeFactory>(),
        uuidof<IGPUnknownDataType>(),
        uuidof<IGPDebuggerSetting>(),
        uuidof<IGPDomain>(),
        uuidof<IGPEnvironmentManager>(),
        uuidof<IGPEnvironmentSettings>(),
        uuidof<IGPFileSystemToolbox>(),
        uuidof<IGPFunction>(),
        uuidof<IGPFunction2>(),
        uuidof<IGPFunctionFactory>(),
        uuidof<IGPFunctionName>(),
        uuidof<IGPFunctionTool>(),
        uuidof<IGPInMemoryToolbox>(),
        uuidof<IGPLayerValue>(),
        uuidof<IGPLegacyToolExtension>(),
        uuidof<IGPLegacyToolExtensionFactory>(),
        uuidof<IGPLinearUnit>(),
        uuidof<IGPMessage>(),
        uuidof<IGPMessages>(),
        uuidof<IGPMultiValue>(),
        uuidof<IGPMultiValueType>(),
        uuidof<IGPOutputTableValue>(),
        uuidof<IGPParameter>(),
        uuidof<IGPParameter2>(),
        uuidof<IGPParameterCallback>(),
        uuidof<IGPParameterCallbackSource>(),
        uuidof<IGPParameterEdit>(),
        uuidof<IGPParameterEdit2>(),
        uuidof<IGPParameterEdit3>(),
        uuidof<IGPTimeUnit>(),
        uuidof<IGPTool>(),
        uuidof<IGPToolBackgroundImpl>(),
        uuidof<IGPToolCache>(),
        uuidof<IGPToolEdit>(),
        uuidof<IGPToolExtension>(),
        uuidof<IGPToolExtensionFactory>(),
        uuidof<IGPToolHelper>(),
        uuidof<IGPToolHelper2>(),
        uuidof<IGPToolID>(),
        uuidof<IGPToolImpl>(),
        uuidof<IGPToolLocalizeImpl>(),
        uuidof<IGPToolName>(),
        uuidof<IGPToolset>(),
        uuidof<IGPUtilities>(),
        uuidof<IGPUtilities2>(),
        uuidof<IGPUtilities3>(),
        uuidof<IGPToolboxSettings>(),
        uuidof<IGPValue>(),
        uuidof<IGPValueTable>(),
        uuidof<IGPValueTableType>(),
        uuidof<IGPWrapper>(),
        uuidof<IGPXMLFormValue>(),
        uuidof<IGPDatasetValue>(),
        uuidof<IGPValueExtension>(),
        uuidof<IGPCompositeDataValue>(),
        uuidof<IGPRecordSet>(),
        uuidof<IJSONObject>(),
        uuidof<IJSONSerialize>(),
        uuidof<IMdElementDialogSupport>(),
        uuidof<IMemoryBlobStream>(),
        uuidof<IMetadata>(),
        uuidof<IMetadataEdit>(),
        uuidof<IName>(),
        uuidof<IProgressor>(),
        uuidof<IPropertySet>(),
        uuidof<ISQLPrivilege>(),
        uuidof<IStringArray>(),
        uuidof<ITrackCancel>(),
        uuidof<IUID>(),
        uuidof<IUIDClassID>(),
        uuidof<IWerkbin>(),
        uuidof<IWerkbin2>(),
        uuidof<IWerkbin3>(),
        uuidof<IWerkbinImpl>(),
        uuidof<IWerkbinName>(),
        uuidof<IWerkbinNameImpl>(),
        uuidof<IWorkspace>(),
        uuidof<IWorkspaceFactory>(),
        uuidof<IWorkspaceName>(),
        uuidof<IXMLFlags>(),
        uuidof<IXMLSerialize>(),
        uuidof<IXMLSerializeData>(),
        uuidof<IXMLSerializer>(),
        uuidof<IClassID>(),
        uuidof<IGPDomainPortalTypes>(),
        uuidof<IGPDomainRasterFields>(),
        uuidof<IGPDomainSingleBand>(),
        uuidof<IGPBrowseFilter>(),
#define VORN_TEST_KIND_INTERFACE(name, clsid) uuidof<I##name>(),
        VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_TEST_KIND_INTERFACE)
        VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_TEST_KIND_INTERFACE)
#undef VORN_TEST_KIND_INTERFACE
        uuidof<IGPSchema>(),
        uuidof<IEnvelope>(),
        uuidof<IField>(),
        uuidof<IFieldEdit>(),
        uuidof<IFields>(),
        uuidof<IFieldsEdit>(),
        uuidof<IGPPythonHost>(),
        uuidof<IGPPythonHostProvider>(),
        uuidof<IGPPythonToolRunner>(),
        uuidof<IGPPythonObject>(),
        uuidof<IGPPythonToolboxHost>(),
        uuidof<IGPScriptRunner>(),
        uuidof<IGPInProcessExecutor>(),
        uuidof<IMetadataElement>(),
        uuidof<IMetadataDocument>(),
        uuidof<IMetadataXml>(),
        uuidof<IXMLDOMNode>(),
        uuidof<IXmlPropertyNodes>(),
        uuidof<IXmlPropertyLoad>(),
        uuidof<IGPToolLocalizer>(),
        uuidof<IGPToolLocalizerName>(),
        uuidof<IGPToolLocalizerDescription>(),
        uuidof<IGPToolLocalizerParameters>(),
        uuidof<IGPLocalizedParameter>(),
        uuidof<IGPLocalizedValueTable>(),
    };
    const GUID classes[] = {
        CLSID_GPPythonHostProvider,
        CLSID_GPPythonToolRunner,
        CLSID_GPPythonToolboxHost,
        CLSID_GPScriptRunner,
        CLSID_GPInProcessExecutor,
        CLSID_MetadataDocument,
        CLSID_GPToolLocalizer,
        CLSID_GPLocalizedParameter,
        CLSID_Array,
        CLSID_PropertySet,
        CLSID_UID,
        CLSID_EnumBSTR,
        CLSID_StrArray,
        CLSID_MemoryBlobStream,
        CLSID_XMLSerializer,
        CLSID_XMLFlags,
        CLSID_JSONObject,
        CLSID_GPParameter,
        CLSID_GPValue,
        CLSID_GPMessages,
        CLSID_GPMessage,
        CLSID_GPEnvironmentManager,
        CLSID_CancelTracker,
        CLSID_GPToolHelper,
        CLSID_GPUtilities,
        CLSID_GPToolboxSettings,
        CLSID_GPMultiValueType,
        CLSID_GPCompositeDataType,
        CLSID_GPValueTableType,
        CLSID_GPDefaultDataType,
        CLSID_GPUnknownDataType,
        CLSID_WorkspaceName,
        CLSID_DataElement,
        CLSID_GPFunctionName,
        CLSID_GPSampleFunctionFactory,
        CLSID_GPString,
        CLSID_GPLong,
        CLSID_GPDouble,
        CLSID_GPBoolean,
        CLSID_GPDate,
        CLSID_GPVariant,
        CLSID_GPLinearUnit,
        CLSID_GPArealUnit,
        CLSID_GPTimeUnit,
        CLSID_GPSQLExpression,
        CLSID_GPSpatialReference,
        CLSID_GPFeatureLayer,
        CLSID_GPTableView,
        CLSID_GPRasterLayer,
        CLSID_DEFeatureClass,
        CLSID_DETable,
        CLSID_DERasterDataset,
        CLSID_DEFolder,
        CLSID_DEFile,
        CLSID_DEWorkspace,
        CLSID_GPEncryptedString,
        CLSID_GPKVGeoData,
        CLSID_GPAnnotationLayer,
        CLSID_DETerrain,
        CLSID_GPKVMapAlgebraExp,
        CLSID_GPZQVInterpolate,
        CLSID_FMEDatasetType,
#define VORN_TEST_KIND_CLASS(name, clsid) CLSID_##name,
        VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_TEST_KIND_CLASS)
        VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_TEST_KIND_CLASS)
#undef VORN_TEST_KIND_CLASS
        CLSID_GPBrowseFilter,
        CLSID_Fields,
        CLSID_Field,
        CLSID_Envelope,
    };
    std::set<std::wstring> seen;
    auto text = [](const GUID& g) {
        wchar_t buffer[40];
        StringFromGUID2(g, buffer, 40);
        return std::wstring(buffer);
    };
    for (const GUID& g : interfaces)
        EXPECT_TRUE(seen.insert(text(g)).second) << text(g);
    for (const GUID& g : classes)
        EXPECT_TRUE(seen.insert(text(g)).second) << text(g);
}

}  // namespace
