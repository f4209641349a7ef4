/*
 * Holds the built-in texts as a constant table of id and text pairs and hands it out as a span.
 * The module's runtime entry registers that span before it runs the attach.
 */
#include "com/library_strings.h"

namespace vorn {
namespace {

// The texts are the product's own, kept as they stand (5007's spelling included): callers
// and stored files may compare against them.
constexpr string_table_entry library_string_table[] = {
    {5000, L"Model"},
    {5001, L"Script"},
    {5002, L"Tool"},
    {5003, L"Toolboxes"},
    {5004, L"Engine to convert a model to a script."},
    {5005, L"Model to Script Converter Engine"},
    {5006, L"Model To Script Converter Engine"},
    {5007, L"Adding tooboxes."},
    {5008, L"Added toolboxes."},
    {5009, L"Could not get toolboxes."},
    {5010, L"Converts a model to a JScript"},
    {5011, L"JScript..."},
    {5012, L"Model to JScript"},
    {5013, L"Converts a model to a Python script."},
    {5014, L"Python..."},
    {5015, L"Model To Python"},
    {5016, L"Script %s aborted."},
    {5018, L"Could not add toolbox to catalog (%s)."},
    {5020, L"Toolbox Tool"},
    {5021, L"Python Script"},
    {5022, L"Toolbox"},
    {5024, L"Canceled script %s..."},
    {5025, L"Converts a model to a VBScript"},
    {5026, L"VBScript..."},
    {5027, L"Model to VBScript"},
    {5028, L"Toolbox Workspace"},
    {5029, L"Toolbox Workspace"},
    {5030, L"Toolbox Workspace"},
    {5032, L"Failed script %s..."},
    {5033, L"The name of the optional feature service to create on the federated server containing the result of "
           L"this tool. If no name is specified an output feature service will not be created."},
    {5035, L"ServerTool"},
    {5036, L"Canceled function"},
};

}  // namespace

// The span points at the table itself, with no copy, and its length follows from the array. The
// table is constexpr, so it is ready even when another file's static constructor calls this during
// load. Ids have gaps, so an id minus 5000 is not an index: 5016 sits at index 16, but 5018 at 17.
std::span<const string_table_entry> LibraryStrings() noexcept { return library_string_table; }

}  // namespace vorn
