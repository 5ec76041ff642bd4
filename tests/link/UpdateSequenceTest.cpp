/*
 * Runs whole firmware updates through BootProtocol against emulated machines and then checks what
 * each machine recorded: sections, CRCs, commands, restarts and activation tables. A test adds
 * machines, connects, calls UpdateFirmware and reads the records, while a progress handler and a
 * task listener collect what the update reported on the way. Machines are matched to results by
 * slot, which follows the order in which they were added, so a fault set on the second machine
 * must show at slot 1. Time comes from an emulated clock installed for the length of a test, so
 * limits and silences are measured on it and not on the wall clock. Later tests inject faults into
 * single machines or into the load file and check that a failure stays with its cause.
 */
#include "link/UpdateSequence.h"
#include "link/BootProtocol.h"
#include "link/BootResultText.h"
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
    // Nothing can be asserted in a constructor's caller from here, so success is kept in ok and
    // SetUp checks it before each test. The problem text is dropped.
    DemoPackageFiles() {
        std::string problem;
        ok = WriteDemoPackage(folder.File("demo"), "K61", problem);
    }
    // The package is written to the folder "demo" inside the temporary folder, so the temporary
    // folder has to live as long as the paths handed out.
    std::string Path(const char* name) const { return folder.File("demo") + "/" + name; }
    test::TemporaryFolder folder;
    bool ok = false;
};

// The static local is built on the first call and shared by the tests that follow in this process.
// It is const because a test that changed it would change the input of the others; tests that need
// another load file write it to their own folder_.
const DemoPackageFiles& Demo() {
    static const DemoPackageFiles files;
    return files;
}

// Collects the status texts in the order they were shown. The notification carries no text, so the
// listener asks the task for it, and therefore needs the task pointer set before the first
// notification.
class TaskRecord : public TaskListener {
public:
    void OnProgressChanged() override {}
    void OnFinished() override {}
    void OnStatusTextChanged() override { texts.push_back(task->GetStatusText()); }
    // Filled in by SetUp and not by a constructor, because the task itself is constructed with the
    // address of this record.
    TaskController* task = nullptr;
    std::vector<WideString> texts;
};

// Emulated machines on threads of this process, over the real socket link, with a
// clock whose seconds take no time.
class UpdateSequenceTest : public ::testing::Test {
protected:
    // The environment variable gets the same folder that AddMachine gives the emulators. English
    // is chosen because the tests compare whole status texts. The clock has to be in place before
    // an update starts, since the time limits are checked against it.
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
    // The link is closed before the machines at its other end are destroyed. The global clock
    // pointer is reset here because clock_ dies with the fixture, and the next user of
    // CurrentClock would otherwise reach a destroyed object.
    void TearDown() override {
        protocol_.Disconnect();
        machines_.clear();
        SetCurrentClock(nullptr);
        SetStringLanguage(kLanguageUserDefault);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }
    // Overwrites the serial with the current count, so the first machine is SIM0 and the next
    // SIM1, and clearing machines_ starts again at SIM0. The returned reference survives later
    // additions, since the vector holds pointers and only those move. A failed start is an EXPECT
    // because a fatal assertion needs a function returning void.
    MachineEmulator& AddMachine(MachineSettings settings) {
        settings.serial = "SIM" + std::to_string(machines_.size());
        machines_.push_back(std::make_unique<MachineEmulator>(folder_.Path(), settings));
        EXPECT_TRUE(machines_.back()->Start());
        return *machines_.back();
    }
    // Uses a plain handler made for this one call, so only the texts in record_ remain afterwards.
    // Tests that look at silences or departures call UpdateFirmware themselves with a
    // MachineEventRecord.
    int Update(bool withBoot, bool userDisk, const MachineVersion* version = nullptr) {
        UpgradeProgressHandler handler(&task_);
        return protocol_.UpdateFirmware(withBoot ? boot_.get() : nullptr, main_.get(), handler,
                                        userDisk, version);
    }

    // The order of the members matters. task_ takes the address of record_, so record_ comes
    // first, and destruction runs backwards: load files, protocol and machines go before the clock
    // and the folder they use.
    test::TemporaryFolder folder_;
    InstantClock clock_;
    TaskRecord record_;
    TaskController task_{&record_, nullptr};
    std::vector<std::unique_ptr<MachineEmulator>> machines_;
    BootProtocol protocol_{u"pid_0e18"};
    std::unique_ptr<LoadFile> main_;
    std::unique_ptr<LoadFile> boot_;
};

// The full case: a boot update, version words and the user disk together. It pins the order of the
// sections, the two restarts and the three activations that the failure tests further down count
// on.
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
        // The machine's own code for the target, which differs from the section number: section 4
        // goes to area 1 and section 6 to area 5. Area 1 appears twice, first with the boot file's
        // section 4 and later with the main file's.
        int area;
        LoadFile* file;
        int section;
    } expected[] = {
        {1, boot_.get(), 4}, {7, boot_.get(), 2}, {8, main_.get(), 7}, {5, main_.get(), 6},
        {4, main_.get(), 5}, {1, main_.get(), 4}, {6, main_.get(), 1}, {2, main_.get(), 0},
    };
    for (const auto& machine : machines_) {
        const MachineRecord record = machine->Record();
        // Fatal, because the loop below indexes record.sections by the expected count and would
        // read past the end of a shorter list.
        ASSERT_EQ(record.sections.size(), std::size(expected)) << machine->SocketName();
        for (size_t i = 0; i < std::size(expected); ++i) {
            const ReceivedSection& got = record.sections[i];
            const SectionInfo info = expected[i].file->GetSection(expected[i].section);
            EXPECT_EQ(got.area, expected[i].area) << i;
            EXPECT_EQ(got.length, info.Length) << i;
            // For the two disk images the header's CRC is not compared. Their CRC is checked
            // further down, between the final table and the bytes received.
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
        // 120 digits are a whole table of six entries with 20 digits each. The second activation
        // must be all zeros, so it names no section.
        EXPECT_EQ(record.activations[1], std::string(120, '0'))
            << "the boot code has no table entry";

        // The disk CRCs in the final table are those of the bytes the machine got.
        const std::string& table = record.activations[2];
        // An entry starts at digit 20 * entry and its first four digits are the CRC. For entry 2
        // that is digits 40 to 43.
        const auto crcOfEntry = [&](int entry) {
            return std::stoul(table.substr(20 * entry, 4), nullptr, 16);
        };
        // The index into record.sections follows the expected list above: index 4 is the user disk
        // (area 4) and index 3 the system disk (area 5). The table has its own order, with the
        // user disk first.
        EXPECT_EQ(crcOfEntry(2), record.sections[4].crc) << "user disk";
        EXPECT_EQ(crcOfEntry(3), record.sections[3].crc) << "system disk";
        EXPECT_EQ(crcOfEntry(0), main_->GetSection(4).Crc) << "application";

        // Whole 4096-byte chunks; only a section's last may be shorter.
        EXPECT_TRUE(record.faults.empty()) << record.faults.front();
        for (const ReceivedSection& section : record.sections) {
            // Division rounded up: 4096 bytes give 1 chunk, 5000 bytes give (5000 + 4095) / 4096 =
            // 2, and a length of zero gives 0.
            EXPECT_EQ(section.chunks, (section.length + 4095) / 4096) << "area " << section.area;
        }
    }
}

// The ten-byte entry of the activation table for one section, in hexadecimal.
std::string ActivationEntry(uint16_t crc, uint32_t address, uint32_t length) {
    // Two bytes of CRC, four of address and four of length, all big-endian. CRC 0x1234, address
    // 0x80000 and length 1000 become "1234" "00080000" "000003e8".
    uint8_t entry[10];
    WriteBigEndian16(entry, crc);
    WriteBigEndian32(entry + 2, address);
    WriteBigEndian32(entry + 6, length);
    std::string hex;
    for (uint8_t byte : entry) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // The high half of the byte goes first, so 0x3e becomes "3e". The digits are lower case
        // because the result is compared as text with the machine's record.
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// Goes through four combinations, with and without section 7 and with and without the user disk,
// and compares the whole last table as one string. An entry that moves, or one that is filled
// although its section was not sent, therefore fails the test.
TEST_F(UpdateSequenceTest, TheFinalActivationTableNamesEverySectionSent) {
    for (const bool tct : {true, false}) {
        // A section left without a value is absent from the file. Section 2 stays absent
        // throughout, and section 7 in the second round of the outer loop.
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
            // Each combination starts with a new machine, so its record holds this update alone.
            // The old link is closed before the old machine is destroyed.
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
                // Returns the first section recorded for the area. That is enough here because
                // this update has no boot file and sends no area twice.
                for (const ReceivedSection& section : record.sections) {
                    if (section.area == area) {
                        return section.crc;
                    }
                }
                // The lambda returns a value, so a fatal assertion is not possible; it notes the
                // failure and returns 0, and the comparison of the tables still runs.
                ADD_FAILURE() << "area " << area << " not received";
                return uint16_t{0};
            };
            const auto header = [&](int section) {
                // Narrowed to 16 bits because a table entry has two bytes for the CRC.
                return static_cast<uint16_t>(file->GetSection(section).Crc);
            };
            const std::string none(20, '0');
            // The table has fixed places in the order 4, 3, 5, 6, 0, 7, and a section that is not
            // activated leaves 20 zeros instead of closing the gap. The user disk lies directly
            // behind the system disk: 0x900000 plus the system disk's length 0x100000 is 0xa00000.
            // Sections 0 and 7 have address 0.
            const std::string expected =
                ActivationEntry(header(4), 0x80000, file->GetSection(4).Length) +
                none + // section 3 is never activated
                (userDisk ? ActivationEntry(received(AreaCodeOf(5)), 0x900000 + 0x100000, 0x80000)
                          : none) +
                ActivationEntry(received(AreaCodeOf(6)), 0x900000, 0x100000) +
                ActivationEntry(header(0), 0, 1000) +
                (tct ? ActivationEntry(header(7), 0, 700) : none);
            ASSERT_FALSE(record.activations.empty());
            // The last table is the one compared, since an update can activate more than once.
            EXPECT_EQ(record.activations.back(), expected);
        }
        // The next round of the outer loop writes a file of the same name, so this one is closed
        // first.
        file->Close();
    }
}

// Speaks the protocol step by step, without the update sequence, to show that the emulator really
// detects bad chunks. The full update's check for an empty fault list would prove little
// otherwise.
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
    // After the last byte the machine reports status 2 first and then 3 once the section is
    // stored, so the two waits cannot be swapped.
    EXPECT_EQ(protocol_.AwaitStatus(2), kBootOk);
    EXPECT_EQ(protocol_.AwaitStatus(3), kBootOk) << "stored";
    // 4095 bytes with more to come: refused.
    ASSERT_EQ(protocol_.BeginTransfer(4, 0x80000, 5000), kBootOk);
    // Of the 5000 announced bytes 905 would remain, so this chunk is not the last and must have
    // the full 4096.
    EXPECT_EQ(protocol_.SendChunk(bytes, 4095, 6), kBootUnexpectedStatus);
    const MachineRecord record = machines_[0]->Record();
    ASSERT_EQ(record.faults.size(), 1u);
    // The chunk count starts at 1 and begins again with each transfer; otherwise this would be
    // chunk 3, after the two of the first transfer.
    EXPECT_EQ(record.faults[0], "chunk 1 of area 1 has 4095 bytes");
}

// With nothing announced, no chunk is sent at all, yet the machine still passes through statuses 2
// and 3 and records the section with length 0. A sender that waited for a chunk's answer would
// hang here.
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

// No boot file, no user disk and none of the sections 2, 3 and 7. What is left is the system disk,
// the application and sections 1 and 0, which makes four sections received and four steps shown.
TEST_F(UpdateSequenceTest, CountsFourStepsForTheSmallestUpdate) {
    std::array<std::optional<std::string>, 8> sections{};
    DemoApplication application;
    application.size = 8192;
    sections[0] = std::string(1000, 'c');
    sections[1] = std::string(500, 'a');
    sections[4] = BuildDemoApplicationSection(application);
    // Present in the file but not sent, because the update is asked to leave the user disk out.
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

// Both refusals must come before the first progress text and before a machine receives a section,
// so a wrong file leaves the machines as they were.
TEST_F(UpdateSequenceTest, RefusesLoadFilesThatLackSections) {
    AddMachine({});
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    std::array<std::optional<std::string>, 8> sections{};
    // Sections 4 and 2 are the two that the full update takes from its boot file. Even so, this
    // file is refused in that role.
    sections[4] = BuildDemoApplicationSection({});
    sections[2] = std::string(600, 'b');
    ASSERT_TRUE(WriteWholeFile(folder_.File("boot1.ldf"), BuildPlainLoadFile(1, sections)));
    auto format1 = OpenLoadFile(folder_.File("boot1.ldf"));
    ASSERT_TRUE(format1);
    UpgradeProgressHandler handler(&task_);
    // Here the main file is the good demo file, so the refusal can only come from the boot file.
    // The second call has no boot file, and there the main file is the cause.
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
    // Keeps each report as it comes, without merging. The base class is not called in the three
    // machine notifications, only in those that also drive the progress.
    void OnMachineSilent(int slot, int64_t milliseconds) override {
        silences.emplace_back(slot, milliseconds);
    }
    void OnMachineStored(int slot) override { ++stored[slot]; }
    void OnMachineLeft(int slot, const MachineStop& stop) override {
        left.emplace_back(slot, stop);
        // Grows together with left, so leftAt[i] is the time at which left[i] happened. The time
        // is read from the test's clock.
        leftAt.push_back(CurrentClock().NowMilliseconds());
    }
    // The base class is called so that the progress is still shown. The count goes back to 0 here,
    // so a section number used twice in one update, like 4 with a boot update, keeps only the
    // count of its last transfer.
    void BeginSection(int section, int length, float sectionWeight, bool preparing) override {
        UpgradeProgressHandler::BeginSection(section, length, sectionWeight, preparing);
        storedShown[section] = 0;
        current = section;
    }
    // The callback gives no section, so the count goes to the one begun last. A count that came
    // before any section would land under key -1.
    void OnStoreProgress(int bytes) override {
        UpgradeProgressHandler::OnStoreProgress(bytes);
        storedShown[current] = bytes;
    }
    std::vector<std::pair<int, int64_t>> silences;
    std::map<int, int> stored;
    std::vector<std::pair<int, MachineStop>> left;
    std::vector<int64_t> leftAt;
    std::map<int, int> storedShown; // the last stored count shown, by section
    int current = -1;
};

// A machine that stops answering a transfer is told second by second while the
// run waits for it, and leaves the update after one limit, while the one that
// answers goes on to the end; one that answers is never told as silent.
TEST_F(UpdateSequenceTest, AMachineThatStopsAnsweringIsToldWhileTheRunWaitsForIt) {
    AddMachine({});
    MachineSettings silent;
    // Ten chunks are taken normally, so the silence falls in the middle of a running transfer and
    // not at its start.
    silent.silentAfterChunks = 10;
    AddMachine(silent);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    MachineEventRecord handler(&task_);
    const int64_t startedAt = clock_.NowMilliseconds();
    EXPECT_EQ(protocol_.UpdateFirmware(nullptr, main_.get(), handler, false, nullptr),
              kBootReadFailed);
    ASSERT_EQ(handler.left.size(), 1u);
    EXPECT_EQ(handler.left[0].first, 1);
    // Time on the emulated clock from the start of the update to the departure. It includes the
    // work before the silence, which is why the upper bound leaves 5000 milliseconds of room.
    const int64_t waited = handler.leftAt[0] - startedAt;
    EXPECT_GE(waited, CK09USBDev::kBlockingLimitMilliseconds);
    EXPECT_LT(waited, CK09USBDev::kBlockingLimitMilliseconds + 5000) << "one limit, not more";
    // Silences of a second and more (the storing wait also tells the short
    // pauses between a machine's messages).
    std::vector<std::pair<int, int64_t>> longOnes;
    // Short pauses are dropped, since the healthy machine may be named in those too. From one
    // second on, only the silent machine may appear.
    for (const auto& silence : handler.silences) {
        if (silence.second >= 1000) {
            longOnes.push_back(silence);
        }
    }
    ASSERT_GE(longOnes.size(), 50u);
    // Each report gives the whole silence so far and not the time since the last report, so the
    // values must rise strictly. They stay below the limit because at the limit the machine leaves
    // instead of being reported again.
    int64_t last = 0;
    for (const auto& [slot, milliseconds] : longOnes) {
        EXPECT_EQ(slot, 1) << "the machine that answers is never silent";
        EXPECT_GT(milliseconds, last);
        EXPECT_LT(milliseconds, CK09USBDev::kBlockingLimitMilliseconds);
        last = milliseconds;
    }
    EXPECT_EQ(longOnes.front().second, BootProtocol::kSilenceSliceMilliseconds);
    EXPECT_EQ(protocol_.MachineFailure(1), kBootReadFailed);
    // The second argument is the result of the whole update. The failed machine gets its own code
    // back, while slot 0 gets kBootOk although the update as a whole failed.
    EXPECT_EQ(protocol_.MachineResult(1, kBootReadFailed), kBootReadFailed);
    EXPECT_EQ(protocol_.MachineResult(0, kBootReadFailed), kBootOk) << "the other one took it";
    EXPECT_EQ(machines_[0]->Record().sections.size(), 5u) << "every section but the user disk";
    // One activation only, against three in an update with a boot file.
    EXPECT_EQ(machines_[0]->Record().activations.size(), 1u);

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
    // Makes sure that something was sent, so that the comparison of the counts below is not one of
    // zeros.
    EXPECT_GT(sections, 3);
    // Comparing the whole map also catches a slot that is missing, a slot too many and a section
    // reported as stored twice.
    EXPECT_EQ(good.stored, (std::map<int, int>{{0, sections}, {1, sections}}));
    EXPECT_TRUE(good.left.empty());
}

// A load file that stops delivering its data partway: every read in a range of it
// fails, as when the file's drive goes away while a section is read.
class FailingLoadFile : public LoadFile {
public:
    // Copies the section table, info and format, so the update plans exactly as it would with the
    // real file and notices the trouble only when reading. The inner file is held by reference and
    // must stay open and outlive this object.
    FailingLoadFile(LoadFile& inner, uint32_t failFrom, uint32_t failTo)
        : inner_(inner), failFrom_(failFrom), failTo_(failTo) {
        for (int index = 0; index < kSectionCount; ++index) {
            sections[index] = inner.GetSection(index);
        }
        info = inner.GetInfo();
        format = inner.GetFormat();
        isOpen = true;
    }
    bool Open(const std::string&, uint32_t, std::unique_ptr<BinaryFile>) override { return false; }
    int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) override {
        // The failing range includes failFrom and excludes failTo. A read that ends exactly at
        // failFrom still succeeds, while one that reaches a single byte into the range fails as a
        // whole with -1.
        const bool failing = offset < failTo_ && offset + length > failFrom_;
        return failing ? -1 : inner_.Read(offset, length, buffer);
    }

private:
    LoadFile& inner_;
    uint32_t failFrom_;
    uint32_t failTo_;
};

// What each machine received, as the record file writes it.
std::string RecordText(const MachineEmulator& machine) {
    // A single string per machine lets the tests compare everything recorded at once, so a
    // difference in any recorded detail shows.
    return RecordsToJson({&machine});
}

// One machine of three fails at a point of the update: it leaves with its own
// code at that point and receives nothing after it, while the other two receive
// exactly what they receive in the same update without the failing machine, to
// the last activation. An update with a boot update, the version words and the
// user disk passes every point.
struct FailurePoint {
    const char* name;
    int slot; // the failing machine
    // Left empty when the machine is stopped from outside instead; the loop tests it before
    // calling, since calling an empty std::function throws.
    std::function<void(MachineSettings&)> fault;
    bool goneBeforeTheUpdate; // stopped after the connection
    int code;
    UpdatePhase phase;
    // A section number of the load file, or -1 in phases that belong to no section. lastCommand
    // names the area instead, so section 6 goes with "begin-transfer 5".
    int section;
    std::string lastCommand; // the last command the failing machine received
};

TEST_F(UpdateSequenceTest, AMachineThatFailsLeavesAndTheOthersGetExactlyWhatTheyWouldAlone) {
    using FailAt = MachineSettings::FailAt;
    // Builds the fault for one row. The count picks which occurrence fails: area 1 is transferred
    // twice in this update, so count 1 hits the boot update's preparation, and activation 3 is the
    // final one. Area -1 is used for points that have no area.
    const auto failAt = [](FailAt::Point point, int area, int count, FailAt::How how) {
        // Captures by copy, because the function is stored in the table and called long after the
        // parameters are gone.
        return [=](MachineSettings& settings) {
            settings.failAt.point = point;
            settings.failAt.area = area;
            settings.failAt.afterChunks = 20;
            settings.failAt.count = count;
            settings.failAt.how = how;
        };
    };
    // The rows follow the course of the update, from before the first transfer to the last
    // activation. The code depends on how the machine fails and not only on where: one already
    // gone gives a write failure, one lost while its answer is awaited a read failure, and one
    // that refuses gives the code of the step refused.
    const FailurePoint points[] = {
        {"gone before the update", 0, {}, true, kBootWriteFailed, UpdatePhase::Transfer, 4, "info"},
        {"refusing the boot update's preparation", 1,
         failAt(FailAt::Point::Transfer, 1, 1, FailAt::How::Refuse), false, kBootUnexpectedStatus,
         UpdatePhase::Transfer, 4, "begin-transfer 1"},
        {"not back after the first restart", 2,
         failAt(FailAt::Point::Restart, -1, 1, FailAt::How::Disconnect), false, kBootRefused,
         UpdatePhase::Restart, -1, "activate"},
        {"gone during the boot code, between the restarts", 0,
         failAt(FailAt::Point::Transfer, 7, 1, FailAt::How::Disconnect), false, kBootReadFailed,
         UpdatePhase::Transfer, 2, "begin-transfer 7"},
        {"refusing the version words", 1, [](MachineSettings& s) { s.refuseVersionWords = true; },
         false, kBootRefused, UpdatePhase::VersionWords, -1, "write-version 4.12.7.9"},
        {"gone during the system disk", 1,
         failAt(FailAt::Point::Transfer, 5, 1, FailAt::How::Disconnect), false, kBootReadFailed,
         UpdatePhase::Transfer, 6, "begin-transfer 5"},
        {"silent during the system disk", 2,
         failAt(FailAt::Point::Transfer, 5, 1, FailAt::How::Silent), false, kBootReadFailed,
         UpdatePhase::Transfer, 6, "begin-transfer 5"},
        {"answering wrongly while storing the user disk", 0,
         failAt(FailAt::Point::Storing, 4, 1, FailAt::How::Refuse), false, kBootUnexpectedMessage,
         UpdatePhase::Storing, 5, "begin-transfer 4"},
        {"gone while storing the co-processor firmware", 2,
         failAt(FailAt::Point::Storing, 2, 1, FailAt::How::Disconnect), false, kBootReadFailed,
         UpdatePhase::Storing, 0, "begin-transfer 2"},
        {"refusing the final activation", 1,
         failAt(FailAt::Point::Activation, -1, 3, FailAt::How::Refuse), false,
         kBootActivationRefused, UpdatePhase::Activation, -1, "activate"},
    };
    const MachineVersion version{4, 12, 7, 9};
    // What the two machines other than `slot` receive in an update of them alone.
    std::map<int, std::vector<std::string>> alone;
    // Runs the update without the given slot once and keeps the records, so ten rows need only
    // three extra runs. As a side effect it replaces the machines and the connection of the
    // fixture.
    const auto aloneRecords = [&](int slot) -> const std::vector<std::string>& {
        if (alone.count(slot) == 0) {
            protocol_.Reset();
            machines_.clear();
            for (int i = 0; i < 3; ++i) {
                MachineSettings settings;
                // Set by hand because AddMachine numbers by count: without slot 1 the third
                // machine would become SIM1, whereas here it stays SIM2 as in the run it is
                // compared with.
                settings.serial = "SIM" + std::to_string(i);
                if (i != slot) {
                    machines_.push_back(
                        std::make_unique<MachineEmulator>(folder_.Path(), settings));
                    EXPECT_TRUE(machines_.back()->Start());
                }
            }
            EXPECT_EQ(protocol_.Connect(), kBootOk);
            EXPECT_EQ(Update(true, true, &version), kBootOk);
            for (const auto& machine : machines_) {
                alone[slot].push_back(RecordText(*machine));
            }
        }
        return alone[slot];
    };
    for (const FailurePoint& point : points) {
        SCOPED_TRACE(point.name);
        // Has to come before the machines of this row are set up, since a first call for a slot
        // clears machines_ and uses protocol_ for its own run.
        const std::vector<std::string> expected = aloneRecords(point.slot);
        protocol_.Reset();
        machines_.clear();
        for (int i = 0; i < 3; ++i) {
            MachineSettings settings;
            if (i == point.slot && point.fault) {
                point.fault(settings);
            }
            AddMachine(settings);
        }
        ASSERT_EQ(protocol_.Connect(), kBootOk);
        ASSERT_EQ(protocol_.GetDeviceCount(), 3);
        if (point.goneBeforeTheUpdate) {
            // Stopped only after the connection, so it still holds its slot and the update finds
            // it gone at its first command.
            machines_[point.slot]->Stop();
        }
        MachineEventRecord handler(&task_);
        const int result =
            protocol_.UpdateFirmware(boot_.get(), main_.get(), handler, true, &version);
        EXPECT_EQ(result, point.code) << "the first failure is the update's result";

        ASSERT_EQ(handler.left.size(), 1u) << "one machine left the update";
        EXPECT_EQ(handler.left[0].first, point.slot);
        // The reason is read from the run itself and not from the handler, so the stored state is
        // checked as well as the notification.
        const MachineStop& stop = protocol_.GetUpdateRun().StopOf(point.slot);
        EXPECT_EQ(stop.code, point.code);
        EXPECT_EQ(stop.phase, point.phase) << MachineStopText(stop);
        EXPECT_EQ(stop.section, point.section) << MachineStopText(stop);
        const MachineRecord failing = machines_[point.slot]->Record();
        ASSERT_FALSE(failing.commands.empty());
        // The last command recorded must be the one at which the machine failed; a later one would
        // mean the update went on talking to a machine that had left.
        EXPECT_EQ(failing.commands.back(), point.lastCommand) << "nothing after its failure";
        std::vector<std::string> others;
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(protocol_.MachineResult(slot, result), slot == point.slot ? point.code : 0)
                << "slot " << slot;
            if (slot != point.slot) {
                others.push_back(RecordText(*machines_[slot]));
                const MachineRecord record = machines_[slot]->Record();
                EXPECT_EQ(record.sections.size(), 8u) << "slot " << slot;
                EXPECT_EQ(record.activations.size(), 3u) << "slot " << slot;
            }
        }
        // Both lists are filled in rising slot order, so the same machines stand opposite each
        // other.
        EXPECT_EQ(others, expected) << "the others received what they would alone";
    }
}

// A failure of the update itself, not of a machine, still ends it for every
// machine still in it at the same point, and each of them keeps that code as its
// result; a machine that left before keeps its own.
TEST_F(UpdateSequenceTest, ALoadFileThatStopsDeliveringStopsEveryMachineStillIn) {
    // Two failures of different kinds in one update: slot 0 refuses section 7 early, then the file
    // fails for the three machines left.
    MachineSettings refusesTheTct;
    refusesTheTct.failAt.point = MachineSettings::FailAt::Point::Transfer;
    refusesTheTct.failAt.area = AreaCodeOf(kTctSection);
    refusesTheTct.failAt.afterChunks = 2;
    refusesTheTct.failAt.how = MachineSettings::FailAt::How::Refuse;
    AddMachine(refusesTheTct);
    for (int i = 0; i < 3; ++i) {
        AddMachine({});
    }
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    const SectionInfo systemDisk = main_->GetSection(kSystemDiskSection);
    // The first two blocks of the system disk can still be read, so its transfer begins on the
    // machines and then breaks off partway.
    FailingLoadFile failing(*main_, systemDisk.Offset + 2 * kBlockSize,
                            systemDisk.Offset + systemDisk.Length);
    MachineEventRecord handler(&task_);
    const int result = protocol_.UpdateFirmware(nullptr, &failing, handler, true, nullptr);
    EXPECT_EQ(result, kBootUnexpectedStatus) << "the first failure";
    // The failure of the file is not reported as machines leaving; only slot 0 is. The others
    // learn of it through their result.
    ASSERT_EQ(handler.left.size(), 1u) << "no other machine failed on its own";
    EXPECT_EQ(protocol_.MachineResult(0, result), kBootUnexpectedStatus);
    for (int slot = 1; slot < 4; ++slot) {
        // The update's result is slot 0's code because that failure came first, but it must not be
        // passed on to machines that stopped for another reason.
        EXPECT_EQ(protocol_.MachineResult(slot, result), kBootLoadFileFailed) << "slot " << slot;
        const MachineRecord record = machines_[slot]->Record();
        EXPECT_EQ(record.commands.back(), "begin-transfer 5") << "slot " << slot;
        EXPECT_TRUE(record.activations.empty()) << "slot " << slot;
        // A section is recorded only when it arrived whole, so the broken-off system disk leaves
        // no entry.
        ASSERT_EQ(record.sections.size(), 1u) << "the TCT; the system disk never arrived whole";
        EXPECT_EQ(record.sections[0].area, AreaCodeOf(kTctSection));
    }
}

// A machine that never ends storing leaves the update once the section's limit has
// passed, however much it claims to store; the other one takes the update.
TEST_F(UpdateSequenceTest, AMachineStoringForeverLeavesOnceTheSectionsLimitHasPassed) {
    AddMachine({});
    MachineSettings forever;
    forever.storingForever = true;
    AddMachine(forever);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    MachineEventRecord handler(&task_);
    const int64_t startedAt = clock_.NowMilliseconds();
    const int result = protocol_.UpdateFirmware(nullptr, main_.get(), handler, false, nullptr);
    EXPECT_EQ(result, kBootUnexpectedMessage);
    ASSERT_EQ(handler.left.size(), 1u);
    EXPECT_EQ(handler.left[0].second.phase, UpdatePhase::Storing);
    EXPECT_EQ(handler.left[0].second.section, kTctSection) << "the first section sent";
    // The limit depends on the section's length. Time is counted from the start of the update,
    // which works because the section concerned is the first one sent; the extra 1000 milliseconds
    // cover what comes before the storing.
    const int64_t limit =
        UpdateSequence::StoringLimitMilliseconds(main_->GetSection(kTctSection).Length);
    EXPECT_GE(handler.leftAt[0] - startedAt, limit);
    EXPECT_LT(handler.leftAt[0] - startedAt, limit + 1000);
    EXPECT_EQ(protocol_.MachineResult(0, result), kBootOk);
}

// While the machines store a section, the progress follows the first machine
// still in the update: when the first one leaves, the next one's count is shown.
TEST_F(UpdateSequenceTest, TheStoredBytesFollowTheFirstMachineStillIn) {
    // The failing machine is added first on purpose: as slot 0 it is the one the progress follows
    // until it leaves.
    MachineSettings leaves;
    leaves.failAt.point = MachineSettings::FailAt::Point::Storing;
    leaves.failAt.area = AreaCodeOf(kSystemDiskSection);
    leaves.failAt.how = MachineSettings::FailAt::How::Refuse;
    AddMachine(leaves);
    AddMachine({});
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    MachineEventRecord handler(&task_);
    EXPECT_EQ(protocol_.UpdateFirmware(nullptr, main_.get(), handler, false, nullptr),
              kBootUnexpectedMessage);
    // If the count had stayed with the machine that left, it would have stopped short of the
    // section's full length.
    EXPECT_EQ(handler.storedShown[kSystemDiskSection],
              static_cast<int>(main_->GetSection(kSystemDiskSection).Length))
        << "the second machine stored it all";
    // Sent after the departure, so this shows that the progress stays with the second machine in
    // later sections too.
    EXPECT_EQ(handler.storedShown[kCoProcessorSection],
              static_cast<int>(main_->GetSection(kCoProcessorSection).Length));
}

// A machine that left during the boot update and is back (plugged in again) while
// the others restart is left alone: the restart waits for the machines still in by
// who they are, not for as many machines as there were, so the one that came back
// receives nothing and keeps its own result, and the others take the whole update.
TEST_F(UpdateSequenceTest, AMachineThatLeftAndComesBackDuringARestartIsLeftAlone) {
    // Disconnects early in the boot update's application transfer, so it has left before the first
    // of the two restarts.
    MachineSettings gone;
    gone.failAt.point = MachineSettings::FailAt::Point::Transfer;
    gone.failAt.area = AreaCodeOf(kApplicationSection);
    gone.failAt.afterChunks = 2;
    gone.failAt.how = MachineSettings::FailAt::How::Disconnect;
    AddMachine({});
    AddMachine(gone);
    AddMachine({});
    ASSERT_EQ(protocol_.Connect(), kBootOk);

    class PlugsInAgain : public MachineEventRecord {
    public:
        using MachineEventRecord::MachineEventRecord;
        // Acts at the first restart only. At the second one it would start yet another emulator
        // with the same serial.
        void OnRestart() override {
            MachineEventRecord::OnRestart();
            if (++restarts == 1) {
                comesBack();
            }
        }
        std::function<void()> comesBack;
        int restarts = 0;
    } handler(&task_);
    MachineEmulator* back = nullptr;
    // A failed assertion here leaves only the lambda, not the test. back then stays null, and the
    // check after the update ends the test.
    handler.comesBack = [&] {
        ASSERT_EQ(handler.left.size(), 1u) << "it left before the first restart";
        MachineSettings same;
        // The serial of the machine that left, which makes it the same machine to the protocol.
        // AddMachine would have called it SIM3.
        same.serial = "SIM1";
        // Appended at index 3, so indices 0 to 2 still match the slots and the old emulator keeps
        // its record.
        machines_.push_back(std::make_unique<MachineEmulator>(folder_.Path(), same));
        ASSERT_TRUE(machines_.back()->Start());
        back = machines_.back().get();
    };
    const MachineVersion version{4, 12, 7, 9};
    const int result = protocol_.UpdateFirmware(boot_.get(), main_.get(), handler, true, &version);

    ASSERT_NE(back, nullptr);
    EXPECT_NE(result, kBootOk);
    EXPECT_EQ(protocol_.MachineResult(1, result), result) << "the first failure is its own";
    EXPECT_EQ(protocol_.GetUpdateRun().StopOf(1).phase, UpdatePhase::Transfer);
    // Not even a query may reach it, although it was there while the others were being found
    // again.
    EXPECT_TRUE(back->Record().commands.empty()) << "the machine that came back got a command";
    for (const int slot : {0, 2}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(protocol_.MachineResult(slot, result), kBootOk);
        const MachineRecord record = machines_[slot]->Record();
        EXPECT_EQ(record.restarts, 2);
        EXPECT_EQ(record.sections.size(), 8u);
        EXPECT_EQ(record.activations.size(), 3u);
    }
}

// A shorter form of the failure test: one healthy and one faulty machine for each kind of fault,
// where only the codes are checked.
TEST_F(UpdateSequenceTest, EveryFaultEndsTheFaultyMachinesRunWithItsCode) {
    const struct {
        const char* name;
        std::function<void(MachineSettings&)> fault;
        bool withBoot;
        // Written as numbers, so a change in the numbering of the codes fails here. From the tests
        // above, 1 is kBootRefused, 4 kBootReadFailed and 19 kBootUnexpectedMessage.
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
    // Given in each case, because the fault of refusing the version words shows only in an update
    // that writes them.
    const MachineVersion version{4, 12, 0, 0};
    for (const auto& c : cases) {
        // New machines for each case, with the healthy one at slot 0 and the faulty one at slot 1,
        // so no record or failure carries over.
        protocol_.Disconnect();
        machines_.clear();
        AddMachine({});
        MachineSettings faulty;
        c.fault(faulty);
        AddMachine(faulty);
        ASSERT_EQ(protocol_.Connect(), kBootOk) << c.name;
        const int result = Update(c.withBoot, false, &version);
        EXPECT_EQ(result, c.result) << c.name;
        // The failure is the faulty machine's, also at a restart: the machines are
        // found again by who they are.
        EXPECT_EQ(protocol_.MachineFailure(0), kBootOk) << c.name;
        EXPECT_EQ(protocol_.MachineResult(0, result), kBootOk) << c.name;
        // MachineFailure gives the machine's own failure, and MachineResult what it ends with
        // given the update's result. For the machine that caused the failure the two must agree.
        EXPECT_EQ(protocol_.MachineFailure(1), c.result) << c.name;
        EXPECT_EQ(protocol_.MachineResult(1, result), c.result) << c.name;
    }
}

} // namespace
} // namespace fernwick
