/*
 * Shares the state of one running task between the code that does the work and the code that shows
 * it. The worker reports progress, range and text and ends with Finish; the other side reads them
 * back and may ask for a cancel, which only sets a flag the worker has to poll. State changes
 * under the mutex, and the listener is called after it is released, so its handlers can call the
 * getters.
 */
#include "task/TaskController.h"

#include <algorithm>
#include <mutex>

namespace fernwick {

TaskController::TaskController(TaskListener* listener, void* data)
    : data_(data), listener_(listener) {}

TaskController::~TaskController() = default;

Outcome TaskController::CheckOtherPrograms() {
    { std::lock_guard guard(mutex_); }
    const std::string problem = mutex_.WaitProblem();
    if (problem.empty()) {
        return {};
    }
    return Outcome::Failure("another Fernwick program is busy with a task: " + problem);
}

bool TaskController::RequestCancel() {
    std::lock_guard guard(mutex_);
    if (!running_) {
        return false;
    }
    cancelRequested_ = true;
    return true;
}

bool TaskController::IsCancelRequested() {
    std::lock_guard guard(mutex_);
    return cancelRequested_;
}

bool TaskController::Finish(bool result) {
    {
        // Only the first call while running stores a result and notifies; later ones return false
        // and leave that result alone.
        std::lock_guard guard(mutex_);
        if (!running_) {
            return false;
        }
        result_ = result;
        running_ = false;
    }
    // The listener may delete this object: read the member before the call and
    // touch nothing after it.
    TaskListener* const listener = listener_;
    if (listener != nullptr) {
        listener->OnFinished();
    }
    return true;
}

bool TaskController::GetResult() {
    std::lock_guard guard(mutex_);
    return result_;
}

bool TaskController::IsFinished() {
    std::lock_guard guard(mutex_);
    return !running_;
}

// The caller must hold the mutex. Returns true only if the clamped value differs, which spares the
// listener empty updates: in a range of 0 to 100, adding 20 at 90 stores 100, and adding 20 again
// returns false.
bool TaskController::StorePosition(long long position) {
    const int clamped =
        static_cast<int>(std::clamp<long long>(position, rangeMinimum_, rangeMaximum_));
    if (!running_ || clamped == progress_) {
        return false;
    }
    progress_ = clamped;
    return true;
}

void TaskController::SetProgress(int position) {
    bool changed = false;
    {
        std::lock_guard guard(mutex_);
        changed = StorePosition(position);
    }
    if (changed && listener_ != nullptr) {
        listener_->OnProgressChanged();
    }
}

void TaskController::AddProgress(int delta) {
    bool changed = false;
    {
        std::lock_guard guard(mutex_);
        // Widened before adding, so a large delta is clamped instead of overflowing int.
        changed = StorePosition(static_cast<long long>(progress_) + delta);
    }
    if (changed && listener_ != nullptr) {
        listener_->OnProgressChanged();
    }
}

int TaskController::GetProgress() {
    std::lock_guard guard(mutex_);
    return progress_;
}

// Truncated share of the range: progress 100 in 50 to 250 gives 50 * 100 / 200 = 25. An empty
// range gives 0 instead of dividing by zero.
int TaskController::GetPercent() {
    std::lock_guard guard(mutex_);
    const long long span = static_cast<long long>(rangeMaximum_) - rangeMinimum_;
    if (span <= 0) {
        return 0;
    }
    return static_cast<int>((static_cast<long long>(progress_) - rangeMinimum_) * 100 / span);
}

void TaskController::SetRange(int minimum, int maximum) {
    std::lock_guard guard(mutex_);
    if (minimum > maximum || (minimum == rangeMinimum_ && maximum == rangeMaximum_)) {
        return;
    }
    rangeMinimum_ = minimum;
    rangeMaximum_ = maximum;
    rangeChanged_ = true;
    // Keeps progress inside the new range, without notifying the listener.
    progress_ = std::clamp(progress_, rangeMinimum_, rangeMaximum_);
}

bool TaskController::TakeRange(int& minimum, int& maximum) {
    std::lock_guard guard(mutex_);
    minimum = rangeMinimum_;
    maximum = rangeMaximum_;
    const bool changed = rangeChanged_;
    // Clearing the flag makes each change reported once, though the bounds are filled in
    // regardless.
    rangeChanged_ = false;
    return changed;
}

void TaskController::SetStatusText(const WideString& text) {
    {
        std::lock_guard guard(mutex_);
        statusText_ = text;
    }
    if (listener_ != nullptr) {
        listener_->OnStatusTextChanged();
    }
}

WideString TaskController::GetStatusText() {
    std::lock_guard guard(mutex_);
    return statusText_;
}

} // namespace fernwick
