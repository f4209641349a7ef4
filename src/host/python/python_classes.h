// The four classes of the embedded Python host, as the module's class provider makes them,
// and the small helpers they share.
//
// Toolbox host (CLSID_GPPythonToolboxHost): LoadToolbox gives an IGPPythonObject over the
// module's `Toolbox()` instance; when the module raises while loading (or has no Toolbox
// class, or `Toolbox()` raises), LoadToolbox answers E_FAIL and still hands out an object,
// which answers only the attribute "errmsg" (the traceback text). LoadToolClass gives an
// IGPPythonObject over a new instance of the named class; on failure E_FAIL and the
// traceback in the message. ReadAttribute: str -> VT_BSTR, bool -> VT_BOOL, int -> VT_I4,
// list or tuple -> VT_UNKNOWN with an IStringArray (each item's class `__name__`, or the
// item itself when it is a str); a missing attribute, None and any other value: S_FALSE
// and VT_EMPTY. "pathname" of a toolbox object that has no such attribute is the module's
// absolute path. Modules are cached per absolute path until Drop, shared with the runners.
//
// Tool runner (CLSID_GPPythonToolRunner), script runner (CLSID_GPScriptRunner) and
// in-process executor (CLSID_GPInProcessExecutor): see their sources.
//
// Every call holds the GIL and may come from any thread. A SystemExit or KeyboardInterrupt
// raised by user code never ends the process: exit code 0 or None is success, any other
// code gives E_FAIL with the text "exit code N".
#pragma once

#include <string>
#include <vector>

#include "host/framework/python_host_interfaces.h"
#include "platform/oleauto.h"

namespace python_host {

HRESULT create_toolbox_host(REFIID iid, void** object);
HRESULT create_tool_runner(REFIID iid, void** object);
HRESULT create_script_runner(REFIID iid, void** object);
HRESULT create_executor(REFIID iid, void** object);

// Sets the thread's error info to `text` and returns `hr`.
HRESULT set_error_text(const std::wstring& text, HRESULT hr);
// Sets the thread's error info to an object that answers IStringArray with `texts` and
// whose description is the first of them; returns `hr`.
HRESULT set_error_list(const std::vector<std::wstring>& texts, HRESULT hr);

// The text of a BSTR (empty for null).
inline std::wstring text_of_bstr(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A new BSTR of `text` in *out (E_OUTOFMEMORY when it cannot be made); null `out` is fine.
HRESULT copy_text(const std::wstring& text, BSTR* out);

}  // namespace python_host
