#pragma once

// A channel of the emulated link that moves one message at a time without
// waiting, and waits for its peer through the current clock. The socket end
// (Linux) and the pipe end (Windows) differ only in how they look at the peer
// and move a message; the timed and counted transfers are the same on both and
// live here.

#include "platform/os/Clock.h"
#include "platform/usb/UsbLink.h"

#include <cstddef>
#include <cstdint>

namespace fernwick {

class WaitingChannel : public UsbChannel, public Waitable {
public:
    bool Write(const uint8_t* data, size_t length, size_t& done,
               int64_t timeoutMilliseconds) override {
        done = 0;
        if (!CurrentClock().WaitReady(*this, true, timeoutMilliseconds)) {
            return false;
        }
        return SendNow(data, length, done);
    }

    bool Read(uint8_t* data, size_t length, size_t& done, int64_t timeoutMilliseconds) override {
        done = 0;
        if (!CurrentClock().WaitReady(*this, false, timeoutMilliseconds)) {
            return false;
        }
        return ReceiveNow(data, length, done);
    }

    bool WriteTries(const uint8_t* data, size_t length, size_t& done, int tries) override {
        done = 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (CurrentClock().WaitReady(*this, true, kTryMilliseconds)) {
                return SendNow(data, length, done) && done == length;
            }
        }
        return false;
    }

    bool ReadTries(uint8_t* data, size_t length, size_t& done, int tries) override {
        done = 0;
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (CurrentClock().WaitReady(*this, false, kTryMilliseconds)) {
                return ReceiveNow(data, length, done) && done == length;
            }
        }
        return false;
    }

    bool IsReadable() override { return CurrentClock().WaitReady(*this, false, 0); }

protected:
    // One try of a counted transfer waits this long for the peer.
    static constexpr int64_t kTryMilliseconds = 200;

    // One message to the peer now, without waiting; `done` receives the bytes
    // taken. False when the channel failed.
    virtual bool SendNow(const uint8_t* data, size_t length, size_t& done) = 0;
    // One message from the peer now, without waiting, into at most `length`
    // bytes. False when there is none, when it does not fit, or when the peer
    // went away.
    virtual bool ReceiveNow(uint8_t* data, size_t length, size_t& done) = 0;
};

} // namespace fernwick
