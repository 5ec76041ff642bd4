/*
 * Packs bit fields into bytes through a 64-bit accumulator and passes them on in blocks, either to
 * a file it creates and owns or to a stream the caller lends. Both Open calls reset the state
 * through Begin, which is also the one place that clears a remembered failure.
 */
#include "package/Bitfile.h"

#include "package/OutputStream.h"
#include "platform/os/OutputFile.h"

namespace fernwick {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

Bitfile::Bitfile() = default;

Bitfile::~Bitfile() {
    if (open_) {
        Close(false);
    }
}

bool Bitfile::Open(const std::string& path) {
    if (open_) {
        return false;
    }
    file_ = OutputFile::Create(path);
    if (!file_) {
        return false;
    }
    stream_ = nullptr;
    Begin();
    return true;
}

bool Bitfile::Open(OutputStream& stream) {
    if (open_) {
        return false;
    }
    file_.reset();
    stream_ = &stream;
    Begin();
    return true;
}

void Bitfile::Begin() {
    open_ = true;
    failed_ = false;
    accumulator_ = 0;
    pendingBits_ = 0;
    buffer_.clear();
    buffer_.reserve(kBufferSize);
}

bool Bitfile::FlushBuffer() {
    if (!failed_ && !buffer_.empty()) {
        // A set file_ selects the file; otherwise stream_ is the target, where a short write
        // counts as a failure.
        const bool written = file_
                                 ? file_->Write(buffer_.data(), buffer_.size())
                                 : stream_->Write(buffer_.data(), buffer_.size()) == buffer_.size();
        failed_ = !written;
    }
    // The bytes are dropped even after a failed write, so they are not tried again.
    buffer_.clear();
    return !failed_;
}

bool Bitfile::WriteBits(uint32_t value, int count) {
    if (!open_ || failed_ || count < 1 || count > 32) {
        return false;
    }
    // At most 7 bits wait in the accumulator between calls, so 7 + 32 bits fit.
    accumulator_ = (accumulator_ << count) | (value & (0xFFFFFFFFu >> (32 - count)));
    pendingBits_ += count;
    // With 3 bits waiting and a 7-bit field, 10 are pending: one byte goes out and 2 bits stay.
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        buffer_.push_back(static_cast<uint8_t>(accumulator_ >> pendingBits_));
    }
    accumulator_ &= (uint64_t{1} << pendingBits_) - 1;
    if (buffer_.size() >= kBufferSize) {
        return FlushBuffer();
    }
    return true;
}

bool Bitfile::Close(bool discard, bool syncToDevice) {
    if (!open_) {
        return false;
    }
    if (pendingBits_ > 0 && !discard) {
        // Three waiting bits 101 are moved to the top of the byte and become 10100000.
        buffer_.push_back(static_cast<uint8_t>(accumulator_ << (8 - pendingBits_)));
    }
    pendingBits_ = 0;
    accumulator_ = 0;
    // Whole bytes still in the buffer are written even with discard, which drops only the partial
    // byte.
    FlushBuffer();
    if (file_) {
        if (syncToDevice) {
            // The call stands before the || so that it runs even when an earlier write failed.
            failed_ = !file_->Sync() || failed_;
        }
        failed_ = !file_->Close() || failed_;
        file_.reset();
    }
    stream_ = nullptr;
    open_ = false;
    return !failed_;
}

} // namespace fernwick
