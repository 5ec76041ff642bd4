#include "platform/os/Drives.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

namespace fernwick {

namespace {

// Mount table fields escape space, tab, newline and backslash as \ and three
// octal digits.
std::string Unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                             (field[i + 3] - '0')));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

bool HasOption(const std::string& options, const std::string& option) {
    std::stringstream list(options);
    for (std::string item; std::getline(list, item, ',');) {
        if (item == option) {
            return true;
        }
    }
    return false;
}

// Files of /proc and sysfs tell no size: they are read until their end.
bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return !file.bad();
}

std::string FirstLine(const std::string& path) {
    std::string text;
    if (!ReadTextFile(path, text)) {
        return {};
    }
    return text.substr(0, text.find('\n'));
}

// The physical disks under a block device: a partition's disk, the disk itself,
// or for a device mapper or RAID device the disks of every device under it. A
// partition of a RAID device (md0p1) has no devices under it of its own: they
// are its whole device's (md0), so the way down starts there.
void CollectDisks(const std::filesystem::path& blockFolder, std::vector<std::string>& disks,
                  int depth = 0) {
    std::error_code error;
    std::filesystem::path device = std::filesystem::canonical(blockFolder, error);
    if (error || depth > 8) {
        return;
    }
    if (std::filesystem::exists(device / "partition", error)) {
        device = device.parent_path();
    }
    bool hasSlaves = false;
    for (const auto& slave : std::filesystem::directory_iterator(device / "slaves", error)) {
        hasSlaves = true;
        CollectDisks(slave.path(), disks, depth + 1);
    }
    if (hasSlaves) {
        return;
    }
    const std::string disk = device.string();
    if (std::find(disks.begin(), disks.end(), disk) == disks.end()) {
        disks.push_back(disk);
    }
}

// udev and the by-label links escape characters of a label as \xNN.
std::string DecodeHexEscapes(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            decoded.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

bool IsSystemMountPoint(const std::string& mountPoint) {
    for (const char* system : {"/", "/boot", "/boot/efi", "/usr", "/var", "/home"}) {
        if (mountPoint == system) {
            return true;
        }
    }
    return false;
}

// The device number of a mount table's "major:minor" field, as stat() gives it
// for the files of that mount; 0 when the field is not one.
uint64_t DeviceNumberOf(const std::string& majorMinor) {
#ifdef _WIN32
    (void)majorMinor; // a Linux mount table names no Windows device
    return 0;
#else
    unsigned major = 0;
    unsigned minor = 0;
    char end = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u%c", &major, &minor, &end) != 2) {
        return 0;
    }
    return static_cast<uint64_t>(makedev(major, minor));
#endif
}

std::atomic<DriveSource*> g_source{nullptr};

} // namespace

struct MountTableDrives::Mount {
    std::string majorMinor;
    std::string root; // the folder of the file system that is mounted
    std::string mountPoint;
    std::string options;
    std::string fileSystem;
    std::string source;
    std::string superOptions;
    std::string blockFolder; // empty when no block device is mounted
    std::vector<std::string> disks;
};

MountTableDrives::MountTableDrives(DriveSystemFiles files) : files_(std::move(files)) {}

bool MountTableDrives::ListDrives(std::vector<Drive>& drives) {
    drives.clear();
    std::string table;
    if (!ReadTextFile(files_.mountInfo, table)) {
        return false;
    }
    std::vector<Mount> mounts;
    std::stringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options [optional fields] -
        // file-system source super-options
        std::stringstream fields(line);
        std::vector<std::string> before;
        std::string field;
        while (fields >> field && field != "-") {
            before.push_back(field);
        }
        Mount mount;
        fields >> mount.fileSystem >> mount.source >> mount.superOptions;
        if (before.size() < 6 || mount.fileSystem.empty()) {
            continue;
        }
        mount.majorMinor = before[2];
        mount.root = Unescape(before[3]);
        mount.mountPoint = Unescape(before[4]);
        mount.options = before[5];
        mount.source = Unescape(mount.source);
        mount.blockFolder = BlockDeviceFolder(mount.majorMinor, mount.fileSystem, mount.source);
        if (!mount.blockFolder.empty()) {
            CollectDisks(mount.blockFolder, mount.disks);
        }
        mounts.push_back(std::move(mount));
    }
    const std::vector<std::string> systemDisks = SystemDisks(mounts);

    std::vector<Drive> fixed;
    std::vector<Drive> removable;
    std::vector<std::string> devicesListed;
    for (const Mount& mount : mounts) {
        if (mount.blockFolder.empty() || HasOption(mount.options, "ro") ||
            HasOption(mount.superOptions, "ro") || mount.fileSystem == "squashfs" ||
            mount.root != "/") {
            continue; // not writable, or not the root of the drive's file system
        }
        const bool onSystemDisk =
            std::any_of(mount.disks.begin(), mount.disks.end(), [&](const std::string& disk) {
                return std::find(systemDisks.begin(), systemDisks.end(), disk) != systemDisks.end();
            });
        std::error_code error;
        const std::string device = std::filesystem::canonical(mount.blockFolder, error).string();
        if (onSystemDisk ||
            std::find(devicesListed.begin(), devicesListed.end(), device) != devicesListed.end()) {
            continue; // the system's own disk, or a second mount of a listed drive
        }
        devicesListed.push_back(device);
        Drive drive;
        drive.mountPoint = mount.mountPoint;
        drive.device = mount.source;
        drive.fileSystem = mount.fileSystem;
        drive.type = TypeOf(mount.blockFolder);
        drive.label = LabelOf(mount.blockFolder);
        drive.deviceNumber = DeviceNumberOf(mount.majorMinor);
        const std::string sectors = FirstLine(mount.blockFolder + "/size");
        if (!sectors.empty() && sectors.find_first_not_of("0123456789") == std::string::npos &&
            sectors.size() < 19) {
            drive.size = std::stoull(sectors) * 512;
        }
        (drive.type == DriveType::Removable ? removable : fixed).push_back(std::move(drive));
    }
    drives = std::move(fixed);
    drives.insert(drives.end(), removable.begin(), removable.end());
    return true;
}

std::vector<std::string> MountTableDrives::SystemDisks(const std::vector<Mount>& mounts) const {
    std::vector<std::string> disks;
    for (const Mount& mount : mounts) {
        if (IsSystemMountPoint(mount.mountPoint)) {
            CollectDisks(mount.blockFolder, disks);
        }
    }
    // /proc/swaps: a header line, then "file-name type size used priority".
    std::string swaps;
    ReadTextFile(files_.swaps, swaps);
    std::stringstream lines(swaps);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::stringstream fields(line);
        std::string name, type;
        if (!(fields >> name >> type)) {
            continue;
        }
        name = Unescape(name);
        if (type == "partition") {
            const std::string folder = BlockDeviceFolder("0:0", "swap", name);
            if (!folder.empty()) {
                CollectDisks(folder, disks);
            }
            continue;
        }
        // A swap file: the disk of the mount that holds it.
        const Mount* holder = nullptr;
        for (const Mount& mount : mounts) {
            const std::string prefix =
                mount.mountPoint.ends_with('/') ? mount.mountPoint : mount.mountPoint + "/";
            if (name.rfind(prefix, 0) == 0 &&
                (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size())) {
                holder = &mount;
            }
        }
        if (holder != nullptr && !holder->blockFolder.empty()) {
            CollectDisks(holder->blockFolder, disks);
        }
    }
    return disks;
}

// The label udev recorded for the device, else the by-label link that points at it.
std::string MountTableDrives::LabelOf(const std::string& blockFolder) const {
    std::error_code error;
    const std::string name = std::filesystem::canonical(blockFolder, error).filename().string();
    const std::string number = FirstLine(blockFolder + "/dev");
    std::string data;
    if (!number.empty() && ReadTextFile(files_.udevData + "/b" + number, data)) {
        std::string plain;
        std::stringstream lines(data);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("E:ID_FS_LABEL_ENC=", 0) == 0) {
                return DecodeHexEscapes(line.substr(18));
            }
            if (line.rfind("E:ID_FS_LABEL=", 0) == 0) {
                plain = line.substr(14);
            }
        }
        if (!plain.empty()) {
            return plain;
        }
    }
    for (const auto& link : std::filesystem::directory_iterator(files_.byLabel, error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(link.path(), linkError);
        if (!linkError && !name.empty() && target.filename() == name) {
            return DecodeHexEscapes(link.path().filename().string());
        }
    }
    return {};
}

// A mount whose device number names a block device. FUSE mounts backed by a block
// device (fuseblk) and some file systems (btrfs) carry an anonymous device number
// instead; for them the source, when it is a device node, names the block device.
std::string MountTableDrives::BlockDeviceFolder(const std::string& majorMinor,
                                                const std::string& fileSystem,
                                                const std::string& source) const {
    std::error_code error;
    if (majorMinor.rfind("0:", 0) != 0) {
        const std::string folder = files_.sysfs + "/dev/block/" + majorMinor;
        return std::filesystem::exists(folder, error) ? folder : std::string();
    }
    if (fileSystem.rfind("fuse.", 0) == 0 || source.rfind("/dev/", 0) != 0) {
        return {}; // pseudo, network and FUSE file systems without a block device
    }
    std::filesystem::path node = source;
    if (const auto resolved = std::filesystem::canonical(node, error); !error) {
        node = resolved; // /dev/mapper/name and /dev/disk/by-* are links
    }
    const std::string name = node.filename().string();
    const std::string folder = files_.sysfs + "/class/block/" + name;
    return !name.empty() && std::filesystem::exists(folder, error) ? folder : std::string();
}

// Removable: the disk's removable flag (the disk is the partition's parent), or a
// disk that sits on USB.
DriveType MountTableDrives::TypeOf(const std::string& blockFolder) const {
    std::error_code error;
    std::filesystem::path device = std::filesystem::canonical(blockFolder, error);
    if (error) {
        return DriveType::Fixed;
    }
    if (std::filesystem::exists(device / "partition", error)) {
        device = device.parent_path();
    }
    const bool removable = FirstLine((device / "removable").string()) == "1";
    const bool onUsb = device.string().find("/usb") != std::string::npos;
    return removable || onUsb ? DriveType::Removable : DriveType::Fixed;
}

DriveSource& CurrentDriveSource() {
    if (DriveSource* source = g_source.load()) {
        return *source;
    }
#ifdef _WIN32
    static VolumeDrives real;
#else
    static MountTableDrives real;
#endif
    return real;
}

void SetCurrentDriveSource(DriveSource* source) {
    g_source.store(source);
}

} // namespace fernwick
