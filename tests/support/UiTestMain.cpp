// The test runner of tests that build dialogs: one application object for the
// whole run, on the headless platform unless the environment chose another.

#include "platform/ui/Dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    fernwick::ui::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
