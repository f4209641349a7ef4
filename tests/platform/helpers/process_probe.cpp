// A child for the process layer's tests: process_probe REPORT MODE [ARG...] writes what it
// was asked about to REPORT, then acts.
//   args:       its arguments after MODE, each ending in '\0'
//   fds:        its open descriptors, one a line
//   env NAME:   the variable's value, or "<unset>"
//   flood N:    writes N bytes to its standard output
//   exit N:     exits with N
//   sleep:      sleeps until killed
//   grandchild: starts a child that sleeps, writes its pid, then sleeps until killed
//   orphan:     starts a child that sleeps, writes its pid, then exits
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_report(const char* path, const std::string& text)
{
    const std::string partial = std::string(path) + ".part";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr)
        std::exit(90);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    std::rename(partial.c_str(), path);
}

[[noreturn]] void sleep_forever()
{
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 91;
    const char* report = argv[1];
    const std::string mode = argv[2];
    if (mode == "args") {
        std::string text;
        for (int i = 3; i < argc; ++i) {
            text += argv[i];
            text += '\0';
        }
        write_report(report, text);
        return 0;
    }
    if (mode == "fds") {
        std::string text;
        DIR* folder = ::opendir("/proc/self/fd");
        if (folder == nullptr)
            return 92;
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                continue;
            text += entry->d_name;
            text += '\n';
        }
        ::closedir(folder);
        write_report(report, text);
        return 0;
    }
    if (mode == "env" && argc > 3) {
        const char* value = std::getenv(argv[3]);
        write_report(report, value != nullptr ? value : "<unset>");
        return 0;
    }
    if (mode == "flood" && argc > 3) {
        const std::string chunk(4096, 'x');
        long left = std::atol(argv[3]);
        while (left > 0) {
            const long part = left < 4096 ? left : 4096;
            const ssize_t put = ::write(1, chunk.data(), static_cast<std::size_t>(part));
            if (put <= 0)
                return 94;
            left -= put;
        }
        return 0;
    }
    if (mode == "exit" && argc > 3)
        return std::atoi(argv[3]);
    if (mode == "sleep") {
        write_report(report, "sleeping");
        sleep_forever();
    }
    if (mode == "grandchild" || mode == "orphan") {
        const pid_t pid = ::fork();
        if (pid == 0)
            sleep_forever();
        write_report(report, std::to_string(pid));
        if (mode == "orphan")
            return 0;
        sleep_forever();
    }
    return 93;
}
