#pragma once

// Time for the machine link and the worker tasks: a monotonic millisecond clock,
// sleeping, and waiting for a channel to a peer to become ready. Every wait of seconds in
// the program goes through the current clock, so that tests and benchmarks can
// replace it with one whose waits take no time.

#include <atomic>
#include <cstdint>

namespace fernwick {

// Something a clock can wait for: one end of a channel to a peer (a socket on
// Linux, a pipe on Windows).
class Waitable {
public:
    virtual ~Waitable() = default;
    // Waits in real time until the channel can be read (or written) or
    // `milliseconds` passed (0: only looks); true when it is ready. A closed peer
    // counts as ready.
    virtual bool WaitRealReady(bool forWriting, int64_t milliseconds) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMilliseconds() = 0;
    virtual void Sleep(int64_t milliseconds) = 0;
    // Waits until `channel` can be read (or written) or `milliseconds` passed;
    // true when it is ready. A closed peer counts as ready.
    virtual bool WaitReady(Waitable& channel, bool forWriting, int64_t milliseconds) = 0;
};

// The real clock.
Clock& SystemClock();

// A clock whose time moves only when someone waits: Sleep advances it at once
// (yielding a fiftieth of the time for real, at most 60 ms, so that peers keep
// pace). A wait for a channel gives the peer real time to answer, but at most
// 2 seconds, and a wait that ends unsatisfied advances the clock by all the time
// asked for; after such a wait of a second or more, the next wait for the same
// channel gives it only 20 ms of real time. Its time may be read from any thread.
class InstantClock : public Clock {
public:
    int64_t NowMilliseconds() override;
    void Sleep(int64_t milliseconds) override;
    bool WaitReady(Waitable& channel, bool forWriting, int64_t milliseconds) override;

private:
    std::atomic<int64_t> now_{0};
    // The channel whose last wait ran out (none: null). Only compared, never used.
    std::atomic<const Waitable*> quietChannel_{nullptr};
};

// The clock in use: the system clock unless one was set.
Clock& CurrentClock();
// Sets the clock in use (none: back to the system clock). Not for use while a
// worker is waiting.
void SetCurrentClock(Clock* clock);

} // namespace fernwick
