// The libusb backend against USB devices emulated at the kernel interface: the
// real libusb code talks to umockdev's usbdevfs, whose URBs the test bed relays to
// emulated machines. Runs under umockdev-wrapper.

#include "link/BootProtocol.h"
#include "link/DevicePathFinder.h"
#include "link/ProgressHandler.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/Clock.h"
#include "platform/usb/UsbLink.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestPackage.h"
#include "tests/support/UsbTestBed.h"
#include "tools/demo/DemoPackage.h"
#include "tools/sim/MachineEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <linux/capability.h>
#include <optional>
#include <set>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fernwick {
namespace {

constexpr const char* kClass = "{9d2e4c61-7a38-4b05-8e1f-c4a6b3d25f70}";
constexpr uint8_t kInfoCommand = 0xBB;
constexpr uint8_t kInfoStatus = 8;

std::string PathAt(const std::string& port, const std::string& product = "0e18") {
    return "usb#vid_1a2b&pid_" + product + "#1-" + port + "#" + kClass;
}

class LibUsbTest : public ::testing::Test {
protected:
    // libusb keeps one context for the program, so the program keeps one bus.
    static void SetUpTestSuite() {
        if (test::UsbTestBed::Available()) {
            ::unsetenv("FERNWICK_EMULATOR_DIR");
            bed = new test::UsbTestBed();
        }
    }
    static void TearDownTestSuite() {
        delete bed;
        bed = nullptr;
    }
    void SetUp() override {
        if (bed == nullptr) {
            GTEST_SKIP() << "needs umockdev-wrapper";
        }
        SetCurrentClock(&clock);
    }
    void TearDown() override {
        SetCurrentClock(nullptr);
        if (bed != nullptr) {
            bed->RemoveAll();
        }
    }

    // An emulated machine (its socket in the test's folder) on USB port `port`.
    int AddMachine(const std::string& port, MachineSettings settings = {}, uint16_t vendor = 0x1a2b,
                   uint16_t product = 0x0e18) {
        settings.serial = "PORT" + port;
        settings.storingMessages = 2;
        settings.storingMilliseconds = 20;
        machines.push_back(std::make_unique<MachineEmulator>(folder.Path(), settings));
        EXPECT_TRUE(machines.back()->Start());
        return bed->AddMachine(port, folder.File(machines.back()->SocketName()), vendor, product);
    }

    std::unique_ptr<UsbChannel> Open(const std::string& port) {
        UsbOpenStatus status = UsbOpenStatus::Failed;
        auto channel = CurrentUsbBackend().Open(PathAt(port), status);
        EXPECT_EQ(status, UsbOpenStatus::Opened) << port;
        return channel;
    }

    static bool SendInfoCommand(UsbChannel& channel) {
        std::array<uint8_t, 64> command{};
        command[0] = kInfoCommand;
        size_t done = 0;
        return channel.WriteTries(command.data(), command.size(), done, 5);
    }

    static std::set<std::string> Paths() {
        const std::vector<std::string> paths = CurrentUsbBackend().EnumeratePaths();
        return {paths.begin(), paths.end()};
    }

    static test::UsbTestBed* bed;
    test::TemporaryFolder folder;
    InstantClock clock;
    std::vector<std::unique_ptr<MachineEmulator>> machines;
};

test::UsbTestBed* LibUsbTest::bed = nullptr;

TEST_F(LibUsbTest, FindsTheMachinesByBusPortAndProductAndTalksToThem) {
    AddMachine("2");
    AddMachine("3");
    AddMachine("4.1", {}, 0x1a2b, 0x0e17);
    // Another vendor's device with the machines' interface and product id, and a
    // machine whose port numbers cannot be read: neither is taken for a machine.
    const int stranger = AddMachine("5", {}, 0x1234, 0x0e18);
    AddMachine("0");

    EXPECT_EQ(Paths(), (std::set<std::string>{PathAt("2"), PathAt("3"), PathAt("4.1", "0e17")}));

    std::set<std::string> found;
    DevicePathFinder finder;
    for (int index = 0; finder.Find(u"pid_0e18", index); ++index) {
        found.insert(finder.GetPath());
    }
    EXPECT_EQ(found, (std::set<std::string>{PathAt("2"), PathAt("3")}));
    EXPECT_TRUE(finder.Find(u"pid_0e17", 0));
    EXPECT_EQ(finder.GetPath(), PathAt("4.1", "0e17"));
    EXPECT_FALSE(finder.Find(u"pid_0e17", 1));

    // An empty product id text takes every machine, and still no stranger.
    BootProtocol protocol(u"");
    ASSERT_EQ(protocol.Connect(), kBootOk);
    EXPECT_EQ(protocol.GetDeviceCount(), 3);
    std::array<int, kMaxMachines> versions{};
    EXPECT_EQ(protocol.ReadApplicationVersions(versions.data()), kBootOk);
    EXPECT_EQ(versions[0], 400);
    protocol.Disconnect();
    EXPECT_TRUE(bed->Requests(stranger).empty());
}

TEST_F(LibUsbTest, ScanListsThreeMachines) {
    AddMachine("2");
    AddMachine("3");
    AddMachine("4.2");
    // The tool is another process: its ioctls come to this test's bed through
    // umockdev's socket.
    const std::string out = folder.File("scan.json");
    const std::string command = std::string(FERNWICK_TOOL_PATH) + " scan --pid pid_0e18 --json >" +
                                out + " 2>" + folder.File("scan.err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string json;
    ASSERT_TRUE(ReadWholeFile(out, json, 1 << 20));
    for (const char* port : {"2", "3", "4.2"}) {
        EXPECT_NE(json.find("\"path\":\"" + PathAt(port) + "\""), std::string::npos) << json;
    }
    EXPECT_NE(json.find("\"version\":[4,12,0,0]"), std::string::npos) << json;
}

TEST_F(LibUsbTest, UpdatesTwoMachinesThroughTwoRestarts) {
    AddMachine("2");
    AddMachine("3");
    // The test package's boot file, and a small main file with every section a
    // whole update needs (its disks are real disk images).
    ASSERT_TRUE(test::WriteTestPackage(folder.File("package"), {}));
    std::array<std::optional<std::string>, 8> sections{};
    DemoApplication program;
    program.size = 8192;
    sections[kCoProcessorSection] = std::string(1000, 'c');
    sections[kAuxiliarySection] = std::string(500, 'a');
    sections[kApplicationSection] = BuildDemoApplicationSection(program);
    sections[kUserDiskSection] = BuildDemoDiskImage(0x80000, 1);
    sections[kSystemDiskSection] = BuildDemoDiskImage(0x80000, 2);
    sections[kTctSection] = std::string(256, 't');
    ASSERT_TRUE(WriteWholeFile(folder.File("package/main.ldf"), BuildPlainLoadFile(2, sections)));
    auto mainFile = OpenLoadFile(folder.File("package/main.ldf"));
    auto bootFile = OpenLoadFile(folder.File("package/boot.ldf"));
    ASSERT_TRUE(mainFile && bootFile);
    BootProtocol protocol(u"pid_0e18");
    ASSERT_EQ(protocol.Connect(), kBootOk);
    UpgradeProgressHandler handler(nullptr);
    EXPECT_EQ(protocol.UpdateFirmware(bootFile.get(), mainFile.get(), handler, true, nullptr),
              kBootOk);
    protocol.Disconnect();
    const SectionInfo application = mainFile->GetSection(kApplicationSection);
    for (const auto& machine : machines) {
        const MachineRecord record = machine->Record();
        EXPECT_EQ(record.restarts, 2) << machine->SocketName();
        EXPECT_EQ(record.bootVersion, 7u);
        ASSERT_FALSE(record.sections.empty());
        // The last section stored in the application area (the boot update's
        // preparation program went there first).
        const auto stored =
            std::find_if(record.sections.rbegin(), record.sections.rend(),
                         [](const ReceivedSection& section) { return section.area == 1; });
        ASSERT_NE(stored, record.sections.rend());
        EXPECT_EQ(stored->crc, application.Crc);
        EXPECT_EQ(stored->length, application.Length);
        EXPECT_TRUE(record.faults.empty());
    }
    mainFile->Close();
    bootFile->Close();
}

// Each fault at the kernel interface ends the connection with the link's code.
TEST_F(LibUsbTest, FaultsAtTheKernelInterfaceEndWithTheirResultCodes) {
    const struct {
        const char* name;
        test::UsbFaults faults;
        int expected;
    } cases[] = {
        {"a device that stops reaping", {.stopReaping = true}, kBootWriteFailed},
        {"a stalled IN endpoint", {.stallNextIn = true}, kBootReadFailed},
        {"a short read", {.shortNextIn = 10}, kBootReadFailed},
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.name);
        const int device = AddMachine("2");
        bed->SetFaults(device, fault.faults);
        BootProtocol protocol(u"pid_0e18");
        EXPECT_EQ(protocol.Connect(), fault.expected);
        bed->RemoveAll();
        machines.clear();
    }
}

TEST_F(LibUsbTest, AStallIsClearedSoThatTheNextTransferWorks) {
    const int device = AddMachine("2");
    auto channel = Open("2");
    ASSERT_TRUE(channel);
    bed->SetFaults(device, {.stallNextIn = true});
    ASSERT_TRUE(SendInfoCommand(*channel));
    std::array<uint8_t, 64> reply{};
    size_t done = 0;
    EXPECT_FALSE(channel->ReadTries(reply.data(), reply.size(), done, 10));
    const std::vector<std::string> requests = bed->Requests(device);
    EXPECT_NE(std::find(requests.begin(), requests.end(), "clear-halt 0x81"), requests.end());
    // The reply that met the stall is still the machine's next message.
    EXPECT_TRUE(channel->ReadTries(reply.data(), reply.size(), done, 10));
    EXPECT_EQ(reply[0], kInfoStatus);
}

TEST_F(LibUsbTest, ADeviceThatStopsReapingHasItsTransferCancelled) {
    const int device = AddMachine("2");
    auto channel = Open("2");
    ASSERT_TRUE(channel);
    bed->SetFaults(device, {.stopReaping = true});
    std::array<uint8_t, 64> reply{};
    size_t done = 0;
    EXPECT_FALSE(channel->ReadTries(reply.data(), reply.size(), done, 2));
    const std::vector<std::string> requests = bed->Requests(device);
    EXPECT_NE(std::find(requests.begin(), requests.end(), "discard"), requests.end());
}

TEST_F(LibUsbTest, ARemovedDeviceIsGoneAtOnceAndNotListed) {
    const int device = AddMachine("2");
    auto channel = Open("2");
    ASSERT_TRUE(channel);
    // The readiness transfer is waiting when the device leaves: the read that
    // collects it ends with the removal, long before its ten-minute limit.
    EXPECT_FALSE(channel->IsReadable());
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bed->Remove(device);
    });
    std::array<uint8_t, 64> reply{};
    size_t done = 0;
    EXPECT_FALSE(channel->Read(reply.data(), reply.size(), done, 600000));
    remover.join();
    // A new readiness transfer cannot be submitted: the device reads as ready, so
    // that the storing wait's next read fails at once instead of waiting 60 s.
    EXPECT_TRUE(channel->IsReadable());
    EXPECT_FALSE(channel->ReadTries(reply.data(), reply.size(), done, 10));
    EXPECT_FALSE(SendInfoCommand(*channel));
    EXPECT_TRUE(Paths().empty());
}

TEST_F(LibUsbTest, AReadWaitsForItsOwnTransferWhileOtherDevicesComplete) {
    const int slow = AddMachine("2");
    const int quick = AddMachine("3");
    auto first = Open("2");
    auto second = Open("3");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->IsReadable());
    EXPECT_FALSE(second->IsReadable());
    bed->SetFaults(slow, {.inDelayMilliseconds = 300});
    bed->SetFaults(quick, {.inDelayMilliseconds = 100});
    ASSERT_TRUE(SendInfoCommand(*first));
    ASSERT_TRUE(SendInfoCommand(*second));
    // The second machine's reply completes while the first read waits for its own,
    // which comes later: the first read goes on waiting.
    std::array<uint8_t, 64> reply{};
    size_t done = 0;
    EXPECT_TRUE(first->ReadTries(reply.data(), reply.size(), done, 10));
    EXPECT_EQ(reply[0], kInfoStatus);
    EXPECT_TRUE(second->ReadTries(reply.data(), reply.size(), done, 10));
    EXPECT_EQ(reply[0], kInfoStatus);
}

TEST_F(LibUsbTest, ANodeThisUserMayNotOpenIsReportedAsNoPermission) {
    const int device = AddMachine("2");
    bed->RestrictNode(device);
    // The node's mode refuses everyone but a user who may override file modes;
    // the thread that opens it gives that capability up (capabilities are per
    // thread), so that the test works as root too.
    UsbOpenStatus status = UsbOpenStatus::Opened;
    std::unique_ptr<UsbChannel> channel;
    std::thread other([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                data[0].effective &= ~(1u << capability);
            }
            ::syscall(SYS_capset, &header, data);
        }
        channel = CurrentUsbBackend().Open(PathAt("2"), status);
    });
    other.join();
    EXPECT_EQ(status, UsbOpenStatus::NoPermission);
    EXPECT_FALSE(channel);
}

TEST_F(LibUsbTest, TheToolSaysWhichRuleGrantsAccessToAMachineItMayNotOpen) {
    const int device = AddMachine("2");
    bed->RestrictNode(device);
    // The tool runs without the capabilities that override file modes.
    const std::string err = folder.File("scan.err");
    const std::string command =
        "setpriv --bounding-set -dac_override,-dac_read_search,-fowner -- " +
        std::string(FERNWICK_TOOL_PATH) + " scan --pid pid_0e18 >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string said;
    ASSERT_TRUE(ReadWholeFile(err, said, 1 << 20));
    EXPECT_NE(said.find("machine 1 was found but cannot be opened"), std::string::npos) << said;
    EXPECT_NE(said.find("70-fernwick.rules"), std::string::npos) << said;
    EXPECT_NE(said.find("udevadm control --reload-rules"), std::string::npos) << said;
}

} // namespace
} // namespace fernwick
