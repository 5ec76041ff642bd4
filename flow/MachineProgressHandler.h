#pragma once

// The cable update's progress handler that also keeps each machine's line: the
// step texts and the bar go to the task as before, and what each machine does
// (writing with its percentage, storing, restarting, waiting for the others, not
// answering, failed and out of the update) goes to the machine board. A change of a line the user
// sees is announced to the listener as a status change, on the update's worker.

#include "flow/MachineBoard.h"
#include "link/ProgressHandler.h"
#include "task/TaskListener.h"

namespace fernwick {

class MachineProgressHandler : public UpgradeProgressHandler {
public:
    MachineProgressHandler(TaskController* task, MachineBoard& board, TaskListener* listener);

    void OnRestart() override;
    void OnCompleting() override;
    void OnTransferStart() override;
    void OnTransferProgress(int bytesSent) override;
    void OnStoreStart() override;
    void OnMachineSilent(int slot, int64_t silentMilliseconds) override;
    void OnMachineStored(int slot) override;
    void OnMachineLeft(int slot, const MachineStop& stop) override;

private:
    void Tell(bool changed);

    MachineBoard& board_;
    TaskListener* listener_;
};

} // namespace fernwick
