// The geoprocessing framework's own interfaces: parameters, data types, values, domains,
// messages, environments, cancelling, the tool helper, utilities and functions.
//
// Getters hand out counted references and BSTRs that the caller frees; an absent optional
// object is S_OK with null. Failures are negative HRESULTs with the out-parameter null.
#pragma once

#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/system_interfaces.h"

struct IGPDataType;
struct IGPDomain;
struct IGPEnvironmentManager;
struct IGPMessage;
struct IGPMessages;
struct IGPParameter;
struct IGPValue;
struct IProgressor;
struct ITrackCancel;

// Parameter directions and types.
inline constexpr LONG vorn_gp_direction_input = 0;
inline constexpr LONG vorn_gp_direction_output = 1;
inline constexpr LONG vorn_gp_parameter_required = 0;
inline constexpr LONG vorn_gp_parameter_optional = 1;
inline constexpr LONG vorn_gp_parameter_derived = 2;

COM_INTERFACE(IGPParameter, "40EF6D06-4E62-4B3D-98E6-85F7A0607730") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    // A null text when no display name was set.
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_Direction)(LONG* direction) = 0;
    STDMETHOD(get_DataType)(IGPDataType** type) = 0;
    STDMETHOD(get_ParameterType)(LONG* type) = 0;
    STDMETHOD(get_ParameterDependencies)(IEnumBSTR** names) = 0;
    STDMETHOD(get_Domain)(IGPDomain** domain) = 0;
    STDMETHOD(get_Enabled)(VARIANT_BOOL* enabled) = 0;
    STDMETHOD(get_Value)(IGPValue** value) = 0;
    STDMETHOD(get_ControlCLSID)(IUID** control) = 0;
    STDMETHOD(get_DisplayOrder)(LONG* order) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    STDMETHOD(get_Altered)(VARIANT_BOOL* altered) = 0;
};

COM_INTERFACE(IGPParameter2, "ED520462-7C5F-4EEE-BCDD-8A82A7174A91") : public IUnknown
{
    STDMETHOD(get_DefaultEnvironmentName)(BSTR* name) = 0;
    STDMETHOD(get_Managed)(VARIANT_BOOL* managed) = 0;
    // The derived-output schema object, or null.
    STDMETHOD(get_Schema)(IUnknown** schema) = 0;
    STDMETHOD(get_SymbologyLayerPath)(BSTR* path) = 0;
    STDMETHOD(get_AddToMap)(VARIANT_BOOL* add) = 0;
};

COM_INTERFACE(IGPParameterEdit, "41EA73EE-8C7F-4EC8-BF00-1C5B11EF781D") : public IUnknown
{
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(put_Direction)(LONG direction) = 0;
    STDMETHOD(putref_DataType)(IGPDataType* type) = 0;
    STDMETHOD(put_ParameterType)(LONG type) = 0;
    STDMETHOD(putref_ParameterDependencies)(IEnumBSTR* names) = 0;
    STDMETHOD(putref_Domain)(IGPDomain* domain) = 0;
    STDMETHOD(put_Enabled)(VARIANT_BOOL enabled) = 0;
    // Keeps the value object itself, not a copy.
    STDMETHOD(putref_Value)(IGPValue* value) = 0;
    STDMETHOD(putref_ControlCLSID)(IUID* control) = 0;
    STDMETHOD(put_DefaultEnvironmentName)(BSTR name) = 0;
    STDMETHOD(put_DisplayOrder)(LONG order) = 0;
    STDMETHOD(put_Altered)(VARIANT_BOOL altered) = 0;
    STDMETHOD(put_Category)(BSTR category) = 0;
};

COM_INTERFACE(IGPParameterEdit2, "5353174C-8A81-4C72-A874-880AC9B7EF3F") : public IUnknown
{
    STDMETHOD(putref_Schema)(IUnknown* schema) = 0;
    STDMETHOD(put_SymbologyLayerPath)(BSTR path) = 0;
    STDMETHOD(put_AddToMap)(VARIANT_BOOL add) = 0;
};

COM_INTERFACE(IGPParameterEdit3, "1BA34152-5E03-4DF1-A402-22C7E2A9F869") : public IUnknown
{
    STDMETHOD(put_Managed)(VARIANT_BOOL managed) = 0;
};

// Whether the framework manages a parameter's output (its value is made for each run, so a
// copy handed out carries none).
COM_INTERFACE(IGPParameterManaged, "3A5BCFF9-9178-4CFE-9CD9-20B7593CB17F") : public IUnknown
{
    STDMETHOD(get_Managed)(VARIANT_BOOL* managed) = 0;
};

// What an output parameter calls when its tool validates: (tool name, the parameter, all
// parameters, environment).
COM_INTERFACE(IGPParameterCallback, "090B67AF-1CD0-4A32-832F-F0EB017FC7C5") : public IUnknown
{
    STDMETHOD(OnValidate)(BSTR tool_name, IGPParameter* parameter, IArray* parameters, IGPEnvironmentManager* environment) = 0;
};

// A parameter that carries a validation callback.
COM_INTERFACE(IGPParameterCallbackSource, "78A15EF0-5B8E-46E2-8DA6-7C251EBF63CE") : public IUnknown
{
    STDMETHOD(get_Direction)(LONG* direction) = 0;
    STDMETHOD(get_Callback)(IGPParameterCallback** callback) = 0;
    STDMETHOD(putref_Callback)(IGPParameterCallback* callback) = 0;
};

COM_INTERFACE(IGPDataType, "172A93A9-AFC1-432D-8F04-54B7309BA432") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_ControlCLSID)(IUID** control) = 0;
    STDMETHOD(get_FullName)(IName** name) = 0;
    // S_OK and null when the value fits the type; otherwise an error message.
    STDMETHOD(ValidateValue)(IGPValue* value, IGPMessage** message) = 0;
    STDMETHOD(ValidateText)(BSTR text, IGPMessage** message) = 0;
    // The class identifier of the values CreateValue makes.
    STDMETHOD(get_ValueClassID)(CLSID* clsid) = 0;
    // A new value of this type, empty for a null text, else set from the text (E_FAIL
    // when the text does not fit the type).
    STDMETHOD(CreateValue)(BSTR text, IGPValue** value) = 0;
};

// Answered by a data type whose values a coded-value domain may stand for by their code
// names (a script writes the code name in place of the value).
COM_INTERFACE(IGPDataTypeCodes, "2D048984-3719-4AE2-A8C4-41C3B5732F2C") : public IUnknown {};

COM_INTERFACE(IGPCompositeDataType, "161BA20A-15B0-4AF8-AA30-67653EEBE69E") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    STDMETHOD(get_DataType)(LONG index, IGPDataType** type) = 0;
    STDMETHOD(AddDataType)(IGPDataType* type) = 0;
};

COM_INTERFACE(IGPMultiValueType, "A8506F48-20D0-4C06-8E77-628A522C9239") : public IUnknown
{
    STDMETHOD(putref_MemberDataType)(IGPDataType* type) = 0;
    STDMETHOD(get_MemberDataType)(IGPDataType** type) = 0;
};

// The data types whose values are of one of the kinds above (raster data, data file, record
// data, XML form); answered only.
COM_INTERFACE(IGPRasterDataType, "B90C1B62-9479-44DE-A223-E53343CE3AA2") : public IUnknown {};
COM_INTERFACE(IGPDataFileType, "8CA643A2-8081-42FE-ADCC-89D4256DCFE6") : public IUnknown {};
COM_INTERFACE(IGPRecordDataType, "D13BBAB1-9601-46D1-9316-861711301E61") : public IUnknown {};
COM_INTERFACE(IGPXMLFormType, "C3D97E1B-8397-476B-B51B-F20F4AF5F9D3") : public IUnknown {};

COM_INTERFACE(IGPValueTableType, "2FA954BA-3399-4C5F-9202-9EE91C54B764") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    STDMETHOD(get_DataType)(LONG index, IGPDataType** type) = 0;
    STDMETHOD(get_DisplayName)(LONG index, BSTR* name) = 0;
    // The column's control identifier, or null.
    STDMETHOD(get_ControlCLSID)(LONG index, IUID** control) = 0;
    // Appends a column. `extra` is the column's control identifier when it answers IUID,
    // its domain when it answers IGPDomain, or null; `width` is kept as given.
    STDMETHOD(AddDataType)(IGPDataType* type, BSTR name, LONG width, IUnknown* extra) = 0;
    STDMETHOD(get_Domain)(LONG index, IGPDomain** domain) = 0;
    STDMETHOD(RemoveDataType)(LONG index) = 0;
};

COM_INTERFACE(IGPValue, "92EE08B6-C757-4178-803C-67CD665AC801") : public IUnknown
{
    STDMETHOD(get_DataType)(IGPDataType** type) = 0;
    STDMETHOD(IsEmpty)(VARIANT_BOOL* empty) = 0;
    STDMETHOD(Empty)() = 0;
    STDMETHOD(GetAsText)(BSTR* text) = 0;
    // S_OK and null, or an error message when the text does not fit.
    STDMETHOD(SetAsText)(BSTR text, IGPMessage** message) = 0;
};

// A value made of several values (a multivalue, a value table or a field mapping, whose
// input tables give an output its fields). A field mapping's tables may name their workspace
// through the "%packageWorkspace%" placeholder of a published package.
COM_INTERFACE(IGPFieldMapping, "7EE8D0E1-D24A-4FC5-9053-678AED37EA8D") : public IUnknown
{
    // Puts `workspace` in place of each "%packageWorkspace%" (any case) in the input table
    // paths; an empty workspace, or a list that holds no tables, changes nothing. S_OK.
    STDMETHOD(ResolvePackageWorkspace)(BSTR workspace) = 0;
};

// A value that is kept in XML form; answered only, no operations of its own.
COM_INTERFACE(IGPXMLFormValue, "23A1155C-92FB-4FCD-871C-A7FFB9B326AB") : public IUnknown {};

// Three further value kinds, answered only (no operations of their own): raster data, a data
// file (its text is the file's path) and record data.
COM_INTERFACE(IGPRasterDataValue, "D49252E7-FFE3-4FF5-AF8E-789DDF5C27D1") : public IUnknown {};
COM_INTERFACE(IGPDataFileValue, "B3397F01-2785-4CA3-9B30-283B88DE8AA0") : public IUnknown {};
COM_INTERFACE(IGPRecordDataValue, "FF17EC66-8C89-4FBB-882D-483F4DD37065") : public IUnknown {};

COM_INTERFACE(IGPAlternativeText, "7DEACE95-9C2E-490D-8363-A5EDA61D485A") : public IUnknown
{
    STDMETHOD(get_AlternativeText)(BSTR* text) = 0;
    STDMETHOD(put_AlternativeText)(BSTR text) = 0;
};

COM_INTERFACE(IGPLayerValue, "EA30B18D-2D75-4593-BF44-B3620F41D8DB") : public IUnknown
{
    STDMETHOD(get_Layer)(IUnknown** layer) = 0;
    STDMETHOD(putref_Layer)(IUnknown* layer) = 0;
    // -1 for none.
    STDMETHOD(get_Index)(LONG* index) = 0;
    STDMETHOD(put_Index)(LONG index) = 0;
};

COM_INTERFACE(IGPOutputTableValue, "E25B7D77-3C90-4E04-8602-67A2FE88454C") : public IUnknown
{
    STDMETHOD(get_OutputTable)(IDataElement** table) = 0;
    STDMETHOD(putref_OutputTable)(IDataElement* table) = 0;
};

// The two further value kinds whose values refer to data by their text: a value that names
// a dataset, and a value that names a record set the framework holds (its rows). The third
// interface is answered by values that can stand for either; a tool asks for both forms.
COM_INTERFACE(IGPDatasetValue, "D5B7C3E3-890C-4AB9-8F80-C172E9124A16") : public IUnknown
{
    // The path text of the dataset the value names; empty when it names none.
    STDMETHOD(get_DatasetPath)(BSTR* path) = 0;
};

COM_INTERFACE(IGPValueExtension, "2C0A0D6B-8A46-4ED0-8E14-0DF409F3F944") : public IUnknown
{
    // The name of the record set the value refers to; empty when it refers to none.
    STDMETHOD(get_RecordSetName)(BSTR* name) = 0;
};

COM_INTERFACE(IGPCompositeDataValue, "35A588FD-6BA7-4277-9350-378AF21F0952") : public IUnknown
{
    // VARIANT_TRUE when the value's text names a record set rather than a dataset.
    STDMETHOD(get_IsRecordSet)(VARIANT_BOOL* record_set) = 0;
};

// A record set the framework holds: the data object a record-set text gives, besides the
// data element (IDataElement) that a dataset text gives.
COM_INTERFACE(IGPRecordSet, "31A0FAE5-B067-47E6-90C2-339900CD7AEB") : public IUnknown
{
    STDMETHOD(get_RecordSetName)(BSTR* name) = 0;
};

COM_INTERFACE(IGPMultiValue, "F38C53BD-E600-463C-8440-00EB607F526F") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    STDMETHOD(get_Value)(LONG index, IGPValue** value) = 0;
    STDMETHOD(AddValue)(IGPValue* value) = 0;
    STDMETHOD(RemoveAll)() = 0;
    STDMETHOD(get_MemberDataType)(IGPDataType** type) = 0;
};

// The setting of a multivalue made by its own class (CLSID_GPMultiValue): its member type.
// The value's data type becomes a multivalue type of that member.
COM_INTERFACE(IGPMultiValueEdit, "7D32696D-4022-40E0-A411-ADC97E438D84") : public IUnknown
{
    STDMETHOD(putref_MemberDataType)(IGPDataType* type) = 0;
};

COM_INTERFACE(IGPValueTable, "270E32AD-B10D-4DE0-8664-688062BA1846") : public IUnknown
{
    STDMETHOD(get_RowCount)(LONG* rows) = 0;
    STDMETHOD(get_ColumnCount)(LONG* columns) = 0;
    STDMETHOD(GetValue)(LONG row, LONG column, IGPValue** value) = 0;
    // A row at the end adds a row; E_INVALIDARG beyond that or outside the columns.
    STDMETHOD(SetValue)(LONG row, LONG column, IGPValue* value) = 0;
};

// Values measured in a unit: the number and the unit's code.
COM_INTERFACE(IGPLinearUnit, "0EE02101-1597-473C-B77D-1EDFD547ACE5") : public IUnknown
{
    STDMETHOD(get_Value)(DOUBLE* value) = 0;
    STDMETHOD(put_Value)(DOUBLE value) = 0;
    STDMETHOD(get_Units)(LONG* units) = 0;
    STDMETHOD(put_Units)(LONG units) = 0;
};

COM_INTERFACE(IGPArealUnit, "C3E5E514-0FD9-4E5C-8B07-E9F838113F76") : public IUnknown
{
    STDMETHOD(get_Value)(DOUBLE* value) = 0;
    STDMETHOD(put_Value)(DOUBLE value) = 0;
    STDMETHOD(get_Units)(LONG* units) = 0;
    STDMETHOD(put_Units)(LONG units) = 0;
};

COM_INTERFACE(IGPTimeUnit, "8214F11B-06BB-4523-AEAA-05B077C3BDEA") : public IUnknown
{
    STDMETHOD(get_Value)(DOUBLE* value) = 0;
    STDMETHOD(put_Value)(DOUBLE value) = 0;
    STDMETHOD(get_Units)(LONG* units) = 0;
    STDMETHOD(put_Units)(LONG units) = 0;
};

// The set of values a parameter accepts; every domain class answers it beside the
// interface of its kind (domain_interfaces.h).
COM_INTERFACE(IGPDomain, "0948F56F-9A99-4672-959E-3519F5676ADD") : public IUnknown
{
    // S_OK and null when the value belongs; otherwise an error message.
    STDMETHOD(MemberOf)(IGPValue* value, IGPMessage** message) = 0;
};

COM_INTERFACE(IEnumGPDataType, "57353AF2-FAB9-4EB5-B0B5-C3B1E5E8F935") : public IUnknown
{
    // S_FALSE and null at the end.
    STDMETHOD(Next)(IGPDataType** type) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IGPDataTypeFactory, "1AFF0D88-E9B8-4571-8DF1-217DCAF48A50") : public IUnknown
{
    STDMETHOD(get_CLSID)(IUID** clsid) = 0;
    // E_FAIL, with null, for a name the factory does not make.
    STDMETHOD(GetDataType)(BSTR name, IGPDataType** type) = 0;
    STDMETHOD(GetDataTypes)(IEnumGPDataType** types) = 0;
};

// The data type that stands in for a name nothing in the process knows
// (CLSID_GPUnknownDataType). It keeps the name it is given and answers it from get_Name and
// in every stored form, so that a record read with it is written back with its own name.
COM_INTERFACE(IGPUnknownDataType, "438CED75-385F-4072-B452-D76C92C12489") : public IUnknown
{
    // E_INVALIDARG, the old name kept, for a null or empty name.
    STDMETHOD(put_Name)(BSTR name) = 0;
};

COM_INTERFACE(IGPDataTypeCatalogItem, "17A47938-E1ED-4D82-A1D1-D274465FCBC4") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Factory)(IGPDataTypeFactory** factory) = 0;
};

// Message types, ordered by severity.
inline constexpr LONG vorn_gp_message_informative = 0;
inline constexpr LONG vorn_gp_message_warning = 1;
inline constexpr LONG vorn_gp_message_error = 2;
inline constexpr LONG vorn_gp_message_abort = 3;

COM_INTERFACE(IGPMessage, "61A58CAB-1259-43BD-872E-6A135A0AFA1B") : public IUnknown
{
    STDMETHOD(get_Type)(LONG* type) = 0;
    STDMETHOD(put_Type)(LONG type) = 0;
    STDMETHOD(get_ErrorCode)(LONG* code) = 0;
    STDMETHOD(put_ErrorCode)(LONG code) = 0;
    STDMETHOD(get_Description)(BSTR* text) = 0;
    STDMETHOD(put_Description)(BSTR text) = 0;
    STDMETHOD(IsError)(VARIANT_BOOL* error) = 0;
    STDMETHOD(IsAbort)(VARIANT_BOOL* abort) = 0;
    STDMETHOD(IsWarning)(VARIANT_BOOL* warning) = 0;
    STDMETHOD(IsInformational)(VARIANT_BOOL* informational) = 0;
};

// A list of messages. Validation keeps one message per parameter, by the parameter's index.
COM_INTERFACE(IGPMessages, "0696AA9D-C26B-4A3E-89B7-3763EA11F16C") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    STDMETHOD(GetMessage)(LONG index, IGPMessage** message) = 0;
    STDMETHOD(Add)(IGPMessage* message) = 0;
    STDMETHOD(AddMessage)(BSTR text) = 0;
    STDMETHOD(AddWarning)(BSTR text) = 0;
    STDMETHOD(AddError)(LONG code, BSTR text) = 0;
    // The text of a cancel or abort.
    STDMETHOD(AddAbort)(BSTR text) = 0;
    // An error without a code.
    STDMETHOD(AddFailure)(BSTR text) = 0;
    // The highest type of the messages; informative for none.
    STDMETHOD(get_MaxSeverity)(LONG* severity) = 0;
    // Replaces every message by `count` empty informative ones.
    STDMETHOD(Initialize)(LONG count) = 0;
    STDMETHOD(Replace)(LONG index, IGPMessage* message) = 0;
    STDMETHOD(ReplaceError)(LONG index, LONG code, BSTR text) = 0;
    STDMETHOD(ReplaceWarning)(LONG index, BSTR text) = 0;
    // Makes the message at `index` an empty informative one again.
    STDMETHOD(ResetMessage)(LONG index) = 0;
    STDMETHOD(Clear)() = 0;
    // VARIANT_TRUE when any message is an error or an abort.
    STDMETHOD(get_HasErrors)(VARIANT_BOOL* errors) = 0;
};

// The messages object's second interface: two checks of the whole list, the state of one
// message, and taking in the messages of another list. An entry's own yes/no flag is
// IGPMessage::IsInformational (VARIANT_TRUE: nothing to report for it).
COM_INTERFACE(IGPMessages2, "93D8ACCB-3A6E-4FA2-B283-197EE5D0E334") : public IUnknown
{
    // VARIANT_TRUE when the message at `index` is an error or an abort; E_INVALIDARG for an
    // index outside the list.
    STDMETHOD(IsErrorAt)(LONG index, VARIANT_BOOL* error) = 0;
    // Appends each message of `source` that has a text and that this list does not hold yet
    // (same type, code and text); a null source adds nothing. S_OK.
    STDMETHOD(MergeMessages)(IGPMessages2* source) = 0;
    // VARIANT_TRUE when no message is an error or an abort.
    STDMETHOD(get_FirstCheck)(VARIANT_BOOL* passed) = 0;
    // VARIANT_TRUE when a run goes ahead despite errors; set by whoever made the messages
    // (false for a new object). Not stored.
    STDMETHOD(get_SecondCheck)(VARIANT_BOOL* passed) = 0;
    STDMETHOD(put_SecondCheck)(VARIANT_BOOL passed) = 0;
    // Appends the messages of `other` that carry a text, in order.
    STDMETHOD(AddMessages)(IGPMessages* other) = 0;
};

// The protected-run switch of a run's messages and cancel tracker: while it is on, what
// the run reports says nothing of a protected model's inside. False for a new object; not
// stored.
COM_INTERFACE(IGPProtectedRun, "920E0F23-6E46-48BB-B0F5-38B5A1C71FB1") : public IUnknown
{
    STDMETHOD(get_Protected)(VARIANT_BOOL* on) = 0;
    STDMETHOD(put_Protected)(VARIANT_BOOL on) = 0;
};

// A data type whose values a process of a model run takes as altered when the tool's value
// of that type is (the list types answer it).
COM_INTERFACE(IGPAlteredDataType, "CB2FB2EE-20E7-4EF6-9AE6-45FC43AA71E9") : public IUnknown {};

// The environment settings of a run, by name. Also answers IPersistStream.
COM_INTERFACE(IGPEnvironmentManager, "CC0AFD21-83D8-4E10-9C44-0A57411C078F") : public IUnknown
{
    // S_FALSE and VT_EMPTY for a setting that is not set.
    STDMETHOD(GetEnvironmentValue)(BSTR name, VARIANT* value) = 0;
    STDMETHOD(SetEnvironmentValue)(BSTR name, VARIANT value) = 0;
    STDMETHOD(RemoveEnvironmentValue)(BSTR name) = 0;
    // Names in the order they were first set.
    STDMETHOD(GetEnvironmentNames)(IStringArray** names) = 0;
};

// The environment manager's switches: whether outputs may be overwritten, and whether a
// run goes to the background.
COM_INTERFACE(IGPEnvironmentSettings, "39FAB015-1FAC-4ACA-B643-24B2B09E0425") : public IUnknown
{
    STDMETHOD(get_OverwriteOutput)(VARIANT_BOOL* overwrite) = 0;
    STDMETHOD(put_OverwriteOutput)(VARIANT_BOOL overwrite) = 0;
    STDMETHOD(get_RunInBackground)(VARIANT_BOOL* background) = 0;
    STDMETHOD(put_RunInBackground)(VARIANT_BOOL background) = 0;
};

// The environment manager's second run switch: whether a run adds its outputs to the
// host's display as it goes (default true). A model run turns it off for the run and puts it
// back.
COM_INTERFACE(IGPEnvironmentSettings2, "C473D846-D3A0-470A-8FE0-9325E84ED731") : public IUnknown
{
    STDMETHOD(get_AddOutputsToDisplay)(VARIANT_BOOL* add) = 0;
    STDMETHOD(put_AddOutputsToDisplay)(VARIANT_BOOL add) = 0;
};

// A layer object's symbology, and the stored form of what it holds.
COM_INTERFACE(IGPLayerSymbology, "5979B91D-9EBA-40AC-8E97-5E26BAEB4C40") : public IUnknown
{
    STDMETHOD(get_Symbology)(IUnknown** symbology) = 0;
};

COM_INTERFACE(IGPXMLWritable, "BA47F991-DDAC-4319-B8C7-F4601EE13503") : public IUnknown {};

// The debugger a script run is handed to; an empty path means none.
COM_INTERFACE(IGPDebuggerSetting, "4D8CC953-25B8-446B-AE38-6777ABD964A6") : public IUnknown
{
    STDMETHOD(get_DebuggerPath)(BSTR* path) = 0;
    STDMETHOD(put_DebuggerPath)(BSTR path) = 0;
};

COM_INTERFACE(IProgressor, "62DD76BA-A8B1-42D4-892A-E4872663188F") : public IUnknown
{
    STDMETHOD(Stop)() = 0;
    STDMETHOD(put_Position)(LONG position) = 0;
    STDMETHOD(get_Position)(LONG* position) = 0;
    STDMETHOD(put_Message)(BSTR text) = 0;
    STDMETHOD(get_Message)(BSTR* text) = 0;
};

COM_INTERFACE(ITrackCancel, "8A41C077-D1EA-4835-825F-4EC6F469A692") : public IUnknown
{
    // VARIANT_FALSE once Cancel was called, until Reset.
    STDMETHOD(Continue)(VARIANT_BOOL* go_on) = 0;
    STDMETHOD(Cancel)() = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(get_Progressor)(IProgressor** progressor) = 0;
    STDMETHOD(putref_Progressor)(IProgressor* progressor) = 0;
};

// Message kinds the tool helper adds.
inline constexpr LONG vorn_gp_helper_kind_error = 100;
inline constexpr LONG vorn_gp_helper_kind_warning = 200;

// The tool helper: what tools ask of the framework while they validate and run.
COM_INTERFACE(IGPToolHelper, "EAFC0938-C62E-43D5-B9CA-CB0045155860") : public IUnknown
{
    // Checks `values` against `definitions` (parameters in the same order): one message per
    // parameter. `update` also refreshes derived outputs; `validation_flag` is the tool's
    // (-1: full validation). S_OK when no parameter has an error, S_FALSE otherwise.
    STDMETHOD(Validate)(IArray* definitions, IArray* values, VARIANT_BOOL update, SHORT validation_flag,
                        IGPEnvironmentManager* environment, IGPMessages** messages) = 0;
    // The value of a parameter element (an IGPParameter's value, or the element itself when
    // it is a value); S_FALSE and null when it has none.
    STDMETHOD(GetParameterValue)(IUnknown* element, IGPValue** value) = 0;
    // The output layer of a parameter; S_FALSE and null for none.
    STDMETHOD(GetOutputLayer)(IGPParameter* parameter, IUnknown** layer) = 0;
    // The dataset a value refers to; S_FALSE and null when it refers to none.
    STDMETHOD(GetDataset)(IGPValue* value, IDataset** dataset, LONG flags) = 0;
    // The layer a value refers to; S_FALSE and null when it refers to none.
    STDMETHOD(GetLayer)(IGPValue* value, IUnknown** layer) = 0;
    // The framework's own message text of `number`, a printf pattern; E_INVALIDARG for an
    // unknown number.
    STDMETHOD(GetResourceText)(LONG number, BSTR* text) = 0;
    // Adds `text` (or, when null, the text of `number`) of `kind` to the messages.
    STDMETHOD(AddMessage)(IGPMessages* messages, LONG kind, LONG number, BSTR text) = 0;
    // The result a run reports: `result` when it failed, E_FAIL when the messages hold an
    // error, S_OK otherwise.
    STDMETHOD(Complete)(HRESULT result, IGPMessages* messages, LONG flags) = 0;
    // VARIANT_TRUE when the message of parameter `index` is an error.
    STDMETHOD(HasParameterError)(IGPMessages* messages, LONG index, VARIANT_BOOL* error) = 0;
    // A layer-file object of the framework made from a path text.
    STDMETHOD(MakeLayerFile)(BSTR path, IUnknown** layer) = 0;
    // Empties the values of output parameters that refer to no data element.
    STDMETHOD(ClearOutputs)(IArray* parameters) = 0;
};

COM_INTERFACE(IGPToolHelper2, "8FA2F161-9BC9-42D8-B92A-909D89B7C03D") : public IUnknown
{
    STDMETHOD(get_ScriptValidationOff)(VARIANT_BOOL* off) = 0;
    STDMETHOD(put_ScriptValidationOff)(VARIANT_BOOL off) = 0;
    // The layer a parameter's value shows as; S_FALSE and null for none.
    STDMETHOD(GetParameterLayer)(IGPParameter* parameter, IUnknown** layer) = 0;
    // The data element (IDataElement) a dataset text names: S_OK with it, or S_FALSE and
    // null when the text names none (an empty text).
    STDMETHOD(DataElementFromText)(BSTR text, IUnknown** element) = 0;
    // The record set (IGPRecordSet) a record-set text names: S_OK with it, or S_FALSE and
    // null when the text names none (an empty text).
    STDMETHOD(RecordSetFromText)(BSTR text, IUnknown** record_set) = 0;
};

COM_INTERFACE(IGPUtilities, "0E32B973-EC2D-4856-A9B4-98F50F6263D6") : public IUnknown
{
    STDMETHOD(get_ToolboxPath)(BSTR* path) = 0;
    STDMETHOD(put_ToolboxPath)(BSTR path) = 0;
    STDMETHOD(get_ScriptLocation)(BSTR* path) = 0;
    STDMETHOD(put_ScriptLocation)(BSTR path) = 0;
    // The folder a published task works from; empty by default.
    STDMETHOD(get_TaskFolder)(BSTR* folder) = 0;
    STDMETHOD(put_TaskFolder)(BSTR folder) = 0;
};

COM_INTERFACE(IGPUtilities2, "39FCBA4F-FAD5-4360-A91E-F6C995205676") : public IUnknown
{
    // VARIANT_TRUE when both arrays have the same length and each pair of elements is
    // equal through IClone (or is the same object).
    STDMETHOD(AreArraysEqual)(IArray* first, IArray* second, VARIANT_BOOL* equal) = 0;
};

// The stored form of a toolbox path, which a document keeps so that it finds a system
// toolbox in another installation: a path inside the install's system toolboxes folder
// ("<install>/Resources/LumToolBox/Toolboxes") is stored as "Toolboxes\<rest>"; any other
// path as it is. The full form turns such a text back against this installation's folder
// (a rest with an empty, "." or ".." component stays as it is); any other text is returned
// unchanged.
COM_INTERFACE(IGPUtilities3, "A4E2B7C1-3D95-4F08-8C6A-5B19E0D7F342") : public IUnknown
{
    STDMETHOD(MakeStoredToolboxPath)(BSTR path, BSTR* stored) = 0;
    STDMETHOD(MakeFullToolboxPath)(BSTR stored, BSTR* path) = 0;
};

// The user's geoprocessing settings, each a truth value read anew on every call from its
// environment setting ("1" or "true", any case, is true; anything else, or none, false).
COM_INTERFACE(IGPToolboxSettings, "E83F5D12-7A4C-4B69-B0E1-2C9D84F6A357") : public IUnknown
{
    // VORN_SHOW_TOOLBOX_ALIASES: catalog views show toolbox aliases.
    STDMETHOD(get_ShowToolboxAliases)(VARIANT_BOOL* show) = 0;
    // VORN_LOAD_PYTHON_TOOLBOX_LABELS: a validity check of a Python toolbox name loads its
    // module to learn its label; off by default, so that a check alone runs no code.
    STDMETHOD(get_LoadPythonToolboxLabels)(VARIANT_BOOL* load) = 0;
};

// The field source of an output renderer: the names of the fields its symbols are drawn
// by, in order.
COM_INTERFACE(IGPRendererFieldSource, "BB01A03D-654A-44DA-A0ED-15ABD0643499") : public IUnknown
{
    STDMETHOD(get_FieldCount)(LONG* count) = 0;
    // E_INVALIDARG for an index outside 0..count-1.
    STDMETHOD(get_Field)(LONG index, BSTR* name) = 0;
};

// The renderer an output layer is drawn with, as a tool's renderer helper offers it.
COM_INTERFACE(IGPRenderer, "5086B76D-7670-4A7C-A841-B41CA5C92925") : public IUnknown
{
    // The object that names the renderer's fields (IGPRendererFieldSource), or null.
    STDMETHOD(get_FieldSource)(IUnknown** source) = 0;
};

struct IGPFunctionFactory;

COM_INTERFACE(IGPFunction, "371DD95A-3B31-4BCB-8429-51C0B7D404EE") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    // A new array of new parameter objects.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) = 0;
    // An object the function supplies to its tool, or null.
    STDMETHOD(get_KindObject)(IUnknown** object) = 0;
    // The function's name object (answers IGPFunctionName).
    STDMETHOD(get_FullName)(IName** name) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(get_MetadataFile)(BSTR* path) = 0;
    STDMETHOD(IsLicensed)(VARIANT_BOOL* licensed) = 0;
    // The renderer of an output parameter as a VARIANT (VT_EMPTY for none).
    STDMETHOD(GetRenderer)(IGPParameter* parameter, VARIANT* renderer) = 0;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) = 0;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) = 0;
};

COM_INTERFACE(IGPFunction2, "2CB3B43D-0077-449E-BB2D-EAF5C054B330") : public IGPFunction
{
    STDMETHOD(UpdateParameters)(IArray* parameters, IGPEnvironmentManager* environment) = 0;
    STDMETHOD(UpdateMessages)(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages) = 0;
};

// The persistent name of a function; IName::Open makes the function through its factory.
COM_INTERFACE(IGPFunctionName, "CE4AE49D-CC34-4D52-8521-5D01004D8928") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_Description)(BSTR* text) = 0;
    STDMETHOD(put_Description)(BSTR text) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    STDMETHOD(put_Category)(BSTR category) = 0;
    STDMETHOD(get_Factory)(IGPFunctionFactory** factory) = 0;
    STDMETHOD(putref_Factory)(IGPFunctionFactory* factory) = 0;
};

COM_INTERFACE(IEnumGPFunctionName, "9C02AE52-607D-4094-AF02-25E8C7B1369C") : public IUnknown
{
    // S_FALSE and null at the end.
    STDMETHOD(Next)(IGPFunctionName** name) = 0;
    STDMETHOD(Reset)() = 0;
};

// A source of functions by name.
COM_INTERFACE(IGPFunctionFactory, "CE809F7B-6320-4467-ACFE-2F8983709711") : public IUnknown
{
    // The factory's class identifier, as a UID whose value is its text.
    STDMETHOD(get_CLSID)(IUID** clsid) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Alias)(BSTR* alias) = 0;
    // E_FAIL, with null, for a name the factory does not make.
    STDMETHOD(GetFunction)(BSTR name, IGPFunction** function) = 0;
    STDMETHOD(GetFunctionName)(BSTR name, IGPFunctionName** function_name) = 0;
    STDMETHOD(GetFunctionNames)(IEnumGPFunctionName** names) = 0;
};

inline constexpr IID IID_IGPParameter = uuidof<IGPParameter>();
inline constexpr IID IID_IGPParameterEdit = uuidof<IGPParameterEdit>();
inline constexpr IID IID_IGPDataType = uuidof<IGPDataType>();
inline constexpr IID IID_IGPValue = uuidof<IGPValue>();
inline constexpr IID IID_IGPDomain = uuidof<IGPDomain>();
inline constexpr IID IID_IGPMessages = uuidof<IGPMessages>();
inline constexpr IID IID_IGPFunction = uuidof<IGPFunction>();
inline constexpr IID IID_IGPFunction2 = uuidof<IGPFunction2>();

