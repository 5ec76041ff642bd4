#include "flow/Tasks.h"
#include "platform/os/Clock.h"
#include "platform/os/Drives.h"

#include <vector>

namespace fernwick {

namespace {

// The drives present now as the drive page shows them (mount point, label and
// size), in the order they are listed; none when they cannot be listed.
std::vector<std::string> CurrentDriveNames() {
    std::vector<Drive> drives;
    std::vector<std::string> names;
    if (CurrentDriveSource().ListDrives(drives)) {
        for (const Drive& drive : drives) {
            const std::string root =
                drive.mountPoint.ends_with('/') ? drive.mountPoint : drive.mountPoint + "/";
            names.push_back(root + '\0' + drive.label + '\0' + std::to_string(drive.size));
        }
    }
    return names;
}

} // namespace

unsigned WatchDrivesTask(TaskController* task) {
    std::vector<std::string> previous;
    int changes = 0;
    while (!task->IsCancelRequested()) {
        std::vector<std::string> current = CurrentDriveNames();
        if (current != previous) {
            // Each value differs from the one before, so every change is announced.
            changes = changes + 1 > 100 ? 0 : changes + 1;
            task->SetProgress(changes);
        }
        previous = std::move(current);
        CurrentClock().Sleep(1000);
    }
    task->Finish(true);
    return 0;
}

} // namespace fernwick
