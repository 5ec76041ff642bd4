#pragma once

// The one object through which a worker task and the wizard talk: the task writes
// its progress, range, status text and result; the wizard reads them and may ask
// the task to stop. Each change the user should see is announced to the listener
// after the controller's mutex has been released, so a listener may call straight
// back into the controller (and the finish announcement may delete it).
//
// The mutex is named, so it is shared with every controller of every Fernwick
// program of the user. Another program that holds it past the mutex's limit (a
// stopped or hung one) holds no operation up longer than that, once: from then on
// this controller's operations exclude only within this process.

#include "platform/os/NamedMutex.h"
#include "platform/os/Outcome.h"
#include "platform/os/WideText.h"
#include "task/TaskListener.h"

namespace fernwick {

class TaskController {
public:
    TaskController(TaskListener* listener, void* data);
    virtual ~TaskController();
    TaskController(const TaskController&) = delete;
    TaskController& operator=(const TaskController&) = delete;

    void* GetData() const { return data_; }

    // Takes and releases the mutex once: a failure ("another Fernwick program is
    // busy with a task: ...") when another program held it past the limit. A
    // caller that must not start its work beside such a program asks this first.
    Outcome CheckOtherPrograms();

    bool RequestCancel();
    bool IsCancelRequested();

    // The first call stores the result and announces the end; it must be the last
    // use of the controller by the task, because the listener may delete it.
    bool Finish(bool result);
    bool GetResult();
    bool IsFinished();

    void SetProgress(int position);
    void AddProgress(int delta);
    int GetProgress();
    // Share of the range reached, in percent; 0 for an empty range.
    int GetPercent();

    void SetRange(int minimum, int maximum);
    bool TakeRange(int& minimum, int& maximum);

    void SetStatusText(const WideString& text);
    WideString GetStatusText();

private:
    // Stores a position (clamped) and says whether a listener must hear of it.
    bool StorePosition(long long position);

    bool cancelRequested_ = false;
    bool result_ = false;
    bool running_ = true;
    int progress_ = 0;
    NamedMutex mutex_{"TaskController"};
    void* const data_;
    TaskListener* const listener_;
    bool rangeChanged_ = false;
    int rangeMinimum_ = 0;
    int rangeMaximum_ = 100;
    WideString statusText_;
};

} // namespace fernwick
