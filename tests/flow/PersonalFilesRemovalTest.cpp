// Whether the update removes the personal files: the configuration's switch, and
// on the cable route the disks of the connected machines, asked once per run.

#include "flow/PersonalFilesRemoval.h"
#include "platform/os/Clock.h"
#include "tests/support/Environment.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestPackage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fernwick {
namespace {

using nlohmann::json;

// Runs PersonalFilesRemoval against emulated machines in a separate process and a package written
// to a temporary folder. A test loads a configuration, starts the machines, connects a
// BootProtocol and then asks IsRequired, since a protocol that is not connected gets no disks
// compared. The simulator's folder reaches the code under test through an environment variable,
// and the clock through a global pointer, so both are set before each test and taken back after
// it.
class PersonalFilesRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::SetEnvironment("FERNWICK_EMULATOR_DIR", folder.File("sim"));
        SetCurrentClock(&clock);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the global pointer has to go before the fixture
        // is destroyed.
        SetCurrentClock(nullptr);
        test::UnsetEnvironment("FERNWICK_EMULATOR_DIR");
    }

    // Machines with the package's disks (8192 and 4096 bytes) unless `machines`
    // says otherwise.
    std::unique_ptr<test::SimulatorProcess> StartMachines(const std::vector<json>& machines) {
        // A test may start machines several times in the same folder; emptying it keeps one
        // start's files from the next. The previous simulator must be gone by then.
        std::filesystem::remove_all(folder.File("sim"));
        std::filesystem::create_directories(folder.File("sim"));
        const json config = {{"default", {{"systemDiskLength", 8192}, {"userDiskLength", 4096}}},
                             {"machines", machines}};
        // ASSERT macros need a void function, so a failure here is recorded and the test goes on.
        EXPECT_TRUE(WriteWholeFile(folder.File("sim.json"), config.dump()));
        auto simulator = std::make_unique<test::SimulatorProcess>(
            FERNWICK_SIM_PATH, folder.File("sim"), static_cast<int>(machines.size()),
            folder.File("record.json"), folder.File("sim.json"));
        EXPECT_TRUE(simulator->Ready());
        return simulator;
    }

    Configuration LoadPackage(const test::TestPackage& package) {
        EXPECT_TRUE(test::WriteTestPackage(folder.File("package"), package));
        Configuration configuration;
        EXPECT_TRUE(configuration.Load(folder.File("package/config.ini")));
        return configuration;
    }

    test::TemporaryFolder folder;
    InstantClock clock;
};

TEST_F(PersonalFilesRemovalTest, TheMachinesDisksDecideOnTheCableRoute) {
    test::TestPackage withoutUserDisk;
    withoutUserDisk.userDiskLength = 0;
    test::TestPackage requiredByConfiguration;
    requiredByConfiguration.configLines = "UserDiskUpdate=required\r\n";
    // One differing machine is enough: in "another system disk" the first has the package's 8192
    // bytes and the second 8193, one byte more, which makes the removal required. Lengths that a
    // machine does not report count as different too.
    const struct {
        const char* name;
        test::TestPackage package;
        std::vector<json> machines;
        bool required;
    } cases[] = {
        {"the same disks", {}, {json::object(), json::object()}, false},
        {"required by the configuration", requiredByConfiguration, {json::object()}, true},
        {"another system disk", {}, {json::object(), {{"systemDiskLength", 8193}}}, true},
        {"another user disk", {}, {{{"userDiskLength", 0}}}, true},
        {"no disk lengths reported", {}, {{{"infoRevision", "A"}}}, true},
        {"no extended information", {}, {{{"extendedInfo", false}}}, true},
        {"a package without a user disk", withoutUserDisk, {json::object()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Configuration configuration = LoadPackage(c.package);
        // Declared before the protocol, so it is destroyed after it and the machines outlast the
        // connection.
        const auto simulator = StartMachines(c.machines);
        BootProtocol protocol(u"pid_0e18");
        ASSERT_EQ(protocol.Connect(), kBootOk);
        PersonalFilesRemoval removal(configuration);
        EXPECT_EQ(removal.IsRequired(false, protocol), c.required);
        // Holds for the configuration's case as well: the disks are checked even though the switch
        // alone decides.
        EXPECT_TRUE(removal.DisksChecked());
    }
}

TEST_F(PersonalFilesRemovalTest, NoMachineIsAskedOnTheStickRouteOrWhenDisconnected) {
    const Configuration configuration = LoadPackage({});
    // A length of 1 against the package's 8192 would require the removal, so a false answer below
    // shows that the disks were not compared.
    const auto simulator = StartMachines({{{"systemDiskLength", 1}}});
    BootProtocol protocol(u"pid_0e18");
    ASSERT_EQ(protocol.Connect(), kBootOk);

    PersonalFilesRemoval stick(configuration);
    EXPECT_FALSE(stick.IsRequired(true, protocol));
    EXPECT_FALSE(stick.DisksChecked());

    protocol.Disconnect();
    // With the count still 1, the number of devices cannot tell whether the protocol is connected.
    ASSERT_EQ(protocol.GetDeviceCount(), 1) << "the count outlives the connection";
    PersonalFilesRemoval closed(configuration);
    EXPECT_FALSE(closed.IsRequired(false, protocol));
    EXPECT_FALSE(closed.DisksChecked()) << "a later connection is still asked";

    ASSERT_EQ(protocol.Connect(), kBootOk);
    // The same object now answers true, so the call without a connection did not use up its one
    // check.
    EXPECT_TRUE(closed.IsRequired(false, protocol));
}

TEST_F(PersonalFilesRemovalTest, TheMachinesAreAskedOncePerRunAndARequirementStays) {
    const Configuration configuration = LoadPackage({});
    PersonalFilesRemoval removal(configuration);
    {
        const auto simulator = StartMachines({json::object()});
        BootProtocol protocol(u"pid_0e18");
        ASSERT_EQ(protocol.Connect(), kBootOk);
        EXPECT_FALSE(removal.IsRequired(false, protocol));
    }
    {
        // This user disk differs from the package's 4096 bytes, so asking again would turn the
        // answer to true.
        const auto simulator = StartMachines({{{"userDiskLength", 1}}});
        BootProtocol protocol(u"pid_0e18");
        ASSERT_EQ(protocol.Connect(), kBootOk);
        EXPECT_FALSE(removal.IsRequired(false, protocol)) << "asked once per run";
    }

    // A new object stands for a new run and asks the machines afresh.
    PersonalFilesRemoval later(configuration);
    const auto simulator = StartMachines({{{"userDiskLength", 1}}});
    BootProtocol protocol(u"pid_0e18");
    ASSERT_EQ(protocol.Connect(), kBootOk);
    EXPECT_TRUE(later.IsRequired(false, protocol));
    EXPECT_TRUE(later.IsRequired(true, protocol)) << "once required, also on the stick route";
}

} // namespace
} // namespace fernwick
