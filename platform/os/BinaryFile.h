#pragma once

// A file opened for 8-bit binary reading, read at absolute offsets. Other readers
// and writers may have the same file open. Errors are results, never exceptions.

#include "platform/os/OutputFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fernwick {

class BinaryFile {
public:
    // None when the file cannot be opened for reading or is not a regular file;
    // `problem`, when given, then says why in one sentence naming the path. The
    // open never blocks: a named pipe, a device or a socket is refused at once.
    static std::unique_ptr<BinaryFile> OpenForReading(const std::string& path,
                                                      std::string* problem = nullptr);

    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // The file's length in bytes, -1 on error.
    int64_t Length() const;

    // Reads up to `length` bytes at `offset`; retries short reads until the end of
    // the file. Returns the bytes read (fewer only at the end of the file), -1 on error.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t length) const;

private:
    explicit BinaryFile(NativeFile descriptor) : descriptor_(descriptor) {}
    NativeFile descriptor_;
};

// Reads up to `length` bytes at `offset` from an open file, retrying short and
// interrupted reads until the end of the file: the bytes read (fewer only at the
// end), -1 on error.
int64_t ReadFullyAt(NativeFile file, uint64_t offset, void* buffer, size_t length);

// Reads a whole regular file of at most `limit` bytes; false when it cannot be
// read or is larger, with the reason in `problem` when given.
bool ReadWholeFile(const std::string& path, std::string& contents, size_t limit,
                   std::string* problem = nullptr);

// Writes a whole file: first under a temporary name of its own in the same folder
// (".NAME." and random digits and ".part", created exclusively, so that nothing
// already in the folder is followed, opened or removed), flushed to the device,
// then renamed over `path` (a link there is replaced, not followed; the mode of a
// file it replaces is kept) and checked to be in place, and the folder flushed.
// On any failure, or when the program is interrupted meanwhile, nothing partial
// remains and an existing file is untouched; false, with the reason in `problem`
// when given.
bool WriteWholeFile(const std::string& path, const std::string& contents,
                    std::string* problem = nullptr);

// "cannot VERB PATH: the system's reason for `error`" (an errno value on Linux, a
// GetLastError() value on Windows, in the system's words).
std::string FileProblem(const char* verb, const std::string& path, int error);

// The system's words for `error` (as FileProblem takes it), without a full stop.
std::string SystemReason(int error);

// The system's code for why the last file call of this thread failed: errno on
// Linux, GetLastError() on Windows; what FileProblem takes.
int LastFileError();

} // namespace fernwick
