#include "flow/FernwickControl.h"
#include "flow/Tasks.h"
#include "history/CableUpdateRecord.h"
#include "history/StickPreparation.h"
#include "history/UpdateHistory.h"
#include "package/StickFile.h"
#include "platform/os/Drives.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace fernwick {

namespace {

bool HasStickExtension(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    const std::string_view extension = name.substr(name.size() - 4);
    return extension[0] == '.' && (extension[1] | 0x20) == 'c' && (extension[2] | 0x20) == 'l' &&
           (extension[3] | 0x20) == 'o';
}

// Removes every regular file named *.clo in the drive's root other than the stick
// file just written. Folders, links and anything else stay; a file that cannot be
// removed is left and the rest go on. Returns the names removed.
std::vector<std::string> RemoveOlderStickFiles(const std::string& driveRoot,
                                               const std::string& keep) {
    std::vector<std::string> removed;
    std::error_code error;
    std::filesystem::directory_iterator entries(driveRoot, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        std::error_code statusError;
        if (HasStickExtension(name) && name != keep &&
            std::filesystem::is_regular_file(entries->symlink_status(statusError))) {
            if (std::filesystem::remove(entries->path(), statusError)) {
                removed.push_back(name);
            }
        }
    }
    return removed;
}

// The device mounted at a drive root ("/media/stick/"), for the history.
std::string DeviceOfDrive(const std::string& driveRoot) {
    std::vector<Drive> drives;
    if (!CurrentDriveSource().ListDrives(drives)) {
        return {};
    }
    for (const Drive& drive : drives) {
        const std::string root = drive.mountPoint.empty() || drive.mountPoint.back() == '/'
                                     ? drive.mountPoint
                                     : drive.mountPoint + "/";
        if (root == driveRoot) {
            return drive.device;
        }
    }
    return {};
}

} // namespace

std::string StickFileNameFor(const std::string& mainLoadFileName) {
    const size_t separator = mainLoadFileName.find_last_of("\\/");
    std::string element =
        separator == std::string::npos ? mainLoadFileName : mainLoadFileName.substr(separator + 1);
    if (const size_t dot = element.find_last_of('.'); dot != std::string::npos) {
        element.erase(dot);
    }
    return element + ".clo";
}

unsigned PrepareStickTask(TaskController* task) {
    FernwickControl* wizard = FernwickControl::Current();
    const Configuration* configuration = wizard->GetConfiguration();
    const std::string driveRoot = wizard->GetDrivePath();
    wizard->SetBusy(true);
    const std::string stickName = StickFileNameFor(Utf8FromWide(configuration->GetFile()));
    const std::string mainPath = ConfigPathToNative(configuration->GetFile());
    const std::string bootPath = ConfigPathToNative(configuration->GetBootUpdateFile());
    StickPreparation preparation;
    preparation.mode = "wizard";
    preparation.started = HistoryNow();
    preparation.ok = PrepareStickFile(driveRoot + stickName, mainPath, bootPath,
                                      wizard->GetRemovePersonalFiles(), task, &preparation.problem,
                                      &preparation.report);
    preparation.removed = RemoveOlderStickFiles(driveRoot, stickName);
    preparation.ended = HistoryNow();

    // The history entry; one that cannot be written costs the stick nothing.
    preparation.mountPoint = driveRoot;
    preparation.device = DeviceOfDrive(driveRoot);
    preparation.fileName = stickName;
    preparation.package =
        PackageJsonOfFiles(Utf8FromWide(configuration->GetProduct()), mainPath, bootPath);
    std::string problem;
    AppendHistoryEntry(HistoryFilePath(), StickPreparationEntry(preparation), problem);
    wizard->SetBusy(false);
    task->Finish(preparation.ok);
    return 0;
}

} // namespace fernwick
