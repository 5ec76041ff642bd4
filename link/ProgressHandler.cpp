/*
 * Turns the bytes sent and stored of a section into one percentage and, for an upgrade, into
 * numbered step texts for the task. BeginSection fixes the unit, the total and the weight that
 * ShowSectionPercent then uses, so it has to come before the progress calls of that section. The
 * upgrade handler counts a step as each audible section, restart or completion is announced;
 * without a task it still counts but passes nothing on.
 */
#include "link/ProgressHandler.h"

#include "task/TaskController.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"

#include <algorithm>
#include <cstdio>

namespace fernwick {

void ProgressHandler::BeginSection(int /*section*/, int length, float sectionWeight,
                                   bool /*preparing*/) {
    sectionLength = std::max(length, 0);
    weight = sectionWeight;
    // Counts in units of 1024 bytes only where that leaves more than 100 of them. A section of
    // 1048576 bytes with weight 2.588 gives 1024 * 3.588 = 3674 units; 10240 bytes with weight 1
    // would give only 20, so they are counted as 20480 single bytes.
    unit = static_cast<float>(sectionLength / 1024) * (sectionWeight + 1.0f) > 100.0f ? 1024 : 1;
    // At most about 2^21 units of 1024 bytes times the weight: within an int.
    totalUnits =
        static_cast<int>(static_cast<float>(sectionLength / unit) * (sectionWeight + 1.0f));
    bytesSent = 0;
    bytesStored = 0;
    ShowPercent(0);
}

void ProgressHandler::OnTransferProgress(int sent) {
    bytesSent = sent;
    ShowSectionPercent();
}

void ProgressHandler::OnStoreProgress(int stored) {
    bytesStored = stored;
    ShowSectionPercent();
}

// A section of length 0 has no units: it shows 0 percent rather than divide by 0.
// The counts a machine reports are held to the section's length, so the weighted
// units stay within the section's total and every cast within its type.
void ProgressHandler::ShowSectionPercent() {
    const int sent = std::clamp(bytesSent, 0, sectionLength);
    const int stored = std::clamp(bytesStored, 0, sectionLength);
    const long long units = static_cast<long long>(sent / unit) +
                            static_cast<long long>(static_cast<float>(stored / unit) * weight);
    // For the 1048576 bytes with weight 2.588, all sent and nothing stored is 1024 * 100 / 3674 =
    // 27 percent; storing them all adds 2650 units and reaches 100.
    const long long percent = totalUnits > 0 ? units * 100 / totalUnits : 0;
    ShowPercent(static_cast<int>(std::clamp<long long>(percent, 0, 100)));
}

bool UpgradeProgressHandler::IsCancelRequested() {
    return task_ != nullptr && task_->IsCancelRequested();
}

void UpgradeProgressHandler::ShowPercent(int percent) {
    if (silent_ || task_ == nullptr) {
        return;
    }
    task_->SetProgress(percent >= 100 ? 99 : percent);
}

void UpgradeProgressHandler::OnRestart() {
    ++currentStep_;
    ShowStep(kStrStepRestarting);
}

void UpgradeProgressHandler::OnCompleting() {
    ++currentStep_;
    ShowStep(kStrStepCompleting);
}

void UpgradeProgressHandler::BeginSection(int section, int length, float sectionWeight,
                                          bool preparing) {
    silent_ = false;
    unsigned text = 0;
    switch (section) {
    case 0:
        text = kStrStepUpdatingCoProcessor;
        break;
    case 1:
        // This section takes no step number, no text and no percentage; the silence lasts until
        // the next section begins.
        silent_ = true;
        break;
    case 2:
    case 3:
        text = kStrStepUpdatingBoot;
        break;
    case 4:
        text = preparing ? kStrStepPreparingBootUpdate : kStrStepUpdatingApplication;
        break;
    case 5:
        text = kStrStepUpdatingUserDisk;
        break;
    case 6:
        text = kStrStepUpdatingSystemDisk;
        break;
    case 7:
        text = kStrStepUpdateTct;
        break;
    default:
        break;
    }
    if (!silent_) {
        ++currentStep_;
        ShowStep(text);
    }
    // Comes last, because the base ends in ShowPercent(0), which must already see this section's
    // silent_ value.
    ProgressHandler::BeginSection(section, length, sectionWeight, preparing);
}

void UpgradeProgressHandler::ShowStep(unsigned stringId) {
    if (task_ == nullptr) {
        return;
    }
    char counter[32];
    std::snprintf(counter, sizeof counter, "%d/%d ", currentStep_, stepCount_);
    task_->SetStatusText(LoadLocalizedString(kStrStepPrefix) + WideFromLatin1(counter) + u"\n" +
                         LoadLocalizedString(stringId));
}

} // namespace fernwick
