#pragma once

// A straightforward compressor for stick files, written from the format's rules
// with no speed-ups: modulo ring arithmetic, a bit-at-a-time writer, the quadratic
// tree build with its tie rule, codes found by walking parent links at every
// symbol. The production compressor must produce exactly its bits.

#include <cstdint>
#include <string>
#include <vector>

namespace fernwick::test {

struct ReferenceParameters {
    int b = 10, c = 18, d = 38, e = 14, f = 38, g = 14;
};

// The whole bit stream (parameter block and tokens, last byte zero-filled) for
// `input`; `progress` receives each progress report.
std::string ReferenceCompress(const std::string& input, int chainLimit,
                              const ReferenceParameters& parameters = {},
                              std::vector<uint64_t>* progress = nullptr);

} // namespace fernwick::test
