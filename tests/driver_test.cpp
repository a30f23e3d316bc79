// The driver through the real program on SDL's dummy drivers: console text, keys, quits, exit status.
#include <gtest/gtest.h>

#include "run_demo.h"

TEST(Driver, ShowRunsToItsEnd)
{
    DemoOptions opt;
    opt.env["SPY_NODELAY"] = "1";
    const DemoRun run = run_demo(opt);
    EXPECT_EQ(run.out, "MoimoiStarting...");
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(run.count("flip"), 1950);
}
