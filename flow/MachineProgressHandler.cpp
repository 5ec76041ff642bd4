#include "flow/MachineProgressHandler.h"

#include "link/BootProtocol.h"
#include "package/LoadFile.h"
#include "platform/os/Clock.h"

#include <algorithm>

namespace fernwick {

MachineProgressHandler::MachineProgressHandler(TaskController* task, MachineBoard& board,
                                               TaskListener* listener)
    : UpgradeProgressHandler(task), board_(board), listener_(listener),
      startedAt_(CurrentClock().NowMilliseconds()) {}

void MachineProgressHandler::SetStepCount(int count) {
    UpgradeProgressHandler::SetStepCount(count);
    steps_ = std::max(count, 0);
}

// The whole update first, so that the bar the task's progress moves shows it.
void MachineProgressHandler::ShowPercent(int percent) {
    ShowOverall(percent);
    UpgradeProgressHandler::ShowPercent(percent);
}

void MachineProgressHandler::OnRestart() {
    UpgradeProgressHandler::OnRestart();
    ++step_;
    auxiliary_ = false;
    Tell(board_.SetAll(MachineBoard::State::Restarting));
    ShowOverall(0);
}

// After the activation the machines take the new firmware in and restart.
void MachineProgressHandler::OnCompleting() {
    UpgradeProgressHandler::OnCompleting();
    ++step_;
    auxiliary_ = false;
    Tell(board_.SetAll(MachineBoard::State::Restarting));
    ShowOverall(0);
}

// Each section is a step of its own, but for the auxiliary section, which goes
// with the application's.
void MachineProgressHandler::BeginSection(int section, int length, float sectionWeight,
                                          bool preparing) {
    auxiliary_ = section == kAuxiliarySection;
    if (!auxiliary_) {
        ++step_;
    }
    UpgradeProgressHandler::BeginSection(section, length, sectionWeight, preparing);
}

void MachineProgressHandler::ShowOverall(int stepPercent) {
    if (steps_ <= 0 || step_ <= 0 || auxiliary_) {
        return;
    }
    const int64_t done =
        static_cast<int64_t>(std::min(step_, steps_) - 1) * 100 + std::clamp(stepPercent, 0, 100);
    const int percent = static_cast<int>(std::clamp<int64_t>(done / steps_, 0, 99));
    // The time left by the pace so far, once a whole step has been seen.
    int64_t secondsLeft = -1;
    if (step_ > 1 && done > 0) {
        const int64_t elapsed = std::max<int64_t>(CurrentClock().NowMilliseconds() - startedAt_, 0);
        const int64_t total = static_cast<int64_t>(steps_) * 100;
        secondsLeft = elapsed * (total - std::min(done, total)) / done / 1000;
    }
    Tell(board_.SetOverall(percent, secondsLeft));
}

void MachineProgressHandler::OnTransferStart() {
    UpgradeProgressHandler::OnTransferStart();
    Tell(board_.SetAll(MachineBoard::State::Writing, 0));
}

// The chunks go to every machine in turn: all machines of the update have
// taken the same share of the section.
void MachineProgressHandler::OnTransferProgress(int sent) {
    UpgradeProgressHandler::OnTransferProgress(sent);
    const long long length = std::max(sectionLength, 1);
    const int percent = static_cast<int>(std::clamp(sent * 100LL / length, 0LL, 100LL));
    Tell(board_.SetAll(MachineBoard::State::Writing, percent));
}

void MachineProgressHandler::OnStoreStart() {
    UpgradeProgressHandler::OnStoreStart();
    Tell(board_.SetAll(MachineBoard::State::Storing));
}

void MachineProgressHandler::OnMachineSilent(int slot, int64_t silentMilliseconds) {
    Tell(board_.SetSilent(slot, silentMilliseconds));
}

// It waits for the others to store the section too.
void MachineProgressHandler::OnMachineStored(int slot) {
    Tell(board_.SetMachine(slot, MachineBoard::State::Waiting));
}

// It is out of the update; the others go on.
void MachineProgressHandler::OnMachineLeft(int slot, const MachineStop& stop) {
    Tell(board_.SetLeft(slot, stop));
}

void MachineProgressHandler::Tell(bool changed) {
    if (changed && listener_ != nullptr) {
        listener_->OnStatusTextChanged();
    }
}

} // namespace fernwick
