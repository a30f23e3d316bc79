#!/bin/sh
# A test program that draws the show in its own process, run by hand: with more than one test to run (or one
# repeated) it stops before the first with status 2 and one line on running one test per process; one test
# it runs.
#
#     by_hand_test.sh TEST_PROGRAM
set -u

program=$1
line="Couldn't run more than one test in this process: each draws the show afresh, and the show's statics last \
for the process; run one test per process: ctest -R NAME, or --gtest_filter=NAME (--gtest_list_tests lists them)"
failed=0

# expect_stop WHAT ARGS...: the program stops with status 2 and the line.
expect_stop()
{
    what=$1
    shift
    err=$("$program" "$@" 2>&1 >/dev/null)
    status=$?
    if [ "$status" != 2 ] || [ "$err" != "$line" ]; then
        echo "by_hand_test: $what: status $status, standard error: $err" >&2
        failed=1
    fi
}

# The first test the program lists: "Suite." then "  Name" (and "  # GetParam() = ..." after a parameter).
first=$("$program" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1; exit }')
expect_stop "every test"
expect_stop "one test twice" --gtest_filter="$first" --gtest_repeat=2
if ! "$program" --gtest_filter="$first" >/dev/null 2>&1; then
    echo "by_hand_test: $first alone does not pass" >&2
    failed=1
fi
exit "$failed"
