#pragma once

// The drives a stick file can be written to. A drive is a writable mount of a
// whole block-device file system: no pseudo or network file system, no read-only
// mount, no squashfs image, no bind mount of a file or a subfolder; a FUSE mount
// backed by a block device (fuseblk, as exFAT and NTFS sticks are often mounted)
// is a drive like any other. The disks of the running system are never drives:
// a disk holding /, /boot, /boot/efi, /usr, /var, /home or an active swap area,
// with every mount of it (other partitions of the same disk, and the disks under
// a device mapper or RAID device, included). Its key is its mount point. It is
// removable when its disk says so or sits on USB; every other block device is
// fixed. Fixed drives come first and removable ones after them, each in
// mount-table order, so the stick plugged in last comes last.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fernwick {

enum class DriveType { Removable, Fixed };

struct Drive {
    std::string mountPoint; // the drive's name
    std::string device;     // what is mounted ("/dev/sdb1")
    std::string fileSystem; // "vfat", "fuseblk", ...
    DriveType type = DriveType::Fixed;
    std::string label; // the volume label, empty when it has none or it is unknown
    uint64_t size = 0; // bytes, 0 when unknown
    // The device its files are on, as DriveFolder::Device tells it for the drive's
    // root (st_dev; on Windows the volume serial number); 0 when unknown.
    uint64_t deviceNumber = 0;
};

class DriveSource {
public:
    virtual ~DriveSource() = default;
    // The drives present now; false (and no drives) when they cannot be listed.
    virtual bool ListDrives(std::vector<Drive>& drives) = 0;
};

// Where MountTableDrives reads the system's state; every path can point at a fixture.
struct DriveSystemFiles {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysfs = "/sys";
    std::string swaps = "/proc/swaps";
    std::string udevData = "/run/udev/data"; // b<major>:<minor> per block device
    std::string byLabel = "/dev/disk/by-label";
};

// The drives of a mount table in the format of /proc/self/mountinfo, with the block
// devices described by a sysfs tree and their labels by udev's data or the
// by-label links.
class MountTableDrives : public DriveSource {
public:
    explicit MountTableDrives(DriveSystemFiles files = {});
    bool ListDrives(std::vector<Drive>& drives) override;

private:
    struct Mount;
    // The sysfs folder of the block device of a mount, or empty when it is none.
    std::string BlockDeviceFolder(const std::string& majorMinor, const std::string& fileSystem,
                                  const std::string& source) const;
    DriveType TypeOf(const std::string& blockFolder) const;
    std::string LabelOf(const std::string& blockFolder) const;
    // The disks of the running system's own mounts and swap areas.
    std::vector<std::string> SystemDisks(const std::vector<Mount>& mounts) const;

    DriveSystemFiles files_;
};

#ifdef _WIN32
// The drives of a Windows system: each drive letter of a removable or fixed
// volume that has a medium and can be written. The drive of %SystemDrive%, the
// drive of the Windows folder and every other volume on their disks are never
// drives. Its key is its root ("E:\"), its device "\\.\E:". Removable when the
// system says so or the disk sits on USB; fixed drives first, removable ones after
// them, each in letter order.
class VolumeDrives : public DriveSource {
public:
    bool ListDrives(std::vector<Drive>& drives) override;
};
#endif

// The drive source in use: the real mount table (on Windows the drive letters)
// unless one was set.
DriveSource& CurrentDriveSource();
// Sets the drive source in use (none: back to the real one). Not for use while a
// task lists drives.
void SetCurrentDriveSource(DriveSource* source);

} // namespace fernwick
