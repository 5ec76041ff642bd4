// A package that sets revision words: the check writes them into the machines
// before the user is asked, so a run that ends without an update gives the
// machines back the words they reported. The emulated machines' record shows
// what they were told.

#include "tests/flow/WizardFlowHarness.h"

#include <functional>

namespace fernwick {
namespace {

using nlohmann::json;
using test::WizardFlowTest;

// Only the application version varies between cases, because it decides on which page the check
// ends: 413 leads to page 10, 412 to page 11, 400 to page 9.
json Machine(int applicationVersion) {
    return {{"applicationVersion", applicationVersion},
            {"bootVersion", 7},
            {"systemDiskLength", 8192},
            {"userDiskLength", 4096}};
}

class RevisionWords : public WizardFlowTest {};

TEST_F(RevisionWords, ARunThatEndsWithoutAnUpdateGivesTheMachinesTheirWordsBack) {
    const struct {
        const char* name;
        int applicationVersion; // 400: page 9, 412: page 11, 413: page 10
        std::function<void()> steps;
    } cases[] = {
        {"No on page 10", 413,
         [this] {
             Choose(1);
             Next();
         }},
        {"No on page 11", 412,
         [this] {
             Choose(1);
             Next();
         }},
        {"Cancel on page 9", 400, [this] { Cancel(); }},
        {"Cancel on page 3", 400,
         [this] {
             Next();
             Cancel();
         }},
        {"Cancel on page 13", 400,
         [this] {
             Next();
             Next();
             // A failed ASSERT returns from this lambda only: Cancel is skipped, but the loop body
             // carries on with its checks.
             ASSERT_EQ(Page(), kPageStartUpdating);
             Cancel();
         }},
        {"the window ends on page 11", 412, [this] { Teardown(); }},
        {"Back to the method page and on to the stick", 400,
         [this] {
             Back();
             Choose(1);
             Next();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Teardown();
        StartMachines({Machine(c.applicationVersion), Machine(c.applicationVersion)});
        test::TestPackage package;
        package.configLines = "SetMajorRevision=3\r\nSetMinorRevision=5\r\n";
        StartSmall(package);
        Next();
        Next();
        // The cases leave the check for different pages, so this waits for the turn-on page to go
        // rather than for a named page.
        ASSERT_TRUE(WaitUntil([&] { return Page() != kPageTurnOn; }));
        // One debt per machine, checked before the steps run, so that the words found restored
        // later are the work of the steps or the teardown.
        ASSERT_EQ(control->RevisionWordsOwed(), 2) << "on page " << Page();
        c.steps();
        // A case may already have torn the wizard down in its steps, and then there is no
        // controller to wait for.
        if (control) {
            ASSERT_TRUE(WaitForTasks());
        }
        // The wizard goes before the machines stop, so the record still catches words given back
        // during teardown.
        Teardown();
        const json record = StopMachines();
        ASSERT_EQ(record["machines"].size(), 2u);
        for (const json& machine : record["machines"]) {
            const json& stored = machine["versionWordsStored"];
            // front() and back() below need at least one entry.
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(stored.front(), json({4, 12, 3, 5})) << "written by the check";
            EXPECT_EQ(stored.size(), 2u) << stored;
            EXPECT_EQ(stored.back(), json({4, 12, 0, 0})) << "the words it reported";
            EXPECT_EQ(machine["commands"].back(), "write-version 4.12.0.0");
            EXPECT_TRUE(machine["sections"].empty());
        }
    }
}

// The update keeps the words the check wrote: nothing is written back.
TEST_F(RevisionWords, AnUpdatedMachineKeepsTheWordsTheCheckWrote) {
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"),
                                           "SetMajorRevision=3\r\nSetMinorRevision=5\r\n"));
    StartMachines({json::object()});
    Start(folder.File("demo"));
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    // An ASSERT failing inside the helper ends only the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(ConfirmRemovalAndStartUpdating());
    ASSERT_TRUE(WaitForPage(kPageUpdateFinished)) << "on page " << Page();
    Teardown();
    const json record = StopMachines();
    ASSERT_EQ(record["machines"].size(), 1u);
    const json& machine = record["machines"][0];
    // The outer list holds a single entry, so a restore after the update would fail here as a
    // second one.
    EXPECT_EQ(machine["versionWordsStored"], json({{4, 12, 3, 5}}));
    EXPECT_FALSE(machine["sections"].empty());
}

} // namespace
} // namespace fernwick
