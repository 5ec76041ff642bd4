#pragma once

// The compressor of stick files: LZ77 over a ring of 2^c bytes (all "0" at the
// start, data from position 1), hash chains with a candidate limit, one-step lazy
// matching and a distance penalty; literals and match lengths go through one
// adaptive Huffman code, distances through another. The bits it writes are fixed
// by the format the machines read.

#include <cstdint>

namespace fernwick {

class Bitfile;
class InputStream;
class TaskController;

// The parameters the stick writer uses.
struct CompressionParameters {
    int b = 10; // maximum match length 2^b + 2
    int c = 18; // ring of 2^c bytes
    int d = 38; // distance counts halved after 36*d symbols (for c = 18)
    int e = 14; // distance code rebuilt after 36*e symbols
    int f = 38; // literal/length counts halved after 292*f symbols (for b = 10)
    int g = 14; // literal/length code rebuilt after 292*g symbols
};
constexpr int kStickChainLimit = 128;

// How a run shares out its match finding. The bits written never depend on it.
// With workers, the input is cut into chunks of `chunkSize` bytes that the workers
// parse side by side, each after rebuilding the window from the ring size of
// bytes before it; a chunk's parse goes on `overlap` bytes past its end, where the
// calling thread joins it to the next chunk's parse, and the calling thread codes
// every token. Working storage grows by 7 to 11 ring sizes per worker, plus the
// chunks in flight (at most workers + 2, their input within 8 MiB unless only two
// are in flight) and their tokens.
struct CompressionSplit {
    int workers = 0; // 0: everything on the calling thread
    uint32_t chunkSize = 0;
    uint32_t overlap = 0;
};

// The split CompressStream uses: one worker per processor (at most 4) on machines
// with more than one, chunks of 1 MiB or four ring sizes, whichever is larger;
// none with one processor or with rings above 1 MiB, whose rebuilding would cost
// more than the split saves.
CompressionSplit DefaultCompressionSplit(const CompressionParameters& parameters);

// Writes the 37-bit parameter block and the tokens for everything `input` holds.
// Progress, when a task is given, is the number of input bytes read, reported
// whenever more than 65536 bytes were read since the last report; it is always
// reported on the calling thread. False when the parameters are outside what the
// format can carry (b 3..15, c 8..24, d..g 0..127), when the input reports a read
// error, when the bit writer fails or when working storage cannot be had.
bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task);
bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task, const CompressionSplit& split);

// The symbols of the format, shared by the writer and the reader.
struct LengthCode {
    int symbol;
    int extraBits;
    uint32_t extraValue;
};
struct DistanceCode {
    int symbol;
    int extraBits;
    uint32_t extraValue;
};
LengthCode EncodeLength(uint32_t length); // 3 <= length <= 2^b + 2
DistanceCode EncodeDistance(uint32_t distance);

} // namespace fernwick
