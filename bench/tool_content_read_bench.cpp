// Opening a toolbox archive of 1000 tools and reading every tool.content, as a whole process:
// ours (tool_content_read_probe: zip_io and tnode::load) against Python's zipfile and
// json.loads on the same archive, in the same run. Both processes print what they read, which
// must agree. The in-process parts of ours (opening, reading the entries' bytes, loading the
// trees) show where its time goes.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tool_content_read.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/tree_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The archive: toolbox.content and its resources, and per tool a folder with tool.content,
// tool.content.rc and the script, all laid out as the content writers write them (pretty,
// four blanks, every value a string): 3002 entries, about 0.8 MB.
constexpr const char* make_script = R"(
import json, sys, zipfile
def dumps(value):
    return json.dumps(value, indent=4, ensure_ascii=False) + '\n'
PARAMS = [('in_features', 'GPFeatureLayer'), ('out_feature_class', 'DEFeatureClass'), ('distance', 'GPLinearUnit')]
def tool_content(i):
    params = {}
    for j, (name, datatype) in enumerate(PARAMS):
        record = {}
        if j == 2:
            record['type'] = 'optional'
        if j == 1:
            record['direction'] = 'out'
        record['displayname'] = '$rc:%s.title' % name
        record['datatype'] = {'type': datatype}
        if j == 2:
            record['value'] = '%d Meters' % (i % 50 + 1)
        if j == 1:
            record['depends'] = ['in_features']
        record['description'] = '$rc:%s.descr' % name
        params[name] = record
    return {'type': 'ScriptTool', 'displayname': '$rc:title', 'description': '$rc:description',
            'attributes': ['showModifiedParameters'], 'params': params,
            'environments': ['workspace', 'extent', 'outputCoordinateSystem']}
names = ['Tool%04d' % i for i in range(1000)]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('toolbox.content', dumps({'version': '1.0', 'alias': 'bench', 'displayname': '$rc:title',
                                         'toolsets': {'<root>': {'tools': names}}}))
    z.writestr('toolbox.content.rc', dumps({'map': {'title': 'Bench'}}))
    for i, name in enumerate(names):
        z.writestr(name + '.tool/tool.content', dumps(tool_content(i)))
        z.writestr(name + '.tool/tool.content.rc',
                   dumps({'map': {'title': 'Tool number %d' % i, 'description': 'Buffers the features of tool %d.' % i}}))
        z.writestr(name + '.tool/tool.script.execute.py', 'import sys\r\n\r\nprint(sys.argv[%d])\r\n' % (i % 4 + 1))
)";

// Python's side: the same work, and the same two numbers printed (entries, leaf values).
constexpr const char* read_script = R"(
import json, sys, zipfile
def leaves(value):
    if isinstance(value, dict):
        return sum(leaves(v) for v in value.values()) if value else 1
    if isinstance(value, list):
        return sum(leaves(v) for v in value) if value else 1
    return 1
with zipfile.ZipFile(sys.argv[1]) as z:
    names = [n for n in z.namelist() if n.endswith('/tool.content')]
    total = 0
    for n in names:
        total += leaves(json.loads(z.read(n)))
print(len(names), total)
)";

struct paths {
    fs::path folder;
    fs::path archive;
    fs::path read_script;
};

paths& fixture()
{
    static paths p;
    return p;
}

struct process_result {
    int status = -1;
    std::string output;
};

// Runs the program with its arguments, no shell between, and collects what it prints.
process_result run(const std::vector<std::string>& arguments)
{
    process_result result;
    int out[2];
    if (::pipe(out) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(out[0]);
    return result;
}

std::vector<std::string> ours_command() { return {VORN_TOOL_CONTENT_READ_PROBE, fixture().archive.string()}; }

std::vector<std::string> python_command()
{
    return {"/usr/bin/python3", fixture().read_script.string(), fixture().archive.string()};
}

// Seconds the process takes from its start to its end; negative when it failed.
double timed_run(const std::vector<std::string>& command)
{
    const auto start = std::chrono::steady_clock::now();
    const process_result result = run(command);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return result.status == 0 ? taken.count() : -1.0;
}

// Each iteration runs our process and then Python's, so that both meet the same load of
// the machine; the counters give the mean of each and their ratio.
void whole_process(benchmark::State& state)
{
    const process_result ours = run(ours_command());
    const process_result python = run(python_command());
    if (ours.status != 0 || ours.output.empty() || ours.output != python.output) {
        state.SkipWithError(("the processes disagree: '" + ours.output + "' and '" + python.output + "'").c_str());
        return;
    }
    double ours_seconds = 0;
    double python_seconds = 0;
    for (auto _ : state) {
        const double one = timed_run(ours_command());
        const double other = timed_run(python_command());
        if (one < 0 || other < 0) {
            state.SkipWithError("a process failed");
            return;
        }
        ours_seconds += one;
        python_seconds += other;
    }
    const auto per_iteration = benchmark::Counter::kAvgIterations;
    state.counters["ours_ms"] = benchmark::Counter(ours_seconds * 1000.0, per_iteration);
    state.counters["python_ms"] = benchmark::Counter(python_seconds * 1000.0, per_iteration);
    state.counters["ours/python"] = ours_seconds / python_seconds;
    state.SetLabel(ours.output.substr(0, ours.output.find('\n')) + " entries, values");
}

// ---- where our process spends its time -----------------------------------------------------

std::wstring archive_path() { return text::from_utf8(fixture().archive.string()); }

void part_open(benchmark::State& state)
{
    for (auto _ : state) {
        lib_utbx::zip_io storage;
        if (!storage.initialize(archive_path(), false)) {
            state.SkipWithError("cannot open the archive");
            return;
        }
        benchmark::DoNotOptimize(tool_content_read::tool_content_names(storage).size());
    }
}

void part_read_entries(benchmark::State& state)
{
    lib_utbx::zip_io storage;
    storage.initialize(archive_path(), false);
    const std::vector<std::wstring> names = tool_content_read::tool_content_names(storage);
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        for (const std::wstring& name : names) {
            utbx::error_type error;
            const std::unique_ptr<std::istream> in = storage.open_read(name, error);
            while (in && *in)
                in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        }
    }
}

void part_load(benchmark::State& state)
{
    lib_utbx::zip_io storage;
    storage.initialize(archive_path(), false);
    const std::vector<std::wstring> names = tool_content_read::tool_content_names(storage);
    for (auto _ : state) {
        for (const std::wstring& name : names) {
            lib_utbx::document doc(lib_utbx::document::json);
            if (lib_utbx::tnode::load(storage, name, false, false, doc.root()).failed()) {
                state.SkipWithError("a tool.content did not load");
                return;
            }
        }
    }
}

BENCHMARK(whole_process)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(part_open)->Unit(benchmark::kMillisecond);
BENCHMARK(part_read_entries)->Unit(benchmark::kMillisecond);
BENCHMARK(part_load)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    paths& p = fixture();
    std::string folder = (fs::temp_directory_path() / "vorn-tool-content-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    p.folder = folder;
    p.archive = p.folder / "Bench.ltbx";
    p.read_script = p.folder / "read.py";
    const fs::path maker = p.folder / "make.py";
    std::ofstream(maker) << make_script;
    std::ofstream(p.read_script) << read_script;
    const bool made = run({"/usr/bin/python3", maker.string(), p.archive.string()}).status == 0;
    if (made) {
        std::cout << "archive: " << fs::file_size(p.archive) / 1024 << " KiB with 3002 entries\n";
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::cerr << "cannot make the archive\n";
    }
    fs::remove_all(p.folder);
    return made ? 0 : 1;
}
