/*
 * Drives CK09USBDev and DevicePathFinder against scripted machines that stand as named entries in
 * a temporary folder. The fixture points the process at that folder and puts in its own clock. A
 * test then starts its machines, gives a device a product id, opens it by index and trades bytes
 * with it, while the script plays the machine's side of the connection. Timeouts are measured on
 * the fixture's clock, so minutes of waiting can be checked exactly.
 */
#include "link/CK09USBDev.h"
#include "link/DevicePathFinder.h"
#include "platform/os/Clock.h"
#include "tests/support/Environment.h"
#include "tests/support/ScriptedMachine.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace fernwick {
namespace {

using test::MachineName;
using test::ScriptedMachine;

// Every test runs against the emulated link in a folder of its own, on a clock
// whose waits take no time when nothing answers.
class UsbDeviceTest : public ::testing::Test {
protected:
    // The environment variable and the current clock belong to the whole process, so both are set
    // for each test and undone in TearDown.
    void SetUp() override {
        test::SetEnvironment("FERNWICK_EMULATOR_DIR", folder_.Path());
        SetCurrentClock(&clock_);
    }
    void TearDown() override {
        // Withdraws the pointer before clock_ is destroyed with the fixture; otherwise the global
        // would be left dangling.
        SetCurrentClock(nullptr);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }
    // The caller owns the machine and keeps it in a local declared before the device, so the
    // device is destroyed first. A machine that is not ready fails the test but is still returned.
    // The empty default script is for tests that only look machines up or open them.
    std::unique_ptr<ScriptedMachine> Machine(const std::string& name,
                                             ScriptedMachine::Script script = {}) {
        auto machine = std::make_unique<ScriptedMachine>(folder_.Path(), name, std::move(script));
        EXPECT_TRUE(machine->Ready()) << name;
        return machine;
    }

    // Outlives the machines, which are locals of the test bodies and are gone before the fixture's
    // members are destroyed.
    test::TemporaryFolder folder_;
    InstantClock clock_;
    // Handed to devices by address; as a member it stays valid longer than a device local to a
    // test.
    const WideString productId_ = u"pid_0e18";
};

TEST_F(UsbDeviceTest, OpensNothingWithoutAMachine) {
    CK09USBDev device;
    device.SetProductId(&productId_);
    // The folder is empty, so even index 0 has no match, and the failed open must leave no handle
    // behind.
    EXPECT_FALSE(device.Open(0));
    EXPECT_EQ(device.GetHandle(), nullptr);
    EXPECT_TRUE(device.Close());
    EXPECT_TRUE(device.Close()) << "closing a closed device does nothing";
}

TEST_F(UsbDeviceTest, CountsOnlyMachinesOfTheModelInEnumerationOrder) {
    // The other model sorts between the two matching machines (by vendor id).
    const auto first = Machine(MachineName("pid_0e18", "A1", "1000"));
    const auto other = Machine(MachineName("pid_0e13", "B1", "2000"));
    const auto second = Machine(MachineName("pid_0e18", "C1", "3000"));
    // A plain file under a fitting name: it must not become index 2 of pid_0e18.
    std::ofstream(folder_.File(MachineName("pid_0e18", "D1-not-a-socket"))) << "x";
    // The last field of this name is no interface class, so the machine is not counted, not even
    // for an empty product id.
    const auto noClass = Machine("usb#vid_1a2b&pid_0e18#E1#no-class");

    // An empty product id fits both models, so its indexes run A1, B1, C1. With pid_0e18 the B1
    // machine is skipped and index 1 is C1. The product id is compared with case, and a negative
    // index finds nothing.
    const struct {
        std::u16string productId;
        int index;
        std::string serial; // empty: not found
    } cases[] = {
        {u"pid_0e18", 0, "A1"}, {u"pid_0e18", 1, "C1"}, {u"pid_0e18", 2, ""},
        {u"pid_0e13", 0, "B1"}, {u"pid_0e13", 1, ""},   {u"", 0, "A1"},
        {u"", 1, "B1"},         {u"", 2, "C1"},         {u"", 3, ""},
        {u"PID_0E18", 0, ""},   {u"pid_0e18", -1, ""},
    };
    for (const auto& c : cases) {
        DevicePathFinder finder;
        const bool found = finder.Find(c.productId, c.index);
        EXPECT_EQ(found, !c.serial.empty()) << Utf8FromWide(c.productId) << " #" << c.index;
        if (found) {
            // The serial stands between two # marks in the path; searching with both keeps a part
            // of another field from matching.
            EXPECT_NE(finder.GetPath().find("#" + c.serial + "#"), std::string::npos)
                << finder.GetPath();
        }
    }

    CK09USBDev device;
    device.SetProductId(&productId_);
    // The device has to count as the finder does: index 1 is C1, not the B1 machine that sorts
    // between.
    ASSERT_TRUE(device.Open(1));
    EXPECT_NE(device.OpenedPath().find("C1"), std::string::npos);
    EXPECT_EQ(device.LastOpenStatus(), UsbOpenStatus::Opened);
}

TEST_F(UsbDeviceTest, TheInterfaceClassMatchesInAnyCase) {
    // Only the class is in capitals here. The product id stays in lower case because it is matched
    // exactly.
    const auto upper = Machine("usb#vid_1a2b&pid_0e18#U1#{9D2E4C61-7A38-4B05-8E1F-C4A6B3D25F70}");
    DevicePathFinder finder;
    EXPECT_TRUE(finder.Find(u"pid_0e18", 0));
}

TEST_F(UsbDeviceTest, MovesWholeMessagesBothWays) {
    const auto machine =
        Machine(MachineName("pid_0e18", "A1"), [](ScriptedMachine::Connection connection) {
            // Answers one message per command until Receive gives an empty string, which ends the
            // script.
            for (std::string command; !(command = ScriptedMachine::Receive(connection)).empty();) {
                // 6 + 10 + 48 = 64 bytes, the size the test asks for in one read.
                ScriptedMachine::Send(connection,
                                      "reply:" + command.substr(0, 10) + std::string(48, '.'));
            }
        });
    CK09USBDev device;
    device.SetProductId(&productId_);
    ASSERT_TRUE(device.Open(0));

    // 10 + 54 = 64 bytes. The machine echoes the first ten, so the reply shows that the text
    // arrived.
    const std::string command = "command-01" + std::string(54, '\0');
    int written = 0;
    ASSERT_TRUE(device.Write(reinterpret_cast<const uint8_t*>(command.data()), 64, written));
    EXPECT_EQ(written, 64);
    uint8_t reply[64] = {};
    int read = 0;
    ASSERT_TRUE(device.Read(reply, 64, read));
    EXPECT_EQ(read, 64);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 16), "reply:command-01");

    // The same exchange through the timed calls, on the connection that is already open.
    ASSERT_TRUE(device.WriteTimed(reinterpret_cast<const uint8_t*>(command.data()), 64, written));
    ASSERT_TRUE(device.ReadTimed(reply, 64, read));
    EXPECT_EQ(read, 64);
    EXPECT_TRUE(device.GetHandle()->IsReadable() == false) << "nothing more was sent";
}

TEST_F(UsbDeviceTest, ASilentMachineEndsEveryWaitWithAFailure) {
    // Declared before the machine because the script holds a reference to it and runs until the
    // machine is gone.
    std::atomic<bool> release{false};
    const auto machine = Machine(MachineName("pid_0e18", "A1"), [&](ScriptedMachine::Connection) {
        // Keeps the connection open without reading or sending; returning here would hang up
        // instead. This sleep takes real time, unlike waits on the fixture's clock.
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Lets the machine go however the test ends, before it is joined.
    const struct Release {
        // Locals are destroyed in reverse order, so this object must stay below machine. Above it,
        // the machine would wait for a script that nobody releases.
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{release};
    CK09USBDev device;
    device.SetProductId(&productId_);
    ASSERT_TRUE(device.OpenOverlapped(0));
    uint8_t reply[64];
    // Starts at -1 so that the 0 expected below must come from the failed read.
    int read = -1;

    int64_t before = clock_.NowMilliseconds();
    EXPECT_FALSE(device.ReadTimed(reply, 64, read));
    EXPECT_EQ(read, 0);
    EXPECT_EQ(clock_.NowMilliseconds() - before, 10 * 200) << "ten tries of 200 ms";

    before = clock_.NowMilliseconds();
    EXPECT_FALSE(device.Read(reply, 64, read));
    EXPECT_EQ(clock_.NowMilliseconds() - before, 60000) << "a blocking read gives up after 60 s";

    // Fill the connection until the machine would have to read, then time out.
    const std::string chunk(4096, 'x');
    // One try per call: the loop ends at the first chunk that no longer goes through.
    size_t sent = 0;
    while (device.GetHandle()->WriteTries(reinterpret_cast<const uint8_t*>(chunk.data()),
                                          chunk.size(), sent, 1)) {
    }
    int written = 0;
    // Taken anew, since the failed try that ended the loop may have moved the clock.
    before = clock_.NowMilliseconds();
    EXPECT_FALSE(device.WriteTimed(reinterpret_cast<const uint8_t*>(chunk.data()), 4096, written));
    EXPECT_EQ(clock_.NowMilliseconds() - before, 5 * 200) << "five tries of 200 ms";
}

TEST_F(UsbDeviceTest, AMachineThatHangsUpFailsTheRead) {
    // The empty script returns at once, which closes the machine's side while the device is still
    // open.
    const auto machine = Machine(MachineName("pid_0e18", "A1"), [](ScriptedMachine::Connection) {});
    CK09USBDev device;
    device.SetProductId(&productId_);
    ASSERT_TRUE(device.Open(0));
    uint8_t reply[64];
    int read = 0;
    EXPECT_FALSE(device.Read(reply, 64, read));
    // Readable therefore means that a read will not wait, not that a message is there.
    EXPECT_TRUE(device.GetHandle()->IsReadable()) << "a hang-up is ready to be read";
}

TEST_F(UsbDeviceTest, OnlyTheEmulatedLinkIsSearchedWhileItIsChosen) {
    EXPECT_STREQ(CurrentUsbBackend().Name(), "emulated");
    // An empty value counts as not set. The choice is made anew on each call, so the same process
    // now gets the backend it was built with.
    test::SetEnvironment("FERNWICK_EMULATOR_DIR", "");
#ifdef FERNWICK_HAS_LIBUSB
    EXPECT_STREQ(CurrentUsbBackend().Name(), "libusb");
#else
    EXPECT_STREQ(CurrentUsbBackend().Name(), "no USB backend");
#endif
}

} // namespace
} // namespace fernwick
