#pragma once

// A folder on a drive that anyone may have prepared, such as a USB stick's root:
// everything already in it is untrusted. Entries are reached relative to the
// open folder and never through a symbolic link, and the only files opened are
// regular ones: a FIFO, a socket or a device at a name we touch is never opened,
// so nothing on the drive can make a write land elsewhere or make it hang.
//
// DriveFile is a regular file made new in such a folder, or opened again there
// for reading; it knows its identity (device and inode; on Windows volume serial
// and file index), which is what decides "the same file" on file systems that
// compare names without case.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/OutputFile.h"

namespace fernwick {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class DriveFile {
public:
    ~DriveFile();
    DriveFile(const DriveFile&) = delete;
    DriveFile& operator=(const DriveFile&) = delete;

    // Writes all bytes at the end of what was written; false on any error (a full
    // drive among them), and once one write failed every later one fails too.
    bool Write(const void* data, size_t length);
    // Flushes the file's data to the device (fsync).
    bool Sync();
    // Asks the system to drop the file's cached pages, so that the next read comes
    // from the device; the caller has synced the file. Windows has no such call for
    // one file: there it does nothing, and the read back may come from the cache.
    void DropCachedPages();
    // Reads up to `length` bytes at `offset`; the bytes read (fewer only at the
    // end), -1 on error.
    int64_t ReadAt(uint64_t offset, void* data, size_t length) const;
    FileIdentity Identity() const { return identity_; }
    // The path the file was made under, for messages.
    const std::string& Path() const { return path_; }

private:
    friend class DriveFolder;
    DriveFile(NativeFile descriptor, FileIdentity identity, std::string path)
        : descriptor_(descriptor), identity_(identity), path_(std::move(path)) {}
    NativeFile descriptor_;
    FileIdentity identity_;
    std::string path_;
    bool failed_ = false;
#ifdef _WIN32
    // Where the next write goes: Windows reads at an offset move the file's own
    // position, so writes name theirs.
    uint64_t end_ = 0;
#endif
};

class DriveFolder {
public:
    // Opens the folder itself (the path the caller chose is followed as given).
    // None, with the reason in `problem`, when it is not a folder that can be read.
    static std::unique_ptr<DriveFolder> Open(const std::string& path, std::string* problem);
    ~DriveFolder();
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The folder's path joined with an entry's name, for messages.
    std::string PathOf(const std::string& name) const;

    enum class EntryKind { Absent, Folder, RegularFile, Other };
    // What the entry is, looked at without following a link (a link is Other).
    EntryKind KindOf(const std::string& name) const;

    // Makes `name` a new, empty regular file for writing: a non-folder entry of
    // that name (a link, a FIFO, an old file) is removed first without being
    // followed or opened, and the file is then created exclusively, refusing links
    // and never blocking. None, with the reason in `problem`, when a folder has the
    // name or the file cannot be made.
    std::unique_ptr<DriveFile> CreateNew(const std::string& name, std::string* problem);
    // Opens `name` for reading when it is still the file `identity` names; none
    // otherwise (it was replaced, or is no regular file).
    std::unique_ptr<DriveFile> OpenAgain(const std::string& name, const FileIdentity& identity,
                                         std::string* problem);

    // Renames an entry within the folder, replacing a non-folder entry at `to`
    // (a link at `to` is replaced, not followed).
    bool Rename(const std::string& from, const std::string& to);
    // Removes `name` when it is a regular file and not the file `keep` names.
    bool RemoveRegularFile(const std::string& name, const FileIdentity* keep = nullptr);
    // Removes `name` when it is still the file `identity` names.
    bool RemoveIfSame(const std::string& name, const FileIdentity& identity);
    // The names of the folder's entries; false when it cannot be listed.
    bool ListNames(std::vector<std::string>& names) const;
    // Flushes the folder's entries (a rename or creation in it) to the device.
    bool Sync();

private:
    DriveFolder(NativeFile descriptor, std::string path)
        : descriptor_(descriptor), path_(std::move(path)) {}
    NativeFile descriptor_;
    std::string path_;
};

} // namespace fernwick
