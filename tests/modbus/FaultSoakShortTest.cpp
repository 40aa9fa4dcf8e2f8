#include "support/FaultSoak.h"

#include <gtest/gtest.h>

// The suite's share of the fault soak; the long run is a benchmark.
TEST(FaultSoak, EveryCounterExactOver2000Polls)
{
    EXPECT_TRUE(RunFaultSoak(2000));
}
