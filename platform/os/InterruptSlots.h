#pragma once

// The files an interrupt handler removes before the program ends: a fixed table
// of paths, so that the handler (a signal handler on Linux, a console control
// handler's thread on Windows) reads them without taking a lock or allocating.
// A slot's path is written before the slot is marked used, and a used slot is not
// written, so the handler never sees a path half-written.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace fernwick {

template <typename Char>
class InterruptSlots {
public:
    // Puts `path` (`length` characters, not counting the terminating zero) into a
    // free slot: the slot's number, or -1 when the path is too long or every slot is
    // taken (that file is then not removed on an interrupt).
    int Take(const Char* path, size_t length) {
        if (length >= kPathRoom) {
            return -1;
        }
        std::lock_guard guard(mutex_);
        for (int slot = 0; slot < kSlots; ++slot) {
            if (!used_[slot].load()) {
                std::memcpy(paths_[slot], path, (length + 1) * sizeof(Char));
                used_[slot].store(true);
                return slot;
            }
        }
        return -1;
    }

    // Frees a slot that Take gave (-1: nothing to free).
    void Release(int slot) {
        if (slot >= 0) {
            std::lock_guard guard(mutex_);
            used_[slot].store(false);
        }
    }

    // For the handler: `remove` is called with the path of every used slot.
    template <typename Remove>
    void ForEachUsed(Remove remove) const {
        for (int slot = 0; slot < kSlots; ++slot) {
            if (used_[slot].load()) {
                remove(paths_[slot]);
            }
        }
    }

private:
    static constexpr int kSlots = 16;
    static constexpr size_t kPathRoom = 4096;

    Char paths_[kSlots][kPathRoom];
    std::atomic<bool> used_[kSlots];
    std::mutex mutex_;
};

} // namespace fernwick
