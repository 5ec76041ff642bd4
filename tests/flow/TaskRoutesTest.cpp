// Quick clicks while a page's task is in its last moments, on the real dialog
// with emulated machines: the wizard stays where the user put it, and the
// machines hear nothing once the page was left.

#include "tests/flow/WizardFlowHarness.h"

#include <algorithm>

namespace fernwick {
namespace {

using nlohmann::json;
using test::WizardFlowTest;

json OlderMachine() {
    return {{"applicationVersion", 400},
            {"bootVersion", 7},
            {"systemDiskLength", 8192},
            {"userDiskLength", 4096}};
}

int Count(const json& machine, const std::string& command) {
    return static_cast<int>(
        std::count(machine["commands"].begin(), machine["commands"].end(), json(command)));
}

class TaskRoutes : public WizardFlowTest {
protected:
    // Holds the clock and shows page 8 with Next; returns once the check has
    // decided and sleeps out its minimum display time.
    void NextIntoAHeldCheck() {
        clock.Hold();
        Next();
        ASSERT_EQ(Page(), kPageTurnOn);
        ASSERT_TRUE(WaitUntil([&] {
            return clock.Sleeping() == 1 && control->GetMachinesFound().count == 3;
        })) << "the check did not decide";
    }
    // Releases the clock and handles events until no task runs or waits.
    void ReleaseAndSettle() {
        clock.Release();
        ASSERT_TRUE(WaitForTasks());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(WaitForTasks());
    }
    // Every machine heard exactly one check, which ended with the version check.
    void ExpectOneCheckAndNothingAfter() {
        const json record = StopMachines();
        ASSERT_EQ(record["machines"].size(), 3u);
        for (const json& machine : record["machines"]) {
            EXPECT_EQ(Count(machine, "application-version"), 1) << machine["commands"];
            EXPECT_EQ(machine["commands"].back(), "check-version 4.12.0.0") << machine["commands"];
            EXPECT_TRUE(machine["sections"].empty());
        }
    }
};

TEST_F(TaskRoutes, NextBackNextBackAcrossTheCheckThenTheStickStaysOnTheMethodPage) {
    StartMachines({OlderMachine(), OlderMachine(), OlderMachine()});
    StartSmall(test::TestPackage{});
    Next();
    ASSERT_EQ(Page(), kPageMethod);
    NextIntoAHeldCheck();
    Snapshot("check-held");
    Back();
    Next(); // the new check waits for the old one, still in its last second
    ASSERT_EQ(Page(), kPageTurnOn);
    Back();
    ASSERT_EQ(Page(), kPageMethod);
    Choose(1); // the stick, without Next
    Snapshot("stick-chosen");
    ReleaseAndSettle();
    Snapshot("settled");
    EXPECT_EQ(Page(), kPageMethod) << "a check of a page left pressed Next on the method page";
    ExpectOneCheckAndNothingAfter();
}

TEST_F(TaskRoutes, ACheckShownAgainWithinTheOldOnesLastSecondRunsAndMovesOn) {
    StartMachines({OlderMachine(), OlderMachine(), OlderMachine()});
    StartSmall(test::TestPackage{});
    Next();
    NextIntoAHeldCheck();
    Back();
    Next();
    ASSERT_EQ(Page(), kPageTurnOn);
    clock.Release();
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable)) << "on page " << Page();
}

TEST_F(TaskRoutes, ADriveWatchLeftTwiceLeavesTheSlotToTheCheck) {
    drives.Set({test::RemovableDrive(folder.File("stick"))});
    StartMachines({OlderMachine(), OlderMachine(), OlderMachine()});
    StartSmall(test::TestPackage{});
    clock.Hold(); // the drive watch sleeps between its looks
    WalkToDrivePage();
    ASSERT_TRUE(WaitUntil([&] { return clock.Sleeping() == 1; }));
    Back();
    Next(); // page 4 again: its watch waits for the first
    ASSERT_EQ(Page(), kPageChooseDrive);
    Back();
    Back();
    ASSERT_EQ(Page(), kPageMethod);
    Choose(0); // the cable
    clock.Release();
    ASSERT_TRUE(WaitForTasks());
    Snapshot("cable-chosen");
    Next();
    ASSERT_EQ(Page(), kPageTurnOn);
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable)) << "the check never started; on page " << Page();
    Snapshot("outcome");
}

// The end of the check arrives while the user presses Back: the check has
// finished (it can no longer be asked to stop) and its end message is still on
// its way. The user stays where they went.
TEST_F(TaskRoutes, BackWhileTheCheckEndsStaysOnThePageChosen) {
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production mode" : "normal mode");
        Teardown();
        StartMachines({OlderMachine(), OlderMachine(), OlderMachine()});
        test::TestPackage package;
        package.configLines = production ? "ProductionMode=yes\r\n" : "";
        StartSmall(package);
        if (!production) {
            Next();
        }
        NextIntoAHeldCheck();
        clock.Release();
        // No events are handled meanwhile: the check finishes and waits for its
        // message to be handled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Back();
        ASSERT_EQ(Page(), production ? 20 : 1);
        ReleaseAndSettle();
        Snapshot(production ? "production-back" : "normal-back");
        EXPECT_EQ(Page(), production ? 20 : 1);
        ExpectOneCheckAndNothingAfter();
    }
}

} // namespace
} // namespace fernwick
