#include "flow/MachineProgressHandler.h"

#include <algorithm>

namespace fernwick {

MachineProgressHandler::MachineProgressHandler(TaskController* task, MachineBoard& board,
                                               TaskListener* listener)
    : UpgradeProgressHandler(task), board_(board), listener_(listener) {}

void MachineProgressHandler::OnRestart() {
    UpgradeProgressHandler::OnRestart();
    Tell(board_.SetAll(MachineBoard::State::Restarting));
}

// After the activation the machines take the new firmware in and restart.
void MachineProgressHandler::OnCompleting() {
    UpgradeProgressHandler::OnCompleting();
    Tell(board_.SetAll(MachineBoard::State::Restarting));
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
