/*
 * Writes the stream's parameter block and passes the count of input bytes read to the task, if
 * there is one.
 */
#include "package/CompressCoder.h"

#include "task/TaskController.h"

#include <algorithm>

namespace fernwick::compress {

bool CompressCoder::WriteParameters() {
    const CompressionParameters& p = parameters_;
    // The chain stops at the first failed write, and the order and widths of the fields are part
    // of the format.
    return bitfile_.WriteBits(static_cast<uint32_t>(p.b), 4) &&
           bitfile_.WriteBits(static_cast<uint32_t>(p.c), 5) &&
           bitfile_.WriteBits(static_cast<uint32_t>(p.d), 7) &&
           bitfile_.WriteBits(static_cast<uint32_t>(p.e), 7) &&
           bitfile_.WriteBits(static_cast<uint32_t>(p.f), 7) &&
           bitfile_.WriteBits(static_cast<uint32_t>(p.g), 7);
}

void CompressCoder::Report(uint64_t read) {
    reported_ = read;
    if (task_ != nullptr) {
        // Capped at the largest int, so the reported value stays there for longer inputs.
        task_->SetProgress(static_cast<int>(std::min<uint64_t>(read, 0x7FFFFFFF)));
    }
}

} // namespace fernwick::compress
