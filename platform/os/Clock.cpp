#include "platform/os/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fernwick {

namespace {

class RealClock : public Clock {
public:
    // steady_clock is monotonic on both systems (QueryPerformanceCounter on Windows).
    int64_t NowMilliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(int64_t milliseconds) override {
        if (milliseconds <= 0) {
            return;
        }
#ifdef _WIN32
        // Sleep takes a DWORD; waits longer than that go round again.
        while (milliseconds > 0) {
            const int64_t slice = milliseconds > 1000000 ? 1000000 : milliseconds;
            ::Sleep(static_cast<DWORD>(slice));
            milliseconds -= slice;
        }
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
    }
    bool WaitReady(Waitable& channel, bool forWriting, int64_t milliseconds) override {
        return channel.WaitRealReady(forWriting, milliseconds < 0 ? 0 : milliseconds);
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

bool InstantClock::WaitReady(Waitable& channel, bool forWriting, int64_t milliseconds) {
    // A peer in another thread or process gets real time to answer, up to a cap;
    // past the cap the wait counts as having taken all the time asked for. A peer
    // that let the last wait for it run out has gone quiet: waiting for it again
    // right away (a long wait taken in slices of a second or more) gives it only a
    // short real time.
    constexpr int64_t kRealWaitCap = 2000;
    constexpr int64_t kQuietPeerRealWait = 20;
    const int64_t cap = quietChannel_.load() == &channel ? kQuietPeerRealWait : kRealWaitCap;
    const int64_t real = milliseconds < cap ? milliseconds : cap;
    if (channel.WaitRealReady(forWriting, real < 0 ? 0 : real)) {
        quietChannel_ = nullptr;
        return true;
    }
    // Short looks and tries (a zero-time readiness test, 200 ms tries) say
    // nothing about the peer's silence.
    quietChannel_ = milliseconds >= 1000 ? &channel : nullptr;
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
