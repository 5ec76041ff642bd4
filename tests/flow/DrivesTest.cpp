// The drives a stick can be written to: read from a mount table and a sysfs tree
// made by the test, watched by the drive task, listed on the drive page.

#include "flow/Tasks.h"
#include "tests/flow/WizardFlowHarness.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace fernwick {
namespace {

using test::FixedDrive;
using test::RemovableDrive;

class MountTableFixture : public ::testing::Test {
protected:
    // A block device in the sysfs tree: its folder under devices/, its number
    // under dev/block/, and its name under class/block/.
    void Device(const std::string& path, const std::string& number, bool partition,
                const std::string& removable = "0") {
        const std::filesystem::path deviceFolder = sysfs() / "devices" / path;
        std::filesystem::create_directories(deviceFolder);
        if (partition) {
            ASSERT_TRUE(WriteWholeFile((deviceFolder / "partition").string(), "1\n"));
            ASSERT_TRUE(WriteWholeFile((deviceFolder.parent_path() / "removable").string(),
                                       removable + "\n"));
        } else {
            ASSERT_TRUE(WriteWholeFile((deviceFolder / "removable").string(), removable + "\n"));
        }
        std::filesystem::create_directories(sysfs() / "dev/block");
        std::filesystem::create_directories(sysfs() / "class/block");
        std::filesystem::create_directory_symlink(deviceFolder, sysfs() / "dev/block" / number);
        std::filesystem::create_directory_symlink(deviceFolder, sysfs() / "class/block" /
                                                                    deviceFolder.filename());
    }
    std::filesystem::path sysfs() const { return folder.File("sys"); }

    test::TemporaryFolder folder;
};

TEST_F(MountTableFixture, WritableMountsOfBlockDevicesAreDrivesInTableOrder) {
    Device("pci0000:00/ata1/host0/block/sda/sda2", "8:2", true);
    Device("pci0000:00/ata1/host0/block/sda/sda3", "8:3", true);
    Device("pci0000:00/usb1/1-1/host6/block/sdb/sdb1", "8:17", true);
    Device("pci0000:00/usb1/1-1/host6/block/sdb/sdb2", "8:18", true);
    Device("pci0000:00/usb2/2-1/host7/block/sdc/sdc1", "8:33", true);
    Device("pci0000:00/mmc0/block/mmcblk0/mmcblk0p1", "179:1", true, "1");
    Device("virtual/block/loop0", "7:0", false);
    const std::string table =
        "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "30 27 0:20 / /proc rw,nosuid - proc proc rw\n"
        "31 27 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "32 27 7:0 / /snap/core/1 ro,nodev - squashfs /dev/loop0 ro\n"
        "33 27 8:17 / /media/user/MY\\040STICK rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
        "34 27 0:55 / /media/user/EXFAT rw,nosuid - fuseblk /dev/sdc1 rw,user_id=0\n"
        "35 27 8:18 / /media/user/LOCKED ro,nosuid - vfat /dev/sdb2 ro\n"
        "36 27 0:60 / /home/user/remote rw - fuse.sshfs user@host:/ rw\n"
        "37 27 179:1 / /media/card rw - ext4 /dev/mmcblk0p1 rw\n"
        "38 27 0:23 / /tmp rw - tmpfs tmpfs rw\n"
        "39 27 8:3 / /data rw,relatime - ext4 /dev/sda3 rw\n"
        "40 27 7:0 / /mnt/image rw - ext4 /dev/loop0 rw\n";
    ASSERT_TRUE(WriteWholeFile(folder.File("mountinfo"), table));
    MountTableDrives source(folder.File("mountinfo"), sysfs().string());
    std::vector<Drive> drives;
    ASSERT_TRUE(source.ListDrives(drives));
    const std::vector<std::pair<std::string, DriveType>> expected = {
        {"/", DriveType::Fixed},
        {"/media/user/MY STICK", DriveType::Removable},
        {"/media/user/EXFAT", DriveType::Removable},
        {"/media/card", DriveType::Removable},
        {"/data", DriveType::Fixed},
        {"/mnt/image", DriveType::Fixed},
    };
    ASSERT_EQ(drives.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(drives[i].mountPoint, expected[i].first) << i;
        EXPECT_EQ(drives[i].type, expected[i].second) << drives[i].mountPoint;
    }
    EXPECT_EQ(drives[2].device, "/dev/sdc1");
    EXPECT_EQ(drives[2].fileSystem, "fuseblk");
}

TEST_F(MountTableFixture, AMissingMountTableListsNothing) {
    MountTableDrives missing(folder.File("absent"), sysfs().string());
    std::vector<Drive> drives{FixedDrive("/old")};
    EXPECT_FALSE(missing.ListDrives(drives));
    EXPECT_TRUE(drives.empty());
}

TEST(MountTableDrives, ReadsThisMachinesMountTable) {
    // The files of /proc tell no size; the table must be read all the same. When
    // the root is a writable mount of a block device, it is a drive.
    MountTableDrives real;
    std::vector<Drive> drives;
    ASSERT_TRUE(real.ListDrives(drives));
    struct stat root {};
    struct statvfs rootFileSystem {};
    ASSERT_EQ(::stat("/", &root), 0);
    ASSERT_EQ(::statvfs("/", &rootFileSystem), 0);
    const std::string number =
        std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
    if (major(root.st_dev) != 0 && std::filesystem::exists("/sys/dev/block/" + number) &&
        (rootFileSystem.f_flag & ST_RDONLY) == 0) {
        const bool listed = std::any_of(drives.begin(), drives.end(),
                                        [](const Drive& drive) { return drive.mountPoint == "/"; });
        EXPECT_TRUE(listed) << "the root, block device " << number;
    }
}

// Counts the drive watch's announcements; stops it after a number of them.
class Announcements : public TaskListener {
public:
    void OnProgressChanged() override {
        positions.push_back(task->GetProgress());
        if (static_cast<int>(positions.size()) == stopAfter) {
            task->RequestCancel();
        }
    }
    void OnFinished() override { finished = true; }
    void OnStatusTextChanged() override {}
    TaskController* task = nullptr;
    int stopAfter = 0;
    std::vector<int> positions;
    bool finished = false;
};

// A drive set that changes at every look, or never.
class ChangingDrives : public DriveSource {
public:
    bool ListDrives(std::vector<Drive>& drives) override {
        ++looks;
        drives = {RemovableDrive(changing && looks % 2 == 0 ? "/media/a" : "/media/b")};
        return true;
    }
    bool changing = true;
    int looks = 0;
};

TEST(WatchDrivesTask, AnnouncesEveryChangeWithANewPosition) {
    InstantClock clock;
    SetCurrentClock(&clock);
    ChangingDrives drives;
    SetCurrentDriveSource(&drives);
    Announcements announcements;
    announcements.stopAfter = 102;
    TaskController task(&announcements, nullptr);
    announcements.task = &task;
    WatchDrivesTask(&task);
    SetCurrentDriveSource(nullptr);
    SetCurrentClock(nullptr);

    std::vector<int> expected;
    for (int i = 1; i <= 100; ++i) {
        expected.push_back(i);
    }
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(announcements.positions, expected);
    EXPECT_TRUE(announcements.finished);
    EXPECT_TRUE(task.GetResult());
    EXPECT_EQ(drives.looks, 102) << "one look a second, ending at the next look after the stop";
}

TEST(StickFileName, DropsThePathAndTheExtensionWhateverItsLength) {
    const std::pair<const char*, const char*> cases[] = {
        {"NAME.ld", "NAME.clo"},
        {"NAME.ldf", "NAME.clo"},
        {"fw\\K53_main.ldf", "K53_main.clo"},
        {"fw/sub\\main.firmware", "main.clo"},
        {"archive.tar.ldf", "archive.tar.clo"},
        {"noextension", "noextension.clo"},
        {"dir.d\\plain", "plain.clo"},
    };
    for (const auto& [name, stick] : cases) {
        EXPECT_EQ(StickFileNameFor(name), stick) << name;
    }
}

class DriveList : public test::WizardFlowTest {};

TEST_F(DriveList, KeepsTheUsersChoiceWhileSticksComeAndGo) {
    drives.Set({FixedDrive("/disk"), RemovableDrive("/media/a")});
    StartSmall(test::TestPackage{});
    WalkToDrivePage();
    const auto listed = [&](std::vector<std::string> items) {
        return WaitUntil([&] { return ListItems() == items; }, 10);
    };
    ASSERT_TRUE(listed({"/disk", "/media/a"}));
    EXPECT_EQ(SelectedItem(), "/media/a");
    ChooseItem(0);
    EXPECT_TRUE(IsUsable(kIdNext));

    drives.Set({FixedDrive("/disk"), RemovableDrive("/media/a"), RemovableDrive("/media/b")});
    ASSERT_TRUE(listed({"/disk", "/media/a", "/media/b"}));
    EXPECT_EQ(SelectedItem(), "/disk");
    drives.Set({FixedDrive("/disk"), RemovableDrive("/media/b")});
    ASSERT_TRUE(listed({"/disk", "/media/b"}));
    EXPECT_EQ(SelectedItem(), "/disk");

    drives.Set({});
    ASSERT_TRUE(listed({""}));
    EXPECT_FALSE(IsUsable(kIdNext)) << "nothing to write to";
    drives.Set({RemovableDrive("/media/c")});
    ASSERT_TRUE(listed({"/media/c"}));
    EXPECT_EQ(SelectedItem(), "/media/c");
    EXPECT_TRUE(IsUsable(kIdNext));
}

TEST_F(DriveList, LeavingAndComingBackWaitsForTheOldWatchToEnd) {
    drives.Set({RemovableDrive("/media/a")});
    StartSmall(test::TestPackage{});
    WalkToDrivePage();
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(kIdNext); }));
    Back();
    Next();
    ASSERT_EQ(Page(), 4);
    // The new watch waits for the old one, then fills the list anew.
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(kIdNext); }));
    EXPECT_EQ(ListItems(), std::vector<std::string>{"/media/a"});
    EXPECT_TRUE(control->HasRunningTask());
}

} // namespace
} // namespace fernwick
