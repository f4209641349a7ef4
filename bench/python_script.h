// Runs one of the timing scripts beside the benchmarks under /usr/bin/python3, for the
// benchmarks that compare with a Python reader in the same run.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace bench_support {

// Runs `script` (a file in bench/) with `arguments`, each quoted for the shell, and gives the
// first line it prints, standard error included; false when it could not be started, printed
// nothing or did not exit with 0.
inline bool run_python_script(const std::string& script, std::initializer_list<std::string> arguments,
                              std::string& line)
{
    // Built by appending: GCC 12's optimiser warns falsely (-Wrestrict) on "'" + string.
    std::string command = "/usr/bin/python3 '";
    command += VORN_SOURCE_DIR;
    command += "/bench/";
    command += script;
    command += '\'';
    for (const std::string& argument : arguments) {
        command += " '";
        command += argument;
        command += '\'';
    }
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        line = "cannot start /usr/bin/python3";
        return false;
    }
    char buffer[512] = {};
    const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    const int status = pclose(pipe);
    line = buffer;
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench_support
