#pragma once

// A byte source that the compressor reads from.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fernwick {

class InputStream {
public:
    virtual ~InputStream() = default;
    // Reads up to `length` bytes: the count read, 0 at the end, -1 on a read error.
    virtual int64_t Read(uint8_t* data, size_t length) = 0;
};

// Reads an input stream in large pieces and hands it out byte by byte; a read
// error ends the input like its end does, and Failed() tells the two apart.
class ByteReader {
public:
    explicit ByteReader(InputStream& input) : input_(input), buffer_(64 * 1024) {}

    // The next byte, or -1 at the end of the input or after a read error.
    int Next() {
        if (position_ == filled_ && !Refill()) {
            return -1;
        }
        return buffer_[position_++];
    }
    bool Failed() const { return failed_; }
    // The system's reason for the read error (errno as the input left it), 0 when
    // there was none.
    int Error() const { return error_; }

private:
    bool Refill() {
        if (ended_) {
            return false;
        }
        const int64_t got = input_.Read(buffer_.data(), buffer_.size());
        if (got <= 0) {
            failed_ = got < 0;
            error_ = failed_ ? errno : 0;
            ended_ = true;
            return false;
        }
        position_ = 0;
        filled_ = static_cast<size_t>(got);
        return true;
    }

    InputStream& input_;
    std::vector<uint8_t> buffer_;
    size_t position_ = 0;
    size_t filled_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    int error_ = 0;
};

} // namespace fernwick
