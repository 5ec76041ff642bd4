#pragma once

// Time for the machine link and the worker tasks: a monotonic millisecond clock,
// sleeping, and waiting for a descriptor to become ready. Every wait of seconds in
// the program goes through the current clock, so that tests and benchmarks can
// replace it with one whose waits take no time.

#include <atomic>
#include <cstdint>

namespace fernwick {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMilliseconds() = 0;
    virtual void Sleep(int64_t milliseconds) = 0;
    // Waits until `descriptor` can be read (or written) or `milliseconds` passed;
    // true when it is ready. A closed peer counts as ready.
    virtual bool WaitReady(int descriptor, bool forWriting, int64_t milliseconds) = 0;
};

// The real clock.
Clock& SystemClock();

// A clock whose time moves only when someone waits: Sleep advances it at once
// (yielding a fiftieth of the time for real, at most 60 ms, so that peers keep
// pace). A wait for a descriptor gives the peer real time to answer, but at most
// 2 seconds, and a wait that ends unsatisfied advances the clock by all the time
// asked for; after such a wait of a second or more, the next wait for the same
// descriptor gives it only 20 ms of real time. Its time may be read from any thread.
class InstantClock : public Clock {
public:
    int64_t NowMilliseconds() override;
    void Sleep(int64_t milliseconds) override;
    bool WaitReady(int descriptor, bool forWriting, int64_t milliseconds) override;

private:
    std::atomic<int64_t> now_{0};
    // The descriptor whose last wait ran out (-1: none).
    std::atomic<int> quietDescriptor_{-1};
};

// The clock in use: the system clock unless one was set.
Clock& CurrentClock();
// Sets the clock in use (none: back to the system clock). Not for use while a
// worker is waiting.
void SetCurrentClock(Clock* clock);

} // namespace fernwick
