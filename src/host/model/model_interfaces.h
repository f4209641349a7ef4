// The outside model component: a model of variables and processes joined through the values
// of the processes' parameters, the model's diagram, and the environment settings of both.
// The model tool holds a model and a diagram; the model content files are written from and
// read into them.
//
// Every object here is a framework object (a property bag with IClone and IPersistStream).
// Links between elements (a process parameter whose value is a variable, preconditions, a
// feedback element, the iteration element, an environment whose value is a variable) are held
// as the element objects themselves; a model's clone and a model loaded from a stream join
// them again by element id, so that a clone is a graph of its own. A stream nested deeper
// than the framework's nesting limit is refused with E_FAIL, the object unchanged.
#pragma once

#include "host/framework/environment_interfaces.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/system_interfaces.h"
#include "host/framework/toolbox_interfaces.h"

// ---- class identifiers ---------------------------------------------------------------------

inline constexpr CLSID CLSID_MdModel = guid_from_literal("05BF0268-FC85-4649-9FEA-5B61F4A76B46");
inline constexpr CLSID CLSID_MdVariable = guid_from_literal("3A65F387-1E32-452E-9201-A3D104868D06");
inline constexpr CLSID CLSID_MdProcess = guid_from_literal("3ADA678C-034D-497C-B893-7ED9E40CA9D0");
inline constexpr CLSID CLSID_MdProcessParameter = guid_from_literal("9ABF7449-72EF-4F12-A547-5EDA6161B52D");
inline constexpr CLSID CLSID_MdDiagram = guid_from_literal("5814FB13-E2D5-41D6-8542-2F9637FCE967");
inline constexpr CLSID CLSID_MdVariableTest = guid_from_literal("A0BD1DD1-D912-41AF-BA32-A11ABF3A4EC9");
// The framework's environment setting, held by a model or a process.
inline constexpr CLSID CLSID_MdEnvironment = CLSID_GPEnvironment;
// Ours: the environment list of a model or a process.
inline constexpr CLSID CLSID_MdEnvironmentList = guid_from_literal("6A4F2E90-8B13-4C7D-A5E2-F19B30C6D874");

// Connection kinds of a variable.
inline constexpr LONG md_connection_any = 0;
inline constexpr LONG md_connection_parameter = 101;
inline constexpr LONG md_connection_environment = 102;
inline constexpr LONG md_connection_precondition = 103;
inline constexpr LONG md_connection_feedback = 104;

// ---- environments --------------------------------------------------------------------------

// The environment settings of a model or a process, in the order they were added; a name
// is held once (adding a setting of a name already held replaces it in its place).
COM_INTERFACE(IMdEnvironments, "2F7C9A14-3E58-4B0D-8C21-D6A0E5F3B917") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_INVALIDARG outside 0..count-1.
    STDMETHOD(get_Environment)(LONG index, IGPEnvironment** environment) = 0;
    // S_FALSE and null for a name not held.
    STDMETHOD(FindEnvironment)(BSTR name, IGPEnvironment** environment) = 0;
    STDMETHOD(AddEnvironment)(IGPEnvironment* environment) = 0;
    STDMETHOD(RemoveAll)() = 0;
};

struct IMdModel;

// The run's environment manager that a model's own environment list stands under for a pass;
// null (the default) for none. Not stored with the list.
COM_INTERFACE(IMdEnvironmentsParent, "D2B7E4C9-1F63-4A85-9E0C-5B8A37F21D64") : public IUnknown
{
    STDMETHOD(putref_Parent)(IGPEnvironmentManager* parent) = 0;
    STDMETHOD(get_Parent)(IGPEnvironmentManager** parent) = 0;
};

// ---- elements ------------------------------------------------------------------------------

// What variables and processes share.
COM_INTERFACE(IMdElement, "BF5ADCDD-A477-4CD5-936A-62C939C6D46A") : public IUnknown
{
    STDMETHOD(get_ID)(LONG* id) = 0;
    STDMETHOD(put_ID)(LONG id) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(put_Title)(BSTR title) = 0;
    // All properties at once; `reserved` is always VARIANT_FALSE. Any out pointer may be
    // null.
    STDMETHOD(GetProperties)(LONG* id, BSTR* title, VARIANT_BOOL* altered, VARIANT_BOOL* marked,
                             VARIANT_BOOL* current, VARIANT_BOOL* valid, VARIANT_BOOL* reserved) = 0;
    STDMETHOD(SetStates)(VARIANT_BOOL altered, VARIANT_BOOL marked, VARIANT_BOOL current, VARIANT_BOOL valid) = 0;
    // The messages of the element's last run; S_OK and null when it has none.
    STDMETHOD(get_Messages)(IGPMessages** messages) = 0;
    STDMETHOD(putref_Messages)(IGPMessages* messages) = 0;
    // The model the element belongs to (uncounted: the model outlives its elements' use of
    // it); null before it is attached.
    STDMETHOD(putref_Model)(IUnknown* model) = 0;
    // The model the element belongs to, counted; S_OK and null before it is attached.
    STDMETHOD(get_Model)(IMdModel** model) = 0;
    // A process validates its tool with copies of its own values (a variable's value for a
    // parameter bound to one); with `update` the values the validation updated come back
    // into the process. *messages holds the tool's messages (null when it gave none); the
    // result is the tool's, E_FAIL when the tool cannot be opened. Variables: E_NOTIMPL.
    STDMETHOD(Validate)(VARIANT_BOOL update, IGPEnvironmentManager* environment, IGPMessages** messages) = 0;
    // A process runs its tool on copies of its values; after the run, also a failed one, the
    // outputs come back into the process (into the variable an output is bound to). The tool's
    // result; E_FAIL when the tool cannot be opened. Variables: E_NOTIMPL.
    STDMETHOD(Execute)(ITrackCancel* cancel, IGPEnvironmentManager* environment, IGPMessages* messages) = 0;
};

// ---- variables -----------------------------------------------------------------------------

COM_INTERFACE(IMdVariable, "18B03157-5EA4-46AE-B0B1-F7769C7DAB32") : public IUnknown
{
    STDMETHOD(get_AddToDisplay)(VARIANT_BOOL* add) = 0;
    STDMETHOD(put_AddToDisplay)(VARIANT_BOOL add) = 0;
    STDMETHOD(get_Intermediate)(VARIANT_BOOL* intermediate) = 0;
    STDMETHOD(put_Intermediate)(VARIANT_BOOL intermediate) = 0;
};

// A variable as a value holder: its value, data type and derived flag. A variable also
// answers IGPValue, standing for its value where a process parameter takes it.
COM_INTERFACE(IGPVariable, "91290E84-B518-43E3-8E7A-9EE8E0CEF5C9") : public IUnknown
{
    // S_OK and null while no value is set.
    STDMETHOD(get_Value)(IGPValue** value) = 0;
    STDMETHOD(putref_Value)(IGPValue* value) = 0;
    STDMETHOD(get_DataType)(IGPDataType** type) = 0;
    STDMETHOD(putref_DataType)(IGPDataType* type) = 0;
    STDMETHOD(get_Derived)(VARIANT_BOOL* derived) = 0;
    STDMETHOD(put_Derived)(VARIANT_BOOL derived) = 0;
};

COM_INTERFACE(IMdVariableConnection, "A11AA782-0E0C-4FD1-94DD-6D367A1BA256") : public IUnknown
{
    // One of md_connection_*.
    STDMETHOD(get_ConnectionType)(LONG* type) = 0;
    STDMETHOD(put_ConnectionType)(LONG type) = 0;
    STDMETHOD(get_SymbologyLayer)(BSTR* path) = 0;
    STDMETHOD(put_SymbologyLayer)(BSTR path) = 0;
};

// A variable's list of values (list kind 1 "List", 2 "Series"), valence and feedback.
COM_INTERFACE(IMdVariableList, "9C5185C9-DFDD-4452-9F64-5BA4803DBD6F") : public IUnknown
{
    STDMETHOD(get_ListType)(LONG* type) = 0;
    STDMETHOD(put_ListType)(LONG type) = 0;
    STDMETHOD(get_CurrentIndex)(LONG* index) = 0;
    STDMETHOD(put_CurrentIndex)(LONG index) = 0;
    STDMETHOD(get_ValueCount)(LONG* count) = 0;
    // E_INVALIDARG outside 0..count-1.
    STDMETHOD(get_ListValue)(LONG index, IGPValue** value) = 0;
    STDMETHOD(get_ListAltered)(LONG index, VARIANT_BOOL* altered) = 0;
    STDMETHOD(AddListValue)(IGPValue* value, VARIANT_BOOL altered) = 0;
    // S_OK and null without one.
    STDMETHOD(get_FeedbackElement)(IUnknown** element) = 0;
    STDMETHOD(putref_FeedbackElement)(IUnknown* element) = 0;
    STDMETHOD(get_Valence)(LONG* valence) = 0;
    STDMETHOD(put_Valence)(LONG valence) = 0;
};

COM_INTERFACE(IMdVariableTemplate, "D581F2CA-E5C6-4AAF-BB56-4A1AF5934128") : public IUnknown
{
    STDMETHOD(get_TemplateLayer)(BSTR* path) = 0;
    STDMETHOD(put_TemplateLayer)(BSTR path) = 0;
};

// The enumerators: Next gives S_FALSE and null at the end.
COM_INTERFACE(IEnumMdVariable, "7569F892-EA75-4F8D-8478-D23596534B8D") : public IUnknown
{
    STDMETHOD(Next)(IMdVariable** variable) = 0;
    STDMETHOD(Reset)() = 0;
};

// ---- processes -----------------------------------------------------------------------------

COM_INTERFACE(IMdProcess, "890D0DD1-0F70-4235-9D01-09DE87EC949C") : public IUnknown
{
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) = 0;
    STDMETHOD(put_IsValid)(VARIANT_BOOL valid) = 0;
    // The name of the tool the process runs: the tool's own full name once a tool is
    // given, else the name given; S_OK and null without either.
    STDMETHOD(get_ToolName)(IGPToolName** name) = 0;
    // The process parameters (IMdProcessParameter items) in order; a new array each call.
    STDMETHOD(get_Parameters)(IArray** parameters) = 0;
    STDMETHOD(AddParameter)(IUnknown* parameter) = 0;
    // The precondition elements; a new array each call.
    STDMETHOD(get_Preconditions)(IArray** elements) = 0;
    STDMETHOD(putref_Preconditions)(IArray* elements) = 0;
    STDMETHOD(get_Environments)(IMdEnvironments** environments) = 0;
};

// A process name for its optional output feature service parameter.
inline constexpr const wchar_t* md_feature_service_parameter = L"vorn_out_feature_service_name";

// The process as a publisher sees it: the framework parameters behind its process
// parameters, its values by parameter name, where its tool's toolbox lies relative to a
// document, and the publishing mark.
COM_INTERFACE(IMdProcess2, "BF0CE3A9-E3BE-4028-A7CB-41C358733C04") : public IUnknown
{
    // The framework parameters (IGPParameter) of the process parameters, in order; a new
    // array each call, holding the process's own parameter objects.
    STDMETHOD(get_ToolParameters)(IArray** parameters) = 0;
    // The output parameters (direction 1) among them, in order; a new array each call.
    STDMETHOD(get_OutputParameters)(IArray** parameters) = 0;
    // The value of the first parameter of exactly that name: S_OK and null while it has
    // none, S_FALSE and null for a name the process does not have.
    STDMETHOD(GetParameterValue)(BSTR name, IGPValue** value) = 0;
    // Gives the first parameter of that name the value object itself; S_FALSE for a name
    // the process does not have.
    STDMETHOD(SetParameterValue)(BSTR name, IGPValue* value) = 0;
    // The first process parameter of exactly that name; S_FALSE and null for none.
    STDMETHOD(FindElementByName)(BSTR name, IUnknown** element) = 0;
    // The location of the tool's toolbox relative to a document folder, as a save hands it
    // over; a null or empty text clears it. Kept with the process.
    STDMETHOD(get_RelativeToolboxLocation)(BSTR* location) = 0;
    STDMETHOD(put_RelativeToolboxLocation)(BSTR location) = 0;
    // Set when the process is run for a publisher (settings-driven values); false at first.
    STDMETHOD(get_PublishMark)(VARIANT_BOOL* mark) = 0;
    STDMETHOD(put_PublishMark)(VARIANT_BOOL mark) = 0;
    // Adds the optional text input md_feature_service_parameter (S_FALSE when the process
    // has a parameter of that name already).
    STDMETHOD(AddFeatureServiceParameter)() = 0;
    // The message the last validation of the process's tool gave for the parameter of
    // exactly that name: S_OK and the message, or S_FALSE and null when there is none. The
    // messages belong to one validation: they are neither stored with the model nor cloned.
    STDMETHOD(GetParameterMessage)(BSTR name, IGPMessage** message) = 0;
    // Keeps `message` for the parameter name; null forgets it.
    STDMETHOD(PutParameterMessage)(BSTR name, IGPMessage* message) = 0;
};

// Answered by the environment list of a process or a model: one setting set back to no
// value. S_FALSE when the list holds no setting of that setting's name.
COM_INTERFACE(IMdEnvironmentReset, "6C1B9E47-2D8A-4F35-B0E6-93A5D17C4F28") : public IUnknown
{
    STDMETHOD(ResetEnvironment)(IGPEnvironment* environment) = 0;
};

COM_INTERFACE(IEnumMdProcess, "E8A3D6B1-47C2-4F95-9B0E-1C6F82D4A53E") : public IUnknown
{
    STDMETHOD(Next)(IMdProcess** process) = 0;
    STDMETHOD(Reset)() = 0;
};

// How the process knows its tool: the tool itself, or a name to open it by when it runs.
COM_INTERFACE(IMdProcessTool, "AEDF0415-66C9-433C-A868-5407DCC2A782") : public IUnknown
{
    // S_OK and null while only a name is known.
    STDMETHOD(get_Tool)(IGPTool** tool) = 0;
    STDMETHOD(putref_Tool)(IGPTool* tool) = 0;
    STDMETHOD(putref_ToolName)(IGPToolName* name) = 0;
};

// A process parameter: a framework parameter (answered as IGPParameter, IGPParameterEdit and
// IGPParameterEdit2 by the parameter it holds) whose value may be a model variable.
COM_INTERFACE(IMdProcessParameter, "9411CD59-50B7-4852-8DFF-A0C33F622216") : public IUnknown
{
    STDMETHOD(get_Parameter)(IGPParameter** parameter) = 0;
    STDMETHOD(putref_Parameter)(IGPParameter* parameter) = 0;
    // Sets the held parameter's value and marks the value as set by the user.
    STDMETHOD(putref_Value)(IGPValue* value) = 0;
    // Whether the value was set by the user.
    STDMETHOD(get_ValueSet)(VARIANT_BOOL* set) = 0;
    STDMETHOD(put_ValueSet)(VARIANT_BOOL set) = 0;
};

// ---- the model -----------------------------------------------------------------------------

COM_INTERFACE(IMdModelSettings, "E6A5B1C0-C8BE-4F8A-93F7-EA90324B5B33") : public IUnknown
{
    // Default true.
    STDMETHOD(get_AddOutputsToMap)(VARIANT_BOOL* add) = 0;
    STDMETHOD(put_AddOutputsToMap)(VARIANT_BOOL add) = 0;
    // Default false.
    STDMETHOD(get_OverwriteOutput)(VARIANT_BOOL* overwrite) = 0;
    STDMETHOD(put_OverwriteOutput)(VARIANT_BOOL overwrite) = 0;
    // Default true.
    STDMETHOD(get_RemoveOverwrittenLayers)(VARIANT_BOOL* remove) = 0;
    STDMETHOD(put_RemoveOverwrittenLayers)(VARIANT_BOOL remove) = 0;
    // The model's own environment settings.
    STDMETHOD(get_Environments)(IMdEnvironments** environments) = 0;
};

COM_INTERFACE(IMdModel, "DFAF9812-6B7B-4AC2-AD6B-BBDEF1EDE0E6") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) = 0;
    STDMETHOD(put_IsValid)(VARIANT_BOOL valid) = 0;
    // Enumerators over a snapshot of the elements, in the order they were added.
    STDMETHOD(get_Variables)(IEnumMdVariable** variables) = 0;
    STDMETHOD(get_Processes)(IEnumMdProcess** processes) = 0;
    STDMETHOD(get_Settings)(IMdModelSettings** settings) = 0;
    // The first element with the id; S_FALSE and null for none.
    STDMETHOD(FindElement)(LONG id, IMdElement** element) = 0;
};

// Every element of a model (variables and processes), in the order they were added.
COM_INTERFACE(IEnumMdElement, "5B0E3C7A-2D41-4F6B-9E83-A1C74D2F0B96") : public IUnknown
{
    STDMETHOD(Next)(IMdElement** element) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IMdModelElements, "C3F1A8D2-6E47-4B09-8D5C-2B9E70F4A613") : public IUnknown
{
    // An enumerator over a snapshot of all elements.
    STDMETHOD(get_Elements)(IEnumMdElement** elements) = 0;
};

// The model's state across a save (an opaque value taken and given back, balanced), the
// elements added by a reader, and the end of a load.
COM_INTERFACE(IMdModelState, "AF97F9F1-BAD4-4E5E-854B-21DAE5939FFE") : public IUnknown
{
    // Holds the model still (no change notices) until the value comes back; takes nest.
    STDMETHOD(TakeState)(LONG* state) = 0;
    // E_INVALIDARG for a value that was not taken last.
    STDMETHOD(GiveState)(LONG state) = 0;
    // Appends a variable or process (E_INVALIDARG for anything else); ids are not checked.
    STDMETHOD(AddElement)(IUnknown* element) = 0;
    STDMETHOD(LoadEnded)() = 0;
};

COM_INTERFACE(IMdModelIteration, "843D1AFE-9026-486E-8525-D2C8A256C82D") : public IUnknown
{
    // 0 fixed, 1 conditional.
    STDMETHOD(get_IterationType)(LONG* type) = 0;
    STDMETHOD(put_IterationType)(LONG type) = 0;
    // Default 1.
    STDMETHOD(get_IterationCount)(LONG* count) = 0;
    STDMETHOD(put_IterationCount)(LONG count) = 0;
    STDMETHOD(get_IterationElement)(IMdElement** element) = 0;
    STDMETHOD(putref_IterationElement)(IMdElement* element) = 0;
};

// What a model tells its sinks (through its IConnectionPointContainer): a process about to
// run, a process that ran with its result, and a process whose settings changed.
COM_INTERFACE(IMdModelEvents, "A19A5A0E-CE7E-4FA2-9F0A-A027922EA20B") : public IUnknown
{
    STDMETHOD(OnProcessStarting)(IUnknown* element) = 0;
    STDMETHOD(OnProcessEnded)(IUnknown* element, HRESULT result) = 0;
    STDMETHOD(OnProcessChanged)(IUnknown* element) = 0;
};

// Where the model's tool lives and the run flag handed to a run copy. Neither is stored with
// the model: the tool sets them each time before the model is used.
COM_INTERFACE(IMdModelPath, "7F543BE3-C64A-4CDD-8305-EA646F7DF97D") : public IUnknown
{
    STDMETHOD(get_ToolboxPath)(BSTR* path) = 0;
    STDMETHOD(put_ToolboxPath)(BSTR path) = 0;
    STDMETHOD(get_RunFlag)(VARIANT_BOOL* flag) = 0;
    STDMETHOD(put_RunFlag)(VARIANT_BOOL flag) = 0;
};

// Looking elements up by name, validating and running the model, and letting it go.
COM_INTERFACE(IMdModelRun, "4C2E8B71-93D6-4A0F-B5E8-7D13A6F0C942") : public IUnknown
{
    // The first element of the name (compared exactly); S_FALSE and null for none.
    STDMETHOD(FindElementByName)(BSTR name, IMdElement** element) = 0;
    // Validates every process's tool with the values bound to its parameters; the messages
    // of all processes, in process order. `reserved` is -1.
    STDMETHOD(ValidateModel)(LONG reserved, IGPEnvironmentManager* environment, IGPMessages** messages) = 0;
    // Runs the processes in the order their inputs are made, raising the model events
    // around each; outputs go into the variables the processes write. E_ABORT when `cancel`
    // stops the run between processes; the first failing process ends the run with its
    // result. `reserved` is -1; `protect` is passed on to nothing and kept for the caller.
    STDMETHOD(RunModel)(ITrackCancel* cancel, LONG reserved, IGPEnvironmentManager* environment, IGPMessages* messages,
                        VARIANT_BOOL protect) = 0;
    // Called before the model is dropped: its sinks are let go.
    STDMETHOD(Teardown)() = 0;
};

// Answered by a model: whether it changed since the flag was last cleared (IsDirty of its
// IPersistStream says the same).
COM_INTERFACE(IMdChangedState, "3B8E1F56-A9D2-4C07-B4E3-78F0C15D2A69") : public IUnknown
{
    STDMETHOD(get_Changed)(VARIANT_BOOL* changed) = 0;
};

// ---- the variable-test helper ------------------------------------------------------------

// Questions about a variable and the processes it is joined to. A process parameter is joined
// to a variable when its value is the variable; an output parameter (direction 1) makes the
// variable, an input parameter (direction 0) takes it.
COM_INTERFACE(IMdVariableTest, "8E7671D7-C974-4A78-B153-2CA35B710B9E") : public IUnknown
{
    // The parameters of `process` joined to the variable: the ones making it when `makers`
    // is VARIANT_TRUE, else the ones taking it. S_FALSE and null for none.
    STDMETHOD(GetConnectedProcessParameters)(IGPVariable* variable, IMdProcess* process, VARIANT_BOOL makers,
                                             IArray** parameters) = 0;
    // The first parameter, in model order, that takes the variable (`input` VARIANT_TRUE) or
    // makes it; S_FALSE and null for none.
    STDMETHOD(GetSourceParameter)(IGPVariable* variable, VARIANT_BOOL input, IGPParameter** source) = 0;
    // The first process, in model order, that takes the variable; S_FALSE and null for none.
    STDMETHOD(GetTargetProcess)(IGPVariable* variable, LONG reserved, IMdProcess** process) = 0;
    // Whether the variable may be shown as a flagged variable of `tool`: it is intermediate.
    STDMETHOD(AcceptsVariable)(IGPVariable* variable, IUnknown* tool, VARIANT_BOOL* accepts) = 0;
    // Sets the element's marked state.
    STDMETHOD(MarkElement)(IUnknown* element) = 0;
    // Nothing held in a model gives a fallback source, a derivation source, a run target, a
    // value holder or a layer file: each answers S_OK and null, and an updated value is the
    // value given, unless the process's rules (variable_test_rules.h) say otherwise.
    STDMETHOD(GetFallbackSource)(IGPVariable* variable, LONG reserved, IUnknown** source) = 0;
    STDMETHOD(GetDerivationSource)(IGPVariable* variable, IGPVariable** from, IGPParameter** parameter) = 0;
    STDMETHOD(GetRunTarget)(IGPVariable* variable, IGPVariable** target) = 0;
    STDMETHOD(GetValueHolder)(IGPVariable* variable, LONG reserved, IUnknown** holder) = 0;
    STDMETHOD(GetLayerFile)(IGPVariable* variable, IUnknown** layer) = 0;
    STDMETHOD(GetUpdatedValue)(IGPValue* value, IUnknown* environment, IGPValue** updated) = 0;
    // Hands `parameter` to a value holder (IMdValueHolder); E_INVALIDARG for an object that
    // is none.
    STDMETHOD(GiveParameterToHolder)(IUnknown* holder, IGPParameter* parameter) = 0;
};

// What stands between a variable and a parameter's value after a run: it takes the
// parameter and gives it its value.
COM_INTERFACE(IMdValueHolder, "2C8D5E71-0B4A-4F93-A6E2-93D1F07B4C58") : public IUnknown
{
    STDMETHOD(TakeParameter)(IGPParameter* parameter) = 0;
};

// Whether two parameters describe the same thing: name, parameter type, direction, data
// type name and domain (both none, or equal through IClone).
COM_INTERFACE(IMdParameterCompare, "AAED5AE5-FA5E-4369-ADD3-B34FEC0557C9") : public IUnknown
{
    STDMETHOD(ParametersEqual)(IGPParameter* first, IGPParameter* second, VARIANT_BOOL* equal) = 0;
};

// ---- the diagram ---------------------------------------------------------------------------

struct IMdDiagramView;

// The interface a model tool holds its diagram by: the tool keeps, copies, compares and
// stores the diagram but never reads it (the drawing is IMdDiagramView's).
COM_INTERFACE(IMdDiagram, "46D9FDB4-21C9-46A7-8440-0234D1EBE62B") : public IUnknown
{
    // The diagram's drawing settings and XML.
    STDMETHOD(get_View)(IMdDiagramView** view) = 0;
};

// The drawing settings of a diagram and its XML. The XML answer is the XML itself (it begins
// with '<') or the path of a file holding it.
COM_INTERFACE(IMdDiagramView, "7B5B5BEB-66CB-41B5-B787-6E938E5FD412") : public IUnknown
{
    STDMETHOD(get_Scale)(DOUBLE* scale) = 0;
    STDMETHOD(put_Scale)(DOUBLE scale) = 0;
    STDMETHOD(GetExtent)(LONG* cx, LONG* cy) = 0;
    STDMETHOD(SetExtent)(LONG cx, LONG cy) = 0;
    STDMETHOD(GetOrigin)(LONG* x, LONG* y) = 0;
    STDMETHOD(SetOrigin)(LONG x, LONG y) = 0;
    STDMETHOD(GetOffset)(LONG* dx, LONG* dy) = 0;
    STDMETHOD(SetOffset)(LONG dx, LONG dy) = 0;
    STDMETHOD(get_XML)(BSTR* xml) = 0;
    // Takes the XML text (or a file path) as the diagram's XML.
    STDMETHOD(put_XML)(BSTR xml) = 0;
    // Reads the XML from a stream of UTF-16 code units, two bytes each, low byte first.
    STDMETHOD(LoadXML)(IStream* stream) = 0;
};
