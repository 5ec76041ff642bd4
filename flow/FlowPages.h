#pragma once

// The update wizard's pages: their ids, and every page built as the flow shows it
// (kind, title, description, buttons, options or items, picture), in the order
// the wizard engine is given them.

#include "flow/MachineCheck.h"
#include "wizard/ModelProfile.h"
#include "wizard/WizardPage.h"

#include <memory>
#include <vector>

namespace fernwick {

// The wizard's pages.
enum FlowPage : int {
    kPageLanguage = 0,
    kPageMethod = 1,
    kPageRemovalRequired = 2,
    kPageRemovalOptional = 3,
    kPageChooseDrive = 4,
    kPagePreparingStick = 5,
    kPageStickPrepared = 6,
    kPageStickFailed = 7,
    kPageTurnOn = 8,
    // 9 to 12 and 19: the machine check's outcomes (MachineCheck.h)
    kPageStartUpdating = 13,
    kPageUpdating = 14,
    kPageUpdateFinished = 15,
    kPageUpdateFailed = 16,
    kPageCancelled = 17,
    kPageProductionStart = 20,
    kPageProductionFailed = 21,
};

// Where the drive page puts its list (and the list's height, as the page makes it).
constexpr int kDriveListX = 90;
constexpr int kDriveListY = 140;
constexpr int kDriveListHeight = 30;

// Every page of the wizard, with the texts and pictures of `profile`.
std::vector<std::unique_ptr<WizardPage>> BuildFlowPages(const ModelProfile& profile);

} // namespace fernwick
