#pragma once

// A file opened for 8-bit binary reading, read at absolute offsets. Other readers
// and writers may have the same file open. Errors are results, never exceptions.

#include <cstdint>
#include <memory>
#include <string>

namespace fernwick {

class BinaryFile {
public:
    // None when the file cannot be opened for reading or is not a regular file.
    static std::unique_ptr<BinaryFile> OpenForReading(const std::string& path);

    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // The file's length in bytes, -1 on error.
    int64_t Length() const;

    // Reads up to `length` bytes at `offset`; retries short reads until the end of
    // the file. Returns the bytes read (fewer only at the end of the file), -1 on error.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;

private:
    explicit BinaryFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

// Reads a whole file of at most `limit` bytes; false when it cannot be read or is larger.
bool ReadWholeFile(const std::string& path, std::string& contents, size_t limit);

// Writes a whole file (created or truncated); false on any error.
bool WriteWholeFile(const std::string& path, const std::string& contents);

} // namespace fernwick
