// The machine check against fernwick-sim running as a separate process, over the
// real socket link, on a clock whose waits take no time. Each case states what the
// user is told and which commands every machine received, in order.

#include "flow/MachineCheck.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"
#include "tests/support/Environment.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestPackage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <thread>

namespace fernwick {
namespace {

using nlohmann::json;
using Commands = std::vector<std::string>;

// An instant clock that tells a test about each sleep.
class HookedClock : public InstantClock {
public:
    // Records the sleep before the hook runs, so sleepNumber counts from 1 and includes the
    // current sleep. The numbering restarts whenever a test clears `sleeps`.
    void Sleep(int64_t milliseconds) override {
        sleeps.push_back(milliseconds);
        InstantClock::Sleep(milliseconds);
        if (onSleep) {
            onSleep(static_cast<int>(sleeps.size()));
        }
    }
    std::vector<int64_t> sleeps;
    std::function<void(int sleepNumber)> onSleep;
};

// Keeps each value in an optional, so a test can tell a setter that was not called from one called
// with false or 0. A stopped check, for instance, must leave outcomePage empty.
class Results : public MachineCheckResults {
public:
    void SetOutcomePage(int pageId) override { outcomePage = pageId; }
    void SetBootUpdateNeeded(bool needed) override { bootUpdateNeeded = needed; }
    void SetNewMachineVersion(const MachineVersion& version) override {
        newMachineVersion = version;
    }
    std::optional<int> outcomePage;
    std::optional<bool> bootUpdateNeeded;
    std::optional<MachineVersion> newMachineVersion;
};

// The progress positions the check reports, in order.
class ProgressLog : public TaskListener {
public:
    // The task takes this listener's address in its constructor, so the listener has to exist
    // first and learns of the task afterwards. This must happen before the check runs, because
    // OnProgressChanged dereferences the pointer.
    void Attach(TaskController& task_) { task = &task_; }
    void OnProgressChanged() override {
        // The position is stored before the hook runs, so a hook that cancels the task still
        // leaves the position that triggered it in the log.
        positions.push_back(task->GetProgress());
        if (onProgress) {
            onProgress(*task);
        }
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
    std::vector<int> positions;
    std::function<void(TaskController&)> onProgress;
    TaskController* task = nullptr;
};

// What one check left behind, copied out while the protocol and task still exist, since both are
// gone when Run returns. `finishedConnected` is the check's own return value and `connected` the
// state of the protocol afterwards; after a stop the two are looked at separately.
struct CheckRun {
    bool finishedConnected = false;
    int page = 0;
    Results results;
    bool connected = false;
    int machines = 0;
    std::vector<int> progress;
    std::vector<int64_t> sleeps;
    // Stays null when the run had no simulator, so CommandsOf must not be used on such a run.
    json record;
};

// Settings every emulated machine of these tests starts from: the package's kind,
// boot version and disks, and an older application.
json MachineDefaults() {
    return {{"version", {4, 12, 0, 0}},
            {"applicationVersion", 400},
            {"bootVersion", 7},
            {"systemDiskLength", 8192},
            {"userDiskLength", 4096}};
}

class MachineCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.File("sim"));
        // Names the same folder that Run hands to the simulator, so both sides of the link meet
        // there.
        test::SetEnvironment("FERNWICK_EMULATOR_DIR", folder.File("sim"));
        SetCurrentClock(&clock);
    }
    void TearDown() override {
        // The clock is a member of the fixture and is destroyed after TearDown, so the global
        // pointer to it has to be dropped here.
        SetCurrentClock(nullptr);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }

    // Runs one check in this thread against `machines` (settings over the
    // defaults; none: no simulator at all). `presentAtStart` machines are waited
    // for before the check starts; -1 for all.
    CheckRun Run(const test::TestPackage& package, const std::vector<json>& machines,
                 int presentAtStart = -1, int64_t shownAgo = 0,
                 const std::function<void(const std::string& packageFolder)>& beforeCheck = {}) {
        CheckRun run;
        const std::string packageFolder = folder.File("package");
        // EXPECT is used throughout this method because the ASSERT macros return without a value
        // and so cannot be used in a function that returns a CheckRun.
        EXPECT_TRUE(test::WriteTestPackage(packageFolder, package));
        Configuration configuration;
        EXPECT_TRUE(configuration.Load(packageFolder + "/config.ini"));
        if (beforeCheck) {
            // Runs after the configuration is loaded but before the check, so a test can remove
            // load files without disturbing config.ini. It may also fill `givenInfos`, which is
            // read further down.
            beforeCheck(packageFolder);
        }
        std::optional<test::SimulatorProcess> simulator;
        if (!machines.empty()) {
            const json config = {{"default", MachineDefaults()}, {"machines", machines}};
            EXPECT_TRUE(WriteWholeFile(folder.File("sim.json"), config.dump()));
            simulator.emplace(FERNWICK_SIM_PATH, folder.File("sim"),
                              static_cast<int>(machines.size()), folder.File("record.json"),
                              folder.File("sim.json"), presentAtStart);
            // Connecting before the simulator is ready would make the first attempt depend on how
            // fast the other process starts.
            EXPECT_TRUE(simulator->Ready());
        }
        {
            // This block ends the protocol and the task before the simulator is stopped. The
            // listener is declared ahead of the task that holds its address, so it also outlives
            // it.
            BootProtocol protocol(configuration.GetUsbProductId());
            ProgressLog progress;
            progress.onProgress = onProgress;
            TaskController task(&progress, &protocol);
            progress.Attach(task);
            MachineCheck check(protocol, configuration, run.results);
            if (givenInfos) {
                check.UseLoadFileInfos(givenInfos->first, givenInfos->second);
            }
            // Moves the moment the page was shown into the past: with shownAgo 1500, the page has
            // already been up for 1.5 seconds when the check starts.
            const int64_t shown = clock.NowMilliseconds() - shownAgo;
            run.finishedConnected = check.Run(task, shown);
            // A check that set no outcome is given page 9, one of the pages 9 to 11 that need a
            // connection. OutcomePage then turns it into kPageNoMachine if the protocol is closed,
            // which the sixty-attempts test relies on.
            run.page = MachineCheck::OutcomePage(run.results.outcomePage.value_or(9), protocol);
            run.connected = protocol.IsConnected();
            run.machines = protocol.GetDeviceCount();
            run.progress = progress.positions;
            run.sleeps = clock.sleeps;
        }
        if (simulator) {
            // The record is read only after the simulator has stopped, so that it is no longer
            // being added to.
            simulator->Stop();
            std::string text;
            EXPECT_TRUE(ReadWholeFile(folder.File("record.json"), text, 1 << 24));
            // With exceptions turned off, broken text gives a discarded value instead of throwing.
            // Tests that index the record can check is_object() first.
            run.record = json::parse(text, nullptr, false);
        }
        return run;
    }

    // The machine index must be within the record: on a const json, operator[] does not create
    // missing entries, and a wrong index or key is undefined behaviour.
    static Commands CommandsOf(const CheckRun& run, size_t machine) {
        return run.record["machines"][machine]["commands"].get<Commands>();
    }

    test::TemporaryFolder folder;
    HookedClock clock;
    std::function<void(TaskController&)> onProgress;
    // Points at the task that is local to Run, so it is valid only from the first progress report
    // until that Run returns.
    TaskController* stopTask = nullptr;
    // The load files' identification handed to the check instead of its own reading.
    std::optional<std::pair<LoadFileInfo, LoadFileInfo>> givenInfos;
};

// The default is an empty object because a default-constructed json would be null, which is not a
// set of settings. With arguments, a braced list of name and value pairs becomes an object.
json Machine(json settings = json::object()) {
    return settings;
}

// The first "info" belongs to the connection attempt that accepts the set and the second to the
// check itself. The version check carries the package's words, not the machine's.
const Commands kDecided = {"info", "info", "application-version", "check-version 4.12.0.0"};
// A wrong kind ends the check before the application version is asked for.
const Commands kRefusedByKind = {"info", "info"};

// An empty newMachineVersion means the setter must not be called. bootUpdateNeeded is compared
// with an optional, so a check that never reported it fails for false as well as for true.
struct Scenario {
    const char* name;
    std::vector<json> machines;
    test::TestPackage package;
    int page;
    bool bootUpdateNeeded;
    std::optional<MachineVersion> newMachineVersion;
    // Per machine; a single entry stands for every machine.
    std::vector<Commands> commands;
};

TEST_F(MachineCheckTest, DecidesForTheWholeSetOfMachines) {
    const test::TestPackage package;
    test::TestPackage overridden;
    // 70000 does not fit in 16 bits: 70000 - 65536 = 4464, so the machines are expected to receive
    // 4.12.3.4464.
    overridden.configLines = "SetMajorRevision=3\r\nSetMinorRevision=70000\r\n";
    test::TestPackage majorOnly;
    majorOnly.configLines = "SetMajorRevision=3\r\n";
    test::TestPackage converting;
    converting.version = {2, 1, 2, 1};

    // The package's application version is 412. One machine below it is enough for an update (411
    // beside 413); with none below, one above gives the older-firmware page (413 beside 412); all
    // equal is up to date. Boot versions are judged by the lowest, so 6 beside 8 and 7 needs a
    // boot update even when every application is at 412. The case refused straight after the info
    // exchange expects bootUpdateNeeded true although its machines all have boot version 7.
    const Scenario scenarios[] = {
        {"older machines",
         {Machine(), Machine(), Machine()},
         package,
         kPageUpdateAvailable,
         false,
         {},
         {kDecided}},
        {"one older among newer ones",
         {Machine({{"applicationVersion", 411}}), Machine({{"applicationVersion", 413}}),
          Machine({{"applicationVersion", 413}})},
         package,
         kPageUpdateAvailable,
         false,
         {},
         {kDecided}},
        {"newer machines",
         {Machine({{"applicationVersion", 413}}), Machine({{"applicationVersion", 412}})},
         package,
         kPageOlderFirmware,
         false,
         {},
         {kDecided}},
        {"up to date",
         {Machine({{"applicationVersion", 412}}), Machine({{"applicationVersion", 412}})},
         package,
         kPageUpToDate,
         false,
         {},
         {kDecided}},
        {"the lowest boot version decides",
         {Machine({{"applicationVersion", 412}, {"bootVersion", 8}}),
          Machine({{"applicationVersion", 412}, {"bootVersion", 6}}),
          Machine({{"applicationVersion", 412}})},
         package,
         kPageUpdateAvailable,
         true,
         {},
         {kDecided}},
        {"one wrong kind among right ones",
         {Machine(), Machine({{"version", {4, 13, 0, 0}}}), Machine()},
         package,
         kPageWrongMachine,
         true,
         {},
         {kRefusedByKind}},
        {"kind words 0, 0 pass to the version check",
         {Machine({{"version", {0, 0, 0, 0}}})},
         package,
         kPageUpdateAvailable,
         false,
         {},
         {kDecided}},
        {"no extended information counts as boot version 0",
         {Machine({{"applicationVersion", 412}, {"extendedInfo", false}})},
         package,
         kPageUpdateAvailable,
         true,
         {},
         {kDecided}},
        {"application versions 0 and -1 count as none",
         {Machine({{"applicationVersion", 412}}), Machine({{"applicationVersion", 0}}),
          Machine({{"applicationVersion", 4294967295u}})},
         package,
         kPageUpdateAvailable,
         false,
         {},
         {kDecided}},
        {"transfer mode 2 when the default mode is missing",
         {Machine({{"applicationVersion", 412}, {"diskLayout", 2}})},
         package,
         kPageUpToDate,
         false,
         {},
         {{"info", "info", "application-version", "transfer-mode 2", "check-version 4.12.0.0"}}},
        {"version words written, cut to 16 bits",
         {Machine({{"version", {4, 12, 1, 2}}}), Machine()},
         overridden,
         kPageUpdateAvailable,
         false,
         {},
         {{"info", "info", "application-version", "write-version 4.12.3.4464",
           "check-version 4.12.0.0"},
          {"info", "info", "application-version", "write-version 4.12.3.4464",
           "check-version 4.12.0.0"}}},
        {"a refusing version check gets the old words back",
         {Machine({{"version", {4, 12, 1, 2}}}),
          Machine({{"version", {4, 12, 5, 6}}, {"checkVersion", "refuse"}})},
         majorOnly,
         kPageWrongMachine,
         false,
         {},
         {{"info", "info", "application-version", "write-version 4.12.3.2",
           "check-version 4.12.0.0", "write-version 4.12.1.2"},
          {"info", "info", "application-version", "write-version 4.12.3.6",
           "check-version 4.12.0.0", "write-version 4.12.5.6"}}},
        {"a failing version check gets the old words back",
         {Machine({{"checkVersion", "fail"}})},
         majorOnly,
         kPageNoMachine,
         false,
         {},
         {{"info", "info", "application-version", "write-version 4.12.3.0",
           "check-version 4.12.0.0", "write-version 4.12.0.0"}}},
        {"older kinds are converted to 2, 1, 2, 1 without a version check",
         {Machine({{"version", {2, 1, 1, 1}}, {"bootVersion", 6}}),
          Machine({{"version", {0, 0, 0, 0}}}), Machine({{"version", {2, 1, 2, 1}}})},
         converting,
         kPageUpdateAvailable,
         true,
         MachineVersion{2, 1, 2, 1},
         {{"info", "info", "application-version"}}},
        {"the conversion refuses another kind",
         {Machine({{"version", {2, 1, 3, 1}}, {"bootVersion", 6}})},
         converting,
         kPageWrongMachine,
         true,
         {},
         {{"info", "info", "application-version"}}},
        {"2, 1, 2, 1 without a boot update asks the machines",
         {Machine({{"version", {2, 1, 1, 1}}, {"applicationVersion", 412}})},
         converting,
         kPageUpToDate,
         false,
         {},
         {{"info", "info", "application-version", "check-version 2.1.2.1"}}},
        {"a transport error means no machine",
         {Machine({{"wrongStatus", {{"0xEE", 5}}}})},
         package,
         kPageNoMachine,
         false,
         {},
         {{"info", "info", "application-version"}}},
        {"a machine busy with a boot update is waited for",
         {Machine({{"busyAttempts", 2}}), Machine()},
         package,
         kPageUpdateAvailable,
         false,
         {},
         {{"info", "info", "info", "info", "application-version", "check-version 4.12.0.0"}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // The clock is shared by all scenarios of this test, so its log would otherwise run on
        // from one to the next.
        clock.sleeps.clear();
        const CheckRun run = Run(scenario.package, scenario.machines);
        EXPECT_EQ(run.page, scenario.page);
        EXPECT_EQ(run.results.bootUpdateNeeded, scenario.bootUpdateNeeded);
        EXPECT_EQ(run.results.newMachineVersion, scenario.newMachineVersion);
        // On these pages an update can follow, so the connection must stay open; on the others it
        // must be closed.
        const bool updatable = scenario.page >= 9 && scenario.page <= 11;
        EXPECT_EQ(run.connected, updatable);
        EXPECT_EQ(run.finishedConnected, updatable);
        // The device count survives the closing of the connection, so this holds for refused sets
        // too.
        EXPECT_EQ(run.machines, static_cast<int>(scenario.machines.size()));
        // A record that failed to parse is a discarded value, and indexing it below would not be
        // valid.
        ASSERT_TRUE(run.record.is_object());
        ASSERT_EQ(run.record["machines"].size(), scenario.machines.size());
        for (size_t machine = 0; machine < scenario.machines.size(); ++machine) {
            const Commands& expected =
                scenario.commands.size() == 1 ? scenario.commands[0] : scenario.commands[machine];
            // For the busy machine, two attempts are turned away, a third is accepted and the
            // check asks once more, which makes four "info". The machine beside it receives the
            // same four, because each attempt asks the whole set.
            EXPECT_EQ(CommandsOf(run, machine), expected) << "machine " << machine;
        }
        ASSERT_FALSE(run.progress.empty());
        // This holds for refused sets as well: 100 is reported when the machines are accepted,
        // before the decision about them.
        EXPECT_EQ(run.progress.back(), 100) << "an accepted set reports 100";
    }
}

TEST_F(MachineCheckTest, ALoadFileThatNoLongerOpensMeansNoMachine) {
    // The file goes missing after the package was written and its configuration loaded, so only
    // the check's own reading of boot.ldf can fail.
    const CheckRun run = Run(test::TestPackage{}, {Machine()}, -1, 0, [](const std::string& at) {
        std::filesystem::remove(at + "/boot.ldf");
    });
    EXPECT_EQ(run.page, kPageNoMachine);
    EXPECT_FALSE(run.connected);
    EXPECT_EQ(run.results.bootUpdateNeeded, true);
    EXPECT_EQ(CommandsOf(run, 0), Commands{"info"}) << "only the connection's own exchange";
}

TEST_F(MachineCheckTest, GivenLoadFileInfosAreUsedInsteadOfTheFiles) {
    test::TestPackage package;
    package.version = {2, 1, 2, 1};
    const CheckRun run =
        Run(test::TestPackage{}, {Machine()}, -1, 0, [this, package](const std::string& at) {
            // The infos of another package: the check must decide on them alone.
            const std::string other = folder.File("other");
            ASSERT_TRUE(test::WriteTestPackage(other, package));
            const auto mainFile = OpenLoadFile(other + "/main.ldf");
            const auto bootFile = OpenLoadFile(other + "/boot.ldf");
            ASSERT_TRUE(mainFile && bootFile);
            givenInfos.emplace(mainFile->GetInfo(), bootFile->GetInfo());
            // With the package's own files gone, a check that still read them would end on
            // kPageNoMachine, as in the previous test, and not on kPageWrongMachine.
            std::filesystem::remove(at + "/main.ldf");
            std::filesystem::remove(at + "/boot.ldf");
        });
    EXPECT_EQ(run.page, kPageWrongMachine) << "the given main file is of the 2,1,2,1 kind";
    EXPECT_EQ(CommandsOf(run, 0), kRefusedByKind);
}

TEST_F(MachineCheckTest, NoMachineWithinSixtyAttempts) {
    // No machines means no simulator process, so every attempt finds an empty folder.
    const CheckRun run = Run(test::TestPackage{}, {});
    EXPECT_EQ(run.page, kPageNoMachine);
    EXPECT_FALSE(run.results.outcomePage.has_value()) << "nothing to decide without machines";
    std::vector<int> attempts(60);
    for (int i = 0; i < 60; ++i) {
        attempts[i] = i + 1;
    }
    EXPECT_EQ(run.progress, attempts);
    // 60 attempts have 59 gaps, or 59000 ms on the clock. That is past the 2000 ms the page must
    // stay, so no extra sleep may appear at the end.
    EXPECT_EQ(run.sleeps, std::vector<int64_t>(59, 1000))
        << "a second between attempts, none after the last, and the page was shown long enough";
}

TEST_F(MachineCheckTest, MachinesStillBusyAreNeverAccepted) {
    const CheckRun run = Run(test::TestPackage{}, {Machine({{"bootUpdaterActive", true}})});
    EXPECT_EQ(run.page, kPageNoMachine);
    EXPECT_FALSE(run.connected);
    // An accepted set would add a final 100, so exactly 60 positions show that no attempt
    // succeeded.
    EXPECT_EQ(run.progress.size(), 60u);
    EXPECT_EQ(CommandsOf(run, 0), Commands(60, "info")) << "one look per attempt, nothing more";
}

TEST_F(MachineCheckTest, MachinesSwitchedOnLaterAreFoundOnALaterAttempt) {
    // The machine appears 1.5 s (real time) after the simulator starts; the
    // second pause waits for it, so the first two attempts find nothing and the
    // third finds it.
    const std::string sockets = folder.File("sim");
    clock.onSleep = [&](int sleepNumber) {
        // The sleep number is part of the loop condition, so only the second pause waits in real
        // time. It gives up after 1000 tries of 10 ms, about ten seconds, so a machine that never
        // appears fails the test instead of hanging it.
        for (int tries = 0; sleepNumber == 2 && tries < 1000; ++tries) {
            if (test::SimulatorProcess::CountSockets(sockets) == 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const CheckRun run =
        Run(test::TestPackage{}, {Machine({{"appearAfterMilliseconds", 1500}})}, 0);
    EXPECT_EQ(run.page, kPageUpdateAvailable);
    ASSERT_GE(run.progress.size(), 2u);
    EXPECT_EQ(run.progress.front(), 1) << "not there at the first attempt";
    EXPECT_EQ(run.progress.back(), 100);
    EXPECT_EQ(CommandsOf(run, 0), kDecided);
}

TEST_F(MachineCheckTest, AStopRequestEndsTheWaitAtTheNextAttempt) {
    clock.onSleep = [&](int sleepNumber) {
        if (sleepNumber == 3) {
            // The request arrives during the pause after attempt 3, so a fourth position must not
            // be reported.
            stopTask->RequestCancel();
        }
    };
    // The task is created inside Run, so its address can only be picked up from a progress report.
    // Position 1 is reported before the first pause, so the pointer is set well before the third.
    onProgress = [&](TaskController& task) { stopTask = &task; };
    const CheckRun run = Run(test::TestPackage{}, {});
    EXPECT_EQ(run.progress, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(run.results.outcomePage.has_value());
    EXPECT_FALSE(run.results.bootUpdateNeeded.has_value());
    EXPECT_FALSE(run.finishedConnected);
}

TEST_F(MachineCheckTest, ASetAcceptedRightBeforeAStopStaysConnectedUndecided) {
    onProgress = [](TaskController& task) {
        // Position 100 falls between accepting the set and deciding about it, so cancelling here
        // leaves the connection open with only the connection's own "info" sent and no outcome.
        if (task.GetProgress() == 100) {
            task.RequestCancel();
        }
    };
    const CheckRun run = Run(test::TestPackage{}, {Machine()});
    EXPECT_TRUE(run.connected);
    EXPECT_FALSE(run.results.outcomePage.has_value());
    EXPECT_EQ(CommandsOf(run, 0), Commands{"info"});
}

TEST_F(MachineCheckTest, ThePageStaysAtLeastTwoSecondsFromWhenItWasShown) {
    // The expected sleep is what is left of 2000 ms: shown 1500 ms ago leaves 500. From 2000 ms on
    // there must be no sleep call at all, not even one of 0.
    const struct {
        int64_t shownAgo;
        std::vector<int64_t> sleeps;
    } cases[] = {{0, {2000}}, {1500, {500}}, {2000, {}}, {5000, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownAgo);
        // Each case compares the complete list of sleeps, so entries from the case before must be
        // gone.
        clock.sleeps.clear();
        // The machine is there at the first attempt, so no pause between attempts mixes with the
        // sleep being measured.
        const CheckRun run = Run(test::TestPackage{}, {Machine()}, -1, c.shownAgo);
        EXPECT_EQ(run.page, kPageUpdateAvailable);
        EXPECT_EQ(run.sleeps, c.sleeps);
    }
}

// A wrong machine must keep its page because the check itself closes the connection in that case;
// otherwise the user would be told that there is no machine.
TEST(MachineCheckOutcomePage, AClosedConnectionMeansNoMachineExceptForAWrongOne) {
    // Constructed but never connected, so neither the fixture's clock nor a simulator is needed.
    const BootProtocol closed(u"pid_0e18");
    for (const auto& [outcome, page] :
         std::vector<std::pair<int, int>>{{kPageUpdateAvailable, kPageNoMachine},
                                          {kPageOlderFirmware, kPageNoMachine},
                                          {kPageUpToDate, kPageNoMachine},
                                          {kPageWrongMachine, kPageWrongMachine}}) {
        EXPECT_EQ(MachineCheck::OutcomePage(outcome, closed), page) << outcome;
    }
}

} // namespace
} // namespace fernwick
