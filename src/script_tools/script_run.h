// Helpers of the script tool's runs: the PYTHONPATH extension around a run, the cancel
// check between its phases, the data object behind a value, and the quoting of the
// arguments a child process is started with.
#pragma once

#include <string>
#include <string_view>

#include "host/framework/framework.h"

class GPTool;

// While it lives, PYTHONPATH is extended by the path of the tool's toolbox: the old value,
// ':' and the toolbox path (also when the old value is empty). Without tool, toolbox or path
// nothing changes. Putting back sets the old value again only when it was not empty, so a
// PYTHONPATH that was empty or unset keeps the extension afterwards.
class PythonPathScope {
public:
    explicit PythonPathScope(IGPTool* tool);
    ~PythonPathScope() { Restore(); }
    PythonPathScope(const PythonPathScope&) = delete;
    PythonPathScope& operator=(const PythonPathScope&) = delete;

    // Puts PYTHONPATH back now; the destructor then does nothing.
    void Restore() noexcept;

private:
    std::wstring m_kept;
};

// True without tracker or when its continue query answers anything but VARIANT_FALSE.
// Otherwise the messages (when given) receive the library's text 5036, "Canceled function",
// as a cancel text, and the answer is false.
bool ContinueOrReportCancel(ITrackCancel* cancel, IGPMessages* messages);

// The data object the tool helper makes from the text of `value`: a value that names a
// dataset (or either kind) is asked for its data element first, one that names a record
// set (or either kind) for its record set next. S_OK (0) with the object, S_FALSE (1)
// without (*object null); E_POINTER for a null helper, value or out-pointer.
HRESULT ResolveValueDataObject(IGPToolHelper* helper, IGPValue* value, IUnknown** object);

// `argument` between double quotes so that CommandLineToArgvW gives it back exactly:
// backslashes before a quote or the closing quote doubled, each '"' escaped.
std::wstring QuoteChildArgument(std::wstring_view argument);

// True for the data type names whose values are secrets (a name holding "Password" or
// "Encrypted", in any case): their texts are never shown.
bool IsSecretDataTypeName(std::wstring_view name);

// Reads the error file a child wrote at `path` (a compound file with the stream "Stream1"):
// three lists, each an int32 count and that many objects, the texts of the values in the
// second and third taken; the library uses none of it. A file that is not there, or does
// not open, is skipped (S_OK). A file without its stream, or whose first list cannot be
// read, gives that failure. The second and third lists end at their first count or object
// that cannot be read.
HRESULT ReadScriptErrorFile(const std::wstring& path);

// What the script tools' runs read of a parameter list: its count (0 without a list or on
// failure), the parameter at an index (null when absent or not a parameter), a parameter's
// name, and the first name of its dependency list (empty for none).
namespace script_run {
LONG count_of(IArray* list);
com_ptr<IGPParameter> parameter_at(IArray* list, LONG index);
std::wstring name_of(IGPParameter* parameter);
std::wstring first_dependency(IGPParameter* parameter);

// Output deletion before a run: for each output parameter of `parameters` that is not
// derived and whose value (as `tool` takes it) is not empty, a data element is deleted with
// the environment's overwrite setting through `helper`, and a value naming data by text is
// cleared by `helper` (E_FAIL without one). The first failure is returned.
HRESULT DeleteRunOutputs(GPTool& tool, IGPToolHelper* helper, IArray* parameters, IGPEnvironmentManager* environment,
                         IGPMessages* messages);
}  // namespace script_run
