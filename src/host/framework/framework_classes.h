// Class identifiers of the framework's coclasses. Every class here is in the process
// class table from the moment the framework module is loaded; create them with
// CoCreateInstance (context CLSCTX_INPROC_SERVER, or 23 as the toolbox code passes).
#pragma once

#include "platform/guid.h"

// Containers and general objects.
inline constexpr CLSID CLSID_Array = guid_from_literal("8F2B6061-AB00-11D2-87F4-0000F8751720");
inline constexpr CLSID CLSID_PropertySet = guid_from_literal("588E5A11-D09B-11D1-AA7C-00C04FA33A15");
inline constexpr CLSID CLSID_UID = guid_from_literal("78FF7FA1-FB2F-11D1-94A2-080009EEBECB");
// A text list answering IEnumBSTR and IEnumBSTRAdd (and IStringArray).
inline constexpr CLSID CLSID_EnumBSTR = guid_from_literal("583CADF9-039F-4E85-A7C1-E234193A7151");
// The same list, for callers that ask for a string list.
inline constexpr CLSID CLSID_StrArray = guid_from_literal("CB1189F3-AA05-48B5-9329-C60F6823EC70");
// The platform's string list (IStringList), as a model tool keeps its custom-domain names.
inline constexpr CLSID CLSID_StringList = guid_from_literal("A7F92065-36CE-47B6-A463-4763DA947CC2");
inline constexpr CLSID CLSID_MemoryBlobStream = guid_from_literal("BC929960-E736-11D0-9A93-080009EC734B");

// Serialisation.
inline constexpr CLSID CLSID_XMLSerializer = guid_from_literal("4FE5C28E-35E6-403F-8431-E16B1F99AE4E");
inline constexpr CLSID CLSID_XMLFlags = guid_from_literal("23D488E6-6C77-47E8-948B-CCEEE3589CA2");
inline constexpr CLSID CLSID_XMLFileStream = guid_from_literal("97FAC285-BC01-40DE-8505-712F9B1AFBF5");
inline constexpr CLSID CLSID_XMLReader = guid_from_literal("35578617-3AC0-4D0B-B7A5-4DBF5775EB53");
inline constexpr CLSID CLSID_JSONObject = guid_from_literal("DB25E387-8D9F-4D79-B1DF-8F65694465F0");

// Parameters, values and messages.
inline constexpr CLSID CLSID_GPParameter = guid_from_literal("31D06F12-3F00-47F8-A657-3A2E4EA85FE2");
// The one value class; the data type that makes a value decides which value interfaces it
// answers.
inline constexpr CLSID CLSID_GPValue = guid_from_literal("9F65FFA6-65EE-4EA3-A289-CADCC3FCD956");
// A multivalue made by class: empty, of a multivalue type without member until its
// IGPMultiValueEdit gives one.
inline constexpr CLSID CLSID_GPMultiValue = guid_from_literal("6A34BC94-06B2-481B-B104-6663C4A344EF");
inline constexpr CLSID CLSID_GPMessages = guid_from_literal("6D59957C-EAD2-491B-963C-2C41FEB79C2F");
// Hands the texts added to it on to the messages of the in-process run in progress.
inline constexpr CLSID CLSID_GPMessageRelay = guid_from_literal("4D2E8509-2086-4584-8587-029FA15EA1A2");
inline constexpr CLSID CLSID_GPMessage = guid_from_literal("60C6A116-E924-43D8-9F40-DBE547B67696");
inline constexpr CLSID CLSID_GPEnvironmentManager = guid_from_literal("B872DA4F-110A-4E87-9C54-E411B3693C1F");
inline constexpr CLSID CLSID_CancelTracker = guid_from_literal("A1470052-6D92-4C37-80F0-809B975375A8");
// Answers IGPToolHelper, IGPToolHelper2 and IGPVariableHelper.
inline constexpr CLSID CLSID_GPToolHelper = guid_from_literal("59E42101-2F33-4B6D-8CEE-EED9D98D1957");
inline constexpr CLSID CLSID_GPUtilities = guid_from_literal("F0C2AA3E-B2F1-4208-9843-6A3C70A4680A");
// The user's geoprocessing settings (IGPToolboxSettings).
inline constexpr CLSID CLSID_GPToolboxSettings = guid_from_literal("6C1E93A4-52D7-4B0E-9F38-A17D24C5E0B9");

// Data types. The compound kinds and the two fallbacks keep the framework's identifiers;
// each simple type name has a class of its own (framework_data_types.h lists them).
inline constexpr CLSID CLSID_GPMultiValueType = guid_from_literal("E798AAA9-F35B-48A1-8380-83165F8B1CB8");
inline constexpr CLSID CLSID_GPCompositeDataType = guid_from_literal("69E51B7D-0E6E-4EF6-8BE8-275EB9281E13");
inline constexpr CLSID CLSID_GPValueTableType = guid_from_literal("50E9D14F-745A-490A-BFE3-F79A19AA3E22");
// The factory of the simple data types (framework_data_types.h) by name (IGPDataTypeFactory);
// it lists every one of them.
inline constexpr CLSID CLSID_GPSimpleDataTypeFactory = guid_from_literal("E001DEFC-E935-4000-8B3B-CE497A5BD87C");
// Made for an empty data type name.
inline constexpr CLSID CLSID_GPDefaultDataType = guid_from_literal("33292DAC-A6C4-40E3-89FA-F20FC4EC6EB9");
// Stands in for a data type name nothing knows; it answers IGPUnknownDataType, through which
// it takes the stored name and answers it from then on.
inline constexpr CLSID CLSID_GPUnknownDataType = guid_from_literal("69AED191-0644-4985-AF1E-F4C4374C4C70");

// Data access.
inline constexpr CLSID CLSID_WorkspaceName = guid_from_literal("5A350011-E371-11D1-AA82-00C04FA33A15");
// A plain data element (name and catalog path); also the output table of an append.
inline constexpr CLSID CLSID_DataElement = guid_from_literal("00BB7F40-3E51-4864-A66C-7F0C8EE9A842");

// Stands in for a tool extension whose class is not in the process: it keeps the stored
// class identity and bytes and writes them back unchanged (GPPlaceholderToolExtension.cpp).
inline constexpr CLSID CLSID_GPPlaceholderToolExtension = guid_from_literal("B0A821CD-2ADE-40FA-9A64-67B72B7EBC69");

// Catalog filters of the tool and toolbox data element types: each a plain object that a
// browse dialog asks what it shows.
inline constexpr CLSID CLSID_GxFilterTools = guid_from_literal("AB8B13B2-0CC4-43A6-8F15-D669A1B4007B");
inline constexpr CLSID CLSID_GxFilterToolboxes = guid_from_literal("8D9B3E90-A075-473B-B617-BC19076AA8E3");

// The server version service (IServerVersionInfo): its text is the setting
// VORN_SERVER_VERSION, empty when unset.
inline constexpr CLSID CLSID_ServerVersionInfo = guid_from_literal("3FA5A2BB-38E0-4446-934B-75E03E8C14A6");

// Functions.
inline constexpr CLSID CLSID_GPFunctionName = guid_from_literal("B9054A25-1627-47FB-962F-86BCBF2C4844");
// A small factory of test-usable functions (see GPSampleFunctionFactory.h).
inline constexpr CLSID CLSID_GPSampleFunctionFactory = guid_from_literal("13D3E246-7508-4570-AE6C-D590E51B0A1B");
