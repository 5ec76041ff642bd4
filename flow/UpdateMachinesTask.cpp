/*
 * Sends the load files to the connected machines and reports how it went. A file that does not
 * open causes no early return: the failure travels in `error`, which skips the transfer, while the
 * board, the history and the final Finish still get their result. The wizard is marked busy from
 * before the files are opened until just before Finish.
 */
#include "flow/FernwickControl.h"
#include "flow/MachineProgressHandler.h"
#include "flow/Tasks.h"
#include "history/CableUpdateRecord.h"
#include "history/UpdateHistory.h"
#include "link/ProgressHandler.h"
#include "package/LoadFile.h"

namespace fernwick {

unsigned UpdateMachinesTask(TaskController* task) {
    FernwickControl* wizard = FernwickControl::Current();
    const Configuration* configuration = wizard->GetConfiguration();
    const WideString mainName = configuration->GetFile();
    const WideString bootName = configuration->GetBootUpdateFile();
    BootProtocol* protocol = wizard->GetBootProtocol();
    wizard->SetBusy(true);
    int error = kBootOk;
    std::unique_ptr<LoadFile> mainFile;
    std::unique_ptr<LoadFile> bootFile;
    const std::string mainPath = mainName.empty() ? std::string() : ConfigPathToNative(mainName);
    const std::string bootPath = bootName.empty() ? std::string() : ConfigPathToNative(bootName);
    // An empty main file name leaves `mainFile` null and so ends in the same error as a file that
    // does not open.
    if (!mainPath.empty()) {
        mainFile = OpenLoadFile(mainPath);
    }
    if (!mainFile) {
        error = kBootLoadFileFailed;
    }
    // The boot file is opened only when the check asked for it and the main file is there. With no
    // boot file named, `bootFile` stays null without an error.
    if (wizard->GetBootUpdateNeeded() && !bootPath.empty() && error == kBootOk) {
        bootFile = OpenLoadFile(bootPath);
        if (!bootFile) {
            error = kBootLoadFileFailed;
        }
    }

    // The history entry of each machine: what the check found, what goes in.
    CableUpdateRecord record(configuration->IsProductionMode() ? "production" : "wizard");
    const FernwickControl::FoundMachines found = wizard->GetMachinesFound();
    record.SetMachines(*protocol, found.Infos(), found.Versions());
    const std::optional<MachineVersion> newVersion = wizard->GetNewMachineVersion();
    // Points into `newVersion`, which lives until the task returns; null means that no new version
    // is set.
    const MachineVersion* version = newVersion ? &*newVersion : nullptr;
    const bool removePersonalFiles = wizard->GetRemovePersonalFiles();
    const LoadFileInfo mainInfo = mainFile ? mainFile->GetInfo() : LoadFileInfo{};
    const LoadFileInfo bootInfo = bootFile ? bootFile->GetInfo() : LoadFileInfo{};
    record.SetPackage(Utf8FromWide(configuration->GetProduct()), mainPath, mainInfo,
                      bootFile ? bootPath : std::string(), bootFile ? &bootInfo : nullptr);
    record.SetUpdate(bootFile != nullptr, removePersonalFiles, version);
    // Reached after a failed open too, so that attempt also gets its history entry.
    record.Start();

    MachineBoard& board = wizard->GetMachineBoard();
    if (error == kBootOk) {
        MachineProgressHandler handler(task, board, wizard);
        error = protocol->UpdateFirmware(bootFile.get(), mainFile.get(), handler,
                                         removePersonalFiles, version);
    }
    // Each machine's own result, for the page that follows: those that took the
    // update run the main load file's application now.
    std::vector<int> results;
    const size_t machines = board.Machines().size();
    // Bounded by both the board and kMaxMachines, so the slot passed on stays below kMaxMachines.
    // A board of 3 machines gives 3 results, in slot order.
    for (size_t slot = 0; slot < machines && slot < size_t{kMaxMachines}; ++slot) {
        results.push_back(protocol->MachineResult(static_cast<int>(slot), error));
    }
    board.Finish(results, mainInfo.ApplicationVersion);
    for (LoadFile* file : {mainFile.get(), bootFile.get()}) {
        if (file != nullptr) {
            file->Close();
        }
    }
    // A history that cannot be written costs the update nothing.
    if (const Outcome recorded = record.Finish(*protocol, error, HistoryFilePath()); !recorded) {
        WarnHistoryNotWritten(recorded);
    }
    wizard->SetBusy(false);
    // Comes last because the controller may be deleted once Finish has announced the end; `task`
    // must not be used after it.
    task->Finish(error == kBootOk);
    return 0;
}

} // namespace fernwick
