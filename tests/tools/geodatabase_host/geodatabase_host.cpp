// vorn-geodatabase-host: a host that knows the toolbox library only by its installed headers,
// its module and the host libraries the package names, and keeps a toolbox in a geodatabase.
//
//     vorn-geodatabase-host
//
// In a new temporary folder it loads the module, has the local geodatabase factory make the
// geodatabase file "Demo.gdb", opens it through the name the factory hands out, creates the
// toolbox "Tools" there with a custom tool, commits the tool and releases everything. Then
// it starts itself again as a new process (`--reopen <folder>`), which opens the file with
// nothing cached, lists the toolboxes and reads the tool back. Exit status 0 when the second
// process finds what the first made, 1 otherwise, 2 bad usage.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/data_access/geodatabase_classes.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/windows.h"

// POSIX leaves this declaration to the program; run_reopen passes it on so that the child inherits
// the environment.
extern char** environ;

#ifndef VORN_GEODATABASE_HOST_MODULE
#error "VORN_GEODATABASE_HOST_MODULE names the module this host loads"
#endif

namespace {

// Written by run_reopen and recognized by run, so both ends of the child's command line stay in
// step.
constexpr const char* reopen_option = "--reopen";
// Both processes use these constants: make writes them and reopen compares against them, so no
// expected value has to be passed to the child.
constexpr const wchar_t* gdb_file = L"Demo.gdb";
constexpr const wchar_t* toolbox_name = L"Tools";
constexpr const wchar_t* tool_name = L"Tally";
constexpr const wchar_t* tool_display_name = L"Tally Values";
constexpr const wchar_t* tool_description = L"Counts the values it is given.";
constexpr const wchar_t* tool_toolset = L"Statistics";

// Not derived from std::exception, which is why main catches it separately.
struct step_failed {
    std::string message;
};

std::string utf8(std::wstring_view text) { return text::to_utf8(text); }

// The cast to unsigned keeps a negative HRESULT readable: E_FAIL prints as 0x80004005. That takes
// 11 characters with the terminator, within the 16 of the buffer.
std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Only failure codes throw; S_FALSE passes, so calls that must also deliver an object go through
// check_object.
void check(HRESULT hr, const std::string& step)
{
    if (FAILED(hr))
        throw step_failed{step + " failed: " + hex(hr)};
}

// Catches a call that reports success but leaves the pointer null, before anyone dereferences it.
template <class T>
void check_object(HRESULT hr, const com_ptr<T>& object, const std::string& step)
{
    check(hr, step);
    if (!object)
        throw step_failed{step + " gave no object"};
}

// The object must not be null. The result is never null either, since an unsupported interface
// throws with `what` in the message.
template <class T, class From>
com_ptr<T> query(const com_ptr<From>& object, const std::string& what)
{
    com_ptr<T> result;
    check_object(object->QueryInterface(uuidof<T>(), result.put_void()), result, "asking " + what);
    return result;
}

unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A null BSTR counts as an empty string, and the stored length is used, so embedded null
// characters survive.
std::wstring text_of(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

// The registry store and the library's local caches of this run stay in its folder.
void use_run_folder(const std::wstring& folder)
{
    // Both processes run this before load_module, so the variables are set by the time the module
    // is loaded. The child gets the same folder and therefore the same registry file.
    const std::filesystem::path root(utf8(folder));
    std::error_code error;
    std::filesystem::create_directories(root / "appdata" / "VORN" / "Local Caches", error);
    // Walks up from "Local Caches" through "VORN" to "appdata" and stops before the run folder,
    // giving each owner-only access. The first error ends the walk and is reported below.
    for (auto part = root / "appdata" / "VORN" / "Local Caches"; !error && part != root; part = part.parent_path())
        std::filesystem::permissions(part, std::filesystem::perms::owner_all, error);
    if (error)
        throw step_failed{"making the cache folder failed: " + error.message()};
    if (!SetEnvironmentVariableW(L"VORN_REGISTRY_FILE", (folder + L"/registry").c_str()) ||
        !SetEnvironmentVariableW(L"LOCALAPPDATA", (folder + L"/appdata").c_str()))
        throw step_failed{"setting the run folder's variables failed"};
}

// The module stays in for the whole run: the geodatabase aggregates its toolbox workspace.
void load_module()
{
    // The handle is dropped on purpose of keeping the module loaded: nothing here calls
    // FreeLibrary.
    if (LoadLibraryW(text::from_utf8(VORN_GEODATABASE_HOST_MODULE).c_str()) == nullptr)
        check(HRESULT_FROM_WIN32(GetLastError()), "loading the module");
}

com_ptr<IWorkspaceFactory> geodatabase_factory()
{
    com_ptr<IWorkspaceFactory> factory;
    check_object(CoCreateInstance(CLSID_LocalGeodatabaseFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                  factory.put_void()),
                 factory, "creating the local geodatabase factory");
    return factory;
}

// Every interface pointer is local, so all references are released on return, before run starts
// the second process.
void make(const std::wstring& folder)
{
    const com_ptr<IWorkspaceFactory> factory = geodatabase_factory();
    com_ptr<IWorkspaceNameInfo> name;
    // Create hands out a name, not an open geodatabase; opening it is a separate step through
    // IName below.
    check_object(factory->Create(bstr(folder).get(), bstr(gdb_file).get(), nullptr, 0, name.put()), name,
                 "making Demo.gdb");
    com_ptr<IWorkspaceNameInfo> again;
    // Here success is the error: creating over an existing file has to fail.
    if (SUCCEEDED(factory->Create(bstr(folder).get(), bstr(gdb_file).get(), nullptr, 0, again.put())))
        throw step_failed{"a second Demo.gdb was made over the first"};
    com_ptr<IUnknown> opened;
    check_object(query<IName>(name, "the geodatabase name for IName")->Open(opened.put()), opened, "opening Demo.gdb");
    const com_ptr<IToolboxWorkspace> toolboxes = query<IToolboxWorkspace>(opened, "the geodatabase for IToolboxWorkspace");
    com_ptr<IWerkbin> toolbox;
    check_object(toolboxes->CreateToolbox(bstr(toolbox_name).get(), bstr(L"tools").get(), toolbox.put()), toolbox,
                 "creating the toolbox Tools");
    com_ptr<IGPTool> tool;
    check_object(toolbox->CreateTool(vorn_tool_kind_custom, bstr(tool_name).get(), bstr(tool_display_name).get(), nullptr,
                                     bstr(tool_toolset).get(), nullptr, tool.put()),
                 tool, "creating the tool Tally");
    // Set before the commit, so that the description is part of what the commit stores and the
    // second process can read it.
    check(tool->put_Description(bstr(tool_description).get()), "describing the tool");
    check(tool->CommitToToolbox(), "committing the tool");
    std::printf("made %s with the toolbox %s\n", utf8(folder + L"/" + gdb_file).c_str(), utf8(toolbox_name).c_str());
}

// A step that fails throws, while a wrong value is only collected, so one run reports all
// differing values together. Returns 0 when everything matches and 1 otherwise.
int reopen(const std::wstring& folder)
{
    com_ptr<IWorkspace> gdb;
    check_object(geodatabase_factory()->OpenFromFile(bstr(folder + L"/" + gdb_file).get(), 0, gdb.put()), gdb,
                 "opening Demo.gdb again");
    const com_ptr<IToolboxWorkspace> toolboxes = query<IToolboxWorkspace>(gdb, "the geodatabase for IToolboxWorkspace");
    com_ptr<IEnumWerkbinName> names;
    check_object(toolboxes->get_ToolboxNames(names.put()), names, "listing the toolboxes");
    std::vector<std::wstring> listed;
    // Any answer other than S_OK ends the loop, a failure included; an enumeration cut short then
    // shows up as a difference in the list below.
    for (com_ptr<IWerkbinName> name; names->Next(name.put()) == S_OK && name;) {
        unique_bstr text;
        check(query<IDatasetName>(name, "a toolbox name for IDatasetName")->get_Name(text.put()), "a toolbox's name");
        listed.push_back(text_of(text.get()));
        std::printf("toolbox %s\n", utf8(listed.back()).c_str());
    }
    std::vector<std::string> differences;
    // Compares the whole list, so an extra toolbox, a missing one or a different name all count.
    // The message gives only the number; the names were printed above.
    if (listed != std::vector<std::wstring>{toolbox_name})
        differences.push_back("the geodatabase lists " + std::to_string(listed.size()) + " toolboxes, not Tools alone");
    com_ptr<IWerkbin> toolbox;
    check_object(toolboxes->OpenToolbox(bstr(toolbox_name).get(), toolbox.put()), toolbox, "opening the toolbox Tools");
    com_ptr<IGPTool> tool;
    check_object(toolbox->OpenTool(bstr(tool_name).get(), tool.put()), tool, "opening the tool Tally");
    unique_bstr display_name, description, category;
    check(tool->get_DisplayName(display_name.put()), "the tool's display name");
    check(tool->get_Description(description.put()), "the tool's description");
    check(tool->get_Category(category.put()), "the tool's toolset");
    std::printf("tool %s (%s) in %s: %s\n", utf8(tool_name).c_str(), utf8(text_of(display_name.get())).c_str(),
                utf8(text_of(category.get())).c_str(), utf8(text_of(description.get())).c_str());
    if (text_of(display_name.get()) != tool_display_name)
        differences.push_back("the tool's display name differs");
    if (text_of(description.get()) != tool_description)
        differences.push_back("the tool's description differs");
    // The toolset given to CreateTool is read back as the tool's category.
    if (text_of(category.get()) != tool_toolset)
        differences.push_back("the tool's toolset differs");
    for (const std::string& difference : differences)
        std::fprintf(stderr, "vorn-geodatabase-host: %s\n", difference.c_str());
    if (!differences.empty())
        return 1;
    std::printf("the reopened geodatabase holds what was made\n");
    return 0;
}

int run_reopen(const std::string& program, const std::wstring& folder)
{
    // The child writes to the same stdout. Without the flush, text still buffered here, as when
    // output goes to a pipe, would appear after the child's lines.
    std::fflush(stdout);
    // A named variable, because the argument array keeps a pointer into it until the spawn is
    // done.
    const std::string folder_text = utf8(folder);
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(reopen_option),
                         const_cast<char*>(folder_text.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno. It also does not
    // search PATH, so `program` has to be a usable path.
    if (const int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ); error != 0)
        check(HRESULT_FROM_WIN32(error), "starting the reopening process");
    int status = 0;
    pid_t waited = 0;
    // A signal can interrupt the wait before the child has ended; only that case is retried.
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        check(HRESULT_FROM_WIN32(errno), "waiting for the reopening process");
    // A child ended by a signal has no exit status and counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int run(int argc, char** argv)
{
    // The child's branch: it repeats the folder and module set-up, since it shares no memory with
    // the first process, and then only reads.
    if (argc == 3 && std::string_view(argv[1]) == reopen_option) {
        const std::wstring folder = text::from_utf8(argv[2]);
        use_run_folder(folder);
        load_module();
        return reopen(folder);
    }
    if (argc != 1) {
        std::fputs("usage: vorn-geodatabase-host\n", stderr);
        return 2;
    }
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "vorn-geodatabase-host-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on `pattern` holds the path of the new
    // folder.
    if (error || mkdtemp(pattern.data()) == nullptr)
        throw step_failed{"making a temporary folder failed"};
    const std::wstring folder = text::from_utf8(pattern);
    use_run_folder(folder);
    load_module();
    make(folder);
    std::wstring self(4096, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A path that does not fit is cut and reported with the full buffer size, so a length of 4096
    // is a failure too.
    if (length == 0 || length >= self.size())
        check(HRESULT_FROM_WIN32(GetLastError()), "finding this program's file");
    // Cuts the unused zeros, which would otherwise become part of the string.
    self.resize(length);
    const int status = run_reopen(utf8(self), folder);
    // The folder is removed only after success; after a mismatch or a thrown step it stays on
    // disk. A failed removal does not change the exit status.
    if (status == 0)
        std::filesystem::remove_all(std::filesystem::path(pattern), error);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const step_failed& failure) {
        std::fprintf(stderr, "vorn-geodatabase-host: %s\n", failure.message.c_str());
        return 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorn-geodatabase-host: %s\n", failure.what());
        return 1;
    }
}
