#include "flow/FernwickControl.h"
#include "flow/Tasks.h"
#include "history/CableUpdateRecord.h"
#include "history/StickPreparation.h"
#include "history/UpdateHistory.h"
#include "package/StickFile.h"
#include "platform/os/Drives.h"

#include <cstdio>
#include <vector>

namespace fernwick {

namespace {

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

void WarnHistoryNotWritten(const Outcome& failure) {
    std::fprintf(stderr, "fernwick: warning: the update history was not written: %s\n",
                 failure.Message().c_str());
}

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
    // Written only onto the device chosen: a drive unmounted since, whose mount
    // point is now a folder of another disk, gets nothing.
    const uint64_t device = wizard->GetDriveDevice();
    preparation.ok = PrepareStickFile(driveRoot + stickName, mainPath, bootPath,
                                      wizard->GetRemovePersonalFiles(), task, &preparation.problem,
                                      &preparation.report, OlderStickFiles::Remove,
                                      device != 0 ? std::optional<uint64_t>(device) : std::nullopt);
    // Older stick files went only once the new one was in place; after a failure
    // the stick keeps the file that worked.
    preparation.removed = preparation.report.removed;
    preparation.ended = HistoryNow();

    // The history entry; one that cannot be written costs the stick nothing.
    preparation.mountPoint = driveRoot;
    preparation.device = DeviceOfDrive(driveRoot);
    preparation.fileName = stickName;
    preparation.package =
        PackageJsonOfFiles(Utf8FromWide(configuration->GetProduct()), mainPath, bootPath);
    if (const Outcome recorded =
            AppendHistoryEntry(HistoryFilePath(), StickPreparationEntry(preparation));
        !recorded) {
        WarnHistoryNotWritten(recorded);
    }
    wizard->SetBusy(false);
    task->Finish(preparation.ok);
    return 0;
}

} // namespace fernwick
