/*
 * Does the file work on POSIX descriptors: an output file whose failure sticks, a scratch file
 * without a name, and operations on paths. Both file classes write through one loop that completes
 * partial writes. A replacement meant to survive a power cut takes the order Write, Sync, Close,
 * RenameFile, SyncFolder, because fsync on a file does not cover its folder entry. Successful
 * syncs and renames are announced through NotifyFileOperation.
 */
#include "platform/os/OutputFile.h"

#include "platform/os/FileOperations.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

namespace {

bool WriteAll(int descriptor, const void* data, size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // write may take less than asked: if 4096 of 10000 bytes go out, the next round offers the
        // remaining 5904. A call interrupted by a signal before writing anything is repeated with
        // the same range.
        const ssize_t wrote = ::write(descriptor, bytes, length);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += wrote;
        length -= static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(descriptor, path));
}

OutputFile::~OutputFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool OutputFile::Write(const void* data, size_t length) {
    // The order of the tests matters: after a failure or a close, nothing reaches the descriptor.
    if (failed_ || descriptor_ < 0 || !WriteAll(descriptor_, data, length)) {
        failed_ = true;
    }
    return !failed_;
}

bool OutputFile::Sync() {
    if (failed_ || descriptor_ < 0 || ::fsync(descriptor_) != 0) {
        failed_ = true;
    } else {
        NotifyFileOperation("sync", path_);
    }
    return !failed_;
}

bool OutputFile::Close() {
    if (descriptor_ < 0) {
        return !failed_;
    }
    if (::close(descriptor_) != 0) {
        failed_ = true;
    }
    // Dropped even when close failed: Linux has freed the number by then, and closing it again
    // could hit a file another thread has just opened.
    descriptor_ = -1;
    return !failed_;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    struct stat status {};
    if (folder != nullptr && *folder != '\0' && ::stat(folder, &status) == 0 &&
        S_ISDIR(status.st_mode)) {
        return folder;
    }
    return "/tmp";
}

std::unique_ptr<ScratchFile> ScratchFile::Create(const std::string& prefix,
                                                 const std::string& folder) {
    // mkostemp overwrites the six X's in place, so this must be a writable string; afterwards it
    // holds the real name, which unlink needs. From then on the open descriptor alone keeps the
    // file alive.
    std::string pattern = (folder.empty() ? TemporaryFolder() : folder) + "/" + prefix + "XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    ::unlink(pattern.c_str());
    return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor));
}

ScratchFile::~ScratchFile() {
    ::close(descriptor_);
}

bool ScratchFile::Write(const void* data, size_t length) {
    return WriteAll(descriptor_, data, length);
}

int64_t ScratchFile::Read(void* data, size_t length) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, data, length);
        // Only an interrupted read is repeated; a short count is returned as it is.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// Reads and writes share one position, so what was just written can be read only after this.
bool ScratchFile::Rewind() {
    return ::lseek(descriptor_, 0, SEEK_SET) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    NotifyFileOperation("rename", to);
    return true;
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    // Reached when at least one path cannot be examined, such as a file not created yet. The
    // error_code overloads report failure without throwing, and a failure counts as "not the
    // same".
    std::error_code firstError;
    std::error_code secondError;
    const auto one = std::filesystem::weakly_canonical(first, firstError);
    const auto other = std::filesystem::weakly_canonical(second, secondError);
    return !firstError && !secondError && one == other;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    if (synced) {
        NotifyFileOperation("sync-folder", folder);
    }
    // close stands first so that the descriptor is released even when fsync failed.
    return ::close(descriptor) == 0 && synced;
}

} // namespace fernwick
