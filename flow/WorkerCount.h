#pragma once

// Counts the worker threads that are still running, so that whoever owns what they
// use can wait for the last one to end. Shared (by shared_ptr) with the threads,
// so that a thread's last touch never reaches an object already destroyed.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fernwick {

class WorkerCount {
public:
    void Started() {
        std::lock_guard guard(mutex_);
        ++running_;
    }
    void Ended() {
        std::lock_guard guard(mutex_);
        --running_;
        ended_.notify_all();
    }
    // Waits at most `milliseconds` (real time) for every worker to end.
    bool WaitForNone(int milliseconds) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return running_ == 0; });
    }
    int Running() {
        std::lock_guard guard(mutex_);
        return running_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

} // namespace fernwick
