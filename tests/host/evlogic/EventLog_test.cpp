// The event log is on only with a file setting or a sink, and hands each line on with its
// type.
#include "host/evlogic/EventLog.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/environment.h"

namespace {

TEST(EventLog, WritesToTheSinkOnlyWhileOn)
{
    SetEnvironmentVariableW(L"VORN_EVENT_LOG", nullptr);
    EXPECT_FALSE(EventLog::IsEnabled());
    EventLog::Write(L"dropped", 2, false);

    std::vector<std::pair<std::wstring, int>> lines;
    EventLog::SetSink([&](const std::wstring& text, int type) { lines.emplace_back(text, type); });
    EXPECT_TRUE(EventLog::IsEnabled());
    EventLog::Write(L"GPEventTiming START: GPFunctionTool::Execute", 2, false);
    EventLog::SetSink({});

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, L"GPEventTiming START: GPFunctionTool::Execute");
    EXPECT_EQ(lines[0].second, 2);
    EXPECT_FALSE(EventLog::IsEnabled());
}

}  // namespace
