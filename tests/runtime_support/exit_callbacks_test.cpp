#include "runtime_support/exit_callbacks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

TEST(ExitCallbacks, RunNewestFirstAndAThrowerDoesNotStopTheRest)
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
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));

    // The list was taken: a second run calls nothing.
    lib_utbx::run_exit_callbacks();
    EXPECT_EQ(order.size(), 3u);
}

TEST(ExitCallbacks, ARegistrationDuringTheRunStartsANewList)
{
    lib_utbx::run_exit_callbacks();
    int late_runs = 0;
    lib_utbx::add_exit_callback([&] { lib_utbx::add_exit_callback([&] { ++late_runs; }); });
    lib_utbx::run_exit_callbacks();
    EXPECT_EQ(late_runs, 0);
    lib_utbx::run_exit_callbacks();
    EXPECT_EQ(late_runs, 1);
}

}  // namespace
