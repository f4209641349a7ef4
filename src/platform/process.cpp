// Child processes over posix_spawn, waited on through process descriptors.
#include "platform/processthreadsapi.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/environment_internal.h"
#include "platform/fileapi_internal.h"
#include "platform/last_error.h"
#include "platform/process_internal.h"
#include "platform/text.h"
#include "platform/win_error.h"

// Starts programs with posix_spawn, waits for them, kills them and groups them in jobs, all behind
// Windows-style handles. A handle is a pointer to a heap object listed in one process-wide table,
// where calls look it up together with its kind. A process object and the jobs share one
// child_state, whose mutex guards reaping and the exit code. A child still running when its
// process handle closes moves to an orphan list, which later calls sweep so that it does not stay
// a zombie. The command-line splitter and the environment snapshot serve both the spawn and the
// public text functions.
extern char** environ;

namespace {

// What is known of one child; shared by its handle, the jobs it is in and the list of
// children whose handle was closed before they were reaped.
struct child_state {
    pid_t pid = 0;
    // Stays negative when the kernel gives no process descriptor; WaitForSingleObject then looks
    // again every millisecond. It is closed with the last reference to this state.
    int pidfd = -1;
    // Guards the three fields below. It is taken while the table's or a job's mutex is held, so
    // neither of those may be taken while holding this one.
    std::mutex mutex;
    bool reaped = false;
    DWORD exit_code = STILL_ACTIVE;
    // Set by TerminateProcess and TerminateJobObject before they reap; reap then reports it in
    // place of the signal's code.
    std::optional<DWORD> forced_code;

    ~child_state()
    {
        if (pidfd >= 0)
            ::close(pidfd);
    }

    // Collects the child's status when it has ended (or waits for that with `block`); true
    // once reaped. Called with `mutex` held.
    bool reap(bool block)
    {
        // Once reaped, the pid is free for reuse, so another waitpid could fail or collect a
        // different child.
        if (reaped)
            return true;
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0)
            return false;
        // Also set when waitpid fails, for instance because the status was collected elsewhere;
        // otherwise an endless wait would not return.
        reaped = true;
        // A forced code goes before the child's own status. Without one, a normal exit gives 0 to
        // 255, a death by signal gives 128 plus the signal number (SIGKILL, 9, gives 137), and a
        // failed waitpid gives 1.
        if (done < 0)
            exit_code = forced_code.value_or(static_cast<DWORD>(1));
        else if (forced_code)
            exit_code = *forced_code;
        else if (WIFEXITED(status))
            exit_code = static_cast<DWORD>(WEXITSTATUS(status));
        else
            exit_code = 128 + static_cast<DWORD>(WTERMSIG(status));
        return true;
    }
};

// Belongs to one process handle and is deleted with it, while the child's state can live on in a
// job or among the orphans.
struct process_object {
    std::shared_ptr<child_state> child;
};

struct thread_object {
    DWORD id;
};

// The shared references let a job kill a child whose process handle was already closed. Closing
// the job drops them and kills nothing.
struct job_object {
    std::mutex mutex;
    std::vector<std::shared_ptr<child_state>> members;
};

enum class handle_kind { process, thread, job };

// The handles given out and not yet closed, and the children whose handle went first. Never
// destroyed: modules close handles from their own clean-ups.
struct process_table {
    // Guards both containers. Where a child's mutex is needed as well, this one is taken first.
    std::mutex mutex;
    // Keyed by the handle's address. The map does not own the objects: close_process_handle
    // removes the entry and then deletes the object by its kind.
    std::unordered_map<const void*, handle_kind> open;
    std::vector<std::shared_ptr<child_state>> orphans;
};

process_table& table()
{
    static process_table* const instance = new process_table;
    return *instance;
}

template <class Object>
Object* find(HANDLE object, handle_kind kind)
{
    process_table& t = table();
    std::scoped_lock lock(t.mutex);
    // The address is compared and not read through, so a stray value gives null instead of a bad
    // access, as does a handle of another kind.
    const auto found = t.open.find(object);
    return found != t.open.end() && found->second == kind ? static_cast<Object*>(object) : nullptr;
}

// Reaps the closed children that have ended since.
void reap_orphans()
{
    process_table& t = table();
    std::scoped_lock lock(t.mutex);
    // reap both tests and collects, so an orphan leaves the list once its status is taken, and a
    // running one stays for the next sweep.
    std::erase_if(t.orphans, [](const std::shared_ptr<child_state>& child) {
        std::scoped_lock child_lock(child->mutex);
        return child->reap(false);
    });
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Splits by the Windows rules, in which the program name keeps its backslashes and later arguments
// use them to escape quotes. The result has at least one element: an empty line gives one empty
// program name.
std::vector<std::wstring> split_command_line(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    // The program name: up to the closing quote or the first blank, no escapes.
    std::wstring program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && is_blank(c))
            break;
        program += c;
    }
    arguments.push_back(std::move(program));
    for (;;) {
        // A whole run of blanks separates two arguments, so blanks at the end add none. A pair of
        // quotes with nothing inside still yields an empty argument.
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::wstring argument;
        quoted = false;
        while (i < line.size()) {
            const wchar_t c = line[i];
            if (c == L'\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == L'\\') {
                    ++run;
                    ++i;
                }
                // Before a quote, two backslashes make one, and an odd one left over makes the
                // quote literal: three backslashes and a quote give one backslash and a quote.
                // After an even run the quote stays in place, and the next round takes it as a
                // delimiter. Before anything else the run is kept, so C:\dir is unchanged.
                if (i < line.size() && line[i] == L'"') {
                    argument.append(run / 2, L'\\');
                    if (run % 2 == 1) {
                        argument += L'"';
                        ++i;
                    }
                } else {
                    argument.append(run, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                // Inside quotes a doubled quote stands for one literal quote and the quoting goes
                // on, so "a""b" gives a"b.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && is_blank(c))
                break;
            argument += c;
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::wstring running_program()
{
    std::string path(PATH_MAX, '\0');
    // readlink adds no terminator and returns the length, or -1 on failure, so the string is cut
    // to that length and is empty on failure.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text::from_utf8(path);
}

bool iequals(std::wstring_view a, std::wstring_view b)
{
    // The sizes are compared first because this form of std::equal reads b for as long as a lasts.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

std::wstring_view file_name_of(std::wstring_view path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// The error for a program that cannot be started: missing, or not an executable file.
DWORD check_executable(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    // X_OK alone would let a folder through, since the same bit on a folder means it may be
    // searched.
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The program's path: as given when it holds a '/', else the first executable of that name
// on PATH.
std::optional<std::string> resolve_program(const std::string& program)
{
    // Such a path is returned without a check; create_process runs check_executable on whatever
    // comes back.
    if (program.find('/') != std::string::npos)
        return program;
    const std::optional<std::string> search = platform_internal::environment_value("PATH");
    if (!search)
        return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        // In /a::/b the entries are /a, the current folder and /b. No colon follows the last one,
        // so end is npos there and the loop stops after trying it.
        const std::size_t end = search->find(':', start);
        std::string folder = search->substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry is the current folder. (Not `folder = "."`: GCC 12 at -O3 warns of
        // an overlapping copy there.)
        if (folder.empty())
            folder.assign(1, '.');
        std::string candidate = folder + "/" + program;
        // A file that exists but cannot be run is passed over, so a search that meets nothing
        // better ends as not found, not as access denied.
        if (check_executable(candidate) == ERROR_SUCCESS)
            return candidate;
        if (end == std::string::npos)
            return std::nullopt;
        start = end + 1;
    }
}

// The strings of an environment block, up to its empty one.
template <class Char>
std::vector<std::string> block_strings(const Char* block)
{
    std::vector<std::string> strings;
    while (*block != 0) {
        // The view stops at the entry's terminator, and the step below is its length plus one. In
        // a block with A=1 and B=2 the entries start at 0 and 4, and the null at 8 ends the loop.
        const std::basic_string_view<Char> entry(block);
        if constexpr (sizeof(Char) == 1)
            strings.emplace_back(entry);
        else
            strings.push_back(text::to_utf8(entry));
        block += entry.size() + 1;
    }
    return strings;
}

std::vector<std::string> own_environment()
{
    // A change to the environment can move or free the strings while they are read, so they are
    // copied under its mutex and stay valid after the lock ends.
    std::scoped_lock lock(platform_internal::environment_mutex());
    std::vector<std::string> strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        strings.emplace_back(*entry);
    return strings;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged;
// growing the vector could move short strings along with their text. The closing null is how exec
// finds the end of argv and envp.
std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct spawn_attributes {
    posix_spawnattr_t attributes {};
    posix_spawn_file_actions_t actions {};
    // True when both initialisations succeeded, and must be checked before use. The constructor
    // undoes the first one itself if the second fails, so the destructor has nothing to do then.
    bool ready = false;
    spawn_attributes()
    {
        if (posix_spawnattr_init(&attributes) != 0)
            return;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            posix_spawnattr_destroy(&attributes);
            return;
        }
        ready = true;
    }
    ~spawn_attributes()
    {
        if (ready) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
    }
    // A copy would destroy the same attributes and actions twice.
    spawn_attributes(const spawn_attributes&) = delete;
    spawn_attributes& operator=(const spawn_attributes&) = delete;
};

// Catches the allocation failure itself because create_process calls it with a child already
// running, and an exception there would skip the orphan list.
bool enter(const void* object, handle_kind kind)
{
    try {
        process_table& t = table();
        std::scoped_lock lock(t.mutex);
        t.open.emplace(object, kind);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Works out tokens, program path, strings and spawn settings first, and a failure up to there
// returns with nothing started. Once posix_spawn succeeds the child exists and must end up under a
// handle or among the orphans.
BOOL create_process(LPCWSTR application_name, LPWSTR command_line, DWORD creation_flags, LPVOID environment,
                    LPCWSTR current_directory, LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION information)
{
    if (information == nullptr || (application_name == nullptr && (command_line == nullptr || *command_line == 0)))
        return fail(ERROR_INVALID_PARAMETER);
    reap_orphans();

    std::vector<std::wstring> tokens;
    if (command_line != nullptr && *command_line != 0)
        tokens = split_command_line(command_line);
    std::string program;
    bool through_command_processor = false;
    if (application_name != nullptr) {
        program = text::to_utf8(application_name);
        // The application name then serves as argv[0]. With a command line, argv[0] is the line's
        // first token, which may differ from the program that runs.
        if (tokens.empty())
            tokens.emplace_back(application_name);
    } else {
        // "cmd.exe /C file args": the file runs itself, with the rest as its arguments.
        const std::wstring_view first = file_name_of(tokens[0]);
        // For cmd.exe /C run.sh x the tokens become run.sh and x, and run.sh is started directly.
        // No shell takes part, so redirections and built-in commands in the rest have no special
        // meaning.
        if ((iequals(first, L"cmd.exe") || iequals(first, L"cmd")) && tokens.size() >= 2 &&
            iequals(tokens[1], L"/C")) {
            if (tokens.size() < 3)
                return fail(ERROR_FILE_NOT_FOUND);
            tokens.erase(tokens.begin(), tokens.begin() + 2);
            through_command_processor = true;
        }
        program = text::to_utf8(tokens[0]);
    }
    std::optional<std::string> path = program;
    // PATH is searched for a name from a plain command line; an application name or a file after
    // /C is used as given.
    if (application_name == nullptr && !through_command_processor)
        path = resolve_program(program);
    if (!path)
        return fail(ERROR_FILE_NOT_FOUND);
    if (const DWORD error = check_executable(*path); error != ERROR_SUCCESS)
        return fail(error);

    std::vector<std::string> arguments;
    arguments.reserve(tokens.size());
    for (const std::wstring& token : tokens)
        arguments.push_back(text::to_utf8(token));
    std::vector<std::string> variables;
    if (environment == nullptr)
        variables = own_environment();
    else if ((creation_flags & CREATE_UNICODE_ENVIRONMENT) != 0)
        variables = block_strings(static_cast<const wchar_t*>(environment));
    else
        variables = block_strings(static_cast<const char*>(environment));
    // arguments and variables own the text behind these pointers, so neither may change before the
    // spawn.
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(variables);

    spawn_attributes spawn;
    if (!spawn.ready)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    // Ignored signals and the signal mask pass through exec, so the child is given the default
    // action for these two signals and an empty mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    // TerminateJobObject relies on this when it signals the negated pid.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (startup_info != nullptr && (startup_info->dwFlags & STARTF_USESTDHANDLES) != 0) {
        const HANDLE streams[3] = {startup_info->hStdInput, startup_info->hStdOutput, startup_info->hStdError};
        for (int target = 0; target < 3; ++target) {
            const HANDLE stream = streams[target];
            // With /dev/null in place the descriptor stays open; were it closed, the next file the
            // child opens could land on it and be taken for a standard stream.
            if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
                posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                                 0);
                continue;
            }
            const int fd = platform_internal::descriptor_of(stream);
            if (fd < 0)
                return fail(ERROR_INVALID_HANDLE);
            // The copy does not carry close-on-exec, so it outlives the exec even when the source
            // has that flag.
            posix_spawn_file_actions_adddup2(&spawn.actions, fd, target);
        }
    }
    // After the standard streams are set: they are copied from descriptors above 2.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    std::string folder;
    if (current_directory != nullptr) {
        folder = text::to_utf8(current_directory);
        posix_spawn_file_actions_addchdir_np(&spawn.actions, folder.c_str());
    }

    // Allocated before the spawn, so that running out of memory here throws while there is no
    // child to lose.
    auto child = std::make_shared<child_state>();
    auto process = std::make_unique<process_object>();
    auto thread = std::make_unique<thread_object>();
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path->c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (error != 0) {
        switch (error) {
        case ENOENT:
        case ENOTDIR:
            // The program has already passed check_executable, so when a folder was given the
            // missing path is put down to the folder.
            return fail(current_directory != nullptr ? ERROR_DIRECTORY : ERROR_FILE_NOT_FOUND);
        case EACCES:
        case ENOEXEC:
            return fail(ERROR_ACCESS_DENIED);
        case ENOMEM:
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        default:
            return fail(ERROR_GEN_FAILURE);
        }
    }
    child->pid = pid;
    child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (child->pidfd >= 0)
        ::fcntl(child->pidfd, F_SETFD, FD_CLOEXEC);
    process->child = child;
    thread->id = static_cast<DWORD>(pid);
    // The object is entered while its unique_ptr still owns it, so a failed entry frees it on
    // return.
    if (!enter(process.get(), handle_kind::process)) {
        // The child runs without a handle: it is reaped like one whose handle was closed.
        std::scoped_lock lock(table().mutex);
        table().orphans.push_back(child);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // A missing thread handle does not fail the call, since the process is running and its own
    // handle is already in the table.
    if (!enter(thread.get(), handle_kind::thread)) {
        information->hThread = nullptr;
    } else {
        information->hThread = thread.release();
    }
    information->hProcess = process.release();
    information->dwProcessId = static_cast<DWORD>(pid);
    information->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION information)
{
    try {
        return create_process(application_name, command_line, creation_flags, environment, current_directory,
                              startup_info, information);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

void GetStartupInfoW(LPSTARTUPINFOW startup_info)
{
    if (startup_info == nullptr)
        return;
    *startup_info = STARTUPINFOW {};
    startup_info->cb = sizeof(STARTUPINFOW);
}

// Accepts process handles alone. Each round tries to reap under the child's mutex and then waits
// without it, so another thread can query or kill the child meanwhile. A timeout of 0 tests once.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    reap_orphans();
    process_object* process = find<process_object>(object, handle_kind::process);
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    child_state& child = *process->child;
    // Computed for INFINITE too, but not read in that case.
    const ULONGLONG deadline = platform_clock::now() + milliseconds;
    for (;;) {
        {
            std::scoped_lock lock(child.mutex);
            if (child.reap(false))
                return WAIT_OBJECT_0;
        }
        int timeout = -1;
        if (milliseconds != INFINITE) {
            if (platform_clock::is_manual()) {
                Sleep(milliseconds);
                return WAIT_TIMEOUT;
            }
            const ULONGLONG current = platform_clock::now();
            if (current >= deadline)
                return WAIT_TIMEOUT;
            // poll takes an int, so a longer wait is cut to INT_MAX milliseconds, about 24.8 days,
            // and the loop goes round again for the rest.
            timeout = static_cast<int>(std::min<ULONGLONG>(deadline - current, INT_MAX));
        }
        if (child.pidfd < 0) {
            // No process descriptor: look again shortly.
            ::usleep(1000);
            continue;
        }
        // The descriptor becomes readable when the child ends. The result of poll is not needed,
        // because an ending, a timeout and an interrupting signal all lead back to the reap and
        // the deadline test.
        pollfd ready {child.pidfd, POLLIN, 0};
        ::poll(&ready, 1, timeout);
    }
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code)
{
    process_object* object = find<process_object>(process, handle_kind::process);
    if (object == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    if (exit_code == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    child_state& child = *object->child;
    std::scoped_lock lock(child.mutex);
    // Brings the code up to date. A running child leaves STILL_ACTIVE, 259, which no normal exit
    // can produce as those end at 255, though a forced code can.
    child.reap(false);
    *exit_code = child.exit_code;
    return TRUE;
}

// Signals the child alone, while TerminateJobObject signals its whole group.
BOOL TerminateProcess(HANDLE process, UINT exit_code)
{
    process_object* object = find<process_object>(process, handle_kind::process);
    if (object == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    child_state& child = *object->child;
    std::scoped_lock lock(child.mutex);
    // A child that has already ended keeps its own exit code, and its pid, free for reuse once
    // reaped, is not signalled.
    if (child.reap(false))
        return TRUE;
    // Must be set before the reap that reads it. The mutex is held from the test above to the end,
    // so no other thread can reap in between and free the pid.
    child.forced_code = exit_code;
    ::kill(child.pid, SIGKILL);
    // Waits for the end, so a caller that asks for the exit code next gets the final one.
    child.reap(true);
    return TRUE;
}

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name)
{
    if (attributes != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* job = new (std::nothrow) job_object;
    // find would refuse a job missing from the table, so it is deleted instead of returned. After
    // a failed allocation delete gets null, which it ignores.
    if (job == nullptr || !enter(job, handle_kind::job)) {
        delete job;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return job;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process)
{
    job_object* target = find<job_object>(job, handle_kind::job);
    process_object* member = find<process_object>(process, handle_kind::process);
    if (target == nullptr || member == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    try {
        std::scoped_lock lock(target->mutex);
        // Members are compared by their shared state, so assigning a process twice leaves one
        // entry.
        if (std::find(target->members.begin(), target->members.end(), member->child) == target->members.end())
            target->members.push_back(member->child);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL TerminateJobObject(HANDLE job, UINT exit_code)
{
    job_object* target = find<job_object>(job, handle_kind::job);
    if (target == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    std::scoped_lock lock(target->mutex);
    for (const std::shared_ptr<child_state>& child : target->members) {
        std::scoped_lock child_lock(child->mutex);
        // The pid of a reaped leader may belong to another process by now, so no signal is sent to
        // it or its group.
        if (child->reaped)
            continue;
        // The group is killed before its leader is reaped: until then the leader's pid, and
        // so the group's id, cannot go to another process.
        siginfo_t info {};
        // WNOWAIT looks without reaping. For a running child waitid also returns 0 but leaves
        // si_pid at 0, hence the comparison. A child that had ended keeps its own code, yet its
        // group is still killed for the sake of processes it left behind.
        const bool ended = ::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           info.si_pid == child->pid;
        if (!ended)
            child->forced_code = exit_code;
        ::kill(-child->pid, SIGKILL);
        child->reap(true);
    }
    // Takes the table's mutex while the job's is held, so no code may lock a job while holding the
    // table.
    reap_orphans();
    return TRUE;
}

LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count)
{
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::vector<std::wstring> arguments;
        if (command_line == nullptr || *command_line == 0)
            arguments.push_back(running_program());
        else
            arguments = split_command_line(command_line);
        std::size_t characters = 0;
        for (const std::wstring& argument : arguments)
            characters += argument.size() + 1;
        // One block holds the pointer table, its closing null and then the text, so a single
        // release frees everything. For the line "prog a" on 64-bit Linux that is 3 pointers, 24
        // bytes, and 5 + 2 characters of 4 bytes, 52 bytes in all.
        const std::size_t table_size = (arguments.size() + 1) * sizeof(LPWSTR);
        void* block = std::malloc(table_size + characters * sizeof(wchar_t));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto** pointers = static_cast<LPWSTR*>(block);
        auto* out = reinterpret_cast<wchar_t*>(static_cast<char*>(block) + table_size);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            pointers[i] = out;
            std::wmemcpy(out, arguments[i].c_str(), arguments[i].size() + 1);
            out += arguments[i].size() + 1;
        }
        pointers[arguments.size()] = nullptr;
        *count = static_cast<int>(arguments.size());
        return pointers;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPWSTR GetEnvironmentStringsW()
{
    try {
        std::wstring block;
        for (const std::string& variable : own_environment()) {
            block += text::from_utf8(variable);
            block += L'\0';
        }
        // This second null closes the block in the form block_strings reads: A=1 and B=2 take 4 +
        // 4 + 1 = 9 characters.
        block += L'\0';
        auto* copy = static_cast<wchar_t*>(std::malloc(block.size() * sizeof(wchar_t)));
        if (copy == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::wmemcpy(copy, block.data(), block.size());
        return copy;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Matches the malloc in GetEnvironmentStringsW; null is accepted, since free ignores it.
BOOL FreeEnvironmentStringsW(LPWSTR block)
{
    std::free(block);
    return TRUE;
}

namespace platform_internal {

bool close_process_handle(HANDLE object)
{
    process_table& t = table();
    handle_kind kind {};
    {
        std::scoped_lock lock(t.mutex);
        const auto found = t.open.find(object);
        if (found == t.open.end())
            return false;
        kind = found->second;
        // Removing the entry under the lock makes one caller the owner, so two threads closing the
        // same handle cannot both delete the object.
        t.open.erase(found);
    }
    switch (kind) {
    case handle_kind::process: {
        std::unique_ptr<process_object> process(static_cast<process_object*>(object));
        bool reaped = false;
        {
            std::scoped_lock lock(process->child->mutex);
            reaped = process->child->reap(false);
        }
        // The child's mutex is released before the table's is taken; holding both in that order
        // could deadlock with reap_orphans, which takes them the other way round.
        if (!reaped) {
            std::scoped_lock lock(t.mutex);
            t.orphans.push_back(process->child);
        }
        break;
    }
    case handle_kind::thread:
        delete static_cast<thread_object*>(object);
        break;
    case handle_kind::job:
        delete static_cast<job_object*>(object);
        break;
    }
    reap_orphans();
    return true;
}

}  // namespace platform_internal
