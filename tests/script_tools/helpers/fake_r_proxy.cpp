// The R binding package's proxy library as the tests install it: its "Rconnect" keeps the
// bridge and writes a run entry that reads the script file and acts on its lines:
//   "print <severity> <text>"  calls print with the text and a line end,
//   "bare <severity> <text>"   calls print with the text alone,
//   "flush"                    calls print with severity -1,
//   "cancel"                   asks is_cancelled and prints "cancelled" or "going on",
//   "progress <n>"             calls report_result, "message <text>" add_message,
//   "answer <n>"               makes the run entry answer n (0 without).
// The same entry, called with the connection handle, closes the connection.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "vorn_toolbox/script_entry_points.h"

namespace {

int token = 0;
rconnect_interface* bridge = nullptr;
int connects = 0;
int closes = 0;

std::int32_t run(const wchar_t* script, IArray*)
{
    if (bridge == nullptr || script == nullptr)
        return 9;
    std::ifstream in(text::to_utf8(script));
    std::int32_t answer = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        std::string rest;
        if (verb == "print" || verb == "bare") {
            int severity = 0;
            words >> severity;
            std::getline(words, rest);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            if (verb == "print")
                rest += "\n";
            bridge->print(text::from_utf8(rest).c_str(), severity);
        } else if (verb == "flush") {
            bridge->print(L"", -1);
        } else if (verb == "cancel") {
            bridge->print(bridge->is_cancelled() ? L"cancelled\n" : L"going on\n", 0);
        } else if (verb == "progress") {
            int value = 0;
            words >> value;
            bridge->report_result(value);
        } else if (verb == "message") {
            std::getline(words, rest);
            bridge->add_message(text::from_utf8(rest).c_str());
        } else if (verb == "answer") {
            words >> answer;
        }
    }
    return answer;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* Rconnect(void* argument)
{
    if (argument == &token) {
        ++closes;
        bridge = nullptr;
        return nullptr;
    }
    if (std::getenv("VORN_FAKE_PROXY_REFUSE") != nullptr)
        return nullptr;
    ++connects;
    bridge = static_cast<rconnect_interface*>(argument);
    bridge->run_entry = &run;
    return &token;
}

// How often the proxy was connected and closed.
extern "C" __attribute__((visibility("default"))) int fake_proxy_connects() { return connects; }
extern "C" __attribute__((visibility("default"))) int fake_proxy_closes() { return closes; }
