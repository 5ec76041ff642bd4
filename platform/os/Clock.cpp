#include "platform/os/Clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>

namespace fernwick {

namespace {

bool PollOnce(int descriptor, bool forWriting, int timeout) {
    pollfd entry{descriptor, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

class RealClock : public Clock {
public:
    int64_t NowMilliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(int64_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool WaitReady(int descriptor, bool forWriting, int64_t milliseconds) override {
        const int64_t end = NowMilliseconds() + milliseconds;
        for (;;) {
            const int64_t left = end - NowMilliseconds();
            // poll takes an int; waits longer than that go round again.
            const int slice = static_cast<int>(left < 0 ? 0 : left > 1000000 ? 1000000 : left);
            if (PollOnce(descriptor, forWriting, slice)) {
                return true;
            }
            if (left <= 0) {
                return false;
            }
        }
    }
};

std::atomic<Clock*> g_clock{nullptr};

} // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

int64_t InstantClock::NowMilliseconds() {
    return now_;
}

// A sleep also yields a fiftieth of its time for real (at most 60 ms), so that
// peers in other threads or processes move on while the waiting side races ahead.
void InstantClock::Sleep(int64_t milliseconds) {
    now_ += milliseconds;
    const int64_t real = milliseconds / 50 < 60 ? milliseconds / 50 : 60;
    if (real > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(real));
    }
}

bool InstantClock::WaitReady(int descriptor, bool forWriting, int64_t milliseconds) {
    // A peer in another thread or process gets real time to answer, up to a cap;
    // past the cap the wait counts as having taken all the time asked for. A peer
    // that let the last wait for it run out has gone quiet: waiting for it again
    // right away (a long wait taken in slices of a second or more) gives it only a
    // short real time.
    constexpr int64_t kRealWaitCap = 2000;
    constexpr int64_t kQuietPeerRealWait = 20;
    const int64_t cap = quietDescriptor_.load() == descriptor ? kQuietPeerRealWait : kRealWaitCap;
    const int real = static_cast<int>(milliseconds < cap ? milliseconds : cap);
    if (PollOnce(descriptor, forWriting, real < 0 ? 0 : real)) {
        quietDescriptor_ = -1;
        return true;
    }
    // Short looks and tries (a zero-time readiness test, 200 ms tries) say
    // nothing about the peer's silence.
    quietDescriptor_ = milliseconds >= 1000 ? descriptor : -1;
    now_ += milliseconds;
    return false;
}

Clock& CurrentClock() {
    Clock* clock = g_clock.load();
    return clock != nullptr ? *clock : SystemClock();
}

void SetCurrentClock(Clock* clock) {
    g_clock.store(clock);
}

} // namespace fernwick
