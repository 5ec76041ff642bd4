#pragma once

// Receives the announcements of a TaskController. Every call is made on the thread
// that changed the controller (the worker), never while the controller is locked.

namespace fernwick {

class TaskListener {
public:
    virtual ~TaskListener() = default;
    virtual void OnProgressChanged() = 0;
    virtual void OnFinished() = 0;
    virtual void OnStatusTextChanged() = 0;
};

} // namespace fernwick
