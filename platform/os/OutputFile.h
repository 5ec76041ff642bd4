#pragma once

// A file written from the start, with an explicit flush to the device. Errors are
// results: once a write fails, every later operation reports failure too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fernwick {

// What the system hands out for an open file: a descriptor on Linux, a handle on
// Windows.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

class OutputFile {
public:
    // Creates or truncates the file for writing. None on failure.
    static std::unique_ptr<OutputFile> Create(const std::string& path);

    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all bytes; false on any error (a full device among them).
    bool Write(const void* data, size_t length);
    // Flushes the file's data to the device (fsync).
    bool Sync();
    // Closes the file; false when closing reports an error or an earlier write failed.
    bool Close();

private:
    OutputFile(NativeFile descriptor, std::string path)
        : descriptor_(descriptor), path_(std::move(path)) {}
    NativeFile descriptor_;
    std::string path_;
    bool failed_ = false;
};

// A temporary file for reading and writing in `folder` (the system's temporary
// folder when empty), under a new name starting with `prefix`. Nothing stays
// behind even if the process dies: on Linux the name is removed at once, on
// Windows the system deletes the file when its last handle closes. The file
// lives while the object does.
class ScratchFile {
public:
    static std::unique_ptr<ScratchFile> Create(const std::string& prefix,
                                               const std::string& folder = {});
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool Write(const void* data, size_t length);
    // Reads at the current position; the count read (0 at the end), -1 on error.
    int64_t Read(void* data, size_t length);
    bool Rewind();

private:
    explicit ScratchFile(NativeFile descriptor) : descriptor_(descriptor) {}
    NativeFile descriptor_;
};

// The system's temporary folder: $TMPDIR when it names a folder, else /tmp (on
// Windows the system's temporary folder, without a trailing separator).
std::string TemporaryFolder();

// Renames `from` to `to`, replacing a file `to` names; on Windows the rename is
// written through to the device before it returns.
bool RenameFile(const std::string& from, const std::string& to);
// Whether two paths name the same file: the same file system object when both
// exist (device and inode; on Windows volume serial and file index), else the
// same path once made absolute and cleaned of "." and "..".
bool SameFile(const std::string& first, const std::string& second);
bool RemoveFile(const std::string& path);
// Flushes a folder's entries (a rename or creation in it) to the device. Windows
// opens no folder for that: its renames are written through, so this succeeds
// when the folder exists.
bool SyncFolder(const std::string& folder);

} // namespace fernwick
