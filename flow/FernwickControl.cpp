#include "flow/FernwickControl.h"

#include "flow/DriveItemTexts.h"
#include "flow/FlowPages.h"
#include "flow/Tasks.h"
#include "history/MachineName.h"
#include "history/ProductionRun.h"
#include "history/UpdateHistory.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"
#include "platform/os/Drives.h"
#include "platform/usb/UsbLink.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"

#include <algorithm>
#include <mutex>

namespace fernwick {

namespace {

// Messages the worker's notifications become (the dialog turns them into the
// wizard events 6, 7 and 9).
constexpr unsigned kTaskProgressMessage = 1024 + 1;
constexpr unsigned kTaskFinishedMessage = 1024 + 2;
constexpr unsigned kTaskStatusMessage = 1024 + 3;

constexpr unsigned kNavigationButtons = ShowBack | ShowNext | ShowCancel | ShowTitle;

// The drive's text inside a sentence that may wrap: a size keeps its unit on its
// line ("7.5 GB", never "7.5" and "GB" on two lines).
WideString WithSizesUnbroken(WideString text) {
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == u' ' && text[i - 1] >= u'0' && text[i - 1] <= u'9') {
            text[i] = u'\u00A0';
        }
    }
    return text;
}

// The pages between a check that let the machines be updated and the update:
// revision words the check wrote stay in the machines while one of them shows.
bool IsOnTheWayToTheUpdate(int pageId) {
    switch (pageId) {
    case kPageUpdateAvailable:
    case kPageOlderFirmware:
    case kPageUpToDate:
    case kPageRemovalRequired:
    case kPageRemovalOptional:
    case kPageStartUpdating:
    case kPageUpdating:
        return true;
    default:
        return false;
    }
}

} // namespace

FernwickControl::FernwickControl(const Configuration* configuration_, WizardFrame* frame_,
                                 BootProtocol* bootProtocol_, ui::Dialog* dialog_)
    : WizardControl(frame_), languageTable{{u"de-DE", 1031}, {u"en-US", 1033}, {u"es-ES", 1034},
                                           {u"fr-FR", 1036}, {u"it-IT", 1040}, {u"nl-NL", 1043}},
      offerMethodChoice(!configuration_->IsBootUpdateRequired()), personalFiles(*configuration_),
      bootProtocol(bootProtocol_), configuration(configuration_), dialog(dialog_),
      machineLines(*frame_), tasks(this) {
    AddPages();
    g_wizardControl = this;
}

FernwickControl::~FernwickControl() {
    StopTasks();
    if (g_wizardControl == this) {
        g_wizardControl = nullptr;
    }
}

FernwickControl* FernwickControl::Current() {
    return dynamic_cast<FernwickControl*>(g_wizardControl);
}

void FernwickControl::AddPages() {
    for (std::unique_ptr<WizardPage>& page : BuildFlowPages(*GetProfile())) {
        AddPage(page);
    }
}

int FernwickControl::NextPageId(unsigned kind) {
    switch (kind) {
    case kEventStart:
        return configuration->IsProductionMode() ? kPageProductionStart : kPageLanguage;
    case kEventBack:
        return PageAfterBack();
    case kEventNext:
        return PageAfterNext();
    default:
        return kPageCancelled;
    }
}

int FernwickControl::PageAfterNext() {
    if (configuration->IsProductionMode()) {
        switch (currentPageId) {
        case kPageTurnOn: {
            const int outcome = OutcomePage();
            if (outcome == kPageWrongMachine || outcome == kPageNoMachine) {
                return kPageProductionFailed;
            }
            updateConfirmed = true;
            removePersonalFiles = true;
            return kPageUpdating;
        }
        case kPageUpdating:
            return taskFailed ? kPageProductionFailed : kPageProductionStart;
        case kPageProductionStart:
            return kPageTurnOn;
        case kPageProductionFailed:
            return kPageProductionStart;
        default:
            return kPageCancelled;
        }
    }
    const auto removalPage = [this] {
        return IsPersonalFilesRemovalRequired() ? kPageRemovalRequired : kPageRemovalOptional;
    };
    switch (currentPageId) {
    case kPageLanguage:
        return offerMethodChoice ? kPageMethod : kPageTurnOn;
    case kPageMethod:
        return stickChosen ? removalPage() : kPageTurnOn;
    case kPageRemovalRequired:
        if (!removePersonalFiles) {
            return kPageCancelled;
        }
        return stickChosen ? kPageChooseDrive : kPageStartUpdating;
    case kPageRemovalOptional:
        return stickChosen ? kPageChooseDrive : kPageStartUpdating;
    case kPageChooseDrive:
        return kPagePreparingStick;
    case kPagePreparingStick:
        return taskFailed ? kPageStickFailed : kPageStickPrepared;
    case kPageTurnOn:
        return OutcomePage();
    case kPageUpdateAvailable:
    case kPageOlderFirmware:
    case kPageUpToDate:
        return updateConfirmed ? removalPage() : kPageCancelled;
    case kPageStartUpdating:
        return kPageUpdating;
    case kPageUpdating:
        return taskFailed ? kPageUpdateFailed : kPageUpdateFinished;
    default:
        return kPageCancelled;
    }
}

int FernwickControl::PageAfterBack() {
    if (configuration->IsProductionMode()) {
        switch (currentPageId) {
        case kPageTurnOn:
            return kPageProductionStart;
        case kPageNoMachine:
            return kPageTurnOn;
        default:
            return kPageCancelled;
        }
    }
    switch (currentPageId) {
    case kPageMethod:
        return kPageLanguage;
    case kPageRemovalRequired:
    case kPageRemovalOptional:
    case kPageTurnOn:
    case kPageUpdateAvailable:
    case kPageOlderFirmware:
    case kPageUpToDate:
        return offerMethodChoice ? kPageMethod : kPageLanguage;
    case kPageChooseDrive:
    case kPageStartUpdating:
        return IsPersonalFilesRemovalRequired() ? kPageRemovalRequired : kPageRemovalOptional;
    case kPageNoMachine:
        return kPageTurnOn;
    default:
        return kPageCancelled;
    }
}

void FernwickControl::OnPageShowing(WizardPage* page) {
    if (page != nullptr && page->GetId() == kPageLanguage && !languageApplied) {
        languageApplied = true;
        ApplyLanguageTag(u"en-US");
    }
}

void FernwickControl::OnPageHidden(WizardPage*) {}

void FernwickControl::OnPageShown(WizardPage* page) {
    {
        std::lock_guard guard(sharedMutex);
        pageShownTime = CurrentClock().NowMilliseconds();
    }
    const int id = page != nullptr ? page->GetId() : -1;
    if (id == kPageUpdating) {
        // The update writes the words the machines are to keep.
        SetRevisionWordsWritten(0, nullptr);
    } else if (!IsOnTheWayToTheUpdate(id) && !tasks.HasRunningTask()) {
        RestoreRevisionWords();
    }
    UpdateVersionText(id == kPageLanguage);
    ShowPageNote(id);
    switch (id) {
    case kPageChooseDrive:
        StartTask(WatchDrivesTask, nullptr);
        break;
    case kPagePreparingStick:
        StartTask(PrepareStickTask, nullptr);
        break;
    case kPageTurnOn: {
        // Every check starts afresh: what an earlier one found and decided says
        // nothing about the machines attached now.
        ForgetLastCheck();
        // No results until an update of what this check finds.
        machineLines.Board().Start({});
        // The check waits out its minimum from the time this page was shown,
        // handed to it now: a later showing does not move it.
        const int64_t shownAt = GetPageShownTime();
        tasks.Start(
            kPageTurnOn,
            [this, shownAt](TaskController* task) {
                // A check that was asked to stop may have decided after this page
                // was shown again; it has ended by the time this one starts.
                ForgetLastCheck();
                CheckMachines(task, shownAt);
            },
            bootProtocol);
        break;
    }
    case kPageUpdateAvailable:
    case kPageOlderFirmware:
    case kPageUpToDate: {
        // Each machine with what the update would do to it, so that a question
        // about some of them says which.
        const FoundMachines found = GetMachinesFound();
        machineLines.ShowFound(found.count, {},
                               MachineLines::FoundLines(FoundMachineNames(false), found.Versions(),
                                                        PackageApplicationVersion()));
        break;
    }
    case kPageWrongMachine:
        machineLines.ShowFound(GetMachinesFound().count, FoundMachineNames(true));
        break;
    case kPageUpdating: {
        // Every machine waits until the update's worker moves it on; each is
        // named by its place, its version before the update kept beside it.
        const FoundMachines found = GetMachinesFound();
        std::vector<std::string> places;
        std::vector<int> versions;
        for (int slot = 0; slot < found.count; ++slot) {
            places.push_back(MachineName(found.paths[slot], std::nullopt));
            versions.push_back(found.versionsKnown ? found.versions[slot] : 0);
        }
        machineLines.Board().Start(std::move(places), versions);
        machineLines.ShowStates();
        StartTask(UpdateMachinesTask, nullptr);
        break;
    }
    case kPageUpdateFinished:
    case kPageUpdateFailed:
        machineLines.ShowResults();
        break;
    case kPageProductionFailed:
        if (machineLines.Board().Machines().empty()) {
            // The check stopped the line: the machines it found, and those of
            // another kind.
            machineLines.ShowFound(GetMachinesFound().count, FoundMachineNames(true));
        } else {
            // After a failed update of the batch: what to do, and the machines that failed.
            machineLines.ShowResults(true);
        }
        break;
    case kPageProductionStart:
        stickChosen = false;
        taskFailed = false;
        productionTally.StartRun(CurrentClock().NowMilliseconds(), HistoryNow());
        break;
    case kPageCancelled:
        CloseProductionRun();
        break;
    case kPageNoMachine:
        // A machine that is there but may not be opened is no missing machine:
        // the page says which rule grants access and how to reload the rules.
        if (bootProtocol->Device(0).LastOpenStatus() == UsbOpenStatus::NoPermission) {
            frame->SetDescription(LoadLocalizedString(kStrNoMachineNotAllowed));
        }
        break;
    default:
        break;
    }
}

void FernwickControl::OnPageLeaving(WizardPage* page) {
    if (page == nullptr) {
        return;
    }
    // The page's task, running or waiting, ends with the page; so do its lines.
    tasks.LeavePage(page->GetId());
    pageNote.reset();
    machineLines.Hide();
    const auto checkedIndex = [page] {
        return static_cast<RadioButtonPage*>(page)->GetCheckedIndex();
    };
    switch (page->GetId()) {
    case kPageLanguage:
        if (const WideString* key = static_cast<ComboBoxPage*>(page)->GetSelectedKey()) {
            ApplyLanguageTag(*key);
        } else {
            ApplyLanguageTag(WideString());
        }
        break;
    case kPageMethod:
        stickChosen = checkedIndex() == 1;
        break;
    case kPageRemovalRequired:
    case kPageRemovalOptional:
        removePersonalFiles = checkedIndex() == 0;
        break;
    case kPageChooseDrive: {
        // The drive root: the mount point followed by a separator.
        chosenDriveText = static_cast<ComboBoxPage*>(page)->GetSelectedText();
        const WideString* key = static_cast<ComboBoxPage*>(page)->GetSelectedKey();
        drivePath = key != nullptr ? Utf8FromWide(*key) : std::string();
        // The device it is, so that the stick file goes onto this drive and no
        // other that is mounted at its place by the time it is written.
        driveDevice = 0;
        for (const Drive& drive : listedDrives) {
            if (key != nullptr && WideFromUtf8(drive.mountPoint) == *key) {
                driveDevice = drive.deviceNumber;
            }
        }
        if (!drivePath.empty() && drivePath.back() != '/') {
            drivePath += '/';
        }
        break;
    }
    case kPageUpdateAvailable:
        updateConfirmed = true;
        break;
    case kPageOlderFirmware:
    case kPageUpToDate:
        updateConfirmed = checkedIndex() == 0;
        break;
    default:
        break;
    }
}

void FernwickControl::OnControlChanged(WizardPage* page) {
    if (page == nullptr) {
        return;
    }
    switch (page->GetId()) {
    case kPageLanguage: {
        const WideString* key = static_cast<ComboBoxPage*>(page)->GetSelectedKey();
        ApplyLanguageTag(key != nullptr ? *key : WideString());
        RefreshTexts();
        break;
    }
    case kPageRemovalRequired:
    case kPageStartUpdating: {
        const bool yes = static_cast<RadioButtonPage*>(page)->GetCheckedIndex() == 0;
        frame->SetButtons(kNavigationButtons | (yes ? 0u : unsigned{DisableNext}), true);
        break;
    }
    case kPageChooseDrive:
        UpdateDriveNextButton(static_cast<ComboBoxPage*>(page));
        break;
    default:
        break;
    }
}

// Only a task that drives the page shown (started for it, not asked to stop)
// shows its progress and status there.
void FernwickControl::OnTaskProgress(WizardPage* page) {
    TaskController* task = page != nullptr ? tasks.ShownTask(page->GetId()) : nullptr;
    if (task == nullptr) {
        return;
    }
    if (page->GetId() == kPageUpdating) {
        // The bar tells the whole update, never going back; each machine's line
        // tells its share of the section.
        static_cast<ProgressBarPage*>(page)->SetPos(machineLines.Board().OverallPercent());
    } else if (page->GetKind() == kPageProgressBar) {
        static_cast<ProgressBarPage*>(page)->SetPos(task->GetPercent());
    } else if (page->GetId() == kPageChooseDrive) {
        auto* drivePage = static_cast<ComboBoxPage*>(page);
        FillDriveList(drivePage);
        UpdateDriveNextButton(drivePage);
    }
}

void FernwickControl::OnTaskStatus(WizardPage* page) {
    TaskController* task = page != nullptr ? tasks.ShownTask(page->GetId()) : nullptr;
    if (task != nullptr && page->GetId() == kPageTurnOn) {
        // The check's search, so that the page does not look frozen.
        machineLines.ShowLine(task->GetStatusText());
        return;
    }
    if (task == nullptr || page->GetKind() != kPageProgressBar) {
        return;
    }
    WideString text = task->GetStatusText();
    if (page->GetId() == kPageUpdating) {
        // The whole update's time left, after the step number once it can be told.
        const WideString left = machineLines.Board().TimeLeftText();
        if (!left.empty()) {
            const size_t lineEnd = std::min(text.find(u'\n'), text.size());
            size_t numberEnd = lineEnd;
            while (numberEnd > 0 && text[numberEnd - 1] == u' ') {
                --numberEnd;
            }
            text.replace(numberEnd, lineEnd - numberEnd, u" \u00B7 " + left);
        }
        static_cast<ProgressBarPage*>(page)->SetPos(machineLines.Board().OverallPercent());
    }
    static_cast<ProgressBarPage*>(page)->SetText(text.c_str());
    machineLines.Refresh();
}

// Only the end of a task that drove the page shown until its end moves on; a
// task whose page was left (also in its last moments, when it could no longer
// be asked to stop) ends without moving the wizard. A task that waited for it
// then starts if its page is the page shown.
void FernwickControl::OnTaskFinished(WizardPage*) {
    if (tasks.IsStopping()) {
        return;
    }
    const TaskScheduler::End end = tasks.TakeFinished(currentPageId);
    if (!end.ended) {
        return;
    }
    if (end.moveOn) {
        taskFailed = !end.result;
        TallyProductionPass(currentPageId);
        HandleEvent(kEventNext);
    } else if (!IsOnTheWayToTheUpdate(currentPageId)) {
        // A check left while it wrote revision words: they go back before
        // anything else talks to the machines.
        RestoreRevisionWords();
    }
    tasks.StartWaiting(currentPageId);
}

void FernwickControl::StartTask(TaskFunction function, void* data) {
    tasks.Start(
        currentPageId, [function](TaskController* task) { function(task); }, data);
}

void FernwickControl::StopTasks() {
    // A worker may be waiting for this thread to handle a message it sent just
    // before the dialog ended.
    tasks.Stop([] { ui::Dialog::ProcessEvents(); });
    // The window ended before an update: the machines keep their own words.
    RestoreRevisionWords();
}

void FernwickControl::SetRevisionWordsWritten(int count, const MachineVersion* reported) {
    std::lock_guard guard(sharedMutex);
    revisionWordsOwed = reported != nullptr ? std::clamp(count, 0, kMaxMachines) : 0;
    std::copy(reported, reported + revisionWordsOwed, reportedWords.begin());
}

int FernwickControl::RevisionWordsOwed() const {
    std::lock_guard guard(sharedMutex);
    return revisionWordsOwed;
}

void FernwickControl::RestoreRevisionWords() {
    int count = 0;
    std::array<MachineVersion, kMaxMachines> words{};
    {
        std::lock_guard guard(sharedMutex);
        count = revisionWordsOwed;
        words = reportedWords;
        revisionWordsOwed = 0;
    }
    if (count > 0 && bootProtocol != nullptr) {
        MachineCheck::RestoreVersionWords(*bootProtocol, count, words.data());
    }
}

void FernwickControl::TallyProductionPass(int pageId) {
    if (!configuration->IsProductionMode()) {
        return;
    }
    if (pageId == kPageTurnOn) {
        // A check that lets the batch be updated is counted when the update ends.
        const int outcome = OutcomePage();
        if (outcome == kPageNoMachine) {
            productionTally.AddPassWithoutMachines();
        } else if (outcome == kPageWrongMachine) {
            productionTally.AddBatch(0, GetMachinesFound().count);
        }
    } else if (pageId == kPageUpdating) {
        // Each machine by its own result.
        int updated = 0;
        int failed = 0;
        for (const MachineBoard::Machine& machine : machineLines.Board().Machines()) {
            ++(machine.state == MachineBoard::State::Done ? updated : failed);
        }
        productionTally.AddBatch(updated, failed);
    }
}

void FernwickControl::CloseProductionRun() {
    if (!configuration->IsProductionMode() || !productionTally.RunStarted() ||
        productionRunRecorded) {
        return;
    }
    productionRunRecorded = true;
    // A history that cannot be written costs the closing nothing.
    if (const Outcome recorded = AppendHistoryEntry(
            HistoryFilePath(), ProductionRunEntry(productionTally.Run(HistoryNow())));
        !recorded) {
        WarnHistoryNotWritten(recorded);
    }
}

void FernwickControl::ShowPageNote(int pageId) {
    switch (pageId) {
    case kPageStickPrepared: {
        // Which file went onto which drive, named as the drive list named it.
        const WideString fileName =
            WideFromUtf8(StickFileNameFor(Utf8FromWide(configuration->GetFile())));
        const WideString drive =
            chosenDriveText.empty() ? WideFromUtf8(drivePath) : chosenDriveText;
        ShowNoteLines({FillArguments(LoadLocalizedString(kStrStickWritten),
                                     {fileName, WithSizesUnbroken(drive)})},
                      false);
        break;
    }
    case kPageProductionStart:
        ShowNoteLines(productionTally.Lines(), true);
        break;
    case kPageCancelled:
        // Leaving production mode: what the whole run did, before the dialog ends.
        if (configuration->IsProductionMode() && productionTally.RunStarted()) {
            ShowNoteLines({productionTally.ClosingLine(CurrentClock().NowMilliseconds())}, true);
        }
        break;
    default:
        break;
    }
}

void FernwickControl::ShowNoteLines(const std::vector<WideString>& lines, bool emphasizeFirst,
                                    std::optional<ui::Rect> area) {
    // A paragraph of the description: its font, one blank line below its text.
    const ModelProfile* profile = frame->GetProfile();
    StatusLines::Style style;
    style.font = profile->BodyFont.get();
    style.emphasisFont = emphasizeFirst ? profile->QuestionFont.get() : nullptr;
    style.spacing = 4;
    pageNote = std::make_unique<StatusLines>(
        *frame->GetDialog(), style,
        area ? *area
             : frame->GetAreaBelowDescription(WizardFrame::BelowDescription::AfterBlankLine));
    pageNote->SetLines(lines);
}

void FernwickControl::SendToDialog(unsigned message) {
    if (!tasks.IsStopping() && dialog != nullptr) {
        dialog->SendMessageSync(message);
    }
}

void FernwickControl::OnProgressChanged() {
    SendToDialog(kTaskProgressMessage);
}
void FernwickControl::OnFinished() {
    SendToDialog(kTaskFinishedMessage);
}
void FernwickControl::OnStatusTextChanged() {
    SendToDialog(kTaskStatusMessage);
}

void FernwickControl::SetBusy(bool busy) {
    if (dialog != nullptr) {
        dialog->SetBusy(busy);
    }
}

void FernwickControl::ForgetLastCheck() {
    std::lock_guard guard(sharedMutex);
    machinesFound = FoundMachines{};
    outcomePageId = kPageUpdateAvailable;
}

void FernwickControl::SetOutcomePage(int id) {
    std::lock_guard guard(sharedMutex);
    outcomePageId = id;
}

int FernwickControl::GetOutcomePageId() const {
    std::lock_guard guard(sharedMutex);
    return outcomePageId;
}

void FernwickControl::SetBootUpdateNeeded(bool needed) {
    std::lock_guard guard(sharedMutex);
    bootUpdateNeeded = needed;
}

bool FernwickControl::GetBootUpdateNeeded() const {
    std::lock_guard guard(sharedMutex);
    return bootUpdateNeeded;
}

void FernwickControl::SetMachinesFound(int count, const DeviceInfo* infos,
                                       const int* applicationVersions) {
    std::lock_guard guard(sharedMutex);
    machinesFound.count = std::clamp(count, 0, kMaxMachines);
    std::copy(infos, infos + machinesFound.count, machinesFound.infos.begin());
    for (int slot = 0; slot < machinesFound.count; ++slot) {
        // Read on the check's worker, which has the connection to itself.
        machinesFound.paths[slot] = bootProtocol->Device(slot).OpenedPath();
    }
    machinesFound.versionsKnown = applicationVersions != nullptr;
    if (machinesFound.versionsKnown) {
        std::copy(applicationVersions, applicationVersions + machinesFound.count,
                  machinesFound.versions.begin());
    }
}

FernwickControl::FoundMachines FernwickControl::GetMachinesFound() const {
    std::lock_guard guard(sharedMutex);
    return machinesFound;
}

void FernwickControl::SetRefusedMachines(int count, const bool* refused) {
    std::lock_guard guard(sharedMutex);
    machinesFound.refused.fill(false);
    std::copy(refused, refused + std::clamp(count, 0, kMaxMachines), machinesFound.refused.begin());
}

std::vector<std::string> FernwickControl::FoundMachineNames(bool refusedOnly) const {
    const FoundMachines found = GetMachinesFound();
    std::vector<std::string> names;
    for (int slot = 0; slot < found.count; ++slot) {
        if (!refusedOnly || found.refused[slot]) {
            names.push_back(MachineName(found.paths[slot], found.versionsKnown
                                                               ? std::optional(found.versions[slot])
                                                               : std::nullopt));
        }
    }
    return names;
}

void FernwickControl::SetNewMachineVersion(const MachineVersion& version) {
    std::lock_guard guard(sharedMutex);
    newMachineVersion = version;
}

std::optional<MachineVersion> FernwickControl::GetNewMachineVersion() const {
    std::lock_guard guard(sharedMutex);
    return newMachineVersion;
}

int64_t FernwickControl::GetPageShownTime() const {
    std::lock_guard guard(sharedMutex);
    return pageShownTime;
}

void FernwickControl::ApplyLanguageTag(const WideString& tag) {
    auto found = languageTable.find(tag);
    if (found == languageTable.end()) {
        found = languageTable.find(u"en-US");
    }
    SetLanguage(found->second);
}

bool FernwickControl::IsPersonalFilesRemovalRequired() {
    return personalFiles.IsRequired(stickChosen, *bootProtocol);
}

void FernwickControl::CheckMachineDisks() {
    personalFiles.CheckMachineDisks(*bootProtocol);
}

int FernwickControl::OutcomePage() const {
    return MachineCheck::OutcomePage(GetOutcomePageId(), *bootProtocol);
}

int FernwickControl::PackageApplicationVersion() {
    if (!packageApplicationVersion) {
        std::unique_ptr<LoadFile> mainFile =
            OpenLoadFile(ConfigPathToNative(configuration->GetFile()));
        if (!mainFile) {
            return 0;
        }
        packageApplicationVersion = mainFile->GetInfo().ApplicationVersion;
        mainFile->Close();
    }
    return *packageApplicationVersion;
}

void FernwickControl::UpdateVersionText(bool show) {
    if (versionText.empty()) {
        std::unique_ptr<LoadFile> mainFile =
            OpenLoadFile(ConfigPathToNative(configuration->GetFile()));
        std::unique_ptr<LoadFile> bootFile =
            OpenLoadFile(ConfigPathToNative(configuration->GetBootUpdateFile()));
        const LoadFileInfo mainInfo = mainFile ? mainFile->GetInfo() : LoadFileInfo{};
        const LoadFileInfo bootInfo = bootFile ? bootFile->GetInfo() : LoadFileInfo{};
        versionText =
            FormatVersionLine(mainFile ? &mainInfo : nullptr, bootFile ? &bootInfo : nullptr);
        for (LoadFile* file : {mainFile.get(), bootFile.get()}) {
            if (file != nullptr) {
                file->Close();
            }
        }
    }
    frame->SetVersionText(show ? versionText : WideString());
}

void FernwickControl::FillDriveList(ComboBoxPage* page) {
    WideString remembered;
    bool haveRemembered = false;
    if (page->IsShown()) {
        if (const WideString* key = page->GetSelectedKey()) {
            remembered = *key;
            haveRemembered = true;
        }
    }
    page->ClearItems();
    std::vector<Drive>& drives = listedDrives;
    if (CurrentDriveSource().ListDrives(drives)) {
        // Shown by label and size; the key stays the mount point.
        const std::vector<WideString> texts = DriveItemTexts(drives);
        for (size_t i = 0; i < drives.size(); ++i) {
            page->AddTextItem(texts[i], WideFromUtf8(drives[i].mountPoint));
        }
    }
    if (page->GetItemCount() == 0) {
        page->AddTextItem(WideString(), WideString());
    }
    if (page->IsShown()) {
        page->ApplyItems();
        if (haveRemembered && page->SelectByKey(remembered)) {
            return;
        }
    }
    page->Select(page->GetItemCount() - 1);
}

void FernwickControl::UpdateDriveNextButton(ComboBoxPage* page) {
    const WideString* key = page->GetSelectedKey();
    const bool chosen = key != nullptr && !key->empty();
    frame->SetButtons(kNavigationButtons | (chosen ? 0u : unsigned{DisableNext}), true);
    // Without a drive the list is empty: a line under it says why Next waits.
    if (chosen || !page->IsShown()) {
        pageNote.reset();
    } else if (!pageNote) {
        ui::Rect area = frame->GetAreaBelowDescription();
        area.left = frame->GetProfile()->ContentOrigin.x + kDriveListX;
        area.top = frame->GetProfile()->ContentOrigin.y + kDriveListY + kDriveListHeight + 8;
        area.bottom = std::max(area.bottom, area.top);
        ShowNoteLines({LoadLocalizedString(kStrInsertStick)}, false, area);
    }
}

} // namespace fernwick
