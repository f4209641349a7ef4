// The interfaces through which a host exports a model tool as a script: a converter gives
// its texts for display and writes the script; the engine it uses walks the model and writes
// the file, asking a language callback for the text of the header, of each process and of
// the footer.
//
// A public header: installed for hosts with the class identifiers.
#pragma once

#include "host/framework/toolbox_interfaces.h"

// A process of the outside model component; the callbacks take it as its process interface.
struct IMdProcess;

COM_INTERFACE(IModelScriptConverter, "F5BD9C86-444F-44CB-B1F1-893CB492CF96") : public IUnknown
{
    // Texts for display, in the user-interface language. E_POINTER for a null out.
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Caption)(BSTR* caption) = 0;
    STDMETHOD(get_Description)(BSTR* description) = 0;
    // The default extension (without a dot) and a file-dialog filter ("text|pattern|" pairs).
    // E_POINTER when either out is null.
    STDMETHOD(GetFilter)(BSTR* extension, BSTR* filter) = 0;
    // Writes the script of `tool` to `path`. The script is written beside the path and
    // renamed over it only when complete: after a failure a file that was at the path before
    // is unchanged and no partial script is left. E_POINTER for a null tool; E_FAIL without
    // a model, a callback or a writable file; a callback's failure is returned as it is.
    STDMETHOD(Convert)(IGPModelTool* tool, LPCWSTR path) = 0;
};

// Callback and conversion of the engine.
struct IModelScriptConverterEngineCallback;

COM_INTERFACE(IModelScriptConverterEngine, "6A410518-B9A4-4919-94F9-5E0C5CD616AB") : public IUnknown
{
    // The held callback with a reference added; null when none. E_POINTER for a null out.
    STDMETHOD(get_Callback)(IModelScriptConverterEngineCallback** callback) = 0;
    // Holds `callback` (null drops the held one). The one already held: no change.
    STDMETHOD(putref_Callback)(IModelScriptConverterEngineCallback* callback) = 0;
    // As IModelScriptConverter::Convert; E_UNEXPECTED without a callback.
    STDMETHOD(Convert)(IGPModelTool* tool, LPCWSTR path) = 0;
};

// One language's text. Each operation answers E_POINTER for a null out, sets the out to
// null first and leaves it null on failure. Texts use CR LF line ends.
COM_INTERFACE(IModelScriptConverterEngineCallback, "BDDE3E4F-0AEE-45CA-8423-0B4BB9D9292F") : public IUnknown
{
    // The text before the processes; `path` is the script's path.
    STDMETHOD(GetHeaderText)(IGPModelTool* tool, LPCWSTR path, BSTR* text) = 0;
    // The text of one process of the model.
    STDMETHOD(GetProcessText)(IMdProcess* process, BSTR* text) = 0;
    // The text after the processes; null for none.
    STDMETHOD(GetFooterText)(IGPModelTool* tool, BSTR* text) = 0;
};
