#include "platform/os/BinaryFile.h"

#include "platform/os/FileOperations.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

std::unique_ptr<BinaryFile> BinaryFile::OpenForReading(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    NotifyFileOperation("open", path);
    return std::unique_ptr<BinaryFile>(new BinaryFile(descriptor));
}

BinaryFile::~BinaryFile() {
    ::close(descriptor_);
}

int64_t BinaryFile::Length() const {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        return -1;
    }
    return status.st_size;
}

int64_t BinaryFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(descriptor_, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool ReadWholeFile(const std::string& path, std::string& contents, size_t limit) {
    const auto file = BinaryFile::OpenForReading(path);
    if (!file) {
        return false;
    }
    const int64_t length = file->Length();
    if (length < 0 || static_cast<uint64_t>(length) > limit) {
        return false;
    }
    contents.assign(static_cast<size_t>(length), '\0');
    return file->ReadAt(0, contents.data(), contents.size()) == length;
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < contents.size()) {
        const ssize_t wrote = ::write(descriptor, contents.data() + done, contents.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    return ::close(descriptor) == 0 && ok;
}

} // namespace fernwick
