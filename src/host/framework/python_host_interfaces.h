// The outside Python hosts: the objects that run Python for the library, each made by its own
// class identifier (no outer object, context 23). The library runs no Python itself; it
// passes the arguments below and relies on the results stated with each operation.
//
// Every operation's failure is a negative HRESULT with its out-parameters null (or
// VARIANT_FALSE); texts are BSTRs that the caller frees, objects counted references.
#pragma once

#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/system_interfaces.h"
#include "platform/guid.h"
#include "platform/unknwn.h"

struct IGPTool;

// The in-process Python host, handed out by the provider and kept by its holder.
COM_INTERFACE(IGPPythonHost, "8D82073D-CAD2-4837-A5A4-862BFA48850C") : public IUnknown
{
    // The data types registered with the framework: a new array whose elements answer
    // IGPDataTypeCatalogItem. S_OK with null when the host knows none.
    STDMETHOD(GetRegisteredDataTypes)(IArray** types) = 0;
    // The host's environment manager (the framework's, answering IGPEnvironmentCatalog with
    // the settings the host knows); the same object on every call.
    STDMETHOD(get_EnvironmentObject)(IUnknown** environment) = 0;
    // The parameter's expression text; `flags` is -1. S_OK with an empty text when the
    // parameter has none.
    STDMETHOD(GetParameterExpression)(IGPParameter* parameter, LONG flags, BSTR* expression) = 0;
    // Opens and closes an in-process run; the object that the end hands out is released
    // unused by the caller.
    STDMETHOD(BeginInProcessRun)(ITrackCancel* cancel, IArray* parameters, IGPTool* tool,
                                 IGPEnvironmentManager* environment, IGPMessages* messages) = 0;
    STDMETHOD(EndInProcessRun)(IUnknown** result) = 0;
    // Prepares, in place, a parameter list that the tool runner delivered; `flags` is -1.
    STDMETHOD(PrepareParameters)(IArray* definitions, LONG flags) = 0;
    // The system tool the host lists under `name` (the toolbox alias, ".", the tool name): a
    // counted tool; S_FALSE and null when it lists none of that name.
    STDMETHOD(GetSystemTool)(BSTR name, IGPTool** tool) = 0;
};

// Hands out the in-process Python host.
COM_INTERFACE(IGPPythonHostProvider, "1DA73E06-4C74-403C-BEAA-56C42D37A7CA") : public IUnknown
{
    // Stores a counted host in *host (null when there is none).
    STDMETHOD(GetHost)(IGPPythonHost** host) = 0;
};

// The tool runner of one Python script tool. The operations from Run on take the toolbox
// path and the tool name first.
COM_INTERFACE(IGPPythonToolRunner, "57CDF479-7C4D-4D13-9C2B-4ECA8D2688A7") : public IUnknown
{
    // Before a run; a failure ends the run.
    STDMETHOD(SetRandomNumberGenerator)(VARIANT generator) = 0;
    STDMETHOD(EndRun)() = 0;
    STDMETHOD(BeginRun)() = 0;
    // Its result is the run's result.
    STDMETHOD(Run)(BSTR toolbox, BSTR tool, IArray* parameters, IGPMessages* messages) = 0;
    // Anything but VARIANT_FALSE keeps existing outputs.
    STDMETHOD(KeepsOutputs)(BSTR toolbox, BSTR tool, VARIANT_BOOL* keeps) = 0;
    // A new array of parameter definitions; on failure `error` holds the text for the
    // caller's error info.
    STDMETHOD(GetParameterDefinitions)(BSTR toolbox, BSTR tool, IArray** parameters, BSTR* error) = 0;
    STDMETHOD(GetSymbologyLayer)(BSTR toolbox, BSTR tool, BSTR parameter, BSTR* layer) = 0;
    // On failure the thread's error info may carry a string list whose first text is the
    // message.
    STDMETHOD(UpdateParameters)(BSTR toolbox, BSTR tool, IArray* parameters) = 0;
    STDMETHOD(UpdateMessages)(BSTR toolbox, BSTR tool, IGPTool* caller, IArray* parameters, IGPMessages* messages) = 0;
};

// What the toolbox host hands out for a toolbox and for a tool class.
COM_INTERFACE(IGPPythonObject, "C8F25E47-1D3B-4A96-8E70-B5A2D9C61F03") : public IUnknown
{
    // The attribute's value; a result other than S_OK means the object does not have it.
    STDMETHOD(ReadAttribute)(BSTR name, VARIANT* value) = 0;
};

// Loads ".pyt" files and their tool classes.
COM_INTERFACE(IGPPythonToolboxHost, "61603F3E-0B97-4660-BD17-E674A8D1F5A4") : public IUnknown
{
    // The toolbox object of the ".pyt" at `path` (answers IGPPythonObject). When the module
    // fails to load, the result is a failure and *toolbox may still hold an object that
    // answers only the attribute "errmsg": the text of the failure.
    STDMETHOD(LoadToolbox)(BSTR path, IUnknown** toolbox) = 0;
    // The tool class `name` of the ".pyt" at `path`; on failure `message` says why.
    STDMETHOD(LoadToolClass)(BSTR path, BSTR name, IUnknown** tool, BSTR* message) = 0;
    // Forgets what is held for the path.
    STDMETHOD(Drop)(BSTR path) = 0;
};

// Made for one call of a script tool.
COM_INTERFACE(IGPScriptRunner, "2093F1A8-C826-453A-AF1F-B63A261FF12B") : public IUnknown
{
    STDMETHOD(ReadScript)(BSTR path, BSTR* text) = 0;
    // Its result is the call's result.
    STDMETHOD(RunScript)(BSTR folder, BSTR script, VARIANT_BOOL first, VARIANT_BOOL second, ITrackCancel* cancel,
                         IArray** results) = 0;
    // The new text counts only on exactly S_OK.
    STDMETHOD(RewriteScript)(BSTR script, BSTR target, VARIANT_BOOL first, VARIANT_BOOL second, BSTR* text) = 0;
};

// An element of the result list of RunScript: three flags the runner sets for what it found.
// A caller that runs in the background keeps only elements with a flag set.
COM_INTERFACE(IGPScriptRunnerResult, "369B9E90-A78A-4F6D-8FF4-1712AFCA44E6") : public IUnknown
{
    STDMETHOD(get_FirstFlag)(VARIANT_BOOL* flag) = 0;
    STDMETHOD(get_SecondFlag)(VARIANT_BOOL* flag) = 0;
    STDMETHOD(get_ThirdFlag)(VARIANT_BOOL* flag) = 0;
};

// Made for one call of a script tool.
COM_INTERFACE(IGPInProcessExecutor, "070608BB-5AB8-4F4E-9069-7459D32BB8AD") : public IUnknown
{
    // Runs Python: the script path or prepared text, with the parameter value texts.
    STDMETHOD(Run)(BSTR script, IStringArray* values, BSTR* error) = 0;
    // Before a run; a failure stops it.
    STDMETHOD(SetRandomNumberGenerator)(VARIANT generator) = 0;
    STDMETHOD(UpdateParameters)(BSTR code, IArray* parameters, IGPTool* tool, BSTR* message) = 0;
    STDMETHOD(AfterRun)() = 0;
    STDMETHOD(BeforeRun)() = 0;
    // Passed through to the caller unchanged.
    STDMETHOD(Inspect)(BSTR script, VARIANT* value) = 0;
    STDMETHOD(Validate)(BSTR code, IArray* parameters, IGPTool* tool, BSTR* message) = 0;
    STDMETHOD(UpdateMessages)(BSTR code, IArray* parameters, IGPTool* tool, IGPMessages* messages) = 0;
};

inline constexpr CLSID CLSID_GPPythonHostProvider = guid_from_literal("602B0005-0AD2-41F1-A831-C640D8586CAD");
inline constexpr CLSID CLSID_GPPythonToolRunner = guid_from_literal("EBFA1F65-F1B4-468D-886D-10AF5BB448A8");
inline constexpr CLSID CLSID_GPPythonToolboxHost = guid_from_literal("0AD3D1B7-C7B8-4973-8E32-49D63A2183C9");
inline constexpr CLSID CLSID_GPScriptRunner = guid_from_literal("20670271-2917-4079-9221-95F0CCB3D1A2");
inline constexpr CLSID CLSID_GPInProcessExecutor = guid_from_literal("3EE0AF4F-89ED-42B0-936D-1DC748D8FDFA");
