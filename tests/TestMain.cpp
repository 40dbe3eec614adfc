// The main routine of every test program: the test environment is set here,
// once, so that a test binary behaves the same under CTest and by hand.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef RINGTRAK_TSAN_SUPPRESSIONS
// The sanitizer reads its options before main runs: the test program itself
// gets the suppressions here, the programs it starts through TSAN_OPTIONS.
extern "C" const char* __tsan_default_options() {
    return "suppressions=" RINGTRAK_TSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
    // Headless, in a UTF-8 C locale, never on the user's own display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("RINGTRAK_BIN_DIR", RINGTRAK_TEST_BIN_DIR, 0);
#ifdef RINGTRAK_TSAN_SUPPRESSIONS
    setenv("TSAN_OPTIONS", "suppressions=" RINGTRAK_TSAN_SUPPRESSIONS, 0);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
