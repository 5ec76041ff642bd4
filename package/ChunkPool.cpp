/*
 * Parses chunks on worker threads in the order they were submitted. Submit queues a chunk, Work
 * parses it outside the lock, and Wait blocks until its done flag is set. One mutex guards the
 * queue, the stop flag and those result flags. The queue holds plain pointers, so a chunk must
 * outlive its parse.
 */
#include "package/ChunkPool.h"

#include "package/CompressWindow.h"

#include <memory>
#include <new>
#include <system_error>

namespace fernwick::compress {

ChunkPool::ChunkPool(const Layout& layout, int workers) : layout_(layout) {
    try {
        for (int i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for; the ones there do the work.
    }
}

void ChunkPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A chunk dropped here never gets its done flag, so nobody may be waiting for it.
        queue_.clear();
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) {
        // Makes a second Stop harmless, such as the destructor's after an explicit call.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void ChunkPool::Submit(Chunk& chunk) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&chunk);
    }
    ready_.notify_one();
}

bool ChunkPool::Wait(const Chunk& chunk) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return chunk.done; });
    return !chunk.failed;
}

void ChunkPool::Work() {
    std::unique_ptr<Window> window;
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            chunk = queue_.front();
            queue_.pop_front();
        }
        bool failed = false;
        try {
            if (!window) {
                // Made on the first chunk and reused; inside the try, so running out of memory
                // here fails the chunk rather than the thread.
                window = std::make_unique<Window>(layout_);
            }
            ParseChunk(layout_, *window, *chunk, nullptr);
            chunk->tokens.shrink_to_fit();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        {
            // Setting done under the lock also makes the tokens written before it visible to the
            // thread in Wait.
            std::lock_guard lock(mutex_);
            chunk->done = true;
            chunk->failed = failed;
        }
        done_.notify_all();
    }
}

} // namespace fernwick::compress
