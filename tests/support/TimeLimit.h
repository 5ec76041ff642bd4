#pragma once

// A time limit for a test row that could hang: when the scope has not ended in
// time, the test program stops with a message instead of hanging the run. (Real
// time on purpose: it guards against a hang, it measures nothing.)

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace fernwick::test {

class TimeLimit {
public:
    explicit TimeLimit(std::string what, std::chrono::seconds limit = std::chrono::seconds(20))
        : what_(std::move(what)), watcher_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return ended_; })) {
                  std::fprintf(stderr, "time limit: %s did not end within %lld s\n", what_.c_str(),
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~TimeLimit() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        done_.notify_one();
        watcher_.join();
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    std::thread watcher_;
};

} // namespace fernwick::test
