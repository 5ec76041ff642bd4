#pragma once

// Writes a stream of bits into a file or a byte stream, most significant bit first
// within each byte and within each field. Bytes are gathered in a buffer and
// written in large pieces; a write error is remembered and reported by every
// later operation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fernwick {

class OutputFile;
class OutputStream;

class Bitfile {
public:
    Bitfile();
    // Closes as Close(false) does when still open.
    virtual ~Bitfile();
    Bitfile(const Bitfile&) = delete;
    Bitfile& operator=(const Bitfile&) = delete;

    // Creates or truncates the file. False when already open or it cannot be created.
    bool Open(const std::string& path);
    // Writes into a stream the caller owns and keeps open past Close.
    bool Open(OutputStream& stream);

    // Writes bits count-1 down to 0 of `value` (count 1..32). False when not open or
    // a write has failed.
    bool WriteBits(uint32_t value, int count);

    // Writes a partly filled last byte (its remaining bits 0) unless `discard`; with
    // `syncToDevice` the file's data is flushed to the device before it is closed.
    // False when nothing was open or any write, flush or close failed.
    bool Close(bool discard, bool syncToDevice = false);

    bool IsOpen() const { return open_; }

private:
    void Begin();
    bool FlushBuffer();

    std::unique_ptr<OutputFile> file_;
    OutputStream* stream_ = nullptr;
    std::vector<uint8_t> buffer_;
    uint64_t accumulator_ = 0;
    int pendingBits_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

} // namespace fernwick
