#pragma once

// The drives a stick file can be written to. A drive is a writable mount of a
// block device: no pseudo or network file system, no read-only mount, no
// squashfs image; a FUSE mount backed by a block device (fuseblk, as exFAT and
// NTFS sticks are often mounted) is a drive like any other. Its name is its mount
// point. It is removable when its disk says so or sits on USB; every other block
// device is fixed. Drives are listed in mount-table order, so the stick plugged in
// last comes last.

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
};

class DriveSource {
public:
    virtual ~DriveSource() = default;
    // The drives present now; false (and no drives) when they cannot be listed.
    virtual bool ListDrives(std::vector<Drive>& drives) = 0;
};

// The drives of a mount table in the format of /proc/self/mountinfo, with the block
// devices described by a sysfs tree. Both paths can point at fixtures.
class MountTableDrives : public DriveSource {
public:
    explicit MountTableDrives(std::string mountInfoPath = "/proc/self/mountinfo",
                              std::string sysfsRoot = "/sys");
    bool ListDrives(std::vector<Drive>& drives) override;

private:
    // The sysfs folder of the block device of a mount, or empty when it is none.
    std::string BlockDeviceFolder(const std::string& majorMinor, const std::string& fileSystem,
                                  const std::string& source) const;
    DriveType TypeOf(const std::string& blockFolder) const;

    std::string mountInfoPath_;
    std::string sysfsRoot_;
};

// The drive source in use: the real mount table unless one was set.
DriveSource& CurrentDriveSource();
// Sets the drive source in use (none: back to the real one). Not for use while a
// task lists drives.
void SetCurrentDriveSource(DriveSource* source);

} // namespace fernwick
