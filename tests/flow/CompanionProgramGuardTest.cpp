// The guard of the companion programs against a fixture process tree, a fixture
// autostart folder, a private session bus started for the test, and a helper
// program standing in for a companion program (it records the close requests it
// hears, or the folder it was started in).

#include "flow/CompanionProgramGuard.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/Launch.h"
#include "platform/os/SessionBus.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TimeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fernwick {
namespace {

const std::string kHelper = FERNWICK_COMPANION_HELPER_PATH;

// Waits (real time, at most `seconds`) until `path` exists; its text, or nullopt.
std::optional<std::string> WaitForFile(const std::string& path, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text;
    ReadWholeFile(path, text, 1 << 20);
    return text;
}

// A Unix socket listening at `path` with room for `backlog` connections that
// nobody accepts: a session bus that does not answer. Its descriptor, or -1.
int ListeningBus(const std::string& path, int backlog, sockaddr_un& address) {
    const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (bus < 0 || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(bus, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(bus, backlog) != 0) {
        ::close(bus);
        return -1;
    }
    return bus;
}

class CompanionProgramGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "PATH", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value)
                                                       : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
        std::filesystem::create_directories(folder.File("config/autostart"));
        std::filesystem::create_directories(folder.File("proc"));
    }
    void TearDown() override {
        if (busPid_ > 0) {
            ::kill(busPid_, SIGTERM);
        }
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

    // A private session bus for this test; false where dbus-daemon cannot run.
    bool StartBus() {
        FILE* output = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (output == nullptr) {
            return false;
        }
        char line[1024] = {};
        std::string address;
        if (std::fgets(line, sizeof line, output) != nullptr) {
            address = line;
        }
        if (std::fgets(line, sizeof line, output) != nullptr) {
            busPid_ = std::atoi(line);
        }
        ::pclose(output);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) {
            address.pop_back();
        }
        if (address.empty() || busPid_ <= 0) {
            return false;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }

    // A process in the fixture tree (of another user when `owner` is not -1).
    void AddProcess(int id, const std::string& executable, const std::string& firstArgument,
                    uid_t owner = static_cast<uid_t>(-1)) {
        const std::string base = folder.File("proc/" + std::to_string(id));
        std::filesystem::create_directories(base);
        if (owner != static_cast<uid_t>(-1)) {
            ASSERT_EQ(::lchown(base.c_str(), owner, static_cast<gid_t>(-1)), 0);
        }
        if (!executable.empty()) {
            std::filesystem::create_symlink(executable, base + "/exe");
        }
        ASSERT_TRUE(WriteWholeFile(base + "/cmdline", firstArgument + std::string(1, '\0') + "-x"));
    }

    // The close requests the listening helper heard while the guard was made.
    std::optional<std::string> RequestsHeard() {
        const std::string record = folder.File("heard");
        std::filesystem::remove(record);
        std::filesystem::remove(record + ".ready");
        const std::string command = kHelper + " --listen " + record + " &";
        EXPECT_EQ(std::system(command.c_str()), 0);
        if (!WaitForFile(record + ".ready")) {
            return std::nullopt;
        }
        CompanionProgramGuard guard(folder.File("proc"));
        return WaitForFile(record);
    }

    void AddEntry(const std::string& name, const std::string& exec, const std::string& more = "") {
        ASSERT_TRUE(WriteWholeFile(folder.File("config/autostart/" + name + ".desktop"),
                                   "[Desktop Entry]\nType=Application\nName=" + name +
                                       "\nExec=" + exec + "\n" + more));
    }

    test::TemporaryFolder folder;
    pid_t busPid_ = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(CompanionProgramGuardTest, ARunningCompanionGetsOneCloseRequest) {
    if (!StartBus()) {
        GTEST_SKIP() << "dbus-daemon does not run here";
    }
    const std::string request = "/MSG_TamrelCommunication MSG_TamrelCommunication.Companion "
                                "U3B1F7A20_5C4D_4E8A_9F61_2D0C8B7E4A95 255 255\n";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> processes; // executable, argument
        std::string heard;
        bool otherUser = false; // the processes belong to another user
    } cases[] = {
        {"a native build, named in upper case",
         {{"/usr/bin/bash", "bash"},
          {"/opt/Tools/STITCHBRIDGE.EXE", "/opt/Tools/STITCHBRIDGE.EXE"}},
         request},
        {"a Windows build under a compatibility layer, found by its argument",
         {{"/usr/lib/wine/wine64-preloader", "C:\\Programs\\Hoop\\HoopLinkComms.exe"}},
         request},
        {"both running", {{"", "StitchBridge.exe"}, {"/x/hooplinkcomms.exe", "h"}}, request},
        {"none running", {{"/usr/bin/bash", "bash"}, {"", "stitchbridge"}}, ""},
        {"only another user's", {{"/opt/StitchBridge.exe", "StitchBridge.exe"}}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.File("proc"));
        std::filesystem::create_directories(folder.File("proc"));
        if (c.otherUser && ::getuid() != 0) {
            continue; // only root can give a fixture folder to another user
        }
        int id = 100;
        for (const auto& [executable, argument] : c.processes) {
            AddProcess(id++, executable, argument,
                       c.otherUser ? ::getuid() + 1000 : static_cast<uid_t>(-1));
        }
        EXPECT_EQ(RequestsHeard(), c.heard);
    }
}

TEST_F(CompanionProgramGuardTest, ABusThatAnswersIsKept) {
    if (!StartBus()) {
        GTEST_SKIP() << "dbus-daemon does not run here";
    }
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_TRUE(SessionBusAnswers(kSessionBusTimeoutMilliseconds));
    EXPECT_FALSE(SkipSessionBusUnlessItAnswers(kSessionBusTimeoutMilliseconds));
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), address);
}

TEST_F(CompanionProgramGuardTest, AMissingBusIsQuiet) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SessionBusAddress(), "");
    AddProcess(7, "/opt/StitchBridge.exe", "StitchBridge.exe");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.File("no-bus")).c_str(), 1);
    { CompanionProgramGuard guard(folder.File("proc")); }
    // Nothing to see: the guard neither fails nor waits.
}

TEST_F(CompanionProgramGuardTest, TheStartUpEntryIsStartedInItsProgramsFolder) {
    const std::string helperFolder = std::filesystem::path(kHelper).parent_path().string();
    const std::string home = folder.File("home");
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    // A script without "#!": a shell would run it, the program file itself does not.
    const std::string script = folder.File("no-interpreter-line");
    ASSERT_TRUE(WriteWholeFile(script, "pwd > " + folder.File("first") + "\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A descriptor of this process without close-on-exec: the companion must not get it.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    // Relative to this process's folder, with a '/' even when the helper is here.
    std::string relativeHelper =
        std::filesystem::relative(kHelper, std::filesystem::current_path()).string();
    if (relativeHelper.find('/') == std::string::npos) {
        relativeHelper = "./" + relativeHelper;
    }
    const std::string started = kHelper + " --started ";
    const std::string alone = "0 /dev/null\n1 /dev/null\n2 /dev/null\n";
    const struct {
        const char* name;
        std::string stitchBridge; // Exec values; empty: no entry; "<fifo>", "<zero>": that
        std::string hoopLink;
        std::string startedBy; // which record shows up; empty: none
        std::string record;    // what it holds
        std::string more = {}; // more lines of the first entry
    } cases[] = {
        {"the first name", started + folder.File("first"), "", "first", helperFolder},
        {"only the second name", "", started + folder.File("second"), "second", helperFolder},
        {"both names: the first", started + folder.File("first"), started + folder.File("second"),
         "first", helperFolder},
        {"a quoted program with a field code",
         "\"" + kHelper + "\" %U --started " + folder.File("first"), "", "first", helperFolder},
        {"a bare file name, found in PATH, in the home folder",
         "fernwick-test-companion --started " + folder.File("first"), "", "first", home},
        {"a relative path, from this folder", relativeHelper + " --started " + folder.File("first"),
         "", "first", helperFolder},
        {"no entry", "", "", "", ""},
        {"a script without an interpreter line is not run", script, "", "", ""},
        {"a program that is not there", folder.File("none") + " --started x", "", "", ""},
        {"only the standard streams, on /dev/null",
         kHelper + " --descriptors " + folder.File("first"), "", "first", alone},
        {"hidden by the user", started + folder.File("first"), "", "", "", "Hidden=true\n"},
        {"turned off by the user", started + folder.File("first"), "", "", "",
         "X-GNOME-Autostart-enabled=false\n"},
        {"its TryExec program is not there", started + folder.File("first"), "", "", "",
         "TryExec=" + folder.File("none") + "\n"},
        {"its TryExec program is there", started + folder.File("first"), "", "first", helperFolder,
         "TryExec=fernwick-test-companion\nHidden=false\n"},
        {"a FIFO as the first entry", "<fifo>", started + folder.File("second"), "second",
         helperFolder},
        {"/dev/zero as the first entry", "<zero>", started + folder.File("second"), "second",
         helperFolder},
    };
    ::setenv("PATH", (helperFolder + ":/usr/bin:/bin").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.File("config/autostart"));
        std::filesystem::create_directories(folder.File("config/autostart"));
        for (const char* record : {"first", "second"}) {
            std::filesystem::remove(folder.File(record));
        }
        const std::string first = folder.File("config/autostart/StitchBridge.exe.desktop");
        if (c.stitchBridge == "<fifo>") {
            ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
        } else if (c.stitchBridge == "<zero>") {
            std::filesystem::create_symlink("/dev/zero", first);
        } else if (!c.stitchBridge.empty()) {
            AddEntry("StitchBridge.exe", c.stitchBridge, c.more);
        }
        if (!c.hoopLink.empty()) {
            AddEntry("HoopLinkComms.exe", c.hoopLink);
        }
        {
            test::TimeLimit limit(c.name);
            CompanionProgramGuard guard(folder.File("proc"));
        }
        if (c.startedBy.empty()) {
            EXPECT_FALSE(WaitForFile(folder.File("first"), 1));
            continue;
        }
        EXPECT_EQ(WaitForFile(folder.File(c.startedBy)), c.record);
        const std::string other = c.startedBy == "first" ? "second" : "first";
        EXPECT_FALSE(std::filesystem::exists(folder.File(other)));
    }
    ::close(inherited);
}

// A bus that takes the connection and never answers (a stopped bus daemon): the
// close request is given up on, and the guard's ends do not wait for it for long.
TEST_F(CompanionProgramGuardTest, ABusThatNeverAnswersIsGivenUpOn) {
    const std::string socketPath = folder.File("stalled-bus");
    sockaddr_un address{};
    const int bus = ListeningBus(socketPath, 8, address);
    ASSERT_GE(bus, 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
    AddProcess(7, "/opt/StitchBridge.exe", "StitchBridge.exe");
    {
        test::TimeLimit limit("a signal to a stalled bus", std::chrono::seconds(15));
        EXPECT_FALSE(SendSessionSignal("/a", "a.b", "c", 1, 2));
    }
    {
        test::TimeLimit limit("the guard with a stalled bus", std::chrono::seconds(15));
        CompanionProgramGuard guard(folder.File("proc"));
        EXPECT_TRUE(guard.WaitForCloseRequest());
    }
    {
        // At the wizard's start such a bus is set aside for the whole run.
        test::TimeLimit limit("the probe of a stalled bus", std::chrono::seconds(15));
        EXPECT_FALSE(SessionBusAnswers(500));
        EXPECT_TRUE(SkipSessionBusUnlessItAnswers(500));
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), kNoSessionBus);
        EXPECT_EQ(SessionBusAddress(), "");
        EXPECT_FALSE(SkipSessionBusUnlessItAnswers(500)) << "no bus: nothing to set aside";
    }
    // A program started from here gets the address as it was given.
    const std::string script = folder.File("tell-bus");
    // Written aside and renamed: the file appears only with its text in it.
    ASSERT_TRUE(WriteWholeFile(
        script, "#!/bin/sh\nprintf %s \"$DBUS_SESSION_BUS_ADDRESS\" > " + folder.File("told.part") +
                    " && mv " + folder.File("told.part") + " " + folder.File("told") + "\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_TRUE(LaunchDetached({script}, folder.Path()));
    EXPECT_EQ(WaitForFile(folder.File("told")), "unix:path=" + socketPath);
    ::close(bus);
}

// A bus that does not even take the connection (its queue of connections waiting
// to be accepted is full): the connect too is given up on at the deadline.
TEST_F(CompanionProgramGuardTest, ABusThatTakesNoConnectionIsGivenUpOn) {
    const std::string socketPath = folder.File("full-bus");
    sockaddr_un address{};
    const int bus = ListeningBus(socketPath, 0, address);
    ASSERT_GE(bus, 0);
    // Connections nobody accepts, until the queue takes no more.
    std::vector<int> waiting;
    for (int i = 0; i < 64; ++i) {
        const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(peer, 0);
        waiting.push_back(peer);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
            break;
        }
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
    {
        test::TimeLimit limit("a signal to a bus that takes no connection",
                              std::chrono::seconds(15));
        EXPECT_FALSE(SendSessionSignal("/a", "a.b", "c", 1, 2, 500));
        EXPECT_FALSE(SessionBusAnswers(500));
    }
    // Closing the bus ends the connects left waiting.
    ::close(bus);
    for (const int peer : waiting) {
        ::close(peer);
    }
}

} // namespace
} // namespace fernwick
