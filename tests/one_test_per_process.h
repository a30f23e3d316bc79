// A test program whose tests each draw the show in this process: the show's statics (its frame count, its
// images) last for the process, so every test wants a process of its own, as CTest runs them.
//
// usage: #include "one_test_per_process.h" in the test's one source file, linked with gtest_main. Run by
// hand with more than one test to run (or --gtest_repeat), the program stops before the first, saying how to
// run one test; --gtest_list_tests names them.
#ifndef ONE_TEST_PER_PROCESS_H
#define ONE_TEST_PER_PROCESS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Checks, before the first test, that one test will run in this process, and otherwise ends it with status
// 2 and one line on what to do.
class OneTestPerProcess : public testing::Environment {
  public:
    void SetUp() override
    {
        const testing::UnitTest *unit = testing::UnitTest::GetInstance();
        const int tests = unit->test_to_run_count();
        const int repeat = GTEST_FLAG_GET(repeat);
        if (tests > 1 || repeat > 1 || repeat < 0) {
            fprintf(stderr,
                    "Couldn't run more than one test in this process: each draws the show afresh, and "
                    "the show's statics last for the process; run one test per process: ctest -R NAME, "
                    "or --gtest_filter=NAME (--gtest_list_tests lists them)\n");
            fflush(stderr);
            std::exit(2);
        }
    }
};

// Registered before main runs, as gtest_main's tests are.
inline testing::Environment *const one_test_per_process =
    testing::AddGlobalTestEnvironment(new OneTestPerProcess);

#endif
