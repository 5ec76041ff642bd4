#pragma once

// The cable update's progress handler that also keeps each machine's line: the
// step texts and the bar go to the task as before, and what each machine does
// (writing with its percentage, storing, restarting, waiting for the others, not
// answering, failed and out of the update) goes to the machine board, and so
// does the whole update's progress (by steps, never going back) with the time
// left, estimated from the pace so far once a step has been done. A change of a line the user
// sees is announced to the listener as a status change, on the update's worker.

#include "flow/MachineBoard.h"
#include "link/ProgressHandler.h"
#include "task/TaskListener.h"

namespace fernwick {

class MachineProgressHandler : public UpgradeProgressHandler {
public:
    MachineProgressHandler(TaskController* task, MachineBoard& board, TaskListener* listener);

    void SetStepCount(int count) override;
    void ShowPercent(int percent) override;
    void OnRestart() override;
    void OnCompleting() override;
    void BeginSection(int section, int length, float sectionWeight, bool preparing) override;
    void OnTransferStart() override;
    void OnTransferProgress(int bytesSent) override;
    void OnStoreStart() override;
    void OnMachineSilent(int slot, int64_t silentMilliseconds) override;
    void OnMachineStored(int slot) override;
    void OnMachineLeft(int slot, const MachineStop& stop) override;

private:
    void Tell(bool changed);
    // The whole update's progress from the step and its share done, with the time
    // left once a step has been done.
    void ShowOverall(int stepPercent);

    MachineBoard& board_;
    TaskListener* listener_;
    int steps_ = 0;
    int step_ = 0;           // the step under way, from 1
    bool auxiliary_ = false; // the auxiliary section, part of the application's step
    int64_t startedAt_;
};

} // namespace fernwick
