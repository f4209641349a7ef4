/*
 * Nests AfAutoLock on one thread, then lets two threads raise a plain int under the same lock; a
 * lost update would leave the counter below 1 + 1000 + 1000 = 2001.
 */
#include "host/qorebase/AfCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(AfCriticalSection, RecursiveAndExclusive)
{
    AfCriticalSection section(3500);
    int counter = 0;
    {
        AfAutoLock outer(section);
        AfAutoLock inner(section);  // the same thread may take it again
        ++counter;
    }
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) {
            AfAutoLock lock(section);
            ++counter;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        AfAutoLock lock(section);
        ++counter;
    }
    other.join();
    EXPECT_EQ(counter, 2001);
}

}  // namespace
