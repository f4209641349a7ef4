// The R bridge: where R is (the user's configuration files, else the registry), where its
// binding package is (asked of R itself), the package's proxy library, and the callbacks
// of a run.
#include "script_tools/r_bridge.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/framework/framework_classes.h"
#include "host/qorebase/Folders.h"
#include "platform/com_activation.h"
#include "platform/environment.h"
#include "platform/fileapi.h"
#include "platform/format_message.h"
#include "platform/last_error.h"
#include "platform/namedpipeapi.h"
#include "platform/processthreadsapi.h"
#include "platform/text.h"
#include "platform/winreg.h"
#include "script_tools/script_run.h"

namespace {

// Links a script run to R: it finds R's home, asks R itself where the binding package lies, loads
// the package's proxy library and hands the proxy an object to call back on. Connecting drives the
// whole chain, but once the library is loaded its handle is reused and the search is skipped. The
// handle, the output not yet sent and the time of the last cancel question sit in one shared
// state. During a run the proxy's callbacks turn output into tool messages, move the progressor
// and answer whether the user cancelled.
constexpr wchar_t proxy_name[] = L"rlumproxy_rex.dll";
constexpr wchar_t registry_subkey[] = L"SOFTWARE\\R-core\\R64";
constexpr wchar_t package_name[] = L"lumorabinding";
constexpr wchar_t version_probe[] = L"cat(R.Version()$version)";
constexpr wchar_t library_probe[] = L"cat(installed.packages()['lumorabinding','LibPath'])";
// This limits one run of R. A load may need two, for the package folder and then for the version
// in the error message, so it can take about 30 seconds.
constexpr DWORD probe_limit_ms = 15000;
// How long one wait for R lasts before the pipe is drained again.
constexpr DWORD probe_step_ms = 20;
// The limit covers the quoted program, the options and the quoted expression together. A longer
// command is refused, not cut.
constexpr std::size_t command_line_chars = 1024;
constexpr DWORD cancel_throttle_ms = 300;
// Registry key names have at most 255 characters, so they fit. An InstallPath too long for a
// buffer of this size is treated as absent.
constexpr DWORD registry_name_chars = 260;
// Subkeys followed below the given one at most, so that a looping or deep tree ends.
constexpr int registry_depth_limit = 16;
constexpr DWORD create_context = 23;

// The state every bridge in the process shares; owned on the heap for the process's life.
struct bridge_state {
    // Null until a load succeeds; after that it is neither replaced nor freed here.
    HMODULE proxy = nullptr;
    std::wstring proxy_path;
    // Text gathered by print that waits for a line break, a change of kind or a flush.
    std::wstring pending;
    // 0 is a message, 50 a warning, 100 an error; -1 goes with empty pending text.
    LONG pending_kind = -1;
    std::optional<DWORD> last_query;
};

bridge_state& shared()
{
    // The object is not destroyed at exit, so a callback that comes during shutdown still finds
    // it.
    static bridge_state* state = new bridge_state();
    return *state;
}

std::wstring trim(const std::wstring& text, wchar_t c)
{
    const std::size_t first = text.find_first_not_of(c);
    if (first == std::wstring::npos)
        return {};
    // Some character other than c exists at this point, so the second search cannot fail and the
    // length is at least 1.
    return text.substr(first, text.find_last_not_of(c) - first + 1);
}

std::optional<std::wstring> variable(const wchar_t* name)
{
    // Asked without a buffer, the call gives the size including the terminator, or 0 when the
    // variable does not exist.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call gives the length without the terminator: "abc" is fetched into 4 characters
    // and cut to 3.
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The R home a configuration file names: nothing when it does not open, an empty text when
// it opens without an "R_HOME" line.
std::optional<std::wstring> configured_home(const std::wstring& path)
{
    std::ifstream in(text::to_utf8(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::wstring content;
    // The byte order mark picks the encoding; without one the file is read as UTF-8. Clearing the
    // low bit drops an odd last byte, so 7 bytes after the UTF-16 mark are decoded as 6.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        content = text::from_utf16le(std::string_view(bytes).substr(2, (bytes.size() - 2) & ~std::size_t{1}));
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content = text::from_utf8(std::string_view(bytes).substr(3));
    else
        content = text::from_utf8(bytes);
    std::size_t start = 0;
    // The start may equal the size, which gives one empty last line. It has no '=' and is passed
    // over, and the start then lies past the end, so the loop stops.
    while (start <= content.size()) {
        std::size_t end = content.find(L'\n', start);
        if (end == std::wstring::npos)
            end = content.size();
        const std::wstring line = trim(content.substr(start, end - start), L'\r');
        start = end + 1;
        // Only the first '=' splits the line, so the value may contain others.
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        // The first matching line wins and the name is case-sensitive. An empty value looks to the
        // caller like a missing line.
        if (trim(line.substr(0, equals), L' ') == L"R_HOME")
            return trim(line.substr(equals + 1), L' ');
    }
    return std::wstring();
}

// Reads InstallPath from one key or goes down into its most recently written subkey, one level per
// call. At each level the local machine is tried only when the key does not open under the current
// user.
bool find_home(HKEY root_hint, const std::wstring& subkey, std::wstring& home, int depth)
{
    (void)root_hint;
    // Depths 0 to 16 pass, so at most 17 keys are opened one below the other.
    if (depth > registry_depth_limit)
        return false;
    HKEY opened = nullptr;
    constexpr REGSAM access = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, access, &opened) != ERROR_SUCCESS &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, access, &opened) != ERROR_SUCCESS)
        return false;
    const unique_hkey key(opened);
    wchar_t buffer[registry_name_chars] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    // The value is taken only when it is a string type, has a whole number of characters and ends
    // in a terminator. Otherwise the search goes on in the subkeys. The call does not promise a
    // terminator, hence the check.
    if (RegQueryValueExW(key.get(), L"InstallPath", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size % sizeof(wchar_t) == 0 &&
        (size == 0 || buffer[size / sizeof(wchar_t) - 1] == L'\0')) {
        // The size is in bytes and includes the terminator: with 2-byte characters "C:/R" has 10
        // bytes, and 10 / 2 - 1 leaves 4 characters.
        home.assign(buffer, size == 0 ? 0 : size / sizeof(wchar_t) - 1);
        return true;
    }
    std::wstring chosen;
    std::optional<ULONGLONG> latest;
    for (DWORD index = 0;; ++index) {
        wchar_t name[registry_name_chars + 1] = {};
        DWORD chars = registry_name_chars + 1;
        FILETIME written{};
        const LSTATUS found = RegEnumKeyExW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, &written);
        if (found == ERROR_NO_MORE_ITEMS)
            break;
        if (found != ERROR_SUCCESS)
            continue;
        // Both halves form one 64-bit number, so a difference in the high half outweighs the low
        // half in the comparison.
        const ULONGLONG time = (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
        // Of equal times the one enumerated later wins.
        if (!latest || time >= *latest) {
            latest = time;
            chosen.assign(name, chars);
        }
    }
    // Nothing to descend into: home is emptied here, whereas a key that does not open leaves it as
    // it was.
    if (!latest) {
        home.clear();
        return false;
    }
    return find_home(root_hint, subkey + L"\\" + chosen, home, depth + 1);
}

// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF. They
        // end in the last branch, as does a continuation byte without a lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off at the end makes the whole text invalid.
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // Leads and continuation bytes alone let some bad values through: E0 80 80 gives 0 and ED
        // A0 80 gives 0xD800, and both are rejected here.
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// Moves what the pipe holds now to `out`.
void drain(HANDLE pipe, std::string& out)
{
    for (;;) {
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking while R runs but writes nothing. A failed
        // peek ends the loop just as an empty pipe does.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!ReadFile(pipe, chunk.data(), available, &read, nullptr) || read == 0)
            return;
        out.append(chunk.data(), read);
    }
}

// Owns one handle and closes it once, early through reset or at the end of the scope. Copies are
// deleted because two owners would close the same handle twice.
struct handle_closer {
    HANDLE handle = nullptr;
    handle_closer() = default;
    explicit handle_closer(HANDLE h) : handle(h) {}
    handle_closer(const handle_closer&) = delete;
    handle_closer& operator=(const handle_closer&) = delete;
    ~handle_closer() { reset(); }
    void reset() noexcept
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = nullptr;
    }
};

std::wstring system_text(DWORD code)
{
    wchar_t buffer[512] = {};
    // Inserts are ignored because no arguments are passed, so placeholders stay in the text. A
    // failed call gives length 0 and thus an empty text.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0x400, buffer, 512, nullptr);
    return std::wstring(buffer, length);
}

}  // namespace

bool FindRHomeInRegistry(const std::wstring& subkey, std::wstring& home)
{
    return find_home(HKEY_CURRENT_USER, subkey, home, 0);
}

// Ties R's standard output to a pipe, empties the pipe while waiting, and converts the text after
// a clean exit. The output argument is written only when there is text, so callers pass an empty
// string and test it afterwards.
bool RunRExpression(const std::wstring& home, const std::wstring& expression, std::wstring& output)
{
    const std::wstring program = home + L"/bin/R";
    // The quoted program first: R takes the first word for its own name.
    std::wstring command = QuoteChildArgument(program) + L" --encoding=utf8 --slave -q -e " + QuoteChildArgument(expression);
    if (command.size() >= command_line_chars)
        return false;
    // The child can only use a pipe end it inherits, so both are created inheritable and the read
    // end is withdrawn below.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        return false;
    handle_closer reader(read_end);
    handle_closer writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Only standard output is redirected; what R writes to its error stream is not collected.
    startup.hStdOutput = write_end;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the mutable buffer of the string.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | 0x20, nullptr,
                        nullptr, &startup, &process))
        return false;
    handle_closer process_handle(process.hProcess);
    handle_closer thread_handle(process.hThread);
    // Only R writes now: the pipe ends once R and what it started are gone.
    writer.reset();

    // Drained while R runs, so that R never blocks on a full pipe.
    std::string bytes;
    const ULONGLONG deadline = GetTickCount64() + probe_limit_ms;
    bool ended = false;
    for (;;) {
        drain(read_end, bytes);
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        // The last wait is shortened to the time left: with 5 ms to go it lasts 5 ms, not 20.
        const DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(probe_step_ms, deadline - now));
        const DWORD waited = WaitForSingleObject(process.hProcess, step);
        if (waited == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (waited == WAIT_FAILED)
            break;
    }
    // Reached at the time limit or after a failed wait; R must not go on running once the caller
    // has given up.
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    DWORD exit_code = static_cast<DWORD>(-1);
    if (!GetExitCodeProcess(process.hProcess, &exit_code))
        exit_code = static_cast<DWORD>(-1);
    if (ended && exit_code == 0) {
        // R may have written between the last drain and its end; this fetches the rest.
        drain(read_end, bytes);
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos)
            bytes.resize(zero);
        // Output that is not UTF-8 is not R's answer.
        if (!valid_utf8(bytes))
            return false;
        if (!bytes.empty())
            output = text::from_utf8(bytes);
    }
    return ended;
}

bool FindRBindingLibPath(const std::wstring& home, std::wstring& folder)
{
    folder.clear();
    std::wstring text;
    const bool ran = RunRExpression(home, library_probe, text);
    // An answer "/opt/lib" becomes "/opt/lib/lumorabinding". Without output the folder stays empty
    // although the result is true, which lets the caller tell a missing package from an R that
    // does not run.
    if (ran && !text.empty())
        folder = text + L"/" + package_name;
    return ran;
}

HMODULE LoadRProxyLibrary(DWORD& last_error, std::wstring& message)
{
    last_error = 0;
    message.clear();
    bridge_state& state = shared();
    // Once loaded, the proxy is known by its handle: never looked for again by name.
    if (state.proxy != nullptr)
        return state.proxy;

    const std::wstring folder = AfGetLocalAppDataFolder(String(L"VORN")).str();
    std::wstring home;
    // Both names are tried and the loop does not stop at a hit, so the second file wins when both
    // name a home. A file that opens without a usable R_HOME ends the load instead of falling back
    // to the registry.
    for (const wchar_t* name : {L"/RIntegration.conf", L"/RIntergation.conf"}) {
        const std::optional<std::wstring> found = configured_home(folder + name);
        if (!found)
            continue;
        if (found->empty()) {
            message = L"*** Invalid " + folder;
            return nullptr;
        }
        home = *found;
    }
    if (home.empty() && !FindRHomeInRegistry(registry_subkey, home))
        return nullptr;

    std::wstring package;
    if (!FindRBindingLibPath(home, package)) {
        last_error = GetLastError();
        message = L"*** Failed to initialize R interpreter.\nPlease install recent version of R for Windows";
        return nullptr;
    }
    if (package.empty()) {
        message = L"*** Please install the Lumora R integration package";
        std::wstring version;
        // The version only completes the message, so a failed run here just leaves it out.
        if (RunRExpression(home, version_probe, version))
            message += L"\n" + version + L" " + home;
        return nullptr;
    }

    // Kept for the failure path below, where a PATH that did not exist is removed again instead of
    // being set to an empty text.
    const std::optional<std::wstring> old_path = variable(L"PATH");
    const std::wstring path = old_path.value_or(std::wstring()) + L":" + home + L"/bin";
    // Both variables are set before the load, so they are in place while the proxy and its
    // dependencies are being loaded.
    SetEnvironmentVariableW(L"PATH", path.c_str());
    SetEnvironmentVariableW(L"R_HOME", home.c_str());

    const std::wstring full_path = package + L"/libs/x64/" + proxy_name;
    const HMODULE proxy = LoadLibraryW(full_path.c_str());
    if (proxy == nullptr) {
        // Read before the environment is put back, since those calls may change the last error.
        last_error = GetLastError();
        message = std::wstring(L"*** Failed to load ") + proxy_name;
        SetEnvironmentVariableW(L"PATH", old_path ? old_path->c_str() : nullptr);
        SetEnvironmentVariableW(L"R_HOME", nullptr);
        return nullptr;
    }
    // Stored only on success, so after a failure the next connect repeats the whole search.
    state.proxy = proxy;
    state.proxy_path = full_path;
    // The proxy keeps the bridge's callbacks: this library stays mapped with it.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&LoadRProxyLibrary), &self);
    return proxy;
}

// ---- the bridge ------------------------------------------------------------------------------

gp_connect_impl::~gp_connect_impl()
{
    // The closing entry is the same "Rconnect" function, called this time with the connection.
    // Progressor and relay are released afterwards, so callbacks made while closing still find
    // them.
    if (connection != nullptr && close_entry != nullptr)
        close_entry(connection);
    tracker_progress = nullptr;
    message_relay = nullptr;
}

bool gp_connect_impl::connect(ITrackCancel* cancel, BSTR* error)
{
    if (error != nullptr)
        *error = nullptr;
    const auto fail = [&](const std::wstring& text) {
        if (error != nullptr)
            *error = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return false;
    };
    cancel_tracker = cancel;
    tracker_progress = nullptr;

    DWORD last_error = 0;
    std::wstring message;
    const HMODULE proxy = LoadRProxyLibrary(last_error, message);
    if (proxy == nullptr)
        return fail((last_error != 0 ? system_text(last_error) : std::wstring()) + L"\n" + message);

    message_relay = nullptr;
    // A relay that cannot be created does not stop the connection; print checks for it and drops
    // its lines.
    CoCreateInstance(CLSID_GPMessageRelay, nullptr, create_context, uuidof<IGPMessages>(), message_relay.put_void());

    const auto rconnect = reinterpret_cast<vorn_rconnect_entry>(GetProcAddress(proxy, "Rconnect"));
    if (rconnect != nullptr) {
        close_entry = rconnect;
        connection = rconnect(static_cast<rconnect_interface*>(this));
    }
    // Also reached when the proxy has no "Rconnect". Clearing the closing entry leaves the
    // destructor nothing to call.
    if (connection == nullptr) {
        message_relay = nullptr;
        close_entry = nullptr;
        return fail(L"Failed to initialize R interpreter");
    }
    // Fetched only once connected, so progress calls made from inside "Rconnect" find no
    // progressor and return.
    if (cancel_tracker != nullptr)
        cancel_tracker->get_Progressor(tracker_progress.put());
    else
        tracker_progress = nullptr;
    return true;
}

bool gp_connect_impl::is_cancelled()
{
    if (cancel_tracker == nullptr)
        return false;
    bridge_state& state = shared();
    const DWORD now = GetTickCount();
    // The first question only starts the clock: the difference is about 0, so the answer is false
    // without asking the tracker.
    if (!state.last_query)
        state.last_query = now;
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x200 it gives
    // 528 ms, which is over the limit, so the tracker is asked.
    if (static_cast<DWORD>(now - *state.last_query) <= cancel_throttle_ms)
        return false;
    VARIANT_BOOL go_on = VARIANT_TRUE;
    cancel_tracker->Continue(&go_on);
    // Read again so that time spent inside Continue does not count toward the pause.
    state.last_query = GetTickCount();
    return go_on == VARIANT_FALSE;
}

// Joins pieces of one kind until they end in a line break. "ab" and then "c\n", both with severity
// 0, send "abc" once; a following "w" with severity 2 waits. Severity -1 sends what is pending and
// ignores the text argument.
void gp_connect_impl::print(const wchar_t* text, std::int32_t severity)
{
    bridge_state& state = shared();
    struct chunk {
        std::wstring text;
        LONG kind;
    };
    std::vector<chunk> out;
    if (severity == -1) {
        out.push_back({state.pending, state.pending_kind});
        state.pending.clear();
        state.pending_kind = -1;
    } else {
        const LONG kind = severity == 0 ? 0 : severity == 1 ? 100 : 50;
        if (state.pending_kind != kind) {
            // Text of the earlier kind goes out first, which keeps the order of the output. Empty
            // text queued here is skipped below.
            out.push_back({state.pending, state.pending_kind});
            state.pending.clear();
            state.pending_kind = -1;
        }
        if (text != nullptr)
            state.pending += text;
        state.pending_kind = kind;
        // A lone line break stays pending and joins the next piece: "\n" and then "x\n" send just
        // "x".
        if (state.pending.size() > 1 && state.pending.back() == L'\n') {
            out.push_back({state.pending, state.pending_kind});
            state.pending.clear();
            state.pending_kind = -1;
        }
    }
    for (chunk& item : out) {
        // Without a relay the lines are lost and the failed flag stays as it was.
        if (!message_relay)
            continue;
        std::wstring line = item.text;
        // Line breaks are cut at both ends only; those inside the text stay.
        while (!line.empty() && line.back() == L'\n')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(L'\n');
        line = first == std::wstring::npos ? std::wstring() : line.substr(first);
        if (line.empty())
            continue;
        unique_bstr message(SysAllocStringLen(line.data(), static_cast<UINT>(line.size())));
        if (item.kind == 0) {
            message_relay->AddMessage(message.get());
        } else if (item.kind == 50) {
            message_relay->AddWarning(message.get());
        } else {
            message_relay->AddError(0, message.get());
            if (item.kind == 100)
                failed = true;
        }
    }
}

void gp_connect_impl::report_result(std::int32_t value)
{
    // Without a tracker, or before connect has finished, there is no progressor and the value is
    // dropped.
    if (!tracker_progress)
        return;
    if (value < 0)
        tracker_progress->Stop();
    tracker_progress->put_Position(value);
}

void gp_connect_impl::add_message(const wchar_t* text)
{
    if (!tracker_progress || text == nullptr)
        return;
    unique_bstr message(SysAllocString(text));
    tracker_progress->put_Message(message.get());
}
