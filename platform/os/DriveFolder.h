#pragma once

// A folder on a drive that anyone may have prepared, such as a USB stick's root:
// everything already in it is untrusted. Entries are reached relative to the
// open folder and never through a symbolic link, and the only files opened are
// regular ones: a FIFO, a socket or a device at a name we touch is never opened,
// so nothing on the drive can make a write land elsewhere or make it hang.
//
// DriveFile is a regular file made new in such a folder under a name of its own,
// or opened again there for reading; it knows its identity (device and inode; on
// Windows volume serial and file index), which is what decides "the same file" on
// file systems that compare names without case, and what tells a writer that the
// file it renames into place is the one it wrote, not one another writer put there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/InterruptCleanup.h"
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
    // The entry's name in its folder, and the path it was made under, for messages.
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }

private:
    friend class DriveFolder;
    DriveFile(NativeFile descriptor, FileIdentity identity, std::string name, std::string path)
        : descriptor_(descriptor), identity_(identity), name_(std::move(name)),
          path_(std::move(path)) {}
    NativeFile descriptor_;
    FileIdentity identity_;
    std::string name_;
    std::string path_;
    // Removes a file made under a name of its own when the program is interrupted,
    // until it is renamed into place.
    std::unique_ptr<RemoveOnInterrupt> cleanup_;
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

    // The device the folder is on (st_dev; on Windows the volume serial number):
    // what a drive's `deviceNumber` names.
    uint64_t Device() const;

    // Makes a new, empty regular file for writing under a name that nothing in the
    // folder has: `prefix`, sixteen random hexadecimal digits and `suffix`
    // (".NAME.clo." ... ".part"). It is created exclusively, so that nothing
    // already in the folder (another run's file, a link, a FIFO) is removed,
    // followed or opened; until it is renamed into place an interrupt removes it.
    // None, with the reason in `problem`, when no file can be made.
    std::unique_ptr<DriveFile> CreateOwn(const std::string& prefix, const std::string& suffix,
                                         std::string* problem);
    // Opens `name` for reading when it is still the file `identity` names; none
    // otherwise (it was replaced, or is no regular file).
    std::unique_ptr<DriveFile> OpenAgain(const std::string& name, const FileIdentity& identity,
                                         std::string* problem);

    // Gives `file` the permissions of the regular file `name` when there is one
    // (unfollowed); false when they cannot be given. Windows files carry no mode
    // bits: there it does nothing.
    bool KeepMode(const std::string& name, DriveFile& file);
    // Renames `file`, made here by CreateOwn, to `to` as Rename does, when its own
    // name still holds it; then checks that `to` holds it. False, with the reason
    // in `problem`, when its name holds another file, the rename fails, or `to`
    // holds another file right after (one another writer put there meanwhile).
    bool RenameOwn(DriveFile& file, const std::string& to, std::string* problem);
    // Whether two names reach the same regular file (on a drive that compares
    // names without case, "MAIN.CLO" and "main.clo" do).
    bool SameEntry(const std::string& first, const std::string& second) const;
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
    // Creates `name` exclusively, refusing links and never blocking; `taken` says
    // whether something already had the name.
    std::unique_ptr<DriveFile> CreateExclusive(const std::string& name, bool& taken,
                                               std::string* problem);
    // The identity of `name` when it is, unfollowed, a regular file.
    bool EntryIdentity(const std::string& name, FileIdentity& identity) const;
    bool Holds(const std::string& name, const FileIdentity& identity) const;
    // Renames an entry within the folder, replacing a non-folder entry at `to`
    // (a link at `to` is replaced, not followed).
    bool Rename(const std::string& from, const std::string& to);
    NativeFile descriptor_;
    std::string path_;
};

} // namespace fernwick
