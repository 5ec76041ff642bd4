/*
 * Does the folder and file work over POSIX calls made relative to the open folder's descriptor, so
 * entries are still looked up in that folder when its path is renamed meanwhile. The status of an
 * opened file is checked through its own descriptor before a DriveFile takes the descriptor over.
 * The device and inode kept from then on decide whether a name still reaches that file.
 * WriteWholeFile shows the order of calls: write, copy the mode, sync the file, rename it into
 * place, then sync the folder.
 */
#include "platform/os/DriveFolder.h"

#include "platform/os/BinaryFile.h"
#include "platform/os/FileOperations.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

namespace {

// An inode number is unique only within its device, so both are needed to tell two files apart.
FileIdentity IdentityOf(const struct stat& status) {
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

void Say(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
}

} // namespace

DriveFile::~DriveFile() {
    ::close(descriptor_);
}

bool DriveFile::Write(const void* data, size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (!failed_ && length > 0) {
        // The system may take only part: when 4096 of 10000 bytes are taken, the next round offers
        // the remaining 5904.
        const ssize_t wrote = ::write(descriptor_, bytes, length);
        if (wrote < 0) {
            // EINTR means a signal came before anything was written, so the same bytes are tried
            // again; any other error sets failed_ and ends the loop.
            failed_ = errno != EINTR;
            continue;
        }
        bytes += wrote;
        length -= static_cast<size_t>(wrote);
    }
    return !failed_;
}

bool DriveFile::Sync() {
    // A failed sync is remembered like a failed write, because a later fsync can succeed although
    // the data of the earlier one was lost.
    if (failed_ || ::fsync(descriptor_) != 0) {
        failed_ = true;
        return false;
    }
    NotifyFileOperation("sync", path_);
    return true;
}

void DriveFile::DropCachedPages() {
    // Only written-back pages can be dropped: the caller has synced the file.
    ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_DONTNEED);
    NotifyFileOperation("drop-cache", path_);
}

int64_t DriveFile::ReadAt(uint64_t offset, void* data, size_t length) const {
    return ReadFullyAt(descriptor_, offset, data, length);
}

std::unique_ptr<DriveFolder> DriveFolder::Open(const std::string& path, std::string* problem) {
    // open refuses an empty path, so it becomes the current folder; messages then name entries as
    // "./name".
    const std::string folder = path.empty() ? "." : path;
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        Say(problem, FileProblem("open the folder", folder, errno));
        return nullptr;
    }
    return std::unique_ptr<DriveFolder>(new DriveFolder(descriptor, folder));
}

DriveFolder::~DriveFolder() {
    ::close(descriptor_);
}

std::string DriveFolder::PathOf(const std::string& name) const {
    // The root keeps its single slash: "/" and "a" give "/a", while "/media" and "a" give
    // "/media/a".
    return path_.ends_with('/') ? path_ + name : path_ + "/" + name;
}

DriveFolder::EntryKind DriveFolder::KindOf(const std::string& name) const {
    struct stat status {};
    // Any failed lookup counts as Absent, not just a missing name.
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::Absent;
    }
    if (S_ISDIR(status.st_mode)) {
        return EntryKind::Folder;
    }
    return S_ISREG(status.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

uint64_t DriveFolder::Device() const {
    struct stat status {};
    return ::fstat(descriptor_, &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
}

std::unique_ptr<DriveFile> DriveFolder::CreateExclusive(const std::string& name, bool& taken,
                                                        std::string* problem) {
    const std::string path = PathOf(name);
    // Created new: whatever has the name (a link, a FIFO, another run's file) makes
    // the creation fail instead of being written through or opened.
    const int descriptor =
        ::openat(descriptor_, name.c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    // Only EEXIST counts as taken, which separates a name clash from errors that another name
    // would not cure, such as a full drive.
    taken = descriptor < 0 && errno == EEXIST;
    if (descriptor < 0) {
        Say(problem, FileProblem("create", path, errno));
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        Say(problem, "cannot create " + path + ": it is not a regular file");
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<DriveFile>(new DriveFile(descriptor, IdentityOf(status), name, path));
}

bool DriveFolder::EntryIdentity(const std::string& name, FileIdentity& identity) const {
    struct stat status {};
    // On failure `identity` is left as the caller had it.
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    identity = IdentityOf(status);
    return true;
}

std::unique_ptr<DriveFile> DriveFolder::OpenAgain(const std::string& name,
                                                  const FileIdentity& identity,
                                                  std::string* problem) {
    const std::string path = PathOf(name);
    // O_NONBLOCK keeps a FIFO at this name from holding the open until a writer comes; its type is
    // only known from the fstat below.
    const int descriptor =
        ::openat(descriptor_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        Say(problem, FileProblem("open", path, errno));
        return nullptr;
    }
    struct stat status {};
    // The check looks at what was opened, not at the name again, so replacing the entry after the
    // open cannot change its outcome.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        IdentityOf(status) != identity) {
        ::close(descriptor);
        Say(problem, "cannot open " + path + ": it is no longer the file that was written");
        return nullptr;
    }
    NotifyFileOperation("open", path);
    return std::unique_ptr<DriveFile>(new DriveFile(descriptor, identity, name, path));
}

bool DriveFolder::KeepMode(const std::string& name, DriveFile& file) {
    struct stat status {};
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        // With no regular file to copy from, the new file keeps the mode it was created with, and
        // that counts as success.
        return true;
    }
    // The mask cuts off the file type and keeps the permission bits: 0100640 becomes 0640. Unlike
    // the mode given at creation, fchmod's is not reduced by the umask.
    return ::fchmod(file.descriptor_, status.st_mode & 07777) == 0;
}

bool DriveFolder::Rename(const std::string& from, const std::string& to) {
    if (::renameat(descriptor_, from.c_str(), descriptor_, to.c_str()) != 0) {
        return false;
    }
    NotifyFileOperation("rename", PathOf(to));
    return true;
}

bool DriveFolder::RemoveRegularFile(const std::string& name, const FileIdentity* keep) {
    struct stat status {};
    // Comparing with `keep` by identity also spares the kept file when `name` is merely another
    // spelling of its name.
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || (keep != nullptr && IdentityOf(status) == *keep)) {
        return false;
    }
    return ::unlinkat(descriptor_, name.c_str(), 0) == 0;
}

bool DriveFolder::RemoveIfSame(const std::string& name, const FileIdentity& identity) {
    struct stat status {};
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || IdentityOf(status) != identity) {
        return false;
    }
    return ::unlinkat(descriptor_, name.c_str(), 0) == 0;
}

bool DriveFolder::ListNames(std::vector<std::string>& names) const {
    names.clear();
    // Opened anew, not duplicated: a duplicate would share its read position with descriptor_, so
    // a second listing could start at the end. closedir closes this descriptor and leaves the
    // folder's own open.
    const int copy = ::openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) {
        return false;
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    return true;
}

bool DriveFolder::Sync() {
    if (::fsync(descriptor_) != 0) {
        return false;
    }
    NotifyFileOperation("sync-folder", path_);
    return true;
}

} // namespace fernwick
