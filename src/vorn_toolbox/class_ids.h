// The class identifiers of the library's registered classes, in the order of the
// class-object map, and the identifier of its type library. These are fixed for good:
// hosts, registry entries and stored objects name the classes by them.
//
// A public header: it is installed for hosts and includes nothing but the platform's GUID
// type.
#pragma once

#include "platform/guid.h"

inline constexpr CLSID CLSID_ToolboxWorkspaceFactory = guid_from_literal("E9231B31-2A34-4729-8DE2-12CF39674B1B");
inline constexpr CLSID CLSID_WerkbinWorkspace = guid_from_literal("6D60A11C-6404-4C0F-B115-B599DE20EBC0");
inline constexpr CLSID CLSID_ToolboxWorkspaceExtension = guid_from_literal("85989709-106C-4444-955B-F35BAF67A1BF");
inline constexpr CLSID CLSID_GdbToolboxWorkspace = guid_from_literal("75EE1A56-A511-49B1-806D-025C09E32682");
inline constexpr CLSID CLSID_WerkbinEventsHelper = guid_from_literal("28140B8A-8FE4-4278-8907-59A4E145B5B3");
inline constexpr CLSID CLSID_WerkbinEvents2Helper = guid_from_literal("313EB054-0DF1-4427-A3DB-1DD8DA849F8C");
inline constexpr CLSID CLSID_WerkbinImplEventsHelper = guid_from_literal("57989B4F-1168-4B05-97A4-19F10067EDFF");
inline constexpr CLSID CLSID_WerkbinName = guid_from_literal("FDF8DEB2-EB91-479D-A410-854BA8EF6349");
inline constexpr CLSID CLSID_GPServerToolboxName = guid_from_literal("8FEE5E91-D687-41BF-8599-6C9B363E934F");
inline constexpr CLSID CLSID_GPToolName = guid_from_literal("17E32382-8D63-4438-BBAF-D3C3A66918B0");
inline constexpr CLSID CLSID_GPServerToolName = guid_from_literal("4FE00B96-9FEF-41AF-9ED6-9CCD470085D3");
inline constexpr CLSID CLSID_GPServerToolbox = guid_from_literal("41E6D437-87A8-4642-B42C-BC70C9D3C3A4");
inline constexpr CLSID CLSID_GPInMemoryToolbox = guid_from_literal("391A7AE5-FD90-499E-8D43-B0729924F212");
inline constexpr CLSID CLSID_GPInMemoryToolboxName = guid_from_literal("BDA08683-61DE-430E-A4E0-2045D7787A50");
inline constexpr CLSID CLSID_GPPythonToolbox = guid_from_literal("11A2A9A9-13AA-4951-BB09-1D2DEED9A3FB");
inline constexpr CLSID CLSID_GPPythonToolboxName = guid_from_literal("FD545954-8CE2-4BE0-875B-12E84B80B252");
inline constexpr CLSID CLSID_ModelScriptConverterEngine = guid_from_literal("D0B9F6EA-0C2F-4E90-AA0F-6CAF6EC86D26");
inline constexpr CLSID CLSID_ModelToPythonConverter = guid_from_literal("4A50F277-B0A6-42B4-BD1A-FD85E2EBB6B4");
inline constexpr CLSID CLSID_ModelToVbscriptConverter = guid_from_literal("F63CD5A0-4A47-4D87-8606-9E03D7456C84");
inline constexpr CLSID CLSID_ModelToJscriptConverter = guid_from_literal("D06A6E17-64F5-4086-BBAB-68B704B90B36");
inline constexpr CLSID CLSID_ModelToPythonConverterEngineCallback = guid_from_literal("FF06F6CA-2BC0-4E95-AB15-157C574D661D");
inline constexpr CLSID CLSID_ModelToVbscriptConverterEngineCallback = guid_from_literal("19C87909-241C-441E-92C5-0CC1823EFC55");
inline constexpr CLSID CLSID_ModelToJscriptConverterEngineCallback = guid_from_literal("FCA56583-A815-47FC-B8FF-A002774F2638");
inline constexpr CLSID CLSID_GPToolExtensionFactoryWrapper = guid_from_literal("D3D535A5-8501-4294-BFAD-E68145DFED06");
inline constexpr CLSID CLSID_GPToolExtensionWrapper = guid_from_literal("0783C421-AA77-4A4E-853E-8B28C6EAF533");
inline constexpr CLSID CLSID_DEToolbox = guid_from_literal("FEC66B23-E62A-466F-B11B-A8A8F2C2504C");
inline constexpr CLSID CLSID_DEToolboxType = guid_from_literal("1096C79A-C554-4E3A-9898-CC9BDC20FE24");
inline constexpr CLSID CLSID_DETool = guid_from_literal("8CD1029A-0B56-436B-B4A6-8F9360CD63D9");
inline constexpr CLSID CLSID_DEToolType = guid_from_literal("34663EB0-0796-47BB-8845-B56523385A7B");

// Tool kinds with a class identity of their own that are not served by the map: toolboxes
// make them by kind code.
inline constexpr CLSID CLSID_GPFunctionTool = guid_from_literal("A4C1E7D2-3B58-4F90-8E6A-17D2C5B04F3E");
inline constexpr CLSID CLSID_GPModelTool = guid_from_literal("03BDBD7D-2000-4061-BBA7-1D12149F9D00");
// The server tool (kind 5); not in the class map: the tool factory and the zip-based tool
// object make it.
inline constexpr CLSID CLSID_GPServerTool = guid_from_literal("08B9F1A5-6258-49C9-8A9F-78473CEAA858");
inline constexpr CLSID CLSID_GPCustomTool = guid_from_literal("5F2B9C81-6D07-4A3E-B1C4-9E8F20A7D655");
inline constexpr CLSID CLSID_GPScriptTool = guid_from_literal("C3E07A5B-92D4-4F16-8B3A-6E1F04D9A7C2");
inline constexpr CLSID CLSID_GPPythonScriptTool = guid_from_literal("6B0F3D94-1E7A-4C25-9A58-D2E4B71C08F6");
inline constexpr CLSID CLSID_GPTask = guid_from_literal("0E5A15DA-AB4D-4B88-9B5D-3BE646CFF874");

// The library's type library, named under every registered class's key.
inline constexpr GUID LIBID_vornGeoprocessing = guid_from_literal("AB4F725D-A391-4372-BC1D-C18822E24534");
