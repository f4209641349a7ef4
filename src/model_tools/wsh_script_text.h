// The texts of a model as a script for the Windows script host, in JScript or VBScript: the
// two languages take the same steps and differ only in the forms of their lines, which a
// dialect table gives. The header: the preamble, the toolboxes to add, the model's
// environment settings, the script arguments and the local variables; then per process the
// call of its tool with positional arguments, framed by the process's own environment
// settings saved and restored. Lines end with CR LF.
#pragma once

#include <string>

#include "model_tools/model_script_text.h"
#include "vorn_toolbox/model_script_converter.h"

namespace model_script {

struct wsh_dialect {
    language lang;
    const wchar_t* comment;        // "//" or "'"
    const wchar_t* statement_end;  // ";" or nothing
    const wchar_t* create_gp;      // the statement that makes the geoprocessor object
    // The forms of the script-argument lines, in pieces around the identifier (I), the
    // index (K) and the escaped default (V): "<argument_start>I<argument_middle>K<argument_end>",
    // "<default_open>I<default_open_end>", " I = "V"<default_set_end>", "<default_close>".
    const wchar_t* argument_start;
    const wchar_t* argument_middle;
    const wchar_t* argument_end;
    const wchar_t* default_open;
    const wchar_t* default_open_end;
    const wchar_t* default_set_end;
    const wchar_t* default_close;
    const wchar_t* local_start;    // before "I = "V""
    bool call_in_parentheses;      // "prefix(a, b);" or "prefix a, b"
    std::wstring (*escape)(std::wstring_view text);
};

extern const wsh_dialect jscript_dialect;
extern const wsh_dialect vbscript_dialect;

// E_FAIL when the tool does not answer IGPTool and IDataset, has no model or the model no
// settings object, or a parameter or variable is not what it must be; a failed request is
// returned. The text into `out` on success.
HRESULT WshHeaderText(const wsh_dialect& dialect, IGPModelTool* tool, LPCWSTR path, std::wstring& out);

// E_FAIL for a null process or one that is no element, a process parameter that is no
// parameter, a tool without toolbox or IDataset, a process without tool whose tool name is
// no dataset name; a failed request is returned.
HRESULT WshProcessText(const wsh_dialect& dialect, IMdProcess* process, std::wstring& out);

}  // namespace model_script
