// The test runner of tests that build dialogs: one application object for the
// whole run, on Linux on the headless platform unless the environment chose
// another (Wine on Windows needs a display: the build script gives it one).

#include "platform/ui/Dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
#ifndef _WIN32
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    testing::InitGoogleTest(&argc, argv);
    fernwick::ui::Application application(argc > 0 ? argv[0] : "ui_tests");
    return RUN_ALL_TESTS();
}
