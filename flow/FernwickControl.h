#pragma once

// The update wizard's brain. At construction it builds every page (texts,
// buttons, options, pictures) and the language table; it tells the wizard engine
// which page comes next from flags that record the user's answers and the machine
// check's results; it reacts to page events (takes over choices, enables Next,
// switches the language, shows the version line); it starts the worker task of a
// page when the page is shown and asks it to stop when the page is left, and moves
// on by itself when a task ends (which task runs and which waits is the
// TaskScheduler's); and it forwards the tasks' notifications from the worker
// thread to the dialog, synchronously. What a worker reads of it is handed to the
// task at its start or read under the controller's lock.

#include "flow/FlowPages.h"
#include "flow/MachineCheck.h"
#include "flow/MachineLines.h"
#include "flow/PersonalFilesRemoval.h"
#include "flow/ProductionTally.h"
#include "flow/TaskScheduler.h"
#include "link/BootProtocol.h"
#include "package/Configuration.h"
#include "platform/os/Drives.h"
#include "platform/ui/Dialog.h"
#include "task/TaskController.h"
#include "task/TaskListener.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/StatusLines.h"
#include "wizard/WizardControl.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fernwick {

// A worker task: runs on its own thread with its controller, ends with exactly one
// TaskController::Finish and returns 0.
using TaskFunction = unsigned (*)(TaskController* task);

class FernwickControl : public WizardControl, public TaskListener, public MachineCheckResults {
public:
    FernwickControl(const Configuration* configuration, WizardFrame* frame,
                    BootProtocol* bootProtocol, ui::Dialog* dialog);
    ~FernwickControl() override;

    // The one controller, through g_wizardControl; none when it is another kind.
    static FernwickControl* Current();

    // The wizard engine's hooks.
    int NextPageId(unsigned kind) override;
    void OnPageShowing(WizardPage* page) override;
    void OnPageHidden(WizardPage* page) override;
    void OnPageShown(WizardPage* page) override;
    void OnPageLeaving(WizardPage* page) override;
    void OnControlChanged(WizardPage* page) override;
    void OnTaskProgress(WizardPage* page) override;
    void OnTaskFinished(WizardPage* page) override;
    void OnTaskStatus(WizardPage* page) override;

    // The task's notifications, on the worker thread: each is sent to the dialog
    // and handled on its thread before the call returns.
    void OnProgressChanged() override;
    void OnFinished() override;
    void OnStatusTextChanged() override;

    // The machine check's results, written by the check's worker before it ends
    // (under the controller's lock: a check that was asked to stop may still be
    // writing while the dialog shows other pages).
    void SetOutcomePage(int id) override;
    void SetBootUpdateNeeded(bool needed) override;
    void SetNewMachineVersion(const MachineVersion& version) override;
    void SetMachinesFound(int count, const DeviceInfo* infos,
                          const int* applicationVersions) override;
    void SetRevisionWordsWritten(int count, const MachineVersion* reported) override;
    void SetRefusedMachines(int count, const bool* refused) override;

    int PageAfterBack();
    int PageAfterNext();
    void ApplyLanguageTag(const WideString& tag);
    void StartTask(TaskFunction function, void* data);
    bool IsPersonalFilesRemovalRequired();
    void CheckMachineDisks();
    int OutcomePage() const;
    // The version words the update writes into converted machines, if any.
    std::optional<MachineVersion> GetNewMachineVersion() const;
    void UpdateVersionText(bool show);
    // The main load file's application version (0 while it cannot be read).
    int PackageApplicationVersion();
    void FillDriveList(ComboBoxPage* page);
    void UpdateDriveNextButton(ComboBoxPage* page);

    // When the dialog has ended: asks a running task to stop, forgets a waiting
    // one, and waits until every worker has ended, handling the dialog's events
    // meanwhile so that a worker waiting for its message gets its answer.
    // Notifications from then on are dropped. Call before destroying anything a
    // task uses.
    void StopTasks();

    // The busy state of the dialog (the wait cursor), from a worker.
    void SetBusy(bool busy);

    const Configuration* GetConfiguration() const { return configuration; }
    BootProtocol* GetBootProtocol() const { return bootProtocol; }
    const std::string& GetDrivePath() const { return drivePath; }
    // The device of the drive chosen, as the drive list showed it (0: unknown).
    uint64_t GetDriveDevice() const { return driveDevice; }
    int64_t GetPageShownTime() const;

    bool GetOfferMethodChoice() const { return offerMethodChoice; }
    bool GetStickChosen() const { return stickChosen; }
    void SetStickChosen(bool value) { stickChosen = value; }
    bool GetPersonalFilesRemovalRequired() const { return personalFiles.IsRequiredNow(); }
    bool GetDisksChecked() const { return personalFiles.DisksChecked(); }
    bool GetTaskFailed() const { return taskFailed; }
    void SetTaskFailed(bool value) { taskFailed = value; }
    bool GetUpdateConfirmed() const { return updateConfirmed; }
    void SetUpdateConfirmed(bool value) { updateConfirmed = value; }
    bool GetRemovePersonalFiles() const { return removePersonalFiles.load(); }
    void SetRemovePersonalFiles(bool value) { removePersonalFiles = value; }
    bool GetBootUpdateNeeded() const;
    bool HasNewMachineVersion() const { return GetNewMachineVersion().has_value(); }
    // What the last check found, for the update history.
    struct FoundMachines {
        int count = 0;
        std::array<DeviceInfo, kMaxMachines> infos{};
        bool versionsKnown = false;
        std::array<int, kMaxMachines> versions{};
        std::array<std::string, kMaxMachines> paths{}; // the device paths they were opened by
        std::array<bool, kMaxMachines> refused{};      // of another kind ("Wrong machine")
        // Null when not known.
        const DeviceInfo* Infos() const { return count > 0 ? infos.data() : nullptr; }
        const int* Versions() const { return versionsKnown ? versions.data() : nullptr; }
    };
    FoundMachines GetMachinesFound() const;
    // The names of the machines found, as the update history names them.
    std::vector<std::string> FoundMachineNames(bool refusedOnly) const;
    // What each machine does during the update: written by the update's worker.
    MachineBoard& GetMachineBoard() { return machineLines.Board(); }
    // The machine lines of the page shown, for tests.
    std::vector<WideString> GetMachineLines() const { return machineLines.Shown(); }
    int GetOutcomePageId() const;
    const WideString& GetVersionText() const { return versionText; }
    bool HasRunningTask() const { return tasks.HasRunningTask(); }
    // What production mode has done since the program started.
    const ProductionTally& GetProductionTally() const { return productionTally; }

    // Machines whose revision words the check wrote and that have not been
    // updated since (0 once they got their own words back or the update began).
    int RevisionWordsOwed() const;

private:
    void AddPages();
    // Gives the machines the check wrote revision words into the words they
    // reported, once the run has left the way to the update; only while no task
    // runs, on the dialog's thread.
    void RestoreRevisionWords();
    // The machine check's results as before any check: no machine found, the
    // outcome as at construction.
    void ForgetLastCheck();
    void SendToDialog(unsigned message);
    // Counts the pass of production mode that the task of page `pageId` ended.
    void TallyProductionPass(int pageId);
    // Production mode is being left: the run goes into the update history, once.
    void CloseProductionRun();
    // The lines below the description of the page just shown, if it has any.
    void ShowPageNote(int pageId);
    // The lines in the description's font, one blank line below it unless `area`
    // says where.
    void ShowNoteLines(const std::vector<WideString>& lines, bool emphasizeFirst,
                       std::optional<ui::Rect> area = std::nullopt);

    std::map<WideString, std::uint16_t> languageTable;
    bool offerMethodChoice;
    bool stickChosen = false;
    PersonalFilesRemoval personalFiles; // the removal flag and whether the disks were asked
    bool taskFailed = false;
    bool updateConfirmed = false;
    std::atomic<bool> removePersonalFiles{false};
    // Guards what the workers write or read while the dialog runs: the check's
    // results and the page-shown time.
    mutable std::mutex sharedMutex;
    bool bootUpdateNeeded = true;
    std::optional<MachineVersion> newMachineVersion;
    FoundMachines machinesFound;
    int outcomePageId = kPageUpdateAvailable;
    int64_t pageShownTime = 0;
    int revisionWordsOwed = 0;
    std::array<MachineVersion, kMaxMachines> reportedWords{};
    WideString versionText;
    std::optional<int> packageApplicationVersion; // read once it is first needed
    BootProtocol* bootProtocol;
    const Configuration* configuration;
    std::string drivePath;
    ui::Dialog* dialog;
    bool languageApplied = false;    // page 0 has been shown once
    WideString chosenDriveText;      // the drive as the drive list showed it when left
    std::vector<Drive> listedDrives; // the drives the drive list shows
    uint64_t driveDevice = 0;        // the device of the drive chosen
    ProductionTally productionTally;
    bool productionRunRecorded = false;
    std::unique_ptr<StatusLines> pageNote; // lines of the page's note while it is shown
    MachineLines machineLines;
    // Last member: destroyed first, after StopTasks has waited for the workers.
    TaskScheduler tasks;
};

} // namespace fernwick
