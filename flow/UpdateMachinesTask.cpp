#include "flow/FernwickControl.h"
#include "flow/Tasks.h"
#include "link/ProgressHandler.h"
#include "package/LoadFile.h"

namespace fernwick {

unsigned UpdateMachinesTask(TaskController* task) {
    FernwickControl* wizard = FernwickControl::Current();
    const Configuration* configuration = wizard->GetConfiguration();
    const WideString mainName = configuration->GetFile();
    const WideString bootName = configuration->GetBootUpdateFile();
    wizard->SetBusy(true);
    int error = kBootOk;
    std::unique_ptr<LoadFile> mainFile;
    std::unique_ptr<LoadFile> bootFile;
    if (!mainName.empty()) {
        mainFile = OpenLoadFile(ConfigPathToNative(mainName));
    }
    if (!mainFile) {
        error = kBootLoadFileFailed;
    }
    if (wizard->GetBootUpdateNeeded() && !bootName.empty() && error == kBootOk) {
        bootFile = OpenLoadFile(ConfigPathToNative(bootName));
        if (!bootFile) {
            error = kBootLoadFileFailed;
        }
    }
    if (error == kBootOk) {
        UpgradeProgressHandler handler(task);
        error = wizard->GetBootProtocol()->UpdateFirmware(bootFile.get(), mainFile.get(), handler,
                                                          wizard->GetRemovePersonalFiles(),
                                                          wizard->GetNewMachineVersion());
    }
    for (LoadFile* file : {mainFile.get(), bootFile.get()}) {
        if (file != nullptr) {
            file->Close();
        }
    }
    wizard->SetBusy(false);
    task->Finish(error == kBootOk);
    return 0;
}

} // namespace fernwick
