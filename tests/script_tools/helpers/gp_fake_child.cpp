// The child a script tool starts in the tests. What it does comes from its environment:
//   VORN_FAKE_CHILD_REPORT      file it appends its report lines to (UTF-8):
//                               "arg=<text>" per argument after its own name, "var NAME=<value>"
//                               for each GP_* variable and PYTHONPATH, "fds=<n> ..." for its open descriptors,
//                               "env=<first> <second> <parameters> at <o1> <o2> <o3> size <n>"
//                               after reading the environment file (counts and the stream
//                               positions of the three counts), "env=none" when there is none,
//                               "env=bad" when it cannot be read, "pid=<its own>",
//                               "grandchild=<pid>", "done";
//   VORN_FAKE_CHILD_ENV_COPY    file it copies the environment file to, for a test to read;
//   VORN_FAKE_CHILD_ERRORS      "a,b,c": writes the error file with three lists of a, b and c
//                               objects (values that name a dataset in the second list, a
//                               record set in the third); "x" for a list whose count promises
//                               five objects that never come;
//   VORN_FAKE_CHILD_GRANDCHILD  set: starts "/bin/sleep 300" (which stays in the child's process group);
//   VORN_FAKE_CHILD_SLEEP       milliseconds to sleep before ending;
//   VORN_FAKE_CHILD_EXIT        its exit code (0 without).
#include <dirent.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/framework/ObjectStream.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_values.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/storage/objstorage.h"
#include "platform/text.h"
#include "platform/unique_any.h"

extern char** environ;

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void report(const std::string& line)
{
    const std::string path = variable("VORN_FAKE_CHILD_REPORT");
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << line << '\n';
}

std::string open_descriptors()
{
    std::vector<int> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return "?";
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            found.push_back(fd);
    }
    ::closedir(folder);
    std::string line;
    for (const int fd : found) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(fd);
    }
    return line;
}

com_ptr<IObjectStream> object_stream(IStream* stream)
{
    com_ptr<IObjectStream> objects;
    if (FAILED(CoCreateInstance(CLSID_ObjectStream, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectStream,
                                objects.put_void())) ||
        FAILED(objects->putref_Stream(stream)))
        return nullptr;
    return objects;
}

ULONGLONG position(IStream* stream)
{
    LARGE_INTEGER none {};
    ULARGE_INTEGER at {};
    stream->Seek(none, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
}

void read_environment_file()
{
    const std::string path = variable("GP_ENVPID_PATH");
    if (path.empty() || ::access(path.c_str(), F_OK) != 0) {
        report("env=none");
        return;
    }
    const std::wstring name = text::from_utf8(path);
    com_ptr<IStorage> storage;
    com_ptr<IStream> stream;
    if (FAILED(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, storage.put())) ||
        FAILED(storage->OpenStream(L"Stream1", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()))) {
        report("env=bad");
        return;
    }
    com_ptr<IObjectStream> objects = object_stream(stream.get());
    com_ptr<IPersistStream> environment;
    if (!objects || FAILED(CoCreateInstance(CLSID_GPEnvironmentManager, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IPersistStream, environment.put_void())) ||
        FAILED(environment->Load(objects.get()))) {
        report("env=bad");
        return;
    }
    LONG counts[3] = {};
    ULONGLONG offsets[3] = {};
    for (int list = 0; list < 3; ++list) {
        offsets[list] = position(stream.get());
        if (FAILED(AfStreamRead(objects.get(), &counts[list]))) {
            report("env=bad");
            return;
        }
        for (LONG i = 0; i < counts[list]; ++i) {
            com_ptr<IUnknown> object;
            if (FAILED(objects->LoadObject(IID_IUnknown, nullptr, object.put_void())) || !object) {
                report("env=bad");
                return;
            }
        }
    }
    STATSTG info {};
    stream->Stat(&info, STATFLAG_NONAME);
    std::ostringstream line;
    line << "env=" << counts[0] << ' ' << counts[1] << ' ' << counts[2] << " at " << offsets[0] << ' ' << offsets[1]
         << ' ' << offsets[2] << " size " << info.cbSize.QuadPart << " end " << position(stream.get());
    report(line.str());
}

com_ptr<IGPValue> value_of(std::int64_t capabilities, const wchar_t* text)
{
    com_ptr<IGPValue> value;
    unique_bstr own(SysAllocString(text));
    framework::create_value(nullptr, capabilities, own.get(), value.put());
    return value;
}

void write_error_file(const std::string& lists)
{
    const std::wstring name = text::from_utf8(variable("GP_ERRPID_PATH"));
    com_ptr<IStorage> storage;
    com_ptr<IStream> stream;
    if (FAILED(StgCreateDocfile(name.c_str(), STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                storage.put())) ||
        FAILED(storage->CreateStream(L"Stream1", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                                     stream.put())))
        return;
    com_ptr<IObjectStream> objects = object_stream(stream.get());
    if (!objects)
        return;
    const std::int64_t kinds[3] = {0, framework::value_names_dataset, framework::value_names_record_set};
    std::stringstream in(lists);
    std::string count;
    for (int list = 0; list < 3 && std::getline(in, count, ','); ++list) {
        if (count == "x") {
            AfStreamWrite(objects.get(), static_cast<LONG>(5));
            break;
        }
        const LONG n = std::stol(count);
        AfStreamWrite(objects.get(), n);
        for (LONG i = 0; i < n; ++i)
            objects->SaveObject(value_of(kinds[list], L"out").get());
    }
    storage->Commit(STGC_DEFAULT);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        report(std::string("arg=") + argv[i]);
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "GP_", 3) == 0 || std::strncmp(*entry, "PYTHONPATH=", 11) == 0)
            report(std::string("var ") + *entry);
    report("fds=" + open_descriptors());
    report("pid=" + std::to_string(::getpid()));
    if (const std::string copy = variable("VORN_FAKE_CHILD_ENV_COPY"); !copy.empty()) {
        std::ifstream in(variable("GP_ENVPID_PATH"), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    read_environment_file();
    if (const std::string lists = variable("VORN_FAKE_CHILD_ERRORS"); !lists.empty())
        write_error_file(lists);
    if (!variable("VORN_FAKE_CHILD_GRANDCHILD").empty()) {
        char program[] = "/bin/sleep";
        char seconds[] = "300";
        char* arguments[] = {program, seconds, nullptr};
        pid_t grandchild = 0;
        if (::posix_spawn(&grandchild, program, nullptr, nullptr, arguments, environ) == 0)
            report("grandchild=" + std::to_string(grandchild));
    }
    if (const std::string sleep = variable("VORN_FAKE_CHILD_SLEEP"); !sleep.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(sleep)));
    report("done");
    const std::string code = variable("VORN_FAKE_CHILD_EXIT");
    return code.empty() ? 0 : std::atoi(code.c_str());
}
