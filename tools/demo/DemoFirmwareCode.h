#pragma once

// Machine code and tables as a compiler and linker would lay them out in the
// demo firmware: the bulk of the application and boot sections.

#include "tools/demo/DemoByteWriter.h"
#include "tools/demo/DemoRandom.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fernwick::demo {

constexpr uint32_t kOpBranch = 0x02;

struct CodeContext {
    uint32_t sectionSize = 0;
    std::vector<uint32_t> functions; // offsets of the functions emitted so far
};

// A jump or call instruction at `from` to `to` (byte offsets in the section).
uint32_t Jump(uint32_t op, uint32_t from, uint32_t to);

// One function: frame set-up, a body of loads, stores, arithmetic, small loops,
// calls to earlier functions and literal loads, the frame tear-down and its
// literal pool. Compilers reuse few registers and few idioms, which is what makes
// real code compress moderately; the palette and idiom weights copy that.
void EmitFunction32(ByteWriter& out, Random& random, CodeContext& context);

// Fills `out` up to `end` with code interleaved with tables and, where still
// due, message tables (`nextLanguage` counts those already written).
void EmitFirmwareBody(ByteWriter& out, Random& random, CodeContext& context, uint32_t end,
                      size_t& nextLanguage);

} // namespace fernwick::demo
