// The main of every test program. Death tests re-execute the program so that
// threads started by earlier tests (timers, audio, sockets) cannot deadlock
// the forked child.
#include <gtest/gtest.h>

// Tests check that refused allocations come back as null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
