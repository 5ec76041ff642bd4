#include "flow/FernwickControl.h"
#include "flow/Tasks.h"
#include "package/StickFile.h"

#include <filesystem>
#include <string_view>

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
// removed is left and the rest go on.
void RemoveOlderStickFiles(const std::string& driveRoot, const std::string& keep) {
    std::error_code error;
    std::filesystem::directory_iterator entries(driveRoot, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        std::error_code statusError;
        if (HasStickExtension(name) && name != keep &&
            std::filesystem::is_regular_file(entries->symlink_status(statusError))) {
            std::filesystem::remove(entries->path(), statusError);
        }
    }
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
    const bool written =
        PrepareStickFile(driveRoot + stickName, ConfigPathToNative(configuration->GetFile()),
                         ConfigPathToNative(configuration->GetBootUpdateFile()),
                         wizard->GetRemovePersonalFiles(), task);
    RemoveOlderStickFiles(driveRoot, stickName);
    wizard->SetBusy(false);
    task->Finish(written);
    return 0;
}

} // namespace fernwick
