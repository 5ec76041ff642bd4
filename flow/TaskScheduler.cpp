/*
 * Runs one page task at a time on a worker and keeps at most one more waiting. Start either
 * launches a task or parks it. Once the running task has finished, TakeFinished has to empty the
 * running slot before StartWaiting can launch the parked one. Stop closes the scheduler for good
 * and returns only when the shared worker count is zero.
 */
#include "flow/TaskScheduler.h"

#include "flow/WorkerCount.h"

#include <thread>

namespace fernwick {

TaskScheduler::TaskScheduler(TaskListener* listener, Launcher launcher)
    : listener_(listener), launcher_(std::move(launcher)),
      workers_(std::make_shared<WorkerCount>()) {
    if (!launcher_) {
        // A detached thread cannot be joined, so the worker count is the only way to learn that it
        // has ended.
        launcher_ = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
    }
}

TaskScheduler::~TaskScheduler() {
    Stop({});
}

TaskScheduler::StartResult TaskScheduler::Start(int pageId, Work work, void* data) {
    if (stopping_) {
        return StartResult::Refused;
    }
    // A task that has finished but was not yet taken by TakeFinished still fills the slot, so the
    // new one waits.
    if (running_.controller) {
        waiting_ = Waiting{std::move(work), data, pageId};
        return StartResult::Waiting;
    }
    Launch(pageId, std::move(work), data);
    return StartResult::Started;
}

void TaskScheduler::Launch(int pageId, Work work, void* data) {
    running_.controller = std::make_unique<TaskController>(listener_, data);
    running_.pageId = pageId;
    running_.pageLeft = false;
    TaskController* task = running_.controller.get();
    // Counted before the launch: a count raised inside the thread could still be zero when Stop
    // looks, and the controller would be deleted under a worker about to start.
    workers_->Started();
    // The body holds the count, not the scheduler: its last touch is the count.
    launcher_([work = std::move(work), task, count = workers_] {
        work(task);
        count->Ended();
    });
}

void TaskScheduler::LeavePage(int pageId) {
    if (running_.controller && running_.pageId == pageId) {
        // The request fails when the task has just finished; the page left still
        // makes its end move nothing.
        running_.pageLeft = true;
        running_.controller->RequestCancel();
    }
    if (waiting_.work && waiting_.pageId == pageId) {
        waiting_ = Waiting{};
    }
}

TaskController* TaskScheduler::ShownTask(int shownPageId) const {
    if (!running_.controller || running_.pageLeft || running_.pageId != shownPageId ||
        running_.controller->IsCancelRequested()) {
        return nullptr;
    }
    return running_.controller.get();
}

TaskScheduler::End TaskScheduler::TakeFinished(int shownPageId) {
    End end;
    if (!running_.controller || !running_.controller->IsFinished()) {
        return end;
    }
    end.ended = true;
    // Worked out before the slot is cleared, because ShownTask reads the controller.
    end.moveOn = !stopping_ && ShownTask(shownPageId) != nullptr;
    end.result = running_.controller->GetResult();
    // The worker is still inside Finish, which touches nothing after this returns.
    running_ = Running{};
    return end;
}

bool TaskScheduler::StartWaiting(int shownPageId) {
    if (!waiting_.work || running_.controller) {
        return false;
    }
    // Taken out before the page is compared, so a task for another page is dropped here and not
    // kept for later.
    Waiting next = std::move(waiting_);
    waiting_ = Waiting{};
    if (stopping_ || next.pageId != shownPageId) {
        return false;
    }
    Launch(next.pageId, std::move(next.work), next.data);
    return true;
}

void TaskScheduler::Stop(const std::function<void()>& pump) {
    stopping_ = true;
    waiting_ = Waiting{};
    if (running_.controller) {
        running_.pageLeft = true;
        running_.controller->RequestCancel();
    }
    // The controller has to outlive the worker's use of it, so the slot is cleared only after this
    // loop.
    while (!workers_->WaitForNone(10)) {
        if (pump) {
            pump();
        }
    }
    running_ = Running{};
}

int TaskScheduler::Workers() const {
    return workers_->Running();
}

} // namespace fernwick
