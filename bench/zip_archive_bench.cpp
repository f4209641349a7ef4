// The zip archive against Python's zipfile on a toolbox of 1000 tools: open and list,
// read every tool.content, and commit a one-entry change in a 50 MB archive. Python
// makes the archives and then times the same work in the same run; the summary prints
// both mean times and their ratio. Beside them, in the same run: the commit against `cp`
// of the same file followed by an fsync of the copy; the heap an opened archive of 10000
// tools holds against the size of its central directory; and 1000 tools added one commit
// each against the same added in one commit.
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "collecting_reporter.h"
#include "platform/text.h"
#include "toolbox_format/storage/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using lib_utbx::zip::archive;

// Writes the two archives: toolbox.content and per tool a tool.content, a resource table
// and a parameter file (deflated JSON); the large one adds a 50 KB stored image per tool.
constexpr const char* make_script = R"(
import json, os, random, sys, zipfile
small, large, huge = sys.argv[1], sys.argv[2], sys.argv[3]
rng = random.Random(5)
def tool_files(i):
    name = 'Tool%04d' % i
    content = {'type': 'ScriptTool', 'displayname': 'Tool number %d' % i, 'description': 'Does thing %d. ' % i * 8,
               'params': ['in_features', 'out_features', 'distance', 'method'],
               'attributes': {'showModifiedParameters': True, 'canRunInBackground': False}}
    rc = {'map': {'title': name, 'description': 'Resource text %d' % i}}
    params = [{'name': p, 'type': 'GPFeatureLayer', 'direction': 'in', 'domain': {'values': list(range(i % 7))}}
              for p in content['params']]
    return [(name + '.tool/tool.content', json.dumps(content, indent=4)),
            (name + '.tool/tool.content.rc', json.dumps(rc, indent=4)),
            (name + '.tool/params.json', json.dumps(params, indent=4))]
for path, image, tools in ((small, False, 1000), (large, True, 1000), (huge, False, 10000)):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('toolbox.content', json.dumps({'alias': 'bench', 'toolsets': {}}))
        for i in range(tools):
            for name, text in tool_files(i):
                z.writestr(name, text)
            if image:
                z.writestr('Tool%04d.tool/illustration.png' % i, rng.randbytes(50 * 1024), zipfile.ZIP_STORED)
)";

// Times the same work with zipfile; prints "operation seconds" lines (means).
constexpr const char* time_script = R"(
import os, sys, time, zipfile
small, large, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
def mean(work, n=repeat):
    total = 0.0
    for _ in range(n):
        start = time.perf_counter()
        work()
        total += time.perf_counter() - start
    return total / n
def open_and_list():
    with zipfile.ZipFile(small) as z:
        z.namelist()
print('open_and_list', mean(open_and_list))
with zipfile.ZipFile(small) as z:
    contents = [n for n in z.namelist() if n.endswith('/tool.content')]
    def read_all():
        for n in contents:
            z.read(n)
    print('read_tool_content', mean(read_all))
counter = [0]
def commit_one():
    # zipfile can neither remove nor copy compressed bytes: the usual way is a new archive
    # with every other entry read and written again, then put in place.
    counter[0] += 1
    target = 'Tool0500.tool/tool.content'
    temporary = large + '.new'
    with zipfile.ZipFile(large) as old, zipfile.ZipFile(temporary, 'w', zipfile.ZIP_DEFLATED) as new:
        for info in old.infolist():
            if info.filename != target:
                new.writestr(info, old.read(info), info.compress_type)
        new.writestr(target, '{"type": "ScriptTool", "revision": %d}' % counter[0])
    os.replace(temporary, large)
print('commit_one_entry', mean(commit_one, max(3, repeat // 4)))
)";

// main fills these once, before the first benchmark runs, and they stay fixed after that. The
// files behind them do not: commit_one_entry rewrites the large archive in place.
struct paths {
    fs::path folder;
    fs::path small;
    fs::path large;
    // A copy of its own for zipfile, because both sides replace an entry in their large archive
    // and each must start from the same contents.
    fs::path large_for_python;
    fs::path huge;  // 10000 tools
};

// Benchmark functions receive only a benchmark::State, so the paths reach them through this one
// static object; main writes through the same reference.
paths& fixture()
{
    static paths p;
    return p;
}

std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

// The status stays -1 unless the command ran and exited by itself, so a pipe that cannot be opened
// and a death by signal both fail a test against 0.
struct command_result {
    int status = -1;
    std::string output;
};

// Runs the command through the shell and collects its standard output only; what it writes to
// standard error goes where this process's own does.
command_result run(const std::string& command)
{
    command_result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t n = 0;
    // The pipe is drained to its end before pclose waits for the child. Waiting first could hang,
    // with the child blocked on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code: a script that exits with 1 must be unpacked
    // to give 1 here.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Needs fixture().folder to be set and present. The arguments go into the command line as they
// are, so callers quote each path themselves.
command_result python(const std::string& script, const std::string& arguments)
{
    const fs::path file = fixture().folder / "script.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the interpreter starts. Each call overwrites the script before it.
    std::ofstream(file) << script;
    return run("/usr/bin/python3 '" + file.string() + "' " + arguments);
}

// Between single quotes the shell takes spaces and dollar signs literally, so a temporary folder
// with such characters in its path still arrives as one argument.
std::string quoted(const fs::path& path)
{
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// The archive is built and destroyed inside the loop, so each iteration pays for a full open and
// close, as the `with` block does in the Python counterpart.
void open_and_list(benchmark::State& state)
{
    for (auto _ : state) {
        archive a;
        if (!a.open(wide(fixture().small))) {
            state.SkipWithError("cannot open the archive");
            return;
        }
        std::size_t count = 0;
        a.enumerate({}, [&](const std::wstring&) {
            ++count;
            return false;
        });
        // Without a visible use of the count, the optimizer could drop the work that produces it.
        benchmark::DoNotOptimize(count);
    }
}

// Opening and collecting the names happen before the loop, so only the reads are timed. One
// iteration reads the tool.content of all 1000 tools, as read_all does in Python.
void read_tool_content(benchmark::State& state)
{
    archive a;
    if (!a.open(wide(fixture().small))) {
        state.SkipWithError("cannot open the archive");
        return;
    }
    std::vector<std::wstring> contents;
    a.enumerate({}, [&](const std::wstring& name) {
        // The leading slash and the match at the end matter: "Tool0007.tool/tool.content" is
        // taken, while "toolbox.content" and "Tool0007.tool/tool.content.rc" are not.
        if (name.ends_with(L"/tool.content"))
            contents.push_back(name);
        return false;
    });
    std::string data;
    for (auto _ : state) {
        for (const std::wstring& name : contents) {
            auto in = a.open_entry_for_read(name);
            if (!in) {
                state.SkipWithError("cannot read an entry");
                return;
            }
            std::ostringstream out;
            out << in->rdbuf();
            data = out.str();
            benchmark::DoNotOptimize(data);
        }
    }
}

// One archive object stays open over all iterations and commits again and again to the same file.
// The library may call this function several times while it settles on an iteration count; each
// call then opens what the previous one left, with the target entry still in it.
void commit_one_entry(benchmark::State& state)
{
    archive a;
    if (!a.open(wide(fixture().large))) {
        state.SkipWithError("cannot open the archive");
        return;
    }
    const std::wstring target = L"Tool0500.tool/tool.content";
    int revision = 0;
    for (auto _ : state) {
        a.remove_entry(target);
        {
            // The inner block destroys the entry's stream before commit() runs. The rising
            // revision makes each commit of a run write different content.
            auto out = a.open_entry_for_write(target);
            *out << "{\"type\": \"ScriptTool\", \"revision\": " << ++revision << "}";
        }
        if (!a.commit()) {
            state.SkipWithError("commit failed");
            return;
        }
    }
}

// The floor of a commit that rewrites safely: `cp` of the same file, then an fsync of the copy.
void cp_and_fsync(benchmark::State& state)
{
    // The copy lies in the same folder as the source, so both are on the same file system. The
    // measured time also includes starting the shell and cp.
    const fs::path copy = fixture().folder / "copy.ltbx";
    for (auto _ : state) {
        if (run("cp " + quoted(fixture().large) + " " + quoted(copy)).status != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        // fsync flushes the file, not just what was written through this descriptor, so opening
        // the finished copy again is enough to force cp's data out.
        const int fd = ::open(copy.c_str(), O_WRONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            state.SkipWithError("fsync failed");
            return;
        }
        ::close(fd);
        // Removing the copy is not timed, and it makes the next cp create a new file instead of
        // overwriting an old one.
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
}

// Bytes the heap holds, small and mapped blocks.
std::size_t heap_in_use()
{
    // mallinfo2 reports in size_t, where the older mallinfo has int fields that wrap on large
    // heaps.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap an opened archive of 10000 tools holds, per entry, against its central directory.
void memory_of_10000_tools(benchmark::State& state)
{
    // Both are set anew in each iteration and read after the loop, so the counters show the last
    // iteration.
    std::size_t held = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        archive a;
        if (!a.open(wide(fixture().huge))) {
            state.SkipWithError("cannot open the archive");
            return;
        }
        // Measured while the archive is still alive; after the closing brace its memory would be
        // gone from the count.
        held = heap_in_use() - before;
        entries = a.size();
    }
    // The end record, without a comment, holds the directory's size at offset 12.
    std::ifstream in(fixture().huge, std::ios::binary);
    // The end record is 22 bytes long, so its offset 12 lies 10 bytes before the end of the file.
    in.seekg(-22 + 12, std::ios::end);
    unsigned char size[4] = {};
    in.read(reinterpret_cast<char*>(size), 4);
    // The size is little-endian: bytes 10 27 00 00 in hex give 16 + 39 * 256 = 10000. The cast
    // keeps a top byte of 128 or more from being shifted into the sign bit of an int.
    const double directory = size[0] | size[1] << 8 | size[2] << 16 | static_cast<std::uint32_t>(size[3]) << 24;
    const double count = static_cast<double>(entries);
    state.counters["entries"] = count;
    // Per entry, not per tool: the script writes three files for each of 10000 tools and one
    // toolbox.content, 30001 in all.
    state.counters["directory_B_per_entry"] = directory / count;
    state.counters["held_B_per_entry"] = static_cast<double>(held) / count;
    // Subtracted as doubles, so an archive holding less than its directory's size would show a
    // negative number instead of a wrapped one.
    state.counters["beyond_directory_B_per_entry"] = (static_cast<double>(held) - directory) / count;
}

// What adding a tool asks of the archive: its folder and tool.content, toolbox.content
// written anew.
bool add_tool_entries(archive& a, int i)
{
    // For i from 0 to 999 the names run from Tool1000 to Tool1999, all of the same length.
    const std::wstring tool = L"Tool" + std::to_wstring(1000 + i) + L".tool";
    std::string content = "{\"type\": \"ScriptTool\", \"displayname\": \"Tool ";
    content += std::to_string(i);
    content += "\"}";
    // The list names every tool so far, so it grows with i: for i = 2 it holds Tool1000, Tool1001
    // and Tool1002. A full run of 1000 tools writes 500500 names in either variant.
    std::string toolbox = "{\"alias\": \"bench\", \"tools\": [";
    for (int t = 0; t <= i; ++t) {
        toolbox += t ? ", \"Tool" : "\"Tool";
        toolbox += std::to_string(1000 + t);
        toolbox += '"';
    }
    toolbox += "]}";
    if (!a.add_directory(tool))
        return false;
    auto out = a.open_entry_for_write(tool + L"/tool.content");
    if (!out || !out->write(content.data(), static_cast<std::streamsize>(content.size())))
        return false;
    // Ends the tool.content stream before the archive is changed again and the next entry is
    // opened.
    out.reset();
    // When all tools share one commit, from the second tool on this removes an entry that was
    // written but never committed.
    a.remove_entry(L"toolbox.content");
    out = a.open_entry_for_write(L"toolbox.content");
    return out && out->write(toolbox.data(), static_cast<std::streamsize>(toolbox.size()));
}

// Both variants add the same entries and end with the same commit. With true there is also one
// after each tool, so the last commit has nothing new to write.
template <bool one_by_one>
void add_1000_tools(benchmark::State& state)
{
    const fs::path file = fixture().folder / "added.ltbx";
    for (auto _ : state) {
        // Each iteration starts from a new empty archive, and preparing it is left out of the
        // time. Removing a file that does not exist yet is no error.
        state.PauseTiming();
        fs::remove(file);
        lib_utbx::zip::create_empty_archive(wide(file));
        archive a;
        a.open(wide(file));
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            if (!add_tool_entries(a, i) || (one_by_one && !a.commit())) {
                state.SkipWithError("adding a tool failed");
                return;
            }
        }
        if (!a.commit()) {
            state.SkipWithError("commit failed");
            return;
        }
    }
}

// The names of the first three benchmarks must equal those time_script prints, since main pairs
// the two sides by name. Milliseconds match the unit main converts Python's seconds to.
BENCHMARK(open_and_list)->Unit(benchmark::kMillisecond);
BENCHMARK(read_tool_content)->Unit(benchmark::kMillisecond);
BENCHMARK(commit_one_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(cp_and_fsync)->Unit(benchmark::kMillisecond);
BENCHMARK(memory_of_10000_tools)->Unit(benchmark::kMillisecond)->Iterations(3);
// main looks the two variants up under the names given here. The fixed iteration counts replace
// the library's own search for a suitable number.
BENCHMARK(add_1000_tools<true>)->Name("add_1000_tools_one_commit_each")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(add_1000_tools<false>)->Name("add_1000_tools_in_one_commit")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // mkdtemp replaces the six X in place, so it needs a writable string; afterwards the pattern
    // holds the path of the folder it made.
    std::string pattern = (fs::temp_directory_path() / "vorn-zip-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "cannot make a scratch folder\n";
        return 1;
    }
    paths& p = fixture();
    // Must come before the first call of python(), which writes its script into this folder.
    p.folder = pattern;
    p.small = p.folder / "small.ltbx";
    p.large = p.folder / "large.ltbx";
    p.large_for_python = p.folder / "large-python.ltbx";
    p.huge = p.folder / "huge.ltbx";
    const auto made = python(make_script, quoted(p.small) + " " + quoted(p.large) + " " + quoted(p.huge));
    if (made.status != 0) {
        std::cerr << "cannot make the archives:\n" << made.output;
        fs::remove_all(p.folder);
        return 1;
    }
    // Copied before the benchmarks run, while the large archive is still as the script made it.
    fs::copy_file(p.large, p.large_for_python);
    std::cout << "archives: " << fs::file_size(p.small) / 1024 << " KiB with 3001 entries, "
              << fs::file_size(p.large) / (1024 * 1024) << " MiB with 4001 entries\n";

    bench_support::collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // zipfile is timed only after our benchmarks are done, so the two do not compete. Of the 20
    // repeats, the commit gets max(3, 20 // 4) = 5.
    const auto timed = python(time_script, quoted(p.small) + " " + quoted(p.large_for_python) + " 20");
    std::map<std::string, double> python_ms;
    // Each line is a name and a mean in seconds: "read_tool_content 0.0125" becomes 12.5 ms.
    // Reading stops at the first pair that does not parse.
    std::istringstream lines(timed.output);
    std::string name;
    double seconds = 0;
    while (lines >> name >> seconds)
        python_ms[name] = seconds * 1000.0;
    // Not fatal: the operations timed before the failure keep their ratio, and the rest print a
    // dash.
    if (timed.status != 0)
        std::cerr << "Python's timing failed:\n" << timed.output;

    std::printf("\n%-20s %12s %14s %8s\n", "operation", "ours (ms)", "zipfile (ms)", "ratio");
    for (const auto& [operation, ours] : reporter.times) {
        const auto theirs = python_ms.find(operation);
        if (theirs == python_ms.end()) {
            std::printf("%-20s %12.3f %14s %8s\n", operation.c_str(), ours, "-", "-");
            continue;
        }
        // Above 1 means ours is faster: 10 ms against zipfile's 30 ms prints 3.00x.
        std::printf("%-20s %12.3f %14.3f %7.2fx\n", operation.c_str(), ours, theirs->second, theirs->second / ours);
    }
    std::printf("ratio: zipfile's time over ours; our commit also flushes the new file to the disk.\n");
    // Here the first time is divided by the second, so larger means slower, the reverse of the
    // table above. Nothing is printed when either benchmark did not run, for example because a
    // filter left it out.
    const auto ratio = [&](const char* ours, const char* floor, const char* text) {
        const auto a = reporter.times.find(ours);
        const auto b = reporter.times.find(floor);
        if (a != reporter.times.end() && b != reporter.times.end())
            std::printf("%-32s %10.3f ms over %10.3f ms: %5.2fx %s\n", ours, a->second, b->second,
                        a->second / b->second, text);
    };
    std::printf("\n");
    ratio("commit_one_entry", "cp_and_fsync", "(ours over cp + fsync of the same file)");
    ratio("add_1000_tools_one_commit_each", "add_1000_tools_in_one_commit", "(one commit per tool over one commit)");
    // The check skips the line when the memory benchmark gave no counters; operator[] alone would
    // insert zeros and print them.
    if (reporter.counters.contains("held_B_per_entry"))
        std::printf("an opened archive of %.0f entries holds %.0f B per entry: %.0f B of central directory and "
                    "%.0f B beyond it\n",
                    reporter.counters["entries"], reporter.counters["held_B_per_entry"],
                    reporter.counters["directory_B_per_entry"], reporter.counters["beyond_directory_B_per_entry"]);
    fs::remove_all(p.folder);
    return 0;
}
