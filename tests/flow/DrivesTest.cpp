// The drives a stick can be written to: read from a mount table and a sysfs tree
// made by the test, watched by the drive task, listed on the drive page.

#include "flow/DriveItemTexts.h"
#include "flow/Tasks.h"
#include "tests/flow/WizardFlowHarness.h"
#include "text/LocalizedStrings.h"

#include <functional>

namespace fernwick {
namespace {

using test::FixedDrive;
using test::RemovableDrive;

// Builds a small sysfs tree for tests that write their own mount table. Only devices passed to
// Device get a number and a name to be found by; the disk above a partition exists just as a
// folder with its `removable` file.
class MountTableFixture : public ::testing::Test {
protected:
    // A block device in the sysfs tree: its folder under devices/, its number
    // under dev/block/, and its name under class/block/.
    void Device(const std::string& path, const std::string& number, bool partition,
                const std::string& removable = "0") {
        const std::filesystem::path deviceFolder = sysfs() / "devices" / path;
        std::filesystem::create_directories(deviceFolder);
        // The `removable` flag belongs to the disk, so for a partition it goes into the parent
        // folder. Two partitions of one disk write the same file, and the later call decides its
        // content.
        if (partition) {
            ASSERT_TRUE(WriteWholeFile((deviceFolder / "partition").string(), "1\n"));
            ASSERT_TRUE(WriteWholeFile((deviceFolder.parent_path() / "removable").string(),
                                       removable + "\n"));
        } else {
            ASSERT_TRUE(WriteWholeFile((deviceFolder / "removable").string(), removable + "\n"));
        }
        std::filesystem::create_directories(sysfs() / "dev/block");
        std::filesystem::create_directories(sysfs() / "class/block");
        // Both links lead to the same device folder, so a mount can be traced by its number or by
        // its device name. Creating a link that exists throws, so a number or name may be used
        // once per fixture.
        std::filesystem::create_directory_symlink(deviceFolder, sysfs() / "dev/block" / number);
        std::filesystem::create_directory_symlink(deviceFolder, sysfs() / "class/block" /
                                                                    deviceFolder.filename());
    }
    std::filesystem::path sysfs() const { return folder.File("sys"); }

    test::TemporaryFolder folder;
};

TEST_F(MountTableFixture, WritableMountsOfBlockDevicesAreDrivesFixedOnesFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "the sysfs fixture is made of symbolic links, which cannot be made here";
#endif
    // In this tree both USB disks carry the flag "0" and are still expected as removable, as they
    // sit below a usb folder. The card has no usb in its path but the flag "1". loop0 has neither
    // and counts as fixed.
    Device("pci0000:00/ata1/host0/block/sda/sda2", "8:2", true);
    Device("pci0000:00/ata1/host0/block/sda/sda3", "8:3", true);
    Device("pci0000:00/usb1/1-1/host6/block/sdb/sdb1", "8:17", true);
    Device("pci0000:00/usb1/1-1/host6/block/sdb/sdb2", "8:18", true);
    Device("pci0000:00/usb2/2-1/host7/block/sdc/sdc1", "8:33", true);
    Device("pci0000:00/mmc0/block/mmcblk0/mmcblk0p1", "179:1", true, "1");
    Device("virtual/block/loop0", "7:0", false);
    // Of the twelve mounts four remain. / and /data fall out with the system's disk sda; proc,
    // nfs4, sshfs and tmpfs have no block device; the snap and LOCKED are read-only. EXFAT has the
    // number 0:55, which no device here carries, so it can be found only by its name /dev/sdc1.
    // The \040 in MY\040STICK is an octal escape and must come out as a space.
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
    // The swap table, udev's data and the label links are paths that do not exist: the listing has
    // to succeed without them.
    MountTableDrives source(DriveSystemFiles{folder.File("mountinfo"), sysfs().string(),
                                             folder.File("no-swaps"), folder.File("no-udev"),
                                             folder.File("no-labels")});
    std::vector<Drive> drives;
    ASSERT_TRUE(source.ListDrives(drives));
    // / and /data are on the system's disk.
    const std::vector<std::pair<std::string, DriveType>> expected = {
        {"/mnt/image", DriveType::Fixed},
        {"/media/user/MY STICK", DriveType::Removable},
        {"/media/user/EXFAT", DriveType::Removable},
        {"/media/card", DriveType::Removable},
    };
    // An ASSERT, since the loop indexes both lists. /mnt/image is the last line of the table but
    // comes first as the only fixed drive; the removable ones keep the order of the table.
    ASSERT_EQ(drives.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(drives[i].mountPoint, expected[i].first) << i;
        EXPECT_EQ(drives[i].type, expected[i].second) << drives[i].mountPoint;
    }
    EXPECT_EQ(drives[2].device, "/dev/sdc1");
    EXPECT_EQ(drives[2].fileSystem, "fuseblk");
}

TEST_F(MountTableFixture, AMissingMountTableListsNothing) {
    MountTableDrives missing(DriveSystemFiles{folder.File("absent"), sysfs().string()});
    // The list starts with an old entry to show that a failed reading empties it, so a caller that
    // ignores the result does not go on showing drives that may be gone.
    std::vector<Drive> drives{FixedDrive("/old")};
    EXPECT_FALSE(missing.ListDrives(drives));
    EXPECT_TRUE(drives.empty());
}

TEST(MountTableDrives, ReadsThisMachinesMountTableAndNeverOffersItsRoot) {
    // The files of /proc tell no size; the table must be read all the same. The
    // running system's root is never a drive.
    MountTableDrives real;
    std::vector<Drive> drives;
    ASSERT_TRUE(real.ListDrives(drives));
    for (const Drive& drive : drives) {
        EXPECT_NE(drive.mountPoint, "/");
    }
}

// A machine's block devices, mounts and swap areas, made by the test: a sysfs
// tree, a mount table, /proc/swaps, udev's data and the by-label links.
class SystemFixture {
public:
    // The swap table starts with its heading line alone, which means no active swap; Swap appends
    // below it. The checks are EXPECTs because an ASSERT returns without a value and so cannot
    // stand in a constructor or in List.
    SystemFixture() {
        for (const char* sub : {"sys/dev/block", "sys/class/block", "udev", "by-label"}) {
            std::filesystem::create_directories(folder.File(sub));
        }
        EXPECT_TRUE(WriteWholeFile(folder.File("swaps"), "Filename Type Size Used Priority\n"));
    }
    // A block device: its folder under devices/ (a partition's parent is its
    // disk), its number under dev/block/ and its name under class/block/; `gib`
    // gives its size.
    void Device(const std::string& path, const std::string& number, double gib = 0,
                const std::string& removable = "0") {
        const std::filesystem::path device = sysfs() / "devices" / path;
        std::filesystem::create_directories(device);
        // The path decides: directly below a folder named `block` is a whole disk, as in
        // block/sda, and one level deeper is a partition, as in block/sda/sda1. The same holds for
        // virtual/block/md0 and its partition md0/md0p1.
        const bool partition = device.parent_path().filename() != "block";
        if (partition) {
            EXPECT_TRUE(WriteWholeFile((device / "partition").string(), "1\n"));
            EXPECT_TRUE(
                WriteWholeFile((device.parent_path() / "removable").string(), removable + "\n"));
        } else {
            EXPECT_TRUE(WriteWholeFile((device / "removable").string(), removable + "\n"));
        }
        EXPECT_TRUE(WriteWholeFile((device / "dev").string(), number + "\n"));
        // sysfs gives sizes in sectors of 512 bytes, two to a KiB: 7.5 GiB becomes 7.5 * 1024 *
        // 1024 * 2 = 15728640. The default of 0 writes a size of 0, which does for devices whose
        // size no test reads.
        const auto sectors = static_cast<uint64_t>(gib * 1024 * 1024 * 2);
        EXPECT_TRUE(WriteWholeFile((device / "size").string(), std::to_string(sectors) + "\n"));
        std::filesystem::create_directory_symlink(device, sysfs() / "dev/block" / number);
        std::filesystem::create_directory_symlink(device,
                                                  sysfs() / "class/block" / device.filename());
    }
    // A device mapper device (an LVM volume, an encrypted disk) or a RAID device
    // over the devices `under`.
    void Mapper(const std::string& name, const std::string& number,
                const std::vector<std::string>& under) {
        // The new device sits directly below `block` and so counts as a whole disk. Its `slaves`
        // folder links to the devices underneath, which is the way down from a volume to the real
        // disks. Those devices must have been added before: canonical() throws for a name that is
        // not in class/block yet.
        Device("virtual/block/" + name, number);
        std::filesystem::create_directories(sysfs() / "devices/virtual/block" / name / "slaves");
        for (const std::string& below : under) {
            std::filesystem::create_directory_symlink(
                std::filesystem::canonical(sysfs() / "class/block" / below),
                sysfs() / "devices/virtual/block" / name / "slaves" / below);
        }
    }
    // Writes udev's record of a block device, a file named "b" plus the number, such as b8:17. The
    // label is given twice, plain and with special characters written as \x20 and the like; the
    // caller keeps the two in step.
    void UdevLabel(const std::string& number, const std::string& plain,
                   const std::string& encoded) {
        EXPECT_TRUE(WriteWholeFile(folder.File("udev/b" + number),
                                   "S:disk/by-uuid/1234\nE:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=" +
                                       plain + "\nE:ID_FS_LABEL_ENC=" + encoded + "\n"));
    }
    void LinkLabel(const std::string& encoded, const std::string& device) {
        // The link's target is not created by this fixture, so the link leads nowhere. What it
        // tells is in its own name, the encoded label, and in the last part of its target, the
        // device name.
        std::filesystem::create_symlink("../../" + device, folder.File("by-label/" + encoded));
    }
    // Adds a line to what is already there, so that the heading and earlier swap areas stay.
    void Swap(const std::string& line) {
        std::string swaps;
        ASSERT_TRUE(ReadWholeFile(folder.File("swaps"), swaps, 4096));
        ASSERT_TRUE(WriteWholeFile(folder.File("swaps"), swaps + line + "\n"));
    }
    // Writes the mount table anew and reads it with a new source, so the result depends on nothing
    // but the files as they are at this moment. Devices, labels and swap areas must be in place
    // before the call.
    std::vector<Drive> List(const std::string& mountTable) {
        EXPECT_TRUE(WriteWholeFile(folder.File("mountinfo"), mountTable));
        MountTableDrives source(DriveSystemFiles{folder.File("mountinfo"), sysfs().string(),
                                                 folder.File("swaps"), folder.File("udev"),
                                                 folder.File("by-label")});
        std::vector<Drive> drives;
        EXPECT_TRUE(source.ListDrives(drives));
        return drives;
    }
    std::filesystem::path sysfs() const { return folder.File("sys"); }

    test::TemporaryFolder folder;
};

// The running system: sda holds /boot/efi, / and /home, and a data partition of
// its own; every mount of it is the system's.
constexpr const char* kSystemMounts =
    "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "26 25 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
    "27 25 8:3 / /home rw,relatime - ext4 /dev/sda3 rw\n"
    "28 25 8:4 / /media/user/Spare rw,relatime - ext4 /dev/sda4 rw\n"
    "30 25 0:20 / /proc rw,nosuid - proc proc rw\n"
    "31 25 0:23 / /tmp rw - tmpfs tmpfs rw\n"
    "32 25 8:2 /etc/hostname /etc/hostname rw - ext4 /dev/sda2 rw\n";

// The partitions sda1 to sda4 get the numbers 8:1 to 8:4, which are those used in kSystemMounts; a
// change on one side needs the same change on the other.
void SystemDisk(SystemFixture& system) {
    for (int partition = 1; partition <= 4; ++partition) {
        system.Device("pci0000:00/ata1/host0/block/sda/sda" + std::to_string(partition),
                      "8:" + std::to_string(partition), 100);
    }
}
// Two disks whose first partitions are mirrored as md0; each has a third
// partition of its own.
void MirroredDisks(SystemFixture& system) {
    system.Device("pci0000:00/ata1/host0/block/sda/sda1", "8:1", 10);
    system.Device("pci0000:00/ata1/host0/block/sda/sda3", "8:3", 90);
    system.Device("pci0000:00/ata2/host1/block/sdb/sdb1", "8:17", 10);
    system.Device("pci0000:00/ata2/host1/block/sdb/sdb3", "8:19", 90);
    system.Mapper("md0", "9:0", {"sda1", "sdb1"});
}
// Makes the first partition of a USB disk: "sdb" gives the device sdb1 below a usb folder, with
// the `removable` flag left at "0". The number must be the one the row's mount table uses.
void Stick(SystemFixture& system, const std::string& disk, const std::string& number, double gib) {
    system.Device("pci0000:00/usb1/1-" + disk + "/host6/block/" + disk + "/" + disk + "1", number,
                  gib);
}

TEST(MountTableDrives, OfferWritableDrivesOutsideTheSystemDisksByLabelAndSize) {
#ifdef _WIN32
    GTEST_SKIP() << "the sysfs fixture is made of symbolic links, which cannot be made here";
#endif
    // Each row prepares a system, mounts it and names what must be offered. In the bind mount row
    // one stick appears four times and is offered once: the mounts of /notes.txt and /photos show
    // only a part of it, and /mnt/again repeats a device already listed.
    const struct {
        const char* name;
        std::function<void(SystemFixture&)> prepare;
        std::string mounts;
        // Mount point and item text of each drive offered, in order; the last is
        // the default.
        std::vector<std::pair<std::string, std::string>> offered;
    } rows[] = {
        {"the system disk with several partitions", SystemDisk, kSystemMounts, {}},
        {"a USB stick with a label",
         [](SystemFixture& system) {
             SystemDisk(system);
             Stick(system, "sdb", "8:17", 7.5);
             system.UdevLabel("8:17", "FWSTICK", "FWSTICK");
         },
         std::string(kSystemMounts) +
             "40 25 8:17 / /media/user/FWSTICK rw,nosuid shared:7 - vfat /dev/sdb1 rw\n",
         {{"/media/user/FWSTICK", "FWSTICK (7.5 GB)"}}},
        {"a USB stick without a label",
         [](SystemFixture& system) {
             SystemDisk(system);
             // There is no label here, so the last part of the mount point names the drive. Below
             // one GiB the size is given in MB: 0.9 * 1024 = 921.6, rounded to 922.
             Stick(system, "sdb", "8:17", 0.9);
         },
         std::string(kSystemMounts) +
             "40 25 8:17 / /media/user/3A4B-1C2D rw,nosuid - vfat /dev/sdb1 rw\n",
         {{"/media/user/3A4B-1C2D", "3A4B-1C2D (922 MB)"}}},
        {"two sticks with the same label",
         [](SystemFixture& system) {
             // One label comes from udev's data and the other from a by-label link, and both count
             // alike. As the texts would otherwise both read "FWSTICK (7.5 GB)", each gets its
             // mount point added.
             Stick(system, "sdb", "8:17", 7.5);
             Stick(system, "sdc", "8:33", 7.5);
             system.UdevLabel("8:17", "FWSTICK", "FWSTICK");
             system.LinkLabel("FWSTICK", "sdc1");
         },
         "40 1 8:17 / /media/user/FWSTICK rw - vfat /dev/sdb1 rw\n"
         "41 1 8:33 / /media/user/FWSTICK1 rw - vfat /dev/sdc1 rw\n",
         {{"/media/user/FWSTICK", "FWSTICK (7.5 GB) \u2013 /media/user/FWSTICK"},
          {"/media/user/FWSTICK1", "FWSTICK (7.5 GB) \u2013 /media/user/FWSTICK1"}}},
        {"an ext4 internal data disk, listed before the stick",
         [](SystemFixture& system) {
             // A second internal disk is no system disk and is offered. The mount table has the
             // stick first, yet the fixed drive must come first, which leaves the stick last and
             // thus the default. The sizes 931.5 and 14.9 appear as whole numbers, 932 and 15,
             // while 7.5 elsewhere keeps its decimal.
             SystemDisk(system);
             system.Device("pci0000:00/ata2/host1/block/sdd/sdd1", "8:49", 931.5);
             system.LinkLabel("Data\\x20Disk", "sdd1");
             Stick(system, "sdb", "8:17", 14.9);
         },
         std::string(kSystemMounts) + "40 25 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n"
                                      "41 25 8:49 / /mnt/data rw,relatime - ext4 /dev/sdd1 rw\n",
         {{"/mnt/data", "Data Disk (932 GB)"}, {"/media/user/STICK", "STICK (15 GB)"}}},
        {"a bind mount of a file and of a folder of a stick",
         [](SystemFixture& system) { Stick(system, "sdb", "8:17", 7.5); },
         "40 1 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n"
         "41 1 8:17 /notes.txt /home/user/notes.txt rw - vfat /dev/sdb1 rw\n"
         "42 1 8:17 /photos /home/user/photos rw - vfat /dev/sdb1 rw\n"
         "43 1 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n",
         {{"/media/user/STICK", "STICK (7.5 GB)"}}},
        {"a read-only stick",
         [](SystemFixture& system) { Stick(system, "sdb", "8:17", 7.5); },
         "40 1 8:17 / /media/user/LOCKED ro,nosuid - vfat /dev/sdb1 ro\n",
         {}},
        {"a fuseblk stick with a space in its label",
         [](SystemFixture& system) {
             // The mount carries the number 0:55, not the stick's 8:33. The device has to be found
             // by its name sdc1, and its own number then leads to udev's label.
             SystemDisk(system);
             Stick(system, "sdc", "8:33", 28.7);
             system.UdevLabel("8:33", "MY STICK", "MY\\x20STICK");
         },
         std::string(kSystemMounts) +
             "40 25 0:55 / /media/user/MY\\040STICK rw,nosuid - fuseblk /dev/sdc1 "
             "rw,user_id=0\n",
         {{"/media/user/MY STICK", "MY STICK (29 GB)"}}},
        {"a disk holding active swap, and the disks under an LVM root",
         [](SystemFixture& system) {
             // The root's number 254:0 leads to dm-0, its slave sda2 and so to the disk sda, which
             // rules out sda1 at /mnt/old as well.
             system.Device("pci0000:00/ata1/host0/block/sda/sda1", "8:1", 1);
             system.Device("pci0000:00/ata1/host0/block/sda/sda2", "8:2", 99);
             system.Mapper("dm-0", "254:0", {"sda2"});
             system.Device("pci0000:00/ata2/host1/block/sde/sde1", "8:65", 50);
             system.Device("pci0000:00/ata2/host1/block/sde/sde2", "8:66", 8);
             // Swap on sde2 makes the whole disk sde one of the system's, so sde1 at /mnt/spare is
             // withheld although nothing of the system is mounted from it.
             system.Swap("/dev/sde2 partition 8388604 0 -2");
             Stick(system, "sdb", "8:17", 7.5);
         },
         "25 1 254:0 / / rw - ext4 /dev/mapper/vg-root rw\n"
         "26 25 8:1 / /mnt/old rw - ext4 /dev/sda1 rw\n"
         "27 25 8:65 / /mnt/spare rw - ext4 /dev/sde1 rw\n"
         "28 25 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n",
         {{"/media/user/STICK", "STICK (7.5 GB)"}}},
        // RAID and device mapper: the system's disks are found below every layer,
        // and another partition of one of them (sda3, sdb3) is never offered.
        {"/ on a partition of a RAID device",
         [](SystemFixture& system) {
             // The way down has several steps here: md0p1 is a partition of md0, whose slaves sda1
             // and sdb1 lie on sda and sdb. Both disks are the system's, so neither sda3 nor sdb3
             // may be offered.
             MirroredDisks(system);
             system.Device("virtual/block/md0/md0p1", "259:0", 90);
             Stick(system, "sdd", "8:49", 7.5);
         },
         "25 1 259:0 / / rw - ext4 /dev/md0p1 rw\n"
         "26 25 8:3 / /mnt/data rw - ext4 /dev/sda3 rw\n"
         "27 25 8:19 / /mnt/more rw - ext4 /dev/sdb3 rw\n"
         "28 25 8:49 / /media/user/STICK rw - vfat /dev/sdd1 rw\n",
         {{"/media/user/STICK", "STICK (7.5 GB)"}}},
        {"/ on a RAID device made of whole disks",
         [](SystemFixture& system) {
             // The slaves of md127 are whole disks, so the search must not expect a partition with
             // a disk above it. sdc has no part in the array and stays on offer, named after its
             // mount point because it has no label.
             system.Device("pci0000:00/ata1/host0/block/sda", "8:0", 100);
             system.Device("pci0000:00/ata2/host1/block/sdb", "8:16", 100);
             system.Mapper("md127", "9:127", {"sda", "sdb"});
             system.Device("pci0000:00/ata3/host2/block/sdc/sdc1", "8:33", 500);
             Stick(system, "sdd", "8:49", 7.5);
         },
         "25 1 9:127 / / rw - ext4 /dev/md127 rw\n"
         "26 25 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
         "27 25 8:49 / /media/user/STICK rw - vfat /dev/sdd1 rw\n",
         {{"/mnt/backup", "backup (500 GB)"}, {"/media/user/STICK", "STICK (7.5 GB)"}}},
        {"/ encrypted on a partition",
         [](SystemFixture& system) {
             // The partitions come first because Mapper looks up sda2. With dm-0 on top of it,
             // sda3 on the same disk is the system's too.
             SystemDisk(system);
             system.Mapper("dm-0", "254:0", {"sda2"});
             Stick(system, "sdd", "8:49", 7.5);
         },
         "25 1 254:0 / / rw - ext4 /dev/mapper/root_crypt rw\n"
         "26 25 8:3 / /mnt/data rw - ext4 /dev/sda3 rw\n"
         "27 25 8:49 / /media/user/STICK rw - vfat /dev/sdd1 rw\n",
         {{"/media/user/STICK", "STICK (7.5 GB)"}}},
        {"/ on LVM over a partition of a RAID device",
         [](SystemFixture& system) {
             // The deepest stack of the table: dm-1 lies on md0p2, a partition of md0, which lies
             // on sda1 and sdb1. The mounted sdb3 is on the second half of the mirror, so
             // following only the first slave would offer it wrongly.
             MirroredDisks(system);
             system.Device("virtual/block/md0/md0p2", "259:1", 90);
             system.Mapper("dm-1", "254:1", {"md0p2"});
             Stick(system, "sdd", "8:49", 7.5);
         },
         "25 1 254:1 / / rw - ext4 /dev/mapper/vg-root rw\n"
         "26 25 8:19 / /mnt/more rw - ext4 /dev/sdb3 rw\n"
         "27 25 8:49 / /media/user/STICK rw - vfat /dev/sdd1 rw\n",
         {{"/media/user/STICK", "STICK (7.5 GB)"}}},
    };
    // The item texts depend on the language, which is shared by the whole process. It is set to
    // English for the expected texts and put back at the end.
    const uint16_t language = GetStringLanguage();
    SetStringLanguage(kLanguageEnglish);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fixture for every row, because device numbers and names are used again from row
        // to row and their links can be made only once.
        SystemFixture system;
        row.prepare(system);
        const std::vector<Drive> drives = system.List(row.mounts);
        const std::vector<WideString> texts = DriveItemTexts(drives);
        std::vector<std::pair<std::string, std::string>> offered;
        for (size_t i = 0; i < drives.size(); ++i) {
            offered.emplace_back(drives[i].mountPoint, Utf8FromWide(texts[i]));
        }
        // An EXPECT, so a failing row does not end the loop and the language is still restored
        // after the last one.
        EXPECT_EQ(offered, row.offered);
    }
    SetStringLanguage(language);
}

TEST(DriveItemTexts, SizesReadInTheUsersLanguage) {
    Drive stick = test::RemovableDrive("/media/user/FWSTICK");
    stick.label = "FWSTICK";
    // 7 GiB and 512 MiB are exactly 7.5 GiB, so the decimal sign shows. The other drive has no
    // label and takes its name OLD from the mount point; its 950 MiB stay below one GiB and are
    // given in MB.
    stick.size = 7ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024;
    Drive small = test::RemovableDrive("/media/user/OLD");
    small.size = 950ull * 1024 * 1024;
    const std::pair<uint16_t, std::vector<std::string>> cases[] = {
        {kLanguageEnglish, {"FWSTICK (7.5 GB)", "OLD (950 MB)"}},
        {kLanguageGerman, {"FWSTICK (7,5 GB)", "OLD (950 MB)"}},
        {kLanguageFrench, {"FWSTICK (7,5 Go)", "OLD (950 Mo)"}},
    };
    const uint16_t language = GetStringLanguage();
    // German and French write a decimal comma, and French also has its own units, Go and Mo. The
    // order of the two drives in the call is that of the expected texts.
    for (const auto& [caseLanguage, expected] : cases) {
        SetStringLanguage(caseLanguage);
        std::vector<std::string> texts;
        for (const WideString& text : DriveItemTexts({stick, small})) {
            texts.push_back(Utf8FromWide(text));
        }
        EXPECT_EQ(texts, expected) << caseLanguage;
    }
    SetStringLanguage(language);
}

// Counts the drive watch's announcements; stops it after a number of them.
class Announcements : public TaskListener {
public:
    // The controller announces with its mutex released, so this may call GetProgress and
    // RequestCancel on it. The comparison is for equality: the stop is requested once, and a
    // stopAfter of 0 never matches, because the list already holds a position.
    void OnProgressChanged() override {
        positions.push_back(task->GetProgress());
        if (static_cast<int>(positions.size()) == stopAfter) {
            task->RequestCancel();
        }
    }
    void OnFinished() override { finished = true; }
    void OnStatusTextChanged() override {}
    // Set after construction, since the controller needs its listener first and the listener needs
    // the controller to ask for the position. It must be set before the task runs.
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
        // Odd looks give /media/b and even ones /media/a, so with `changing` set every look
        // differs from the one before. The number of drives stays at one: a watch that compared
        // only counts would miss the change.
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
    // The watch runs on this thread and returns only when asked to stop, so the listener has to do
    // that. 102 announcements go just past the point where the positions start again.
    announcements.stopAfter = 102;
    TaskController task(&announcements, nullptr);
    announcements.task = &task;
    WatchDrivesTask(&task);
    // The drive source and the clock are objects of this function, so the process-wide pointers to
    // them are cleared before they go out of scope.
    SetCurrentDriveSource(nullptr);
    SetCurrentClock(nullptr);

    // The first look already counts as a change and gives position 1; the 100th gives 100.
    // Positions are clamped to the range, so a count that went on growing would stand still there.
    // It goes on with 0 instead, and look 102 gives 1 again.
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
    // Both kinds of slash end a folder, also mixed in one name. Only the last dot of the file name
    // starts the extension, so archive.tar stays whole, and the dot in dir.d is part of the folder
    // and cuts nothing off.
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
    // The watch fills the list on its own time, so the test waits for the expected items instead
    // of reading them once. The later checks of selection and button rely on this wait having
    // succeeded.
    const auto listed = [&](std::vector<std::string> items) {
        return WaitUntil([&] { return ListItems() == items; }, 10);
    };
    ASSERT_TRUE(listed({"disk", "a"}));
    // Before the user chooses, the last drive is selected, here the stick. Choosing the disk then
    // makes a selection that differs from the default, so the steps below can tell a kept choice
    // from a newly made one.
    EXPECT_EQ(SelectedItem(), "a");
    ChooseItem(0);
    EXPECT_TRUE(IsUsable(kIdNext));

    drives.Set({FixedDrive("/disk"), RemovableDrive("/media/a"), RemovableDrive("/media/b")});
    ASSERT_TRUE(listed({"disk", "a", "b"}));
    EXPECT_EQ(SelectedItem(), "disk");
    // The stick that leaves is not the chosen drive, and the list is rebuilt around the choice: it
    // must neither move to the new last item nor get lost.
    drives.Set({FixedDrive("/disk"), RemovableDrive("/media/b")});
    ASSERT_TRUE(listed({"disk", "b"}));
    EXPECT_EQ(SelectedItem(), "disk");

    // Without a drive a line under the empty list says what to do; it goes when a
    // drive comes.
    const auto saysInsert = [&] {
        const std::vector<std::string> lines = NoteLines();
        return std::find(lines.begin(), lines.end(), "Insert a USB stick") != lines.end();
    };
    EXPECT_FALSE(saysInsert());
    drives.Set({});
    // A list without drives shows as a single empty item, not as no item at all.
    ASSERT_TRUE(listed({""}));
    EXPECT_FALSE(IsUsable(kIdNext)) << "nothing to write to";
    EXPECT_TRUE(saysInsert());
    drives.Set({RemovableDrive("/media/c")});
    ASSERT_TRUE(listed({"c"}));
    // The disk chosen earlier is gone, so the selection falls to the one drive there is and the
    // user can go on without choosing.
    EXPECT_EQ(SelectedItem(), "c");
    EXPECT_TRUE(IsUsable(kIdNext));
    EXPECT_FALSE(saysInsert());
}

TEST_F(DriveList, LeavingAndComingBackWaitsForTheOldWatchToEnd) {
    // A failed ASSERT inside the helper leaves only the helper; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(StartOnTheDrivePage("/media/a"));
    // Back and Next follow each other without a wait, so the page is entered again while the first
    // watch may still be ending.
    Back();
    Next();
    ASSERT_EQ(Page(), kPageChooseDrive);
    // The new watch waits for the old one, then fills the list anew.
    ASSERT_TRUE(WaitUntil([&] { return IsUsable(kIdNext); }));
    EXPECT_EQ(ListItems(), std::vector<std::string>{"a"});
    // A drive watch goes on until it is asked to stop, so with the list filled there must still be
    // a task running: the new watch.
    EXPECT_TRUE(control->HasRunningTask());
}

} // namespace
} // namespace fernwick
