#pragma once

// Which worker task runs and which waits, and the page each was started for.
//
// A task belongs to the page it was started for. At most one task runs; a task
// started while another runs waits until that one has ended (and replaces a task
// that waited before it). Leaving a page asks its running task to stop and drops
// its waiting task; a task that was asked to stop, or whose page is no longer the
// page shown, drives nothing: its progress, status and end are ignored, so a late
// end never presses Next on another page. A waiting task starts only on its own
// page.
//
// The scheduler is used on the dialog's thread only; the workers touch nothing of
// it but their TaskController and the shared worker count. Tests drive it without
// a dialog, handing in a launcher that runs the workers when the test says so.

#include "task/TaskController.h"
#include "task/TaskListener.h"

#include <atomic>
#include <functional>
#include <memory>

namespace fernwick {

class WorkerCount;

class TaskScheduler {
public:
    // The task's work: runs on its worker with the task's controller, ends with
    // exactly one TaskController::Finish.
    using Work = std::function<void(TaskController* task)>;
    // Runs a worker's body; the default starts a detached thread.
    using Launcher = std::function<void(std::function<void()> body)>;

    explicit TaskScheduler(TaskListener* listener, Launcher launcher = {});
    ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    enum class StartResult { Started, Waiting, Refused };
    // Starts `work` for page `pageId` at once, or makes it the waiting task while
    // another runs. Refused once Stop has been called.
    StartResult Start(int pageId, Work work, void* data = nullptr);

    // Page `pageId` is being left: its running task is asked to stop (also when it
    // has just finished and the controller no longer takes the request), its
    // waiting task is dropped.
    void LeavePage(int pageId);

    // The running task when it drives the page shown: started for `shownPageId`,
    // its page not left since, not asked to stop. Otherwise none.
    TaskController* ShownTask(int shownPageId) const;

    // The running task announced its end. When it has finished, its controller is
    // deleted; `moveOn` says whether the wizard moves on (the task drove the page
    // shown until its end) and `result` is the task's result.
    struct End {
        bool ended = false;
        bool moveOn = false;
        bool result = false;
    };
    End TakeFinished(int shownPageId);

    // After the running task ended: the waiting task starts when `shownPageId` is
    // its page and is dropped when it is not. True when one started.
    bool StartWaiting(int shownPageId);

    // At teardown: asks the running task to stop, drops the waiting one, refuses
    // new ones, and waits until every worker has ended, calling `pump` between
    // short waits (a worker may wait for the dialog to handle its message).
    void Stop(const std::function<void()>& pump);

    bool IsStopping() const { return stopping_.load(); }
    bool HasRunningTask() const { return running_.controller != nullptr; }
    bool HasWaitingTask() const { return static_cast<bool>(waiting_.work); }
    int RunningPage() const { return running_.controller ? running_.pageId : -1; }
    int WaitingPage() const { return waiting_.work ? waiting_.pageId : -1; }
    // Worker bodies that have not returned yet.
    int Workers() const;

private:
    struct Running {
        std::unique_ptr<TaskController> controller;
        int pageId = -1;
        bool pageLeft = false;
    };
    struct Waiting {
        Work work;
        void* data = nullptr;
        int pageId = -1;
    };

    void Launch(int pageId, Work work, void* data);

    TaskListener* const listener_;
    Launcher launcher_;
    std::shared_ptr<WorkerCount> workers_;
    Running running_;
    Waiting waiting_;
    std::atomic<bool> stopping_{false};
};

} // namespace fernwick
