// The simple data types the framework knows by name, each with its own class, so that a
// name and a class identifier stand for each other (the data type registry of the toolbox
// code maps one to the other). Every class makes the one generic data type object with its
// name; the compound kinds are in framework_classes.h.
//
// One class serves two names: CLSID_FMEDatasetType makes the FME source and destination
// dataset types. Created directly it is "FMESourceDatasetType"; it also answers
// IGPDataTypeFactory, whose GetDataType makes either name.
#pragma once

#include "host/framework/framework_classes.h"

inline constexpr CLSID CLSID_GPString = guid_from_literal("BD91A17C-DF26-4B52-A2F0-CCAB16CD219F");
inline constexpr CLSID CLSID_GPLong = guid_from_literal("B907B014-7936-4F28-9CFF-CAAF629F4A6D");
inline constexpr CLSID CLSID_GPDouble = guid_from_literal("794724B7-227B-489A-AF5F-1390457829D4");
inline constexpr CLSID CLSID_GPBoolean = guid_from_literal("2B84248F-387C-4B2F-8ED3-122287A88471");
inline constexpr CLSID CLSID_GPDate = guid_from_literal("39382098-7C71-48CA-AC79-93D02AECF7D0");
inline constexpr CLSID CLSID_GPVariant = guid_from_literal("EB56D79E-8F8D-44C1-BE3D-1A15AC4DC3FB");
inline constexpr CLSID CLSID_GPLinearUnit = guid_from_literal("2FFC1E7D-FD38-4B0C-9471-061ECC87FA94");
inline constexpr CLSID CLSID_GPArealUnit = guid_from_literal("C7DCB5D2-070F-4EED-A457-742763FAA0DA");
inline constexpr CLSID CLSID_GPTimeUnit = guid_from_literal("3C26003B-B726-490A-AD0E-F916A7FC24B8");
inline constexpr CLSID CLSID_GPSQLExpression = guid_from_literal("47E4A3A0-5932-4306-BAE2-6F434B1FD41E");
inline constexpr CLSID CLSID_GPSpatialReference = guid_from_literal("81A37622-D436-4051-81B0-8DBA80C87056");
inline constexpr CLSID CLSID_GPFeatureLayer = guid_from_literal("56511B3D-DB32-4242-8FB0-266E39180A6B");
inline constexpr CLSID CLSID_GPTableView = guid_from_literal("0522FD1F-C427-44E4-A410-DE35EEC02254");
inline constexpr CLSID CLSID_GPRasterLayer = guid_from_literal("74EFFC44-26E1-43F0-9907-F10BD61ADA31");
inline constexpr CLSID CLSID_DEFeatureClass = guid_from_literal("37B79E68-6A24-4A42-A43D-EE8CE87EAED1");
inline constexpr CLSID CLSID_DETable = guid_from_literal("70BCD4DD-D5CD-4E7E-AAFE-1CD82199DE78");
inline constexpr CLSID CLSID_DERasterDataset = guid_from_literal("E5F6DAB5-8817-495A-A6D8-5CEF88CA399B");
inline constexpr CLSID CLSID_DEFolder = guid_from_literal("2A56DF7D-98E9-4496-A674-7A0007ECFDF6");
inline constexpr CLSID CLSID_DEFile = guid_from_literal("3497E531-35AA-4614-8D02-E87090F256DB");
inline constexpr CLSID CLSID_DEWorkspace = guid_from_literal("F4CC6E7E-5F55-4CCB-A63B-E39100407829");
inline constexpr CLSID CLSID_GPEncryptedString = guid_from_literal("2DF248D3-F9C3-4645-8651-37C997D8C095");
// Raster data (its values answer IGPRasterDataValue): as an input, as an output, and the
// layer form that a composite input pairs with the input type.
inline constexpr CLSID CLSID_GPRasterData = guid_from_literal("31C46933-B2CF-4226-A708-B798DA44EA51");
inline constexpr CLSID CLSID_GPRasterDataOutput = guid_from_literal("71414275-578C-466D-B0BE-699747D0D502");
inline constexpr CLSID CLSID_GPRasterDataLayer = guid_from_literal("50FECFEB-6E65-4D46-AAD9-66CA5E2D918E");
// A data file (IGPDataFileValue), record data (IGPRecordDataValue) and data in XML form
// (IGPXMLFormValue).
inline constexpr CLSID CLSID_GPDataFile = guid_from_literal("C486AA07-9027-4D78-88FC-4A7A940BB367");
inline constexpr CLSID CLSID_GPRecordData = guid_from_literal("955A71B9-BF2B-47E0-A815-3B6AEE75CD31");
inline constexpr CLSID CLSID_GPXMLFormData = guid_from_literal("BEB0C568-681A-49B7-A104-99CF284501F4");
// Types of the framework's extensions, which the data type registry names itself.
inline constexpr CLSID CLSID_GPKVGeoData = guid_from_literal("1ECB7EA1-271A-4DAD-861C-DA32D045F913");
inline constexpr CLSID CLSID_GPAnnotationLayer = guid_from_literal("D20F4EDE-BF63-4E2A-957D-B3EF11FE1A46");
inline constexpr CLSID CLSID_DETerrain = guid_from_literal("2D9D8047-6490-41E5-85DA-ECB5926582A2");
inline constexpr CLSID CLSID_GPKVMapAlgebraExp = guid_from_literal("4A631006-BEDA-4277-B1F6-E9B4296BC77C");
inline constexpr CLSID CLSID_GPZQVInterpolate = guid_from_literal("BFAE427F-1C7C-4D78-8DD5-B5BEB2FDC7B5");
inline constexpr CLSID CLSID_FMEDatasetType = guid_from_literal("D90E477E-AFD9-47B2-9ABA-A6439EA709A3");
// The data type of outputs a service can publish as features; not in the catalogue of names.
inline constexpr CLSID CLSID_GPFeatureServiceData = guid_from_literal("E87C2F50-7758-4A34-BD92-D66BEB2DF03E");
