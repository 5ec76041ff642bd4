#pragma once

#include "package/CompressChunk.h"
#include "package/CompressLayout.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace fernwick::compress {

// Worker threads that parse chunks, each with a window of its own.
class ChunkPool {
public:
    // Starts up to `workers` threads; fewer when the system has no more to give.
    ChunkPool(const Layout& layout, int workers);
    ~ChunkPool() { Stop(); }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()); }

    // Drops the chunks not yet begun and waits for the ones being parsed.
    void Stop();

    void Submit(Chunk& chunk);

    // Waits for the chunk's parse; false when it failed.
    bool Wait(const Chunk& chunk);

private:
    void Work();

    const Layout& layout_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable done_;
    std::deque<Chunk*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace fernwick::compress
