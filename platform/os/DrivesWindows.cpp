// The drives of a Windows system: its drive letters, with the same rule as on
// Linux: the system's own disk is never a drive, and removable drives come last.

#include "platform/os/Drives.h"

#include "platform/os/WideText.h"

#include <windows.h>

#include <winioctl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace fernwick {

namespace {

std::string Utf8(const wchar_t* text) {
    return Utf8FromWide(std::u16string(text, text + std::wcslen(text)));
}

// The letter of the drive a path of the environment or the system starts on, as
// an upper-case letter; 0 when it names none.
wchar_t LetterOf(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0' || path[1] != L':') {
        return 0;
    }
    const wchar_t letter = path[0];
    return letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
}

// Whether the disk under a drive letter sits on USB: a USB hard disk reports
// itself as fixed, yet is one the user plugs in.
bool OnUsb(wchar_t letter) {
    const wchar_t device[] = {L'\\', L'\\', L'.', L'\\', letter, L':', L'\0'};
    const HANDLE volume = ::CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
        return false;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    DWORD returned = 0;
    const bool usb = ::DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                       &descriptor, sizeof descriptor, &returned, nullptr) &&
                     returned >= offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(DWORD) &&
                     descriptor.BusType == BusTypeUsb;
    ::CloseHandle(volume);
    return usb;
}

// The physical disks a drive letter's volume lies on (one, or several for a
// spanned or mirrored volume); empty when the system does not tell.
std::vector<DWORD> DisksOf(wchar_t letter) {
    const wchar_t device[] = {L'\\', L'\\', L'.', L'\\', letter, L':', L'\0'};
    const HANDLE volume = ::CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    std::vector<DWORD> disks;
    if (volume == INVALID_HANDLE_VALUE) {
        return disks;
    }
    // Room for a volume over up to 32 disks.
    std::vector<unsigned char> buffer(sizeof(VOLUME_DISK_EXTENTS) + 32 * sizeof(DISK_EXTENT));
    DWORD returned = 0;
    if (::DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                          static_cast<DWORD>(buffer.size()), &returned, nullptr) &&
        returned >= sizeof(VOLUME_DISK_EXTENTS)) {
        const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
        const DWORD count = std::min<DWORD>(extents->NumberOfDiskExtents, 33);
        for (DWORD i = 0; i < count; ++i) {
            disks.push_back(extents->Extents[i].DiskNumber);
        }
    } else {
        STORAGE_DEVICE_NUMBER number{};
        if (::DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                              sizeof number, &returned, nullptr) &&
            number.DeviceType == FILE_DEVICE_DISK) {
            disks.push_back(number.DeviceNumber);
        }
    }
    ::CloseHandle(volume);
    return disks;
}

bool SharesADisk(const std::vector<DWORD>& disks, const std::vector<DWORD>& systemDisks) {
    return std::any_of(disks.begin(), disks.end(), [&](DWORD disk) {
        return std::find(systemDisks.begin(), systemDisks.end(), disk) != systemDisks.end();
    });
}

} // namespace

bool VolumeDrives::ListDrives(std::vector<Drive>& drives) {
    drives.clear();
    const DWORD letters = ::GetLogicalDrives();
    if (letters == 0) {
        return false;
    }
    // The disks of the running system: the system drive and the drive of the
    // Windows folder (usually both C:).
    wchar_t windowsFolder[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryW(windowsFolder, MAX_PATH + 1);
    const wchar_t systemLetter = LetterOf(::_wgetenv(L"SystemDrive"));
    const wchar_t windowsLetter = LetterOf(windowsFolder);
    // Other volumes of the system's disks (a D: partition beside C:) are the
    // system's too.
    std::vector<DWORD> systemDisks;
    for (const wchar_t letter : {systemLetter, windowsLetter}) {
        if (letter != 0) {
            const std::vector<DWORD> disks = DisksOf(letter);
            systemDisks.insert(systemDisks.end(), disks.begin(), disks.end());
        }
    }
    // A card reader without a card must not bring up the system's "insert a disk"
    // box while the volumes are asked.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
    std::vector<Drive> removable;
    for (int index = 0; index < 26; ++index) {
        if ((letters & (1u << index)) == 0) {
            continue;
        }
        const auto letter = static_cast<wchar_t>(L'A' + index);
        if (letter == systemLetter || letter == windowsLetter) {
            continue;
        }
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        const UINT type = ::GetDriveTypeW(root);
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) {
            continue; // network shares, optical drives, RAM disks, letters of nothing
        }
        wchar_t label[MAX_PATH + 1] = {};
        wchar_t fileSystem[MAX_PATH + 1] = {};
        DWORD flags = 0;
        DWORD serial = 0;
        if (!::GetVolumeInformationW(root, label, MAX_PATH + 1, &serial, nullptr, &flags,
                                     fileSystem, MAX_PATH + 1) ||
            (flags & FILE_READ_ONLY_VOLUME) != 0) {
            continue; // no medium, or one that cannot be written
        }
        if (SharesADisk(DisksOf(letter), systemDisks)) {
            continue;
        }
        Drive drive;
        drive.mountPoint = Utf8(root);
        drive.device = std::string("\\\\.\\") + static_cast<char>(letter) + ":";
        drive.fileSystem = Utf8(fileSystem);
        drive.label = Utf8(label);
        drive.deviceNumber = serial;
        ULARGE_INTEGER total{};
        if (::GetDiskFreeSpaceExW(root, nullptr, &total, nullptr)) {
            drive.size = total.QuadPart;
        }
        drive.type =
            type == DRIVE_REMOVABLE || OnUsb(letter) ? DriveType::Removable : DriveType::Fixed;
        (drive.type == DriveType::Removable ? removable : drives).push_back(std::move(drive));
    }
    ::SetThreadErrorMode(previousMode, nullptr);
    for (Drive& drive : removable) {
        drives.push_back(std::move(drive));
    }
    return true;
}

} // namespace fernwick
