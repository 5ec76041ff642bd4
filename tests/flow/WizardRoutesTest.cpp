// The wizard's routes through its pages, on the real dialog and controller, with
// emulated machines in a separate process and the instant clock.

#include "link/UpdateSequence.h"
#include "package/Sha256.h"
#include "package/StickFile.h"
#include "platform/usb/UsbLink.h"
#include "tests/flow/WizardFlowHarness.h"
#include "text/TextArguments.h"

#include <sys/stat.h>

namespace fernwick {
namespace {

using nlohmann::json;
using test::WizardFlowTest;

// Machines of the small test package's kind and disks, older than the package.
json OlderMachine(json settings = json::object()) {
    json machine = {{"applicationVersion", 400},
                    {"bootVersion", 7},
                    {"systemDiskLength", 8192},
                    {"userDiskLength", 4096}};
    machine.update(settings);
    return machine;
}

class WizardRoutes : public WizardFlowTest {};

TEST_F(WizardRoutes, TheCableRouteUpdatesEveryMachine) {
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), "UserDiskUpdate=required\r\n"));
    StartMachines({json::object(), json::object(), json::object()});
    Start(folder.File("demo"));
    ASSERT_EQ(Page(), kPageLanguage);
    Next();
    ASSERT_EQ(Page(), kPageMethod);
    Next(); // "USB cable" is the default
    ASSERT_EQ(PageShownByPress(), kPageTurnOn);
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    EXPECT_TRUE(control->GetBootUpdateNeeded()) << "the machines carry boot version 6";
    // The configuration requires removing the personal files.
    ASSERT_NO_FATAL_FAILURE(ConfirmRemovalAndStartUpdating(kPageRemovalRequired));
    ASSERT_TRUE(WaitForPage(kPageUpdateFinished));
    EXPECT_FALSE(control->GetTaskFailed());
    const json record = StopMachines();

    // Every machine got the boot update, then every section of the main file.
    auto mainFile = OpenLoadFile(folder.File("demo/main.ldf"));
    auto bootFile = OpenLoadFile(folder.File("demo/bootupdate.ldf"));
    ASSERT_TRUE(mainFile && bootFile);
    const struct {
        LoadFile* file;
        int section;
    } plan[] = {{bootFile.get(), 4}, {bootFile.get(), 2}, {mainFile.get(), 7}, {mainFile.get(), 6},
                {mainFile.get(), 5}, {mainFile.get(), 4}, {mainFile.get(), 1}, {mainFile.get(), 0}};
    ASSERT_EQ(record["machines"].size(), 3u);
    for (const json& machine : record["machines"]) {
        ASSERT_EQ(machine["sections"].size(), std::size(plan));
        for (size_t i = 0; i < std::size(plan); ++i) {
            const SectionInfo info = plan[i].file->GetSection(plan[i].section);
            EXPECT_EQ(machine["sections"][i]["length"].get<uint32_t>(), info.Length) << i;
            if (plan[i].section != 5 && plan[i].section != 6) {
                EXPECT_EQ(machine["sections"][i]["crc"].get<uint32_t>(), info.Crc) << i;
            }
        }
        EXPECT_EQ(machine["bootVersion"].get<int>(), 7);
        EXPECT_EQ(machine["activations"].size(), 3u);
    }

    // One history entry per machine: as the check found it, what went in.
    std::string mainDigest;
    std::string bootDigest;
    ASSERT_TRUE(Sha256OfFile(folder.File("demo/main.ldf"), mainDigest));
    ASSERT_TRUE(Sha256OfFile(folder.File("demo/bootupdate.ldf"), bootDigest));
    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 3u);
    for (const json& entry : history) {
        EXPECT_EQ(entry["kind"], "cable");
        EXPECT_EQ(entry["mode"], "wizard");
        EXPECT_EQ(entry["machine"]["versionWords"], json({4, 12, 0, 0}));
        EXPECT_EQ(entry["machine"]["applicationVersion"], 400) << "read by the check";
        EXPECT_EQ(entry["machine"]["bootVersion"], 6);
        EXPECT_EQ(entry["package"]["product"], "K61");
        EXPECT_EQ(entry["package"]["applicationVersion"], mainFile->GetInfo().ApplicationVersion);
        EXPECT_EQ(entry["package"]["bootVersion"], 7);
        EXPECT_EQ(
            entry["package"]["files"],
            json::array({{{"role", "main"}, {"name", "main.ldf"}, {"sha256", mainDigest}},
                         {{"role", "boot"}, {"name", "bootupdate.ldf"}, {"sha256", bootDigest}}}));
        EXPECT_EQ(entry["bootUpdate"], true);
        EXPECT_EQ(entry["userDisk"], true);
        EXPECT_EQ(entry["result"]["code"], 0);
    }
    EXPECT_NE(history[0]["machine"]["path"], history[1]["machine"]["path"]);
    mainFile->Close();
    bootFile->Close();
    Done();
    EXPECT_FALSE(dialog->IsRunning());
}

TEST_F(WizardRoutes, TheCableRouteCanBeWalkedWithTabSpaceAndEnterAlone) {
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), "UserDiskUpdate=required\r\n"));
    StartMachines({json::object(), json::object()});
    Start(folder.File("demo"));
    // Tab moves the focus until control `id` has it (failing when a whole round
    // of the page's controls never reaches it), then `pressed` acts on it.
    const auto key = [&](int id, int pressed) {
        int presses = 0;
        for (; presses < 20 && !(Find(id) != nullptr && Find(id)->HasFocus()); ++presses) {
            dialog->PressKey(ui::kKeyTab);
            ui::Dialog::ProcessEvents();
        }
        ASSERT_LT(presses, 20) << "Tab never reaches control " << id << " on page " << Page();
        control->shown.clear();
        dialog->PressKey(pressed);
        ui::Dialog::ProcessEvents();
    };
    ASSERT_EQ(Page(), kPageLanguage);
    key(kIdNext, ui::kKeyReturn);
    ASSERT_EQ(Page(), kPageMethod);
    key(kIdNext, ui::kKeySpace); // a focused button takes Space as well
    ASSERT_EQ(PageShownByPress(), kPageTurnOn);
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    key(kIdNext, ui::kKeyReturn);
    ASSERT_EQ(Page(), kPageRemovalRequired)
        << "the configuration requires removing the personal files";
    key(kIdFirstRadio, ui::kKeySpace);
    EXPECT_TRUE(Find(kIdFirstRadio)->GetCheck());
    key(kIdNext, ui::kKeyReturn);
    ASSERT_EQ(Page(), kPageStartUpdating);
    key(kIdFirstRadio, ui::kKeySpace);
    key(kIdNext, ui::kKeyReturn);
    ASSERT_EQ(Page(), kPageUpdating);
    ASSERT_TRUE(WaitForPage(kPageUpdateFinished));
    EXPECT_FALSE(control->GetTaskFailed());
    key(kIdDone, ui::kKeyReturn);
    EXPECT_FALSE(dialog->IsRunning());
}

// A machine that fails leaves the update and the others take it: each entry of
// the history is its machine's own result.
TEST_F(WizardRoutes, AnUpdateThatFailsOnOneMachineRecordsEachMachinesOwnResult) {
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), ""));
    // The second machine answers the first transfer with a wrong status.
    StartMachines({json::object(), {{"wrongStatus", {{"0x55", 9}}}}, json::object()});
    Start(folder.File("demo"));
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    ASSERT_NO_FATAL_FAILURE(ConfirmRemovalAndStartUpdating(kPageRemovalOptional));
    ASSERT_TRUE(WaitUntil([&] { return Page() != kPageUpdating; }, 240));
    EXPECT_EQ(Page(), kPageUpdateFailed);
    EXPECT_TRUE(control->GetTaskFailed());
    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 3u);
    for (const json& entry : history) {
        const bool faulty =
            entry["machine"]["path"].get<std::string>().find("SIM1001") != std::string::npos;
        SCOPED_TRACE(entry["machine"]["path"].get<std::string>());
        EXPECT_EQ(entry["result"]["code"], faulty ? kBootUnexpectedStatus : kBootOk);
        EXPECT_EQ(entry["result"]["failedHere"], faulty);
        EXPECT_EQ(entry["result"]["stoppedAt"], faulty ? json({{"phase", "transfer"},
                                                               {"section", kApplicationSection},
                                                               {"bootFile", true},
                                                               {"percent", 0}})
                                                       : json(nullptr));
    }
}

// The updating page has no Cancel: a machine that never ends storing must still
// leave the update, with the storing code, once the section's limit has passed;
// the other one takes the update.
TEST_F(WizardRoutes, AMachineStoringForeverLeavesTheUpdateAfterTheLimit) {
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), ""));
    StartMachines({json::object(), {{"storingForever", true}}});
    Start(folder.File("demo"));
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    ASSERT_NO_FATAL_FAILURE(ConfirmRemovalAndStartUpdating());
    const int64_t startedAt = updateStartedAt;
    ASSERT_TRUE(WaitUntil([&] { return Page() != kPageUpdating; }, 240));
    EXPECT_EQ(Page(), kPageUpdateFailed);
    // The first section sent is the boot update's preparation image.
    auto bootFile = OpenLoadFile(folder.File("demo/bootupdate.ldf"));
    ASSERT_TRUE(bootFile);
    const int64_t limit =
        UpdateSequence::StoringLimitMilliseconds(bootFile->GetSection(kApplicationSection).Length);
    bootFile->Close();
    EXPECT_GE(clock.NowMilliseconds() - startedAt, limit);
    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["result"]["code"], kBootOk);
    EXPECT_EQ(history[1]["result"]["code"], kBootUnexpectedMessage);
    EXPECT_EQ(history[1]["result"]["stoppedAt"]["phase"], "storing");
}

TEST_F(WizardRoutes, AnUnwritableHistoryCostsTheUpdateNothing) {
    ASSERT_TRUE(WriteWholeFile(folder.File("not-a-folder"), "x"));
    test::SetEnvironment(test::kStateFolderVariable, folder.File("not-a-folder"));
    const std::string stick = folder.File("stick");
    std::filesystem::create_directories(stick);
    ASSERT_NO_FATAL_FAILURE(StartOnTheDrivePage(stick));
    testing::internal::CaptureStderr();
    Next();
    const bool prepared = WaitForPage(kPageStickPrepared);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(control->GetTaskFailed());
    EXPECT_TRUE(std::filesystem::exists(stick + "/main.clo"));
    // The reason is not dropped: whoever started the wizard from a terminal reads it.
    EXPECT_NE(said.find("fernwick: warning: the update history was not written: cannot create "
                        "the folder " +
                        folder.File("not-a-folder")),
              std::string::npos)
        << said;
}

TEST_F(WizardRoutes, TheCheckLeadsToTheOutcomePages) {
    const struct {
        const char* name;
        json machine;
        int page;
        int choice; // -1: none; otherwise "Yes" (0) or "No" (1) before Next
        int pageAfterNext;
    } cases[] = {
        {"older firmware, declined", OlderMachine({{"applicationVersion", 413}}),
         kPageOlderFirmware, 1, kPageCancelled},
        {"older firmware, accepted", OlderMachine({{"applicationVersion", 413}}),
         kPageOlderFirmware, 0, kPageRemovalOptional},
        {"up to date, declined", OlderMachine({{"applicationVersion", 412}}), kPageUpToDate, 1,
         kPageCancelled},
        {"up to date, accepted", OlderMachine({{"applicationVersion", 412}}), kPageUpToDate, 0,
         kPageRemovalOptional},
        {"wrong machine", OlderMachine({{"version", {4, 13, 0, 0}}}), kPageWrongMachine, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Teardown();
        StartMachines({c.machine});
        StartSmall(test::TestPackage{});
        Next();
        Next();
        ASSERT_TRUE(WaitForPage(c.page)) << "on page " << Page();
        if (c.page == kPageWrongMachine) {
            EXPECT_FALSE(IsUsable(kIdNext));
            EXPECT_FALSE(protocol->IsConnected());
            Done();
            EXPECT_FALSE(dialog->IsRunning());
            continue;
        }
        Choose(c.choice);
        Next();
        EXPECT_EQ(Page(), c.pageAfterNext);
    }
}

TEST_F(WizardRoutes, NoMachineShowsTheNoMachinePageAndBackChecksAgain) {
    StartSmall(test::TestPackage{});
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(kPageNoMachine));
    EXPECT_FALSE(IsUsable(kIdNext));
    StartMachines({OlderMachine()});
    Back();
    EXPECT_EQ(Page(), kPageTurnOn);
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable)) << "the check ran again and found the machine";
}

// A check decides afresh each time the turn-on page is shown: a machine of the
// wrong kind found by an earlier check is not what a check that finds nothing
// reports, in production mode (where it would count a batch that never was) or
// when the user went back while the earlier check was ending.
TEST_F(WizardRoutes, EveryCheckStartsAfreshFromNoOutcome) {
    const struct {
        const char* name;
        bool production;
        int pageWithoutMachines; // what the second check, with nothing attached, leads to
        std::vector<std::string> notesAfterwards; // production: the start page's lines
    } cases[] = {
        {"production: a wrong batch, then no machine",
         true,
         kPageProductionFailed,
         {"Last batch: no sewing machine was found",
          "Since start – batches: 1, machines updated: 0, failed: 1"}},
        {"back while a wrong-machine check ends, unplugged, next", false, kPageNoMachine, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Teardown();
        StartMachines({OlderMachine({{"version", {4, 13, 0, 0}}})});
        test::TestPackage package;
        if (c.production) {
            package.configLines = "ProductionMode=yes\r\n";
        }
        StartSmall(package);
        if (c.production) {
            Next();
            ASSERT_TRUE(WaitForPage(kPageProductionFailed)) << "on page " << Page();
            Next();
            ASSERT_EQ(Page(), kPageProductionStart);
        } else {
            // The check decides "wrong machine" and then waits out the page's
            // two seconds, held there while the user goes back.
            Next();
            clock.Hold();
            Next();
            ASSERT_TRUE(WaitUntil([&] {
                return control->GetOutcomePageId() == kPageWrongMachine && clock.Sleeping() > 0;
            }));
            Back();
            ASSERT_EQ(Page(), kPageMethod);
        }
        StopMachines();
        Next();
        ASSERT_EQ(PageShownByPress(), kPageTurnOn);
        clock.Release();
        ASSERT_TRUE(WaitForPage(c.pageWithoutMachines)) << "on page " << Page();
        EXPECT_EQ(control->GetOutcomePageId(), kPageUpdateAvailable) << "no outcome kept";
        EXPECT_EQ(control->GetMachinesFound().count, 0);
        if (c.production) {
            Next();
            ASSERT_EQ(Page(), kPageProductionStart);
            EXPECT_EQ(NoteLines(), c.notesAfterwards);
        }
    }
}

// The failure page names the machines the check stopped the line for, and
// leaving production mode closes the run with its totals, on the page and in the
// update history.
TEST_F(WizardRoutes, LeavingProductionClosesTheRunWithItsTotals) {
    StartMachines({OlderMachine(), OlderMachine({{"version", {4, 13, 0, 0}}})});
    test::TestPackage package;
    package.configLines = "ProductionMode=yes\r\n";
    StartSmall(package);
    Next();
    ASSERT_TRUE(WaitForPage(kPageProductionFailed)) << "on page " << Page();
    const std::vector<std::string> failed = NoteLines();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0], "Machines found: 2");
    EXPECT_EQ(failed[1].rfind("Refused (another kind of machine): SIM1001", 0), 0u) << failed[1];
    Next();
    ASSERT_EQ(Page(), kPageProductionStart);
    StopMachines();
    Next();
    ASSERT_TRUE(WaitForPage(kPageProductionFailed)) << "on page " << Page();
    EXPECT_EQ(NoteLines(), std::vector<std::string>{"Machines found: 0"});
    Next();
    ASSERT_EQ(Page(), kPageProductionStart);
    Cancel();
    ASSERT_EQ(Page(), kPageCancelled);
    const std::vector<std::string> closing = NoteLines();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].rfind("Production run ended – batches: 1, machines updated: 0, "
                               "failed: 2, time: 0:0",
                               0),
              0u)
        << closing[0];
    Done();
    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 1u) << "no machine was updated: the run alone";
    EXPECT_EQ(history[0]["kind"], "run");
    EXPECT_EQ(history[0]["mode"], "production");
    EXPECT_EQ(history[0]["batches"], 1);
    EXPECT_EQ(history[0]["machinesUpdated"], 0);
    EXPECT_EQ(history[0]["machinesFailed"], 2);
}

// A machine that is there but may not be opened by this user.
class ForbiddenMachine : public UsbBackend {
public:
    std::vector<std::string> EnumeratePaths() override {
        std::string path = "usb#vid_1a2b&pid_0e18#1-2#";
        path += kMachineInterfaceClass;
        return {path};
    }
    std::unique_ptr<UsbChannel> Open(const std::string&, UsbOpenStatus& status) override {
        status = UsbOpenStatus::NoPermission;
        return nullptr;
    }
    const char* Name() const override { return "forbidden"; }
};

TEST_F(WizardRoutes, AMachineThatMayNotBeOpenedIsToldWithTheRuleThatGrantsAccess) {
    ForbiddenMachine forbidden;
    SetCurrentUsbBackend(&forbidden);
    StartSmall(test::TestPackage{});
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(kPageNoMachine));
    const WideString said = Find(kIdDescription)->GetText();
    SetCurrentUsbBackend(nullptr);
    EXPECT_EQ(said, LoadLocalizedString(307));
    EXPECT_NE(Utf8FromWide(said).find("70-fernwick.rules"), std::string::npos);
    EXPECT_NE(Utf8FromWide(said).find("udevadm control --reload-rules"), std::string::npos);
    // With no machine at all, the page says what it always said.
    Back();
    ASSERT_TRUE(WaitForPage(kPageNoMachine));
    EXPECT_EQ(Find(kIdDescription)->GetText(), LoadLocalizedString(186));
}

TEST_F(WizardRoutes, ARequiredBootUpdateLeavesOutTheMethodPage) {
    test::TestPackage package;
    package.configLines = "BootUpdate=required\r\n";
    StartMachines({OlderMachine()});
    StartSmall(package);
    Next();
    EXPECT_EQ(PageShownByPress(), kPageTurnOn) << "no route to choose";
    Back();
    EXPECT_EQ(Page(), kPageLanguage);
    Next();
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    Back();
    EXPECT_EQ(Page(), kPageLanguage);
}

TEST_F(WizardRoutes, MachinesWithOtherDisksRequireRemovingThePersonalFilesForTheRestOfTheRun) {
    for (const bool otherDisks : {false, true}) {
        SCOPED_TRACE(otherDisks ? "other disks" : "the same disks");
        Teardown();
        StartMachines({OlderMachine(), OlderMachine({{"userDiskLength", otherDisks ? 1 : 4096}})});
        StartSmall(test::TestPackage{});
        Next();
        Next();
        ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
        Next();
        ASSERT_EQ(Page(), otherDisks ? 2 : 3);
        Back();
        ASSERT_EQ(Page(), kPageMethod);
        Choose(1); // the stick: no machine is asked, the run remembers
        Next();
        EXPECT_EQ(Page(), otherDisks ? 2 : 3);
    }
}

TEST_F(WizardRoutes, RemovingTheFilesAndStartingTheUpdatePassOnlyWithYes) {
    test::TestPackage package;
    package.configLines = "UserDiskUpdate=required\r\n";
    StartMachines({OlderMachine()});
    StartSmall(package);
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(kPageUpdateAvailable));
    Next();
    // 2, 13, then Back to 2 and on to 13 again: each showing starts on "No".
    for (const int page :
         {kPageRemovalRequired, kPageStartUpdating, kPageRemovalRequired, kPageStartUpdating}) {
        SCOPED_TRACE(page);
        ASSERT_EQ(Page(), page);
        EXPECT_FALSE(IsUsable(kIdNext)) << "\"No\" is selected each time the page is shown";
        Choose(0);
        EXPECT_TRUE(IsUsable(kIdNext));
        Choose(1);
        EXPECT_FALSE(IsUsable(kIdNext));
        Choose(0);
        if (page == kPageRemovalRequired) {
            Next();
        } else {
            Back();
        }
    }
}

TEST_F(WizardRoutes, CancelDuringTheCheckShowsTheCancelledPageAtOnce) {
    StartSmall(test::TestPackage{});
    Next();
    Next();
    ASSERT_EQ(Page(), kPageTurnOn);
    ASSERT_TRUE(control->HasRunningTask());
    EXPECT_TRUE(WaitUntil([&] { return dialog->IsBusy(); })) << "busy while the check waits";
    Cancel();
    EXPECT_EQ(Page(), kPageCancelled);
    ASSERT_TRUE(WaitForTasks());
    EXPECT_EQ(Page(), kPageCancelled) << "the check's end moves nothing";
    EXPECT_FALSE(dialog->IsBusy());
    Done();
    EXPECT_FALSE(dialog->IsRunning());
}

TEST_F(WizardRoutes, DoneRightAfterCancelWaitsForTheTaskToEnd) {
    for (const bool onDrivePage : {false, true}) {
        SCOPED_TRACE(onDrivePage ? "drive watch" : "machine check");
        Teardown();
        drives.Set({test::RemovableDrive(folder.File("stick"))});
        StartSmall(test::TestPackage{});
        if (onDrivePage) {
            WalkToDrivePage();
        } else {
            Next();
            Next();
            ASSERT_EQ(PageShownByPress(), kPageTurnOn);
        }
        ASSERT_TRUE(control->HasRunningTask());
        Cancel();
        Done();
        EXPECT_FALSE(dialog->IsRunning());
        control->StopTasks();
        EXPECT_FALSE(control->HasRunningTask());
        Teardown();
    }
}

TEST_F(WizardRoutes, ATaskWaitingForItsMessageWhenTheDialogEndsIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(StartOnTheDrivePage(folder.File("stick")));
    // A new stick while this thread handles no events: the drive watch announces
    // it and waits for the dialog to handle its message.
    const int listings = drives.Listings();
    drives.Set({test::RemovableDrive(folder.File("stick")), test::RemovableDrive("/media/b")});
    while (drives.Listings() == listings) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Cancel and Done as two quick clicks, and the dialog ends.
    Find(kIdCancelButton)->Click();
    Find(kIdDone)->Click();
    EXPECT_FALSE(dialog->IsRunning());
    control->StopTasks();
    EXPECT_FALSE(control->HasRunningTask());
    EXPECT_EQ(Page(), kPageCancelled);
}

TEST_F(WizardRoutes, TheStickRouteWritesOneVerifiedStickFile) {
    const std::string stick = folder.File("stick");
    std::filesystem::create_directories(stick + "/x.clo");
    ASSERT_TRUE(WriteWholeFile(stick + "/OLD.clo", "old"));
    ASSERT_TRUE(WriteWholeFile(stick + "/notes.txt", "keep"));
    Drive labelled = test::RemovableDrive(stick);
    labelled.label = "FWSTICK";
    labelled.size = 7680ull << 20; // 7.5 GB
    drives.Set({test::FixedDrive(folder.File("disk")), labelled});
    StartSmall(test::TestPackage{});
    Next();
    Choose(1);
    Next();
    ASSERT_EQ(Page(), kPageRemovalOptional) << "no machine is asked on the stick route";
    Choose(0);
    Next();
    ASSERT_EQ(Page(), kPageChooseDrive);
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(kIdNext); }));
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"disk", "FWSTICK (7.5 GB)"}));
    EXPECT_EQ(SelectedItem(), "FWSTICK (7.5 GB)") << "the drive listed last is the default";
    Next();
    ASSERT_TRUE(WaitForPage(kPageStickPrepared));
    EXPECT_EQ(control->GetDrivePath(), stick + "/");
    // The page names the file and the drive as the list named it, its size kept
    // on one line.
    EXPECT_EQ(NoteLines(),
              std::vector<std::string>{"The file main.clo was written to FWSTICK (7.5\u00a0GB)."});
    Snapshot("p6-en");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(stick)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"main.clo", "notes.txt", "x.clo"}));
    StickFileCheck check;
    std::string problem;
    EXPECT_TRUE(CheckStickFile(stick + "/main.clo", check, nullptr, problem)) << problem;
    EXPECT_GT(check.header.entries[2].length, 0u) << "the user disk went onto the stick";

    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 1u);
    const json& entry = history[0];
    EXPECT_EQ(entry["kind"], "stick");
    EXPECT_EQ(entry["mode"], "wizard");
    EXPECT_EQ(entry["drive"], json({{"mountPoint", stick + "/"}, {"device", "/dev/sdz1"}}));
    std::string digest;
    ASSERT_TRUE(Sha256OfFile(stick + "/main.clo", digest));
    EXPECT_EQ(entry["file"], json({{"name", "main.clo"},
                                   {"size", std::filesystem::file_size(stick + "/main.clo")},
                                   {"sha256", digest}}));
    EXPECT_EQ(entry["sections"], json({7, 6, 5, 4, 0})) << "file order; no auxiliary section";
    EXPECT_EQ(entry["readBackPassed"], true);
    EXPECT_EQ(entry["removed"], json({"OLD.clo"}));
    EXPECT_EQ(entry["package"]["product"], "K61");
    EXPECT_EQ(entry["result"]["ok"], true);
}

TEST_F(WizardRoutes, AStickThatCannotBeWrittenEndsOnTheStickFailedPage) {
    const std::string stick = folder.File("stick");
    std::filesystem::create_directories(stick);
    ASSERT_NO_FATAL_FAILURE(StartOnTheDrivePage(stick));
    // The stick is pulled after it was chosen.
    std::filesystem::remove_all(stick);
    Next();
    ASSERT_TRUE(WaitForPage(kPageStickFailed));
    EXPECT_TRUE(control->GetTaskFailed());
    EXPECT_FALSE(std::filesystem::exists(stick));
}

// The drive chosen is written to only while it is still the device at its
// place: one unmounted meanwhile, whose mount point is now a folder of another
// disk (played by a drive listed with another device than its folder's), gets
// nothing, and the page says the stick was not prepared.
TEST_F(WizardRoutes, ADriveReplacedBetweenListingAndWritingGetsNothing) {
    const std::string stick = folder.File("stick");
    std::filesystem::create_directories(stick);
    Drive unmounted = test::RemovableDrive(stick);
    unmounted.deviceNumber += 1;
    drives.Set({unmounted});
    StartSmall(test::TestPackage{});
    ASSERT_NO_FATAL_FAILURE(WalkToDrivePage());
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(kIdNext); }));
    Next();
    ASSERT_TRUE(WaitForPage(kPageStickFailed));
    EXPECT_TRUE(control->GetTaskFailed());
    EXPECT_TRUE(std::filesystem::is_empty(stick)) << "nothing is written into the mount point";
    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0]["result"]["problem"].get<std::string>().find(
                  "is no longer on the drive that was chosen"),
              std::string::npos)
        << history[0].dump();
}

// A write that fails keeps the stick file that worked: older files go only once
// the new one is in place.
TEST_F(WizardRoutes, AFailedStickWriteKeepsTheOlderStickFile) {
    const std::string stick = folder.File("stick");
    std::filesystem::create_directories(stick + "/main.clo");
    ASSERT_TRUE(WriteWholeFile(stick + "/OLD.clo", "the stick file that worked"));
    ASSERT_NO_FATAL_FAILURE(StartOnTheDrivePage(stick));
    Next();
    ASSERT_TRUE(WaitForPage(kPageStickFailed));
    EXPECT_TRUE(control->GetTaskFailed());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(stick)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OLD.clo", "main.clo"}));
    std::string old;
    ASSERT_TRUE(ReadWholeFile(stick + "/OLD.clo", old, 100));
    EXPECT_EQ(old, "the stick file that worked");
    const std::vector<json> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["removed"], json::array());
}

// The start page the operator comes back to after each batch tells the last
// batch's result and the count since the program started, so that a batch that
// went well never looks like a fresh start or a failure. Before the first batch
// it shows nothing more than its description.
struct ProductionRun {
    int machines;
    uint16_t language;
    std::vector<std::string> afterFirst, afterSecond, afterNoMachine, afterFailure, afterRefusal;
};

// Ten machines updated with the demo package take a while, above all under the
// sanitizers: each row is a test of its own, and an update may take minutes.
constexpr int kBatchSeconds = 240;

std::vector<ProductionRun> ProductionRuns() {
    return {
        {3,
         kLanguageEnglish,
         {"Last batch succeeded – machines updated: 3, failed: 0",
          "Since start – batches: 1, machines updated: 3, failed: 0"},
         {"Last batch succeeded – machines updated: 3, failed: 0",
          "Since start – batches: 2, machines updated: 6, failed: 0"},
         {"Last batch: no sewing machine was found",
          "Since start – batches: 2, machines updated: 6, failed: 0"},
         {"Last batch FAILED – machines updated: 2, failed: 1",
          "Since start – batches: 3, machines updated: 8, failed: 1"},
         {"Last batch FAILED – machines updated: 0, failed: 3",
          "Since start – batches: 4, machines updated: 8, failed: 4"}},
        // As many machines as the link takes, on a German desktop.
        {kMaxMachines,
         kLanguageGerman,
         {"Letzter Durchgang erfolgreich – Maschinen aktualisiert: 10, fehlgeschlagen: 0",
          "Seit dem Start – Durchgänge: 1, Maschinen aktualisiert: 10, fehlgeschlagen: 0"},
         {"Letzter Durchgang erfolgreich – Maschinen aktualisiert: 10, fehlgeschlagen: 0",
          "Seit dem Start – Durchgänge: 2, Maschinen aktualisiert: 20, fehlgeschlagen: 0"},
         {"Letzter Durchgang: keine Nähmaschine gefunden",
          "Seit dem Start – Durchgänge: 2, Maschinen aktualisiert: 20, fehlgeschlagen: 0"},
         {"Letzter Durchgang FEHLGESCHLAGEN – Maschinen aktualisiert: 9, fehlgeschlagen: 1",
          "Seit dem Start – Durchgänge: 3, Maschinen aktualisiert: 29, fehlgeschlagen: 1"},
         {"Letzter Durchgang FEHLGESCHLAGEN – Maschinen aktualisiert: 0, fehlgeschlagen: 10",
          "Seit dem Start – Durchgänge: 4, Maschinen aktualisiert: 29, fehlgeschlagen: 11"}},
    };
}

std::string ProductionRunName(const ProductionRun& run) {
    return std::to_string(run.machines) + "_machines_" +
           (run.language == kLanguageGerman ? "de" : "en");
}

class ProductionRoutes : public WizardRoutes,
                         public ::testing::WithParamInterface<ProductionRun> {};

TEST_P(ProductionRoutes, UpdatesBatchAfterBatchAndCountsThem) {
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), "ProductionMode=yes\r\n"));
    {
        const ProductionRun& run = GetParam();
        const std::string tag =
            std::to_string(run.machines) + "-" + (run.language == kLanguageGerman ? "de" : "en");
        SCOPED_TRACE(tag);
        Teardown();
        std::filesystem::remove_all(folder.File("state"));
        SetStringLanguage(run.language);
        const size_t machines = static_cast<size_t>(run.machines);
        StartMachines(std::vector<json>(machines, json::object()));
        Start(folder.File("demo"));
        ASSERT_EQ(Page(), kPageProductionStart);
        EXPECT_EQ(NoteLines(), std::vector<std::string>()) << "no batch yet";
        for (int batch = 0; batch < 2; ++batch) {
            SCOPED_TRACE(batch);
            Next();
            ASSERT_EQ(PageShownByPress(), kPageTurnOn);
            ASSERT_TRUE(WaitForPage(kPageUpdating)) << "on page " << Page();
            ASSERT_TRUE(WaitForPage(kPageProductionStart, kBatchSeconds)) << "on page " << Page();
            EXPECT_FALSE(control->GetTaskFailed());
            EXPECT_TRUE(control->GetRemovePersonalFiles());
            EXPECT_EQ(NoteLines(), batch == 0 ? run.afterFirst : run.afterSecond);
            Snapshot("p20-" + tag + "-batch" + std::to_string(batch + 1));
        }
        // An entry per machine and batch, in production mode; the first batch with
        // the boot update, the second without.
        const std::vector<json> history = History();
        ASSERT_EQ(history.size(), 2 * machines);
        for (size_t i = 0; i < history.size(); ++i) {
            EXPECT_EQ(history[i]["mode"], "production");
            EXPECT_EQ(history[i]["bootUpdate"], i < machines) << i;
            EXPECT_EQ(history[i]["machine"]["bootVersion"], i < machines ? 6 : 7) << i;
            EXPECT_EQ(history[i]["result"]["code"], 0);
        }
        const json record = StopMachines();
        ASSERT_EQ(record["machines"].size(), machines);
        for (const json& machine : record["machines"]) {
            // The first batch with the boot update (three activations), the second
            // without (one).
            EXPECT_EQ(machine["activations"].size(), 4u);
            EXPECT_EQ(machine["sections"].size(), 14u);
        }
        Next();
        ASSERT_TRUE(WaitForPage(kPageProductionFailed)) << "no machine: the line stops";
        Next();
        EXPECT_EQ(Page(), kPageProductionStart);
        EXPECT_FALSE(control->GetTaskFailed());
        EXPECT_EQ(NoteLines(), run.afterNoMachine) << "a pass without machines is no batch";

        // A batch in which one machine answers the first transfer wrongly: that
        // machine leaves the update, the others take it, and the failure page
        // says what to do and lists the machine that failed.
        std::vector<json> faulty(machines, json::object());
        faulty[1] = {{"wrongStatus", {{"0x55", 9}}}};
        StartMachines(faulty);
        Next();
        ASSERT_TRUE(WaitForPage(kPageUpdating)) << "on page " << Page();
        ASSERT_TRUE(WaitForPage(kPageProductionFailed, kBatchSeconds)) << "on page " << Page();
        const std::vector<std::string> failedLines = NoteLines();
        ASSERT_EQ(failedLines.size(), 2u);
        EXPECT_EQ(failedLines[0],
                  Utf8FromWide(FillArguments(LoadLocalizedString(kStrMachinesFailedAdvice),
                                             {u"1", WideFromUtf8(std::to_string(machines - 1))})));
        EXPECT_EQ(failedLines[1].rfind("SIM1001", 0), 0u) << failedLines[1];
        Snapshot("p21-" + tag + "-failed");
        Next();
        EXPECT_EQ(Page(), kPageProductionStart);
        EXPECT_EQ(NoteLines(), run.afterFailure);
        Snapshot("p20-" + tag + "-failed");

        // A batch with a machine of another kind is refused as a whole.
        std::vector<json> mixed(machines, json::object());
        mixed[0] = {{"version", {4, 13, 0, 0}}};
        StartMachines(mixed);
        Next();
        ASSERT_TRUE(WaitForPage(kPageProductionFailed, kBatchSeconds)) << "on page " << Page();
        Next();
        EXPECT_EQ(Page(), kPageProductionStart);
        EXPECT_EQ(NoteLines(), run.afterRefusal);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ProductionRoutes, ::testing::ValuesIn(ProductionRuns()),
                         [](const ::testing::TestParamInfo<ProductionRun>& row) {
                             return ProductionRunName(row.param);
                         });

// Production mode never passes the language page, and its pages' texts exist
// only in English: on a German desktop they read English, not "<Unknown string>".
TEST_F(WizardRoutes, ProductionPagesReadEnglishOnADesktopInAnotherLanguage) {
    SetStringLanguage(kLanguageGerman);
    test::TestPackage package;
    package.configLines = "ProductionMode=yes\r\n";
    StartSmall(package);
    ASSERT_EQ(Page(), kPageProductionStart);
    EXPECT_EQ(Text(kIdTitle), "Firmware update");
    EXPECT_EQ(Text(kIdCancelButton), "Abbrechen") << "the rest stays German";
    Next();
    ASSERT_TRUE(WaitForPage(kPageProductionFailed)) << "no machine; on page " << Page();
    EXPECT_EQ(Text(kIdTitle), "Failed to update firmware");
    EXPECT_EQ(Find(kIdDescription)->GetText().find(u"<Unknown string>"), WideString::npos);
}

TEST_F(WizardRoutes, TheLanguageSwitchRelabelsAtOnce) {
    StartSmall(test::TestPackage{});
    EXPECT_EQ(Text(kIdNext), "Next >");
    ChooseItem(0); // Deutsch
    EXPECT_EQ(Text(kIdNext), "Weiter >");
    EXPECT_EQ(Text(kIdTitle), Utf8FromWide(LoadLocalizedString(130)));
    EXPECT_EQ(Text(kIdTitle), "Willkommen!");
    Next();
    EXPECT_EQ(Text(kIdTitle), "Update-Methode");
    Back();
    EXPECT_EQ(SelectedItem(), "Deutsch") << "the choice stays";
    ChooseItem(3);
    EXPECT_EQ(Text(kIdCancelButton), "Annuler");
    EXPECT_EQ(Text(kIdTitle), "Bienvenue !");
    EXPECT_EQ(dialog->GetCaption(), LoadLocalizedString(control->GetProfile()->CaptionTextId));
    EXPECT_EQ(GetStringLanguage(), kLanguageFrench);
}

TEST_F(WizardRoutes, TheVersionLineShowsOnTheLanguagePageOnly) {
    StartSmall(test::TestPackage{});
    const std::string line = Text(kIdVersion);
    EXPECT_EQ(line.rfind("Version: 412_", 0), 0u) << line;
    EXPECT_NE(line.find(". Boot: 7"), std::string::npos) << line;
    Next();
    EXPECT_EQ(Text(kIdVersion), "");
    // Built once: the line comes back without the load files.
    std::filesystem::remove(folder.File("package/main.ldf"));
    Back();
    EXPECT_EQ(Text(kIdVersion), line);
}

} // namespace
} // namespace fernwick
