// Tool-context markers nest and put back what they found.
#include "host/cartocore/ScopedEnableInGPTContext.h"

#include <gtest/gtest.h>

namespace {

TEST(ScopedEnableInGPTContext, NestsAndRestores)
{
    EXPECT_FALSE(ScopedEnableInGPTContext::IsInGPTContext());
    {
        ScopedEnableInGPTContext outer(true);
        EXPECT_TRUE(ScopedEnableInGPTContext::IsInGPTContext());
        {
            // A nested marker made with false does not switch off the context the outer one set.
            ScopedEnableInGPTContext inner(false);
            EXPECT_TRUE(ScopedEnableInGPTContext::IsInGPTContext());
        }
        EXPECT_TRUE(ScopedEnableInGPTContext::IsInGPTContext());
    }
    EXPECT_FALSE(ScopedEnableInGPTContext::IsInGPTContext());
    // With no other marker alive, false leaves the context off, so the flag alone decides here.
    ScopedEnableInGPTContext disabled(false);
    EXPECT_FALSE(ScopedEnableInGPTContext::IsInGPTContext());
}

}  // namespace
