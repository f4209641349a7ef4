#include "runtime_support/exit_callbacks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// Each test runs in a child process: running the exit callbacks also ends what the library
// registered there (its shared table, its caches) for the rest of the process, and the other
// tests must not depend on running before these.
class ExitCallbacks : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitCallbacks, RunNewestFirstAndAThrowerDoesNotStopTheRest)
{
    EXPECT_EXIT(
        {
            lib_utbx::run_exit_callbacks();
            std::vector<int> order;
            lib_utbx::add_exit_callback([&] { order.push_back(1); });
            lib_utbx::add_exit_callback([&] {
                order.push_back(2);
                throw std::runtime_error("clean-up failed");
            });
            lib_utbx::add_exit_callback(nullptr);
            lib_utbx::add_exit_callback([&] { order.push_back(3); });

            lib_utbx::run_exit_callbacks();
            bool ok = order == (std::vector<int>{3, 2, 1});
            // The list was taken: a second run calls nothing.
            lib_utbx::run_exit_callbacks();
            ok = ok && order.size() == 3u;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitCallbacks, ARegistrationDuringTheRunStartsANewList)
{
    EXPECT_EXIT(
        {
            lib_utbx::run_exit_callbacks();
            int late_runs = 0;
            lib_utbx::add_exit_callback([&] { lib_utbx::add_exit_callback([&] { ++late_runs; }); });
            lib_utbx::run_exit_callbacks();
            bool ok = late_runs == 0;
            lib_utbx::run_exit_callbacks();
            ok = ok && late_runs == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
