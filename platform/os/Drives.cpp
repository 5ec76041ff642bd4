#include "platform/os/Drives.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::atomic<DriveSource*> g_source{nullptr};

} // namespace

MountTableDrives::MountTableDrives(std::string mountInfoPath, std::string sysfsRoot)
    : mountInfoPath_(std::move(mountInfoPath)), sysfsRoot_(std::move(sysfsRoot)) {}

bool MountTableDrives::ListDrives(std::vector<Drive>& drives) {
    drives.clear();
    std::string table;
    if (!ReadTextFile(mountInfoPath_, table)) {
        return false;
    }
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
        std::string fileSystem, source, superOptions;
        fields >> fileSystem >> source >> superOptions;
        if (before.size() < 6 || fileSystem.empty()) {
            continue;
        }
        const std::string& options = before[5];
        if (HasOption(options, "ro") || HasOption(superOptions, "ro") || fileSystem == "squashfs") {
            continue;
        }
        const std::string device = Unescape(source);
        const std::string blockFolder = BlockDeviceFolder(before[2], fileSystem, device);
        if (blockFolder.empty()) {
            continue;
        }
        drives.push_back(Drive{Unescape(before[4]), device, fileSystem, TypeOf(blockFolder)});
    }
    return true;
}

// A mount whose device number names a block device. FUSE mounts backed by a block
// device (fuseblk) and some file systems (btrfs) carry an anonymous device number
// instead; for them the source, when it is a device node, names the block device.
std::string MountTableDrives::BlockDeviceFolder(const std::string& majorMinor,
                                                const std::string& fileSystem,
                                                const std::string& source) const {
    std::error_code error;
    if (majorMinor.rfind("0:", 0) != 0) {
        const std::string folder = sysfsRoot_ + "/dev/block/" + majorMinor;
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
    const std::string folder = sysfsRoot_ + "/class/block/" + name;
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
    static MountTableDrives real;
    return real;
}

void SetCurrentDriveSource(DriveSource* source) {
    g_source.store(source);
}

} // namespace fernwick
