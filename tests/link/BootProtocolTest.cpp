/*
 * Tests the decoding of 0xBB device information and then BootProtocol itself against emulated
 * machines. Each machine is a responder in a temporary folder that FERNWICK_EMULATOR_DIR points
 * to; it receives a command as a string whose first byte is the command code and returns the
 * replies to send. The fixture answers 0xBB, which Connect needs, and leaves the other commands to
 * the test. Messages from all machines land in one locked list, so a test can check the bytes sent
 * as well as the result. Machines have to be added before Connect, and connecting again takes a
 * Disconnect or a Reset first.
 */
#include "link/BootProtocol.h"
#include "package/ByteOrder.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/Clock.h"
#include "tests/support/Environment.h"
#include "tests/support/ScriptedMachine.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace fernwick {
namespace {

using test::MachineName;
using test::Reply;
using test::RespondingMachine;

// Packs four words with the high byte first: Words(4, 12, 0, 0) is 00 04 00 0C 00 00 00 00. The
// string is created at full length because zero bytes are part of the data.
std::string Words(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        const uint16_t word = std::array<uint16_t, 4>{a, b, c, d}[i];
        bytes[2 * i] = static_cast<char>(word >> 8);
        bytes[2 * i + 1] = static_cast<char>(word);
    }
    return bytes;
}

// Be32(5000) is 00 00 13 88.
std::string Be32(uint32_t value) {
    std::string bytes(4, '\0');
    WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

// The data of a 0xBB reply after the status byte.
const std::string kPlainInfo = Words(1, 2, 3, 4);
// One-byte boot version 1; the flag (byte 18) is 1 and the layout byte (19) is 0.
const std::string kOneByteBootInfo = Words(4, 12, 0, 0) + "EXTENDED" +
                                     std::string("\x01\x01\x00", 3) + Be32(11) + Be32(22) +
                                     "MORE-a" + Be32(5000) + Be32(4000);
// Here the boot version takes four bytes, 00 00 03 05, so the flag and the layout sit at offsets
// 20 and 21 of the data, against 17 and 18 in the one-byte form. Everything after them moves by
// three bytes too, which makes a decoder that picks the wrong form read wrong values throughout.
const std::string kWideBootInfo = Words(4, 12, 0, 0) + "EXTENDED" + Be32(0x305) + "\x01" + "\x01" +
                                  Be32(0) + Be32(0) + "MORE-A" + Be32(5000) + Be32(4000);
static_assert(sizeof("\x01") == 2, "single-byte literals must not be NUL");

// The same `info` is decoded into three times on purpose: each pass has to replace what the
// previous one left. The system disk length, for example, is 5000 after the second form and must
// be 0 after the third, although the bytes of a length are present there.
TEST(DeviceInfoDecoding, ReadsEveryForm) {
    DeviceInfo info;
    DecodeDeviceInfo(reinterpret_cast<const uint8_t*>(Reply(8, kPlainInfo).data()), info);
    EXPECT_EQ(info.Version, (MachineVersion{1, 2, 3, 4}));
    EXPECT_FALSE(info.HasExtendedInfo);
    EXPECT_EQ(info.BootVersion, 0);
    // The plain form has no layout byte, and the one-byte form below carries 0; both are reported
    // as layout 1.
    EXPECT_EQ(info.DiskLayout, 1);
    EXPECT_EQ(info.InfoRevision, '?');
    // With nothing but a version known, exactly two of the sixteen capabilities hold. Checking all
    // of them also catches one that is granted by mistake.
    for (int capability = 0; capability < 16; ++capability) {
        EXPECT_EQ(CapabilityOf(info, capability), capability == 5 || capability == 7) << capability;
    }

    DecodeDeviceInfo(reinterpret_cast<const uint8_t*>(Reply(8, kOneByteBootInfo).data()), info);
    EXPECT_TRUE(info.HasExtendedInfo);
    EXPECT_EQ(info.BootVersion, 1);
    EXPECT_TRUE(info.BootUpdaterActive) << "the flag is the byte right after the one-byte form";
    EXPECT_EQ(info.DiskLayout, 1);
    EXPECT_EQ(info.Extra1, 11u);
    EXPECT_EQ(info.Extra2, 22u);
    EXPECT_TRUE(info.HasMoreInfo);
    EXPECT_EQ(info.SystemDiskLength, 5000u);
    EXPECT_EQ(info.UserDiskLength, 4000u);

    DecodeDeviceInfo(reinterpret_cast<const uint8_t*>(Reply(8, kWideBootInfo).data()), info);
    EXPECT_EQ(info.BootVersion, 0x305);
    EXPECT_TRUE(info.BootUpdaterActive);
    EXPECT_EQ(info.DiskLayout, 1);
    EXPECT_TRUE(info.HasMoreInfo);
    EXPECT_EQ(info.InfoRevision, 'A');
    EXPECT_EQ(info.SystemDiskLength, 0u) << "an upper-case revision carries no lengths";
    EXPECT_TRUE(CapabilityOf(info, CapBootUpdaterActive));
    EXPECT_FALSE(CapabilityOf(info, CapReportsDiskLengths));
}

TEST(DeviceInfoDecoding, ReadsDiskLengthsFromRevisionAOn) {
    // A wide form with boot version 9, flag 0 and layout 2. The zero flag is built with a count
    // because a "\x00" literal would append nothing: conversion from a C string stops at the NUL,
    // and all later fields would slip by one byte.
    const std::string data = Words(0, 0, 0, 0) + "EXTENDED" + Be32(9) + std::string(1, '\0') +
                             "\x02" + Be32(1) + Be32(2) + "MORE-b" + Be32(5767168) + Be32(4194304);
    DeviceInfo info;
    DecodeDeviceInfo(reinterpret_cast<const uint8_t*>(Reply(8, data).data()), info);
    EXPECT_EQ(info.DiskLayout, 2);
    EXPECT_EQ(info.Extra1, 1u);
    EXPECT_EQ(info.Extra2, 2u);
    EXPECT_EQ(info.InfoRevision, 'b');
    EXPECT_EQ(info.SystemDiskLength, 5767168u);
    EXPECT_EQ(info.UserDiskLength, 4194304u);
    EXPECT_TRUE(CapabilityOf(info, CapReportsDiskLengths));
    EXPECT_TRUE(CapabilityOf(info, CapLargeProgressSteps));
    EXPECT_FALSE(CapabilityOf(info, CapDefaultTransferMode));
}

// Machines of the emulated link played by responders, on a clock without waits.
class BootProtocolTest : public ::testing::Test {
protected:
    // Both settings must be in place before a test calls Connect: the folder is where the emulated
    // machines live, and the clock spares the tests real waiting.
    void SetUp() override {
        test::SetEnvironment("FERNWICK_EMULATOR_DIR", folder_.Path());
        SetCurrentClock(&clock_);
    }
    void TearDown() override {
        // The responders use mutex_ and received_, which are declared after machines_ and so would
        // be destroyed before it. Clearing the machines here ends them while those members still
        // exist.
        machines_.clear();
        // clock_ is a member of the fixture, so the global pointer to it must not outlive the
        // test.
        SetCurrentClock(nullptr);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }
    // A machine answering 0xBB with `info` and everything else through `respond`.
    void AddMachine(const std::string& serial, const std::string& info,
                    std::function<std::vector<std::string>(const std::string&)> respond = {}) {
        // `info` and `respond` are captured by value because the responder is called long after
        // AddMachine has returned and its arguments are gone.
        machines_.push_back(std::make_unique<RespondingMachine>(
            folder_.Path(), MachineName("pid_0e18", serial),
            [this, info, respond](const std::string& message) {
                {
                    // The lock covers only the recording. The test's own `respond` runs without it
                    // and cannot hold up a call of Received.
                    std::lock_guard guard(mutex_);
                    received_.push_back(message);
                }
                // char may be signed, in which case 0xBB would be negative and never equal the
                // constant without the cast.
                if (static_cast<uint8_t>(message[0]) == 0xBB) {
                    return std::vector<std::string>{Reply(8, info)};
                }
                // An empty list means that the machine stays silent, which is what happens to a
                // command the test did not provide for.
                return respond ? respond(message) : std::vector<std::string>{};
            }));
    }
    // Returns a copy, so a test can examine it while machines go on recording.
    std::vector<std::string> Received() {
        std::lock_guard guard(mutex_);
        return received_;
    }

    test::TemporaryFolder folder_;
    InstantClock clock_;
    std::vector<std::unique_ptr<RespondingMachine>> machines_;
    std::mutex mutex_;
    // Messages of all machines in order of arrival, the 0xBB queries included. Tests therefore
    // look at the last entry or at a difference in size, not at fixed positions.
    std::vector<std::string> received_;
    // The product id has to agree with the one AddMachine puts into the machine names, otherwise
    // Connect finds nothing.
    BootProtocol protocol_{u"pid_0e18"};
};

TEST_F(BootProtocolTest, ConnectRefusesWithoutMachinesAndWhenConnected) {
    EXPECT_EQ(protocol_.Connect(), kBootNoMachine);
    // There is still no machine at this point, so the result also shows that the argument is
    // checked before the search.
    EXPECT_EQ(protocol_.Connect(11), kBootBadArgument);
    AddMachine("A1", kPlainInfo);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    EXPECT_EQ(protocol_.Connect(), kBootAlreadyConnected);
    EXPECT_EQ(protocol_.GetDeviceCount(), 1);
    EXPECT_EQ(protocol_.Disconnect(), kBootOk);
    EXPECT_EQ(protocol_.Disconnect(), kBootNotConnected);
    EXPECT_EQ(protocol_.GetDeviceCount(), 1) << "the count survives a disconnect";
}

// The machines take slots 0, 1 and 2 in the order A1, B1, C1. Their details are kept apart, while
// HasCapability without a slot speaks for the machine read last, C1: it reports extended info
// although slot 0 has none.
TEST_F(BootProtocolTest, ConnectReadsEveryMachineAndKeepsTheLastOnesCapabilities) {
    AddMachine("A1", kPlainInfo);
    AddMachine("B1", kOneByteBootInfo);
    AddMachine("C1", kWideBootInfo);
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    ASSERT_EQ(protocol_.GetDeviceCount(), 3);
    DeviceInfo info;
    ASSERT_EQ(protocol_.GetDeviceInfo(1, &info), kBootOk);
    EXPECT_EQ(info.BootVersion, 1);
    EXPECT_EQ(info.SystemDiskLength, 5000u);
    ASSERT_EQ(protocol_.GetDeviceInfo(2, &info), kBootOk);
    EXPECT_EQ(info.BootVersion, 0x305);
    // Three machines occupy slots 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(protocol_.GetDeviceInfo(3, &info), kBootBadArgument);
    EXPECT_EQ(protocol_.GetDeviceInfo(0, nullptr), kBootBadArgument);
    EXPECT_TRUE(protocol_.HasCapability(CapExtendedInfo)) << "the last machine has extended info";
    EXPECT_TRUE(protocol_.HasCapability(CapBootUpdaterActive));
    EXPECT_FALSE(protocol_.DeviceHasCapability(0, CapExtendedInfo));
    EXPECT_TRUE(protocol_.DeviceHasCapability(1, CapReportsDiskLengths));
    EXPECT_FALSE(protocol_.HasCapability(15));
    protocol_.Disconnect();
    // The capabilities belong to the connection and all of them go with it, unlike the machine
    // count.
    for (int capability = 0; capability < kCapabilityCount; ++capability) {
        EXPECT_FALSE(protocol_.HasCapability(capability)) << capability;
    }
}

TEST_F(BootProtocolTest, AWrongInfoStatusFailsConnectAndClosesEverything) {
    AddMachine("A1", kPlainInfo);
    // Built directly because AddMachine would answer 0xBB with the expected status 8. This machine
    // sends status 5 to whatever it is asked.
    machines_.push_back(std::make_unique<RespondingMachine>(
        folder_.Path(), MachineName("pid_0e18", "B1"),
        [](const std::string&) { return std::vector<std::string>{Reply(5)}; }));
    EXPECT_EQ(protocol_.Connect(), kBootUnexpectedStatus);
    EXPECT_FALSE(protocol_.IsConnected());
    // A1 answered correctly before B1 failed, so its handle must be released as well; a loop over
    // every slot shows that none stays open.
    for (int slot = 0; slot < kMaxMachines; ++slot) {
        EXPECT_EQ(protocol_.Device(slot).GetHandle(), nullptr) << slot;
    }
}

// Every call gets arguments that are meant to be valid, down to a real load file with an
// application in section 4. The missing connection is then the only reason left for a refusal.
TEST_F(BootProtocolTest, RefusesEverythingWhileDisconnected) {
    MachineVersion version{1, 2, 3, 4};
    DeviceInfo infos[kMaxMachines];
    int versions[kMaxMachines];
    const std::string bytes = BuildPlainLoadFile(2, {std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, BuildDemoApplicationSection({}),
                                                     std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(WriteWholeFile(folder_.File("x.ldf"), bytes));
    auto loadFile = OpenLoadFile(folder_.File("x.ldf"));
    ASSERT_TRUE(loadFile);
    EXPECT_EQ(protocol_.ReadDeviceInfo(infos), kBootNotConnected);
    EXPECT_EQ(protocol_.ReadApplicationVersions(versions), kBootNotConnected);
    EXPECT_EQ(protocol_.SetTransferMode(2), kBootNotConnected);
    EXPECT_EQ(protocol_.WriteVersion(0, &version), kBootNotConnected);
    EXPECT_EQ(protocol_.CheckVersion(version), kBootNotConnected);
    EXPECT_EQ(protocol_.BeginTransfer(4, 0, 0), kBootNotConnected);
    EXPECT_EQ(protocol_.ActivateSections(*loadFile, {}), kBootNotConnected);
    EXPECT_EQ(protocol_.GetDeviceInfo(0, infos), kBootNotConnected);
    loadFile->Close();
}

TEST_F(BootProtocolTest, CheckVersionCombinesTheAnswersOfAllMachines) {
    // Makes a responder that gives one fixed reply to 0xDD and is silent otherwise. The reply is
    // captured by value since the lambda outlives the call.
    const auto answer = [](std::string reply) {
        return [reply](const std::string& message) {
            return static_cast<uint8_t>(message[0]) == 0xDD ? std::vector<std::string>{reply}
                                                            : std::vector<std::string>{};
        };
    };
    // The result is the worst answer, not the last one. A wrong status from A1 is still reported
    // after B1's plain refusal, and one refusal is enough to spoil another machine's acceptance.
    // Only when both accept is the result kBootOk.
    const struct {
        const char* name;
        std::string first;
        std::string second;
        int result;
    } cases[] = {
        {"refused then wrong status", Reply(10, "\x00"), Reply(5), kBootUnexpectedStatus},
        {"wrong status then refused", Reply(5), Reply(10, std::string(1, '\0')),
         kBootUnexpectedStatus},
        {"accepted then refused", Reply(10, "\x01"), Reply(10, std::string(1, '\0')),
         kBootVersionNotAccepted},
        {"both accepted", Reply(10, "\x01"), Reply(10, "\x01"), kBootOk},
        {"the last machine hangs up", Reply(10, "\x01"), "HANGUP", kBootReadFailed},
    };
    for (const auto& c : cases) {
        // Each case reuses the serials A1 and B1, so the machines of the previous case have to go
        // before new ones take their names.
        machines_.clear();
        AddMachine("A1", kPlainInfo, answer(c.first));
        AddMachine("B1", kPlainInfo, answer(c.second));
        ASSERT_EQ(protocol_.Connect(), kBootOk) << c.name;
        EXPECT_EQ(protocol_.CheckVersion({4, 12, 0, 0}), c.result) << c.name;
        // Without this the next case's Connect would return kBootAlreadyConnected.
        protocol_.Disconnect();
    }
}

TEST_F(BootProtocolTest, VersionWordsAndTransferMode) {
    // Accepts a version only if its first word is 7, and only transfer mode 2. The word is
    // compared as a string of explicit length 2 because its first byte is NUL.
    AddMachine("A1", kPlainInfo, [](const std::string& message) {
        switch (static_cast<uint8_t>(message[0])) {
        case 0xCC:
            return std::vector<std::string>{
                Reply(9, message.substr(1, 2) == std::string("\0\x07", 2) ? "\x01"
                                                                          : std::string(1, '\0'))};
        case 0x99:
            return std::vector<std::string>{
                Reply(12, message[1] == 2 ? "\x01" : std::string(1, '\0'))};
        case 0xEE:
            return std::vector<std::string>{Reply(11, Be32(412))};
        default:
            return std::vector<std::string>{};
        }
    });
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    const MachineVersion accepted{7, 1, 2, 3};
    const MachineVersion refused{8, 1, 2, 3};
    EXPECT_EQ(protocol_.WriteVersion(0, &accepted), kBootOk);
    DeviceInfo info;
    protocol_.GetDeviceInfo(0, &info);
    // The machine would still report 1, 2, 3, 4 if asked again, so this value shows that an
    // accepted WriteVersion updates the stored information.
    EXPECT_EQ(info.Version, accepted);
    EXPECT_EQ(protocol_.WriteVersion(0, &refused), kBootRefused);
    EXPECT_EQ(protocol_.WriteVersion(1, &accepted), kBootBadArgument);
    EXPECT_EQ(protocol_.WriteVersion(0, nullptr), kBootBadArgument);

    // Received includes the queries made by Connect and the version commands, hence the comparison
    // with a count taken just before.
    const size_t sentBefore = Received().size();
    EXPECT_EQ(protocol_.SetTransferMode(0), kBootBadArgument);
    EXPECT_EQ(Received().size(), sentBefore) << "mode 0 sends nothing";
    // The machine was asked and declined, unlike mode 0, which is turned down before anything is
    // sent.
    EXPECT_EQ(protocol_.SetTransferMode(1), kBootModeNotAccepted);
    EXPECT_EQ(protocol_.GetTransferMode(), 1);
    EXPECT_EQ(protocol_.SetTransferMode(2), kBootOk);
    EXPECT_EQ(protocol_.GetTransferMode(), 2);

    int versions[kMaxMachines] = {};
    EXPECT_EQ(protocol_.ReadApplicationVersions(versions), kBootOk);
    EXPECT_EQ(versions[0], 412);

    // A reset forgets the session: the mode, the refusal, the connection.
    ASSERT_EQ(protocol_.MachineFailure(0), kBootRefused);
    // Goes further than Disconnect, which keeps the machine count: here it drops to 0. The
    // recorded refusal had survived the successful commands after it and is cleared only now.
    protocol_.Reset();
    EXPECT_FALSE(protocol_.IsConnected());
    EXPECT_EQ(protocol_.GetDeviceCount(), 0);
    EXPECT_EQ(protocol_.GetTransferMode(), 1);
    EXPECT_EQ(protocol_.MachineFailure(0), kBootOk);
    EXPECT_EQ(protocol_.Device(0).GetHandle(), nullptr);
    // The machine is still running, so a new session can start straight after Reset, again in mode
    // 1.
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    EXPECT_EQ(protocol_.GetTransferMode(), 1);
}

// The 0x77 command is 64 bytes: the code, six entries of ten bytes and three zero bytes. The
// entries stand in the order of sections 4, 3, 5, 6, 0, 7. A section that is left out keeps its
// place as ten zeros, so the others do not move up.
TEST_F(BootProtocolTest, ActivationTableHoldsTheSelectedSectionsButNeverSection3) {
    std::array<std::optional<std::string>, 8> sections{};
    // Each section made here has a different length, so an entry that ends up in the wrong place
    // shows in the comparison.
    sections[0] = std::string(300, 'c');
    sections[3] = std::string(70, '3');
    sections[4] = BuildDemoApplicationSection({});
    sections[5] = std::string(1000, 'u');
    sections[6] = std::string(3000, 's');
    sections[7] = std::string(90, 't');
    ASSERT_TRUE(WriteWholeFile(folder_.File("m.ldf"), BuildPlainLoadFile(2, sections)));
    auto loadFile = OpenLoadFile(folder_.File("m.ldf"));
    ASSERT_TRUE(loadFile);

    AddMachine("A1", kPlainInfo, [](const std::string& message) {
        return static_cast<uint8_t>(message[0]) == 0x77 ? std::vector<std::string>{Reply(0xDE)}
                                                        : std::vector<std::string>{};
    });
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    // The disk sections 5 and 6 take their checksums from here, in this order, while the
    // application and section 0 use those of the load file.
    protocol_.SetDiskCrcs(0x1111, 0x2222);
    std::array<bool, 8> selection{};
    // Section 3 stays selected on purpose: its entry must be empty even then. Section 7 is
    // deselected to show the ordinary way to an empty entry.
    selection.fill(true);
    selection[7] = false;
    EXPECT_EQ(protocol_.ActivateSections(*loadFile, selection), kBootOk);

    // The last message recorded must be the activation itself, so ActivateSections may not send
    // anything after it.
    const std::string command = Received().back();
    ASSERT_EQ(static_cast<uint8_t>(command[0]), 0x77);
    // Entry 2, for example, starts at byte 1 + 20 = 21.
    const auto entry = [&](int index) { return command.substr(1 + 10 * index, 10); };
    // An entry is a 2-byte checksum, a 4-byte address and a 4-byte length, all with the high byte
    // first. Only the low 16 bits of a section's checksum fit.
    const auto expected = [&](uint16_t crc, uint32_t address, uint32_t length) {
        std::string bytes(10, '\0');
        WriteBigEndian16(reinterpret_cast<uint8_t*>(bytes.data()), crc);
        WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes.data()) + 2, address);
        WriteBigEndian32(reinterpret_cast<uint8_t*>(bytes.data()) + 6, length);
        return bytes;
    };
    const SectionInfo application = loadFile->GetSection(4);
    EXPECT_EQ(entry(0),
              expected(static_cast<uint16_t>(application.Crc), 0x80000, application.Length));
    EXPECT_EQ(entry(1), std::string(10, '\0')) << "section 3 is never activated";
    // The user disk follows directly behind the system disk, so its address depends on the length
    // of section 6: 0x900000 + 3000 = 0x900BB8.
    EXPECT_EQ(entry(2), expected(0x1111, 0x900000 + 3000, 1000));
    EXPECT_EQ(entry(3), expected(0x2222, 0x900000, 3000));
    EXPECT_EQ(entry(4), expected(static_cast<uint16_t>(loadFile->GetSection(0).Crc), 0, 300));
    EXPECT_EQ(entry(5), std::string(10, '\0')) << "not selected";
    // 1 + 6 * 10 = 61, so three zeros from there on also fix the total length at 64.
    EXPECT_EQ(command.substr(61), std::string(3, '\0'));
    loadFile->Close();
}

TEST_F(BootProtocolTest, ChunksAndStatusReadFromEveryMachineAndTheFirstFailureWins) {
    // Changed by the test while B1's responder may be reading it, hence atomic. The responder
    // captures it by reference to see the new value.
    std::atomic<int> chunkStatusOfB{6};
    AddMachine("A1", kPlainInfo, [](const std::string& message) {
        if (static_cast<uint8_t>(message[0]) == 0x55) {
            return std::vector<std::string>{Reply(1)};
        }
        return std::vector<std::string>{Reply(6)};
    });
    AddMachine("B1", kPlainInfo, [&](const std::string& message) {
        if (static_cast<uint8_t>(message[0]) == 0x55) {
            return std::vector<std::string>{Reply(1)};
        }
        return std::vector<std::string>{Reply(static_cast<uint8_t>(chunkStatusOfB.load()))};
    });
    ASSERT_EQ(protocol_.Connect(), kBootOk);
    // Both machines have to answer 0x55 with status 1 before chunks can follow.
    ASSERT_EQ(protocol_.BeginTransfer(4, 0x80000, 8192), kBootOk);
    const std::vector<std::string> received = Received();
    const std::string begin = received.back();
    // The section number is not sent as it is: section 4 becomes area code 1. Address and length
    // follow in bytes 2 to 9.
    EXPECT_EQ(static_cast<uint8_t>(begin[1]), 1) << "area code of the application";
    EXPECT_EQ(begin.substr(2, 8), Be32(0x80000) + Be32(8192));

    const std::string chunk(4096, 'z');
    // The last argument is the status expected from the machines, and both send 6 here.
    EXPECT_EQ(protocol_.SendChunk(reinterpret_cast<const uint8_t*>(chunk.data()), 4096, 6),
              kBootOk);
    // Only B1 changes. A1 still answers 6, so the error can come only from reading the second
    // machine's status too.
    chunkStatusOfB = 9;
    EXPECT_EQ(protocol_.SendChunk(reinterpret_cast<const uint8_t*>(chunk.data()), 4096, 6),
              kBootUnexpectedStatus);
    // Sections run from 0 to 7, which makes 8 the first invalid one.
    EXPECT_EQ(protocol_.BeginTransfer(8, 0, 0), kBootBadArgument);
}

} // namespace
} // namespace fernwick
