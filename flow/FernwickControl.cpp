#include "flow/FernwickControl.h"

#include "flow/DriveItemTexts.h"
#include "flow/Tasks.h"
#include "flow/WorkerCount.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"
#include "platform/os/Drives.h"
#include "platform/usb/UsbLink.h"
#include "wizard/LocalizedStrings.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"

#include <algorithm>
#include <thread>

namespace fernwick {

namespace {

// Messages the worker's notifications become (the dialog turns them into the
// wizard events 6, 7 and 9).
constexpr unsigned kTaskProgressMessage = 1024 + 1;
constexpr unsigned kTaskFinishedMessage = 1024 + 2;
constexpr unsigned kTaskStatusMessage = 1024 + 3;

// Control ids and layout values of the pages.
constexpr int kComboId = 1008;
constexpr int kFirstRadioId = 1009;
constexpr int kProgressId = 1021;

constexpr unsigned kNavigationButtons = ShowBack | ShowNext | ShowCancel | ShowTitle;

std::unique_ptr<RadioButtonPage> YesNoPage(int id, int title, int description, int question,
                                           unsigned buttons) {
    auto page =
        std::make_unique<RadioButtonPage>(id, title, description, question, buttons | ShowTitle,
                                          kFirstRadioId, 210, 210, 42, 120, 144);
    page->AddOption(167, u"yes");
    page->AddOption(168, u"no");
    page->SetDefaultSelection(1);
    return page;
}

std::unique_ptr<WizardPage> PlainPage(int id, int title, int description, unsigned buttons) {
    return std::make_unique<WizardPage>(id, title, description, buttons | ShowTitle);
}

} // namespace

FernwickControl::FernwickControl(const Configuration* configuration_, WizardFrame* frame_,
                                 BootProtocol* bootProtocol_, ui::Dialog* dialog_)
    : WizardControl(frame_), languageTable{{u"de-DE", 1031}, {u"en-US", 1033}, {u"es-ES", 1034},
                                           {u"fr-FR", 1036}, {u"it-IT", 1040}, {u"nl-NL", 1043}},
      offerMethodChoice(!configuration_->IsBootUpdateRequired()), personalFiles(*configuration_),
      bootProtocol(bootProtocol_), configuration(configuration_), dialog(dialog_),
      workers(std::make_shared<WorkerCount>()) {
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
    const ModelProfile* profile = GetProfile();
    const std::array<int, 4> pictures = profile->BitmapIds;
    const auto add = [this](std::unique_ptr<WizardPage> page, int picture) {
        page->SetBitmapId(picture);
        std::unique_ptr<WizardPage> owned = std::move(page);
        AddPage(owned);
    };

    auto language =
        std::make_unique<ComboBoxPage>(kPageLanguage, 130, 131, ShowNext | ShowCancel | ShowTitle,
                                       kComboId, 132, 80, 100, 130, 155);
    static constexpr struct {
        int textId;
        const char16_t* tag;
    } kLanguages[] = {{135, u"de-DE"}, {133, u"en-US"}, {136, u"es-ES"},
                      {207, u"fr-FR"}, {208, u"it-IT"}, {209, u"nl-NL"}};
    for (const auto& item : kLanguages) {
        language->AddItem(item.textId, item.tag);
    }
    language->Select(1);
    add(std::move(language), pictures[1]);

    auto method = std::make_unique<RadioButtonPage>(kPageMethod, 181, 182, 187, kNavigationButtons,
                                                    kFirstRadioId, 210, 210, 42, 120, 144);
    method->AddOption(183, u"cable");
    method->AddOption(184, u"stick");
    method->SetDefaultSelection(0);
    add(std::move(method), pictures[0]);

    add(YesNoPage(kPageRemovalRequired, 158, 159, 188,
                  ShowBack | ShowNext | DisableNext | ShowCancel),
        pictures[0]);
    add(YesNoPage(kPageRemovalOptional, 156, 157, 189, ShowBack | ShowNext | ShowCancel),
        pictures[0]);
    // The drive list is 160 units wide, not 100, so that an item such as
    // "FULLSTICK (4.0 MB)" reads whole in the closed box; it still ends inside the
    // page's area.
    add(std::make_unique<ComboBoxPage>(kPageChooseDrive, 164, 165,
                                       ShowBack | ShowNext | DisableNext | ShowCancel | ShowTitle,
                                       kComboId, 166, 80, 160, 90, 140),
        pictures[1]);
    add(std::make_unique<ProgressBarPage>(kPagePreparingStick, 169, 172,
                                          ShowNext | DisableNext | ShowTitle, kProgressId, 212, 90,
                                          112, 30),
        pictures[0]);
    add(PlainPage(kPageStickPrepared, 173, profile->StickReadyTextId, ShowDone), pictures[3]);
    add(PlainPage(kPageStickFailed, 177, 178, ShowDone), pictures[0]);
    add(PlainPage(kPageTurnOn, 142, profile->TurnOnTextId,
                  ShowBack | ShowNext | DisableNext | ShowCancel),
        pictures[2]);
    add(PlainPage(kPageUpdateAvailable, 148, 149, ShowBack | ShowNext | ShowCancel), pictures[0]);
    add(YesNoPage(kPageOlderFirmware, 150, 151, 190, ShowBack | ShowNext | ShowCancel),
        pictures[0]);
    add(YesNoPage(kPageUpToDate, 152, 153, 191, ShowBack | ShowNext | ShowCancel), pictures[0]);
    add(PlainPage(kPageWrongMachine, 154, 155, ShowDone), pictures[0]);
    add(YesNoPage(kPageStartUpdating, 162, 163, 192,
                  ShowBack | ShowNext | DisableNext | ShowCancel),
        pictures[0]);
    add(std::make_unique<ProgressBarPage>(kPageUpdating, 160, 161,
                                          ShowNext | DisableNext | ShowTitle, kProgressId, 212, 90,
                                          112, 30),
        pictures[0]);
    add(PlainPage(kPageUpdateFinished, 144, 145, ShowDone), pictures[0]);
    add(PlainPage(kPageUpdateFailed, 174, 175, ShowDone), pictures[0]);
    add(PlainPage(kPageCancelled, 146, 147, ShowDone), pictures[0]);
    add(PlainPage(kPageNoMachine, 185, 186, ShowBack | ShowCancel), pictures[0]);
    add(PlainPage(kPageProductionStart, 134, 210, ShowNext | ShowCancel), pictures[0]);
    add(PlainPage(kPageProductionFailed, 211, 212, ShowNext | ShowCancel), pictures[0]);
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
    pageShownTime = CurrentClock().NowMilliseconds();
    const int id = page != nullptr ? page->GetId() : -1;
    UpdateVersionText(id == kPageLanguage);
    switch (id) {
    case kPageChooseDrive:
        StartTask(WatchDrivesTask, nullptr);
        break;
    case kPagePreparingStick:
        StartTask(PrepareStickTask, nullptr);
        break;
    case kPageTurnOn:
        machinesFoundCount = 0;
        applicationVersionsKnown = false;
        StartTask(CheckMachinesTask, bootProtocol);
        break;
    case kPageUpdating:
        StartTask(UpdateMachinesTask, nullptr);
        break;
    case kPageProductionStart:
        stickChosen = false;
        taskFailed = false;
        break;
    case kPageNoMachine:
        // A machine that is there but may not be opened is no missing machine:
        // the page says which rule grants access and how to reload the rules.
        if (bootProtocol->Device(0).LastOpenStatus() == UsbOpenStatus::NoPermission) {
            frame->SetDescription(LoadLocalizedString(307));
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
        if (runningTask) {
            runningTask->RequestCancel();
        }
        // The drive root: the mount point followed by a separator.
        const WideString* key = static_cast<ComboBoxPage*>(page)->GetSelectedKey();
        drivePath = key != nullptr ? Utf8FromWide(*key) : std::string();
        if (!drivePath.empty() && drivePath.back() != '/') {
            drivePath += '/';
        }
        break;
    }
    case kPagePreparingStick:
    case kPageTurnOn:
    case kPageUpdating:
        if (runningTask) {
            runningTask->RequestCancel();
        }
        break;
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

// A task that was asked to stop no longer drives the page: its page has been left,
// and the page shown now belongs to the task that waits for it to end.
void FernwickControl::OnTaskProgress(WizardPage* page) {
    if (page == nullptr || !runningTask || runningTask->IsCancelRequested()) {
        return;
    }
    if (page->GetKind() == kPageProgressBar) {
        static_cast<ProgressBarPage*>(page)->SetPos(runningTask->GetPercent());
    } else if (page->GetId() == kPageChooseDrive) {
        auto* drivePage = static_cast<ComboBoxPage*>(page);
        FillDriveList(drivePage);
        UpdateDriveNextButton(drivePage);
    }
}

void FernwickControl::OnTaskStatus(WizardPage* page) {
    if (page == nullptr || !runningTask || runningTask->IsCancelRequested() ||
        page->GetKind() != kPageProgressBar) {
        return;
    }
    const WideString text = runningTask->GetStatusText();
    static_cast<ProgressBarPage*>(page)->SetText(text.c_str());
}

void FernwickControl::OnTaskFinished(WizardPage*) {
    if (!runningTask) {
        return;
    }
    const bool moveOn = !runningTask->IsCancelRequested() && !stopping;
    if (moveOn) {
        taskFailed = !runningTask->GetResult();
    }
    // The worker is still inside Finish, which touches nothing after this returns.
    runningTask.reset();
    if (stopping) {
        return;
    }
    if (moveOn) {
        HandleEvent(kEventNext);
    }
    if (pendingTaskFunction != nullptr) {
        const TaskFunction function = pendingTaskFunction;
        void* data = pendingTaskData;
        pendingTaskFunction = nullptr;
        pendingTaskData = nullptr;
        StartTask(function, data);
    }
}

void FernwickControl::StartTask(TaskFunction function, void* data) {
    if (stopping) {
        return;
    }
    if (runningTask) {
        pendingTaskFunction = function;
        pendingTaskData = data;
        return;
    }
    runningTask = std::make_unique<TaskController>(this, data);
    TaskController* task = runningTask.get();
    workers->Started();
    std::thread([function, task, count = workers] {
        function(task);
        count->Ended();
    }).detach();
}

void FernwickControl::StopTasks() {
    stopping = true;
    pendingTaskFunction = nullptr;
    pendingTaskData = nullptr;
    if (runningTask) {
        runningTask->RequestCancel();
    }
    // A worker may be waiting for this thread to handle a message it sent just
    // before the dialog ended.
    while (!workers->WaitForNone(10)) {
        ui::Dialog::ProcessEvents();
    }
    runningTask.reset();
}

void FernwickControl::SendToDialog(unsigned message) {
    if (!stopping && dialog != nullptr) {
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

void FernwickControl::SetMachinesFound(int count, const DeviceInfo* infos,
                                       const int* applicationVersions) {
    machinesFoundCount = std::clamp(count, 0, kMaxMachines);
    std::copy(infos, infos + machinesFoundCount, machinesFound.begin());
    applicationVersionsKnown = applicationVersions != nullptr;
    if (applicationVersionsKnown) {
        std::copy(applicationVersions, applicationVersions + machinesFoundCount,
                  applicationVersionsFound.begin());
    }
}

void FernwickControl::SetNewMachineVersion(const MachineVersion& version) {
    newMachineVersion = version;
    hasNewMachineVersion = true;
}

const MachineVersion* FernwickControl::GetNewMachineVersion() const {
    return hasNewMachineVersion ? &newMachineVersion : nullptr;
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
    return MachineCheck::OutcomePage(outcomePageId, *bootProtocol);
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
    std::vector<Drive> drives;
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
}

} // namespace fernwick
