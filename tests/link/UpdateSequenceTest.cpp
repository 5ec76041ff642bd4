#include "link/BootProtocol.h"
#include "link/ProgressHandler.h"
#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"
#include "task/TaskController.h"
#include "tests/support/Environment.h"
#include "tests/support/TemporaryFolder.h"
#include "text/LocalizedStrings.h"
#include "tools/demo/DemoPackage.h"
#include "tools/sim/MachineEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace fernwick {
namespace {

// The demo package, written once for all tests.
class DemoPackageFiles {
public:
    DemoPackageFiles() {
        std::string problem;
        ok = WriteDemoPackage(folder.File("demo"), "K61", problem);
    }
    std::string Path(const char* name) const { return folder.File("demo") + "/" + name; }
    test::TemporaryFolder folder;
    bool ok = false;
};

const DemoPackageFiles& Demo() {
    static const DemoPackageFiles files;
    return files;
}

class TaskRecord : public TaskListener {
public:
    void OnProgressChanged() override {}
    void OnFinished() override {}
    void OnStatusTextChanged() override { texts.push_back(task->GetStatusText()); }
    TaskController* task = nullptr;
    std::vector<WideString> texts;
};

// Emulated machines on threads of this process, over the real socket link, with a
// clock whose seconds take no time.
class UpdateSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Demo().ok);
        test::SetEnvironment("FERNWICK_EMULATOR_DIR", folder_.Path());
        SetCurrentClock(&clock_);
        SetStringLanguage(kLanguageEnglish);
        record_.task = &task_;
        main_ = OpenLoadFile(Demo().Path("main.ldf"));
        boot_ = OpenLoadFile(Demo().Path("bootupdate.ldf"));
        ASSERT_TRUE(main_ && boot_);
    }
    void TearDown() override {
        protocol_.Disconnect();
        machines_.clear();
        SetCurrentClock(nullptr);
        SetStringLanguage(kLanguageUserDefault);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }
    MachineEmulator& AddMachine(MachineSettings settings) {
        settings.serial = "SIM" + std::to_string(machines_.size());
        machines_.push_back(std::make_unique<MachineEmulator>(folder_.Path(), settings));
        EXPECT_TRUE(machines_.back()->Start());
        return *machines_.back();
    }
    int Update(bool withBoot, bool userDisk, const MachineVersion* version = nullptr) {
        UpgradeProgressHandler handler(&task_);
        return protocol_.UpdateFirmware(withBoot ? boot_.get() : nullptr, main_.get(), handler,
                                        userDisk, version);
    }

    test::TemporaryFolder folder_;
    InstantClock clock_;
    TaskRecord record_;
    TaskController task_{&record_, nullptr};
    std::vector<std::unique_ptr<MachineEmulator>> machines_;
    BootProtocol protocol_{u"pid_0e18"};
    std::unique_ptr<LoadFile> main_;
    std::unique_ptr<LoadFile> boot_;
};

TEST_F(UpdateSequenceTest, UpdatesThreeMachinesWithABootUpdateAndEverySection) {
    for (int i = 0; i < 3; ++i) {
        AddMachine({});
    }
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    ASSERT_EQ(protocol_.GetDeviceCount(), 3);
    const MachineVersion version{4, 12, 7, 9};
    ASSERT_EQ(Update(true, true, &version), kBootOk);

    ASSERT_FALSE(record_.texts.empty());
    EXPECT_EQ(record_.texts.front(), u"Step: 1/10 \nPreparing boot update");
    EXPECT_EQ(record_.texts.back(), u"Step: 10/10 \nCompleting");

    // Areas in the order of the plan, and the load files' bytes behind each.
    const struct {
        int area;
        LoadFile* file;
        int section;
    } expected[] = {
        {1, boot_.get(), 4}, {7, boot_.get(), 2}, {8, main_.get(), 7}, {5, main_.get(), 6},
        {4, main_.get(), 5}, {1, main_.get(), 4}, {6, main_.get(), 1}, {2, main_.get(), 0},
    };
    for (const auto& machine : machines_) {
        const MachineRecord record = machine->Record();
        ASSERT_EQ(record.sections.size(), std::size(expected)) << machine->SocketName();
        for (size_t i = 0; i < std::size(expected); ++i) {
            const ReceivedSection& got = record.sections[i];
            const SectionInfo info = expected[i].file->GetSection(expected[i].section);
            EXPECT_EQ(got.area, expected[i].area) << i;
            EXPECT_EQ(got.length, info.Length) << i;
            const bool disk = expected[i].section == 5 || expected[i].section == 6;
            if (!disk) {
                EXPECT_EQ(got.crc, info.Crc) << "section " << expected[i].section;
            }
        }
        EXPECT_EQ(record.restarts, 2);
        EXPECT_EQ(record.bootVersion, 7u) << "the machine runs the new boot code";
        EXPECT_FALSE(record.bootUpdaterActive);
        ASSERT_EQ(record.versionWordsStored.size(), 1u);
        EXPECT_EQ(record.versionWordsStored[0], version);
        ASSERT_EQ(record.activations.size(), 3u);
        EXPECT_EQ(record.activations[1], std::string(120, '0'))
            << "the boot code has no table entry";

        // The disk CRCs in the final table are those of the bytes the machine got.
        const std::string& table = record.activations[2];
        const auto crcOfEntry = [&](int entry) {
            return std::stoul(table.substr(20 * entry, 4), nullptr, 16);
        };
        EXPECT_EQ(crcOfEntry(2), record.sections[4].crc) << "user disk";
        EXPECT_EQ(crcOfEntry(3), record.sections[3].crc) << "system disk";
        EXPECT_EQ(crcOfEntry(0), main_->GetSection(4).Crc) << "application";

        // Whole 4096-byte chunks; only a section's last may be shorter.
        EXPECT_TRUE(record.faults.empty()) << record.faults.front();
        for (const ReceivedSection& section : record.sections) {
            EXPECT_EQ(section.chunks, (section.length + 4095) / 4096) << "area " << section.area;
        }
    }
}

// The ten-byte entry of the activation table for one section, in hexadecimal.
std::string ActivationEntry(uint16_t crc, uint32_t address, uint32_t length) {
    uint8_t entry[10];
    WriteBigEndian16(entry, crc);
    WriteBigEndian32(entry + 2, address);
    WriteBigEndian32(entry + 6, length);
    std::string hex;
    for (uint8_t byte : entry) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

TEST_F(UpdateSequenceTest, TheFinalActivationTableNamesEverySectionSent) {
    for (const bool tct : {true, false}) {
        std::array<std::optional<std::string>, 8> sections{};
        DemoApplication application;
        application.size = 8192;
        sections[0] = std::string(1000, 'c');
        sections[1] = std::string(500, 'a');
        sections[3] = std::string(300, 'p');
        sections[4] = BuildDemoApplicationSection(application);
        sections[5] = BuildDemoDiskImage(0x80000, 1);
        sections[6] = BuildDemoDiskImage(0x100000, 2);
        if (tct) {
            sections[7] = std::string(700, 't');
        }
        ASSERT_TRUE(WriteWholeFile(folder_.File("table.ldf"), BuildPlainLoadFile(2, sections)));
        auto file = OpenLoadFile(folder_.File("table.ldf"));
        ASSERT_TRUE(file);
        for (const bool userDisk : {true, false}) {
            SCOPED_TRACE(std::string(tct ? "with" : "without") + " a TCT, " +
                         (userDisk ? "with" : "without") + " the user disk");
            protocol_.Disconnect();
            machines_.clear();
            AddMachine({});
            ASSERT_EQ(protocol_.Connect(), kBootOk);
            UpgradeProgressHandler handler(&task_);
            ASSERT_EQ(protocol_.UpdateFirmware(nullptr, file.get(), handler, userDisk, nullptr),
                      kBootOk);
            const MachineRecord record = machines_[0]->Record();
            // The disks' CRCs are those of the bytes the machine received.
            const auto received = [&](int area) {
                for (const ReceivedSection& section : record.sections) {
                    if (section.area == area) {
                        return section.crc;
                    }
                }
                ADD_FAILURE() << "area " << area << " not received";
                return uint16_t{0};
            };
            const auto header = [&](int section) {
                return static_cast<uint16_t>(file->GetSection(section).Crc);
            };
            const std::string none(20, '0');
            const std::string expected =
                ActivationEntry(header(4), 0x80000, file->GetSection(4).Length) +
                none + // section 3 is never activated
                (userDisk ? ActivationEntry(received(AreaCodeOf(5)), 0x900000 + 0x100000, 0x80000)
                          : none) +
                ActivationEntry(received(AreaCodeOf(6)), 0x900000, 0x100000) +
                ActivationEntry(header(0), 0, 1000) +
                (tct ? ActivationEntry(header(7), 0, 700) : none);
            ASSERT_FALSE(record.activations.empty());
            EXPECT_EQ(record.activations.back(), expected);
        }
        file->Close();
    }
}

TEST_F(UpdateSequenceTest, TheEmulatorRefusesAShortChunkBeforeASectionsLast) {
    MachineSettings quick;
    quick.storingMessages = 0;
    AddMachine(quick);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    const std::string data(8192, 'x');
    const auto bytes = reinterpret_cast<const uint8_t*>(data.data());
    // 4096 + 904: the last chunk may be short.
    ASSERT_EQ(protocol_.BeginTransfer(4, 0x80000, 5000), kBootOk);
    EXPECT_EQ(protocol_.SendChunk(bytes, 4096, 6), kBootOk);
    EXPECT_EQ(protocol_.SendChunk(bytes, 904, 6), kBootOk);
    EXPECT_EQ(protocol_.AwaitStatus(2), kBootOk);
    EXPECT_EQ(protocol_.AwaitStatus(3), kBootOk) << "stored";
    // 4095 bytes with more to come: refused.
    ASSERT_EQ(protocol_.BeginTransfer(4, 0x80000, 5000), kBootOk);
    EXPECT_EQ(protocol_.SendChunk(bytes, 4095, 6), kBootUnexpectedStatus);
    const MachineRecord record = machines_[0]->Record();
    ASSERT_EQ(record.faults.size(), 1u);
    EXPECT_EQ(record.faults[0], "chunk 1 of area 1 has 4095 bytes");
}

TEST_F(UpdateSequenceTest, TheEmulatorStoresATransferAnnouncedWithLengthZeroAtOnce) {
    MachineSettings quick;
    quick.storingMessages = 0;
    AddMachine(quick);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    ASSERT_EQ(protocol_.BeginTransfer(4, 0x80000, 0), kBootOk);
    EXPECT_EQ(protocol_.AwaitStatus(2), kBootOk);
    EXPECT_EQ(protocol_.AwaitStatus(3), kBootOk) << "stored";
    const MachineRecord record = machines_[0]->Record();
    ASSERT_EQ(record.sections.size(), 1u);
    EXPECT_EQ(record.sections[0].length, 0u);
    EXPECT_EQ(record.sections[0].chunks, 0);
}

TEST_F(UpdateSequenceTest, CountsFourStepsForTheSmallestUpdate) {
    std::array<std::optional<std::string>, 8> sections{};
    DemoApplication application;
    application.size = 8192;
    sections[0] = std::string(1000, 'c');
    sections[1] = std::string(500, 'a');
    sections[4] = BuildDemoApplicationSection(application);
    sections[5] = BuildDemoDiskImage(0x80000, 1);
    sections[6] = BuildDemoDiskImage(0x80000, 2);
    ASSERT_TRUE(WriteWholeFile(folder_.File("small.ldf"), BuildPlainLoadFile(2, sections)));
    main_ = OpenLoadFile(folder_.File("small.ldf"));
    ASSERT_TRUE(main_);
    AddMachine({});
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    ASSERT_EQ(Update(false, false), kBootOk);
    EXPECT_EQ(record_.texts.front(), u"Step: 1/4 \nUpdating system disk");
    EXPECT_EQ(record_.texts.back(), u"Step: 4/4 \nCompleting");
    EXPECT_EQ(machines_[0]->Record().sections.size(), 4u);
}

TEST_F(UpdateSequenceTest, RefusesLoadFilesThatLackSections) {
    AddMachine({});
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    std::array<std::optional<std::string>, 8> sections{};
    sections[4] = BuildDemoApplicationSection({});
    sections[2] = std::string(600, 'b');
    ASSERT_TRUE(WriteWholeFile(folder_.File("boot1.ldf"), BuildPlainLoadFile(1, sections)));
    auto format1 = OpenLoadFile(folder_.File("boot1.ldf"));
    ASSERT_TRUE(format1);
    UpgradeProgressHandler handler(&task_);
    EXPECT_EQ(protocol_.UpdateFirmware(format1.get(), main_.get(), handler, false, nullptr),
              kBootSectionsMissing);
    EXPECT_TRUE(record_.texts.empty()) << "refused before any progress";
    EXPECT_EQ(protocol_.UpdateFirmware(nullptr, format1.get(), handler, false, nullptr),
              kBootSectionsMissing)
        << "a main file without the disk sections";
    EXPECT_TRUE(machines_[0]->Record().sections.empty());
}

// Records what the update tells of each machine besides the progress.
class MachineEventRecord : public UpgradeProgressHandler {
public:
    using UpgradeProgressHandler::UpgradeProgressHandler;
    void OnMachineSilent(int slot, int64_t milliseconds) override {
        silences.emplace_back(slot, milliseconds);
    }
    void OnMachineStored(int slot) override { ++stored[slot]; }
    std::vector<std::pair<int, int64_t>> silences;
    std::map<int, int> stored;
};

// A machine that stops answering a transfer is told second by second while the
// run waits for it, and the run still ends at the same limit; one that answers
// is never told as silent.
TEST_F(UpdateSequenceTest, AMachineThatStopsAnsweringIsToldWhileTheRunWaitsForIt) {
    AddMachine({});
    MachineSettings silent;
    silent.silentAfterChunks = 10;
    AddMachine(silent);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    MachineEventRecord handler(&task_);
    const int64_t startedAt = clock_.NowMilliseconds();
    EXPECT_EQ(protocol_.UpdateFirmware(nullptr, main_.get(), handler, false, nullptr),
              kBootReadFailed);
    const int64_t elapsed = clock_.NowMilliseconds() - startedAt;
    EXPECT_GE(elapsed, CK09USBDev::kBlockingLimitMilliseconds);
    EXPECT_LT(elapsed, CK09USBDev::kBlockingLimitMilliseconds + 5000) << "one limit, not more";
    // Silences of a second and more (the storing wait also tells the short
    // pauses between a machine's messages).
    std::vector<std::pair<int, int64_t>> longOnes;
    for (const auto& silence : handler.silences) {
        if (silence.second >= 1000) {
            longOnes.push_back(silence);
        }
    }
    ASSERT_GE(longOnes.size(), 50u);
    int64_t last = 0;
    for (const auto& [slot, milliseconds] : longOnes) {
        EXPECT_EQ(slot, 1) << "the machine that answers is never silent";
        EXPECT_GT(milliseconds, last);
        EXPECT_LT(milliseconds, CK09USBDev::kBlockingLimitMilliseconds);
        last = milliseconds;
    }
    EXPECT_EQ(longOnes.front().second, BootProtocol::kSilenceSliceMilliseconds);
    EXPECT_EQ(protocol_.MachineFailure(1), kBootReadFailed);

    // A run without faults: no silence, and each machine stored each section.
    protocol_.Disconnect();
    machines_.clear();
    AddMachine({});
    AddMachine({});
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    MachineEventRecord good(&task_);
    ASSERT_EQ(protocol_.UpdateFirmware(nullptr, main_.get(), good, false, nullptr), kBootOk);
    EXPECT_TRUE(std::all_of(good.silences.begin(), good.silences.end(), [](const auto& silence) {
        return silence.second < 1000;
    })) << "no machine keeps the run waiting for a second";
    const int sections = static_cast<int>(machines_[0]->Record().sections.size());
    EXPECT_GT(sections, 3);
    EXPECT_EQ(good.stored, (std::map<int, int>{{0, sections}, {1, sections}}));
}

TEST_F(UpdateSequenceTest, EveryFaultEndsTheRunWithItsCode) {
    const struct {
        const char* name;
        std::function<void(MachineSettings&)> fault;
        bool withBoot;
        int result;
    } cases[] = {
        {"status 5 while storing", [](MachineSettings& s) { s.status5WhileStoring = true; }, false,
         19},
        // Ended by the section's storing limit, however much it claims to store.
        {"storing forever", [](MachineSettings& s) { s.storingForever = true; }, false, 19},
        {"silent after 10 chunks", [](MachineSettings& s) { s.silentAfterChunks = 10; }, false, 4},
        {"gone after 10 chunks", [](MachineSettings& s) { s.disconnectAfterChunks = 10; }, false,
         4},
        {"never back after a restart", [](MachineSettings& s) { s.neverReturnAfterRestart = true; },
         true, 1},
        {"refuses the version words", [](MachineSettings& s) { s.refuseVersionWords = true; },
         false, 1},
        {"refuses the transfer mode",
         [](MachineSettings& s) {
             s.refuseTransferMode = true;
             s.diskLayout = 2;
         },
         true, 12},
        {"wrong status for begin transfer", [](MachineSettings& s) { s.wrongStatus[0x55] = 9; },
         false, 5},
    };
    const MachineVersion version{4, 12, 0, 0};
    for (const auto& c : cases) {
        protocol_.Disconnect();
        machines_.clear();
        AddMachine({});
        MachineSettings faulty;
        c.fault(faulty);
        AddMachine(faulty);
        ASSERT_EQ(protocol_.Connect(), kBootOk) << c.name;
        EXPECT_EQ(Update(c.withBoot, false, &version), c.result) << c.name;
        // The failure is the faulty machine's; a machine that does not come back
        // from a restart cannot be told from the others.
        const bool attributed = c.result != kBootRefused || !c.withBoot;
        for (int slot = 0; slot < protocol_.GetDeviceCount(); ++slot) {
            const bool faultyOne =
                protocol_.Device(slot).OpenedPath().find("SIM1") != std::string::npos;
            EXPECT_EQ(protocol_.MachineFailure(slot), faultyOne && attributed ? c.result : 0)
                << c.name << ", slot " << slot;
        }
    }
}

} // namespace
} // namespace fernwick
