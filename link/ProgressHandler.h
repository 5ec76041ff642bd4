#pragma once

// What the firmware update reports while it runs: the number of steps, each
// section's start and end, the bytes sent to the machines and the bytes the first
// machine still in the update has stored, restarts and completion, and each
// machine that keeps it waiting or leaves it. The base turns a section's two byte
// counts into one percentage, weighting storing against sending; the update
// handler turns the phases into numbered step texts in the current language and
// passes texts, percentages and cancellation questions to the running task.

#include "link/UpdateRun.h"
#include "platform/os/WideText.h"

#include <cstdint>

namespace fernwick {

class TaskController;

class ProgressHandler {
public:
    virtual ~ProgressHandler() = default;
    virtual bool IsCancelRequested() = 0;
    virtual void ShowPercent(int percent) = 0;
    virtual void SetStepCount(int /*count*/) {}
    virtual void OnRestart() {}
    virtual void OnCompleting() {}
    virtual void BeginSection(int section, int length, float weight, bool preparing);
    virtual void EndSection() {}
    virtual void OnTransferStart() {}
    virtual void OnTransferProgress(int bytesSent);
    virtual void OnTransferEnd() {}
    virtual void OnStoreStart() {}
    virtual void OnStoreProgress(int bytesStored);
    virtual void OnStoreEnd() {}
    // Machine `slot` has said nothing for `silentMilliseconds` while an answer
    // was due (0: it answered again). Told repeatedly while the silence lasts.
    virtual void OnMachineSilent(int /*slot*/, int64_t /*silentMilliseconds*/) {}
    // Machine `slot` has stored the section being stored.
    virtual void OnMachineStored(int /*slot*/) {}
    // Machine `slot` has left the update (`stop` says where and why); the update
    // goes on without it.
    virtual void OnMachineLeft(int /*slot*/, const MachineStop& /*stop*/) {}

protected:
    void ShowSectionPercent();

    int totalUnits = 0;
    int sectionLength = 0;
    int bytesSent = 0;
    int bytesStored = 0;
    int unit = 1024;
    float weight = 0.0f;
};

class UpgradeProgressHandler : public ProgressHandler {
public:
    explicit UpgradeProgressHandler(TaskController* task) : task_(task) {}

    bool IsCancelRequested() override;
    // Passes the percentage on, never 100 or more, and nothing while silent.
    void ShowPercent(int percent) override;
    void SetStepCount(int count) override { stepCount_ = count; }
    void OnRestart() override;
    void OnCompleting() override;
    void BeginSection(int section, int length, float weight, bool preparing) override;

    // "Step: " n/count, a blank, a line feed, and the text of `stringId`.
    void ShowStep(unsigned stringId);

private:
    int stepCount_ = 0;
    int currentStep_ = 0;
    TaskController* task_;
    bool silent_ = false;
};

} // namespace fernwick
