#include <gtest/gtest.h>

#include <windows.h>

#include "support/MessageBoxRecorder.h"

int main(int argc, char** argv) {
    // A test must never stop at a system error box.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Nor at one of ours: every box is recorded and answered.
    testsupport::MessageBoxRecorder::Install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
