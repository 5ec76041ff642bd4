// Whole cable updates against fernwick-sim running as a separate process, over
// the real link; the waits of seconds run on a clock that takes no time.

#include "tests/support/SimulatorProcess.h"
#include "flow/MachineCheck.h"
#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
#include "package/Configuration.h"
#include "package/Crc16.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/Clock.h"
#include "task/TaskController.h"
#include "tests/support/Environment.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace fernwick {
namespace {

// fernwick-sim at its build path.
class SimulatorProcess : public test::SimulatorProcess {
public:
    // The program's path is fixed at build time, so a test names only the folder, the number of
    // machines and the record file. A config left out is passed on as an empty string.
    SimulatorProcess(const std::string& folder, int machines, const std::string& record,
                     const std::string& config = {})
        : test::SimulatorProcess(FERNWICK_SIM_PATH, folder, machines, record, config) {}
};

// Counts the status texts of an update. The counter has no lock: the controller calls its listener
// on the thread that made the change, and the test reads `texts` only after UpdateFirmware has
// returned.
class Steps : public TaskListener {
public:
    void OnProgressChanged() override {}
    void OnFinished() override {}
    void OnStatusTextChanged() override { ++texts; }
    int texts = 0;
};

// Collects what a machine check decided.
class CheckResults : public MachineCheckResults {
public:
    void SetOutcomePage(int pageId) override { outcomePage = pageId; }
    void SetBootUpdateNeeded(bool needed) override { bootUpdateNeeded = needed; }
    void SetNewMachineVersion(const MachineVersion&) override {}
    int outcomePage = 0;
    bool bootUpdateNeeded = false;
};

class SimulatorProcessTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs, so the steps
    // there must also work after a setup that stopped halfway.
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(WriteDemoPackage(folder_.File("demo"), "K61", problem)) << problem;
        std::filesystem::create_directories(folder_.File("sim"));
        test::SetEnvironment("FERNWICK_EMULATOR_DIR", folder_.File("sim"));
        SetCurrentClock(&clock_);
    }
    void TearDown() override {
        // The current clock points to a member of this fixture, so it is taken back before the
        // fixture and its clock_ are destroyed.
        SetCurrentClock(nullptr);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }
    // The last argument of parse turns the JSON library's exceptions off: an empty or malformed
    // record gives a discarded value instead of a throw. A caller therefore asserts is_object()
    // before it looks anything up by name.
    nlohmann::json Record() {
        std::string text;
        EXPECT_TRUE(ReadWholeFile(folder_.File("record.json"), text, 1 << 24));
        return nlohmann::json::parse(text, nullptr, false);
    }

    test::TemporaryFolder folder_;
    InstantClock clock_;
};

TEST_F(SimulatorProcessTest, AFullUpdateOfThreeMachinesArrivesIntactAndIsNotOfferedAgain) {
    SimulatorProcess simulator(folder_.File("sim"), 3, folder_.File("record.json"));
    ASSERT_TRUE(simulator.Ready());
    auto mainFile = OpenLoadFile(folder_.File("demo/main.ldf"));
    auto bootFile = OpenLoadFile(folder_.File("demo/bootupdate.ldf"));
    ASSERT_TRUE(mainFile && bootFile);

    BootProtocol protocol(u"pid_0e18");
    ASSERT_EQ(protocol.Connect(), kBootOk);
    ASSERT_EQ(protocol.GetDeviceCount(), 3);
    Steps steps;
    // The controller keeps a plain pointer to `steps`, and the handler one to `task`. Declared in
    // this order they are destroyed in reverse, so neither pointer outlives its target.
    TaskController task(&steps, nullptr);
    UpgradeProgressHandler handler(&task);
    const MachineVersion version{4, 12, 3, 4};
    ASSERT_EQ(protocol.UpdateFirmware(bootFile.get(), mainFile.get(), handler, true, &version),
              kBootOk);
    EXPECT_EQ(steps.texts, 10);
    protocol.Disconnect();

    // A second check of the same machines finds them up to date: they report the
    // application, boot version and version words they were given.
    Configuration configuration;
    ASSERT_TRUE(configuration.Load(folder_.File("demo/config.ini")));
    CheckResults results;
    {
        // The package's files are named relative to the working folder.
        const std::filesystem::path previous = std::filesystem::current_path();
        // The working folder belongs to the whole process. The checks up to the restoring call are
        // EXPECTs, which do not leave the function, so a failed one cannot leave later tests in
        // the demo folder.
        std::filesystem::current_path(folder_.File("demo"));
        BootProtocol again(configuration.GetUsbProductId());
        // No listener is needed here; the second argument is what GetData() returns, the protocol
        // that the check works with.
        TaskController checkTask(nullptr, &again);
        MachineCheck check(again, configuration, results);
        EXPECT_TRUE(check.Run(checkTask, clock_.NowMilliseconds()));
        EXPECT_EQ(MachineCheck::OutcomePage(results.outcomePage, again), kPageUpToDate);
        EXPECT_FALSE(results.bootUpdateNeeded);
        again.Disconnect();
        std::filesystem::current_path(previous);
    }
    // Stopping comes before the socket count and before the record is read, so both look at what
    // the simulator left behind rather than at one still at work.
    simulator.Stop();
    EXPECT_EQ(SimulatorProcess::CountSockets(folder_.File("sim")), 0u)
        << "a simulator that was asked to stop leaves no machine in its folder";

    const nlohmann::json record = Record();
    ASSERT_TRUE(record.is_object());
    ASSERT_EQ(record["machines"].size(), 3u);
    // The sections each machine must have received, in order of arrival: entry i is compared with
    // entry i of the machine's record. The two boot file sections come first, then the main file
    // from section 7 down to 0, without 3 and 2.
    const struct {
        LoadFile* file;
        int section;
    } plan[] = {{bootFile.get(), 4}, {bootFile.get(), 2}, {mainFile.get(), 7}, {mainFile.get(), 6},
                {mainFile.get(), 5}, {mainFile.get(), 4}, {mainFile.get(), 1}, {mainFile.get(), 0}};
    // The disk images travel laid out by flash sector (transfer mode 1), 512 KiB at a time.
    const auto laidOutCrc = [&](int section) {
        const SectionInfo info = mainFile->GetSection(section);
        std::vector<uint8_t> block(kBlockSize);
        // One running CRC goes through all blocks of a section, so the reads must stay in
        // ascending order. Each read must give a full block, the last one too: a section of 1.2
        // MiB takes three reads, at 0, 512 and 1024 KiB.
        uint16_t crc = 0;
        for (uint32_t offset = 0; offset < info.Length; offset += kBlockSize) {
            EXPECT_EQ(mainFile->ReadBlock(info.Offset + offset, 1, block.data(), &crc), kBlockSize);
        }
        return crc;
    };
    const uint16_t systemDiskCrc = laidOutCrc(6);
    const uint16_t userDiskCrc = laidOutCrc(5);
    for (const auto& machine : record["machines"]) {
        // An ASSERT, because the fixed indexes 3 and 4 below need the entries to exist. They are
        // the places of main file sections 6 and 5 in `plan`.
        ASSERT_EQ(machine["sections"].size(), std::size(plan));
        EXPECT_EQ(machine["sections"][3]["crc"].get<uint32_t>(), systemDiskCrc);
        EXPECT_EQ(machine["sections"][4]["crc"].get<uint32_t>(), userDiskCrc);
        for (size_t i = 0; i < std::size(plan); ++i) {
            const SectionInfo info = plan[i].file->GetSection(plan[i].section);
            const auto& got = machine["sections"][i];
            EXPECT_EQ(got["length"].get<uint32_t>(), info.Length) << i;
            EXPECT_EQ(got["area"].get<int>(), AreaCodeOf(plan[i].section)) << i;
            // Sections 5 and 6 are the disk images, which travel laid out differently from the
            // file, so the CRC stored in the file does not apply; they were compared with
            // laidOutCrc above. The test looks at the number alone, which suffices because the
            // boot file's entries are 4 and 2.
            if (plan[i].section != 5 && plan[i].section != 6) {
                EXPECT_EQ(got["crc"].get<uint32_t>(), info.Crc) << "section " << plan[i].section;
            }
        }
        EXPECT_EQ(machine["restarts"].get<int>(), 2);
        EXPECT_EQ(machine["bootVersion"].get<uint32_t>(), 7u);
        EXPECT_EQ(machine["versionWordsStored"][0], nlohmann::json({4, 12, 3, 4}));
        // The words at the start differ from those sent (0, 0 against 3, 4), so a machine that
        // merely kept its old version would fail the next comparison.
        EXPECT_EQ(machine["versionAtStart"], nlohmann::json({4, 12, 0, 0}));
        EXPECT_EQ(machine["version"], nlohmann::json({4, 12, 3, 4}));
        EXPECT_EQ(machine["applicationVersionAtStart"].get<int>(), 400);
        EXPECT_EQ(machine["applicationVersion"].get<int>(), mainFile->GetInfo().ApplicationVersion);
        ASSERT_EQ(machine["activations"].size(), 3u);
    }
    mainFile->Close();
    bootFile->Close();
}

TEST_F(SimulatorProcessTest, AMachineThatStopsAnsweringEndsTheRun) {
    const std::string config = folder_.File("config.json");
    // One entry per machine: the first sets nothing, the second falls silent after 20 chunks. A
    // single silent machine must be enough to fail the whole run.
    ASSERT_TRUE(WriteWholeFile(config, R"({"machines": [{}, {"silentAfterChunks": 20}]})"));
    SimulatorProcess simulator(folder_.File("sim"), 2, folder_.File("record.json"), config);
    ASSERT_TRUE(simulator.Ready());
    auto mainFile = OpenLoadFile(folder_.File("demo/main.ldf"));
    ASSERT_TRUE(mainFile);
    BootProtocol protocol(u"pid_0e18");
    ASSERT_EQ(protocol.Connect(), kBootOk);
    // This handler has no controller to report to, and the update below gets neither a boot file
    // nor version words, so only the main file is sent.
    UpgradeProgressHandler handler(nullptr);
    EXPECT_EQ(protocol.UpdateFirmware(nullptr, mainFile.get(), handler, false, nullptr),
              kBootReadFailed);
    mainFile->Close();
}

} // namespace
} // namespace fernwick
