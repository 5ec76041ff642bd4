#include "package/CompressStream.h"

#include "package/ChunkPool.h"
#include "package/ChunkReader.h"
#include "package/CompressCoder.h"
#include "package/CompressLayout.h"
#include "package/CompressWindow.h"
#include "package/InputStream.h"
#include "package/LzParser.h"
#include "package/MemorySource.h"
#include "package/SplitRun.h"

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

namespace fernwick {

namespace {

using namespace compress;

// Parses and codes everything `source` holds on the calling thread.
template <class Source>
bool RunDirect(const Layout& layout, CompressCoder& coder, Source& source) {
    Window window(layout);
    LzParser<Source> parser(layout, window, source);
    if (!parser.Begin(0)) {
        return false;
    }
    do {
        coder.Progress(parser.Position() + static_cast<uint64_t>(parser.ReadAhead()));
        const Token token = parser.Decide();
        if (!coder.Code(token) || !parser.Consume(token.length == 0 ? 1 : token.length)) {
            return false;
        }
    } while (parser.ReadAhead() >= 1);
    return true;
}

bool Splittable(const Layout& layout, const CompressionSplit& split) {
    // A match token must fit in 31 bits, and a chunk must be longer than the
    // longest match for the joins to make progress. A read-ahead longer than the
    // ring makes the parse at a position depend on more than the ring of bytes
    // before it, which is all a worker rebuilds: such runs stay on one thread.
    return split.workers > 0 && layout.ringBits + FloorLog2(layout.maxMatch) + 1 <= 31 &&
           split.chunkSize > layout.maxMatch && layout.maxMatch < layout.ringSize;
}

bool Run(const Layout& layout, const CompressionSplit& split, CompressCoder& coder,
         InputStream& input) {
    if (!Splittable(layout, split)) {
        ByteReader reader(input);
        return RunDirect(layout, coder, reader) && !reader.Failed();
    }
    ChunkReader reader(layout, split, input);
    std::shared_ptr<Chunk> first = reader.Next();
    if (!first) {
        return false;
    }
    if (first->final) {
        // All of the input is in one chunk: nothing to share out.
        const std::vector<uint8_t>& view = *first->view;
        MemorySource source(view.data(), view.data() + view.size());
        return RunDirect(layout, coder, source);
    }
    ChunkPool pool(layout, split.workers);
    if (pool.Workers() == 0) {
        return false;
    }
    SplitRun run(layout, coder, reader, pool);
    return run.Run(std::move(first));
}

} // namespace

LengthCode EncodeLength(uint32_t length) {
    const uint32_t v = length - 3;
    if (v < 8) {
        return {static_cast<int>(256 + v), 0, 0};
    }
    const int k = FloorLog2(v) - 2;
    return {static_cast<int>(260 + 4 * k + ((v >> k) & 3)), k, v & ((1u << k) - 1)};
}

DistanceCode EncodeDistance(uint32_t distance) {
    if (distance < 4) {
        return {static_cast<int>(distance), 2, distance};
    }
    const int n = FloorLog2(distance);
    const int symbol = 2 * n + static_cast<int>((distance >> (n - 1)) & 1);
    const uint32_t base = (1u << n) + static_cast<uint32_t>(symbol & 1) * (1u << (n - 1));
    return {symbol, n - 1, distance - base};
}

CompressionSplit DefaultCompressionSplit(const CompressionParameters& parameters) {
    CompressionSplit split;
    const unsigned processors = std::thread::hardware_concurrency();
    // Beyond a ring of 1 MiB, rebuilding the window costs more than a chunk saves.
    if (processors < 2 || parameters.c > 20) {
        return split;
    }
    split.workers = static_cast<int>(std::min(processors, 4u));
    split.chunkSize = std::max(uint32_t{1} << 20, uint32_t{4} << parameters.c);
    split.overlap = 4096;
    return split;
}

bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task) {
    return CompressStream(chainLimit, parameters, input, bitfile, task,
                          DefaultCompressionSplit(parameters));
}

bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task, const CompressionSplit& split) {
    const auto inRange = [](int value, int low, int high) { return value >= low && value <= high; };
    if (!inRange(parameters.b, 3, 15) || !inRange(parameters.c, 8, 24) ||
        !inRange(parameters.d, 0, 127) || !inRange(parameters.e, 0, 127) ||
        !inRange(parameters.f, 0, 127) || !inRange(parameters.g, 0, 127)) {
        return false;
    }
    try {
        const Layout layout(chainLimit, parameters);
        CompressCoder coder(parameters, bitfile, task);
        return coder.WriteParameters() && Run(layout, split, coder, input);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace fernwick
