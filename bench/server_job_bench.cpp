// A server tool's job polled 1,000 times on the manual clock while its messages grow to
// 10,000: Execute (status, messages, conversion of the new ones, relay) beside the bare
// client's status and message calls for the same script, in one run. The relay converts only
// the messages after those already relayed, so Execute stays within a constant factor of the
// bare calls.
#include <benchmark/benchmark.h>

#include <memory>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/framework_classes.h"
#include "host/server_client/scripted_service.h"
#include "platform/clock.h"
#include "platform/com_activation.h"
#include "server_tools/GPServerTool.h"

namespace {

constexpr std::size_t polls = 1000;
constexpr std::size_t messages_per_poll = 10;
constexpr wchar_t service_url[] = L"http://127.0.0.1:8399/site/tools";

std::shared_ptr<test_server::service_script> scripted(test_server::scripted_transport& transport)
{
    auto script = transport.add_url(service_url);
    server_client::tool_info tool;
    tool.name = L"Buffer";
    script->tools = {tool};
    script->statuses.assign(polls - 1, 3);
    script->statuses.push_back(4);
    for (std::size_t i = 0; i < polls * messages_per_poll; ++i)
        script->messages.push_back({1, L"message " + std::to_wstring(i)});
    for (std::size_t i = 1; i <= polls; ++i)
        script->visible.push_back(i * messages_per_poll);
    return script;
}

void BM_ExecuteJob(benchmark::State& state)
{
    (void)vorn::LibraryModule();
    test_server::scripted_transport transport;
    scripted(transport);
    for (auto _ : state) {
        GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_server);
        com_ptr<IGPTool> tool;
        tool.attach(static_cast<IGPTool*>(made));
        auto server = tool.as<IGPServerTool>();
        unique_bstr url(SysAllocString(service_url)), user(SysAllocString(L"ann")), name(SysAllocString(L"Buffer"));
        server->put_URL(url.get());
        server->put_UserName(user.get());
        server->put_ToolName(name.get());
        server->put_WaitForResult(VARIANT_TRUE);
        com_ptr<IArray> parameters;
        CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), parameters.put_void());
        com_ptr<IGPMessages> messages;
        CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(), messages.put_void());
        platform_clock::manual_clock clock;
        if (tool->Execute(parameters.get(), nullptr, nullptr, messages.get()) != S_OK)
            state.SkipWithError("the job did not run");
        LONG count = 0;
        messages->get_Count(&count);
        if (static_cast<std::size_t>(count) != polls * messages_per_poll)
            state.SkipWithError("not every message was relayed once");
    }
}
BENCHMARK(BM_ExecuteJob)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareClientCalls(benchmark::State& state)
{
    test_server::scripted_transport transport;
    scripted(transport);
    for (auto _ : state) {
        std::shared_ptr<server_client::service_client> client;
        server_client::open_service({service_url, L"ann", L"", L""}, client);
        std::wstring job;
        client->submit(L"", {}, job);
        LONG status = 0;
        std::vector<server_client::job_message> seen;
        do {
            client->status(L"", job, status);
            client->messages(L"", job, seen);
        } while (status == 3);
        benchmark::DoNotOptimize(seen.size());
    }
}
BENCHMARK(BM_BareClientCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
