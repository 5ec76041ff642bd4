// The untrusted drive folder on Windows. Entries are reached by the folder's path
// and their plain name; the folder stays open, shared for reading and writing but
// not for deletion, so it cannot be renamed or replaced while we work in it.
// Every entry is opened with FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link or
// junction is looked at itself, never followed, and refused; a name with a
// separator, a drive or stream colon, or "." or ".." is no entry of this folder.
// Files are removed through a handle whose identity was checked first.

#include "platform/os/DriveFolder.h"

#include "platform/os/BinaryFile.h"
#include "platform/os/FileOperations.h"
#include "platform/os/PathText.h"
#include "platform/os/WindowsWideText.h"

#include <windows.h>

namespace fernwick {

namespace {

void Say(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
}

HANDLE AsHandle(NativeFile file) {
    return static_cast<HANDLE>(file);
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A regular file: on a disk, no folder, no reparse point (link or junction).
bool IsRegular(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
    return ::GetFileType(file) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow};
}

// Opens an entry itself (a link is not followed) with `access`; invalid when it
// cannot be opened.
HANDLE OpenEntry(const std::string& path, DWORD access) {
    return ::CreateFileW(WindowsWide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Removes the entry at `path` when it is a regular file whose identity `accept`
// agrees with; the removal goes through the handle that was checked.
template <typename Accept>
bool RemoveCheckedFile(const std::string& path, Accept accept) {
    const HANDLE file = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool removed = false;
    if (IsRegular(file, information) && accept(IdentityOf(information))) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        removed = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                               sizeof disposition) != 0;
    }
    ::CloseHandle(file);
    return removed;
}

} // namespace

DriveFile::~DriveFile() {
    ::CloseHandle(AsHandle(descriptor_));
}

bool DriveFile::Write(const void* data, size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (!failed_ && length > 0) {
        const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(end_ & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(end_ >> 32);
        DWORD wrote = 0;
        if (!::WriteFile(AsHandle(descriptor_), bytes, chunk, &wrote, &at) || wrote == 0) {
            failed_ = true;
            continue;
        }
        bytes += wrote;
        length -= wrote;
        end_ += wrote;
    }
    return !failed_;
}

bool DriveFile::Sync() {
    if (failed_ || !::FlushFileBuffers(AsHandle(descriptor_))) {
        failed_ = true;
        return false;
    }
    NotifyFileOperation("sync", path_);
    return true;
}

void DriveFile::DropCachedPages() {
    // Windows has no call that drops one file's cached pages; nothing is dropped.
}

int64_t DriveFile::ReadAt(uint64_t offset, void* data, size_t length) const {
    return ReadFullyAt(descriptor_, offset, data, length);
}

std::unique_ptr<DriveFolder> DriveFolder::Open(const std::string& path, std::string* problem) {
    const std::string folder = path.empty() ? "." : path;
    const HANDLE handle = ::CreateFileW(WindowsWide(folder).c_str(), FILE_LIST_DIRECTORY,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Say(problem, FileProblem("open the folder", folder, LastFileError()));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(handle);
        Say(problem, "cannot open the folder " + folder + ": it is not a folder");
        return nullptr;
    }
    return std::unique_ptr<DriveFolder>(new DriveFolder(handle, folder));
}

DriveFolder::~DriveFolder() {
    ::CloseHandle(AsHandle(descriptor_));
}

std::string DriveFolder::PathOf(const std::string& name) const {
    return JoinPath(path_, name);
}

DriveFolder::EntryKind DriveFolder::KindOf(const std::string& name) const {
    if (!PlainName(name)) {
        return EntryKind::Absent;
    }
    // The attributes of the entry itself: a link shows as a reparse point.
    const DWORD attributes = ::GetFileAttributesW(WindowsWide(PathOf(name)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return EntryKind::Absent;
    }
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return EntryKind::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder
                                                        : EntryKind::RegularFile;
}

uint64_t DriveFolder::Device() const {
    BY_HANDLE_FILE_INFORMATION information{};
    return ::GetFileInformationByHandle(AsHandle(descriptor_), &information)
               ? information.dwVolumeSerialNumber
               : 0;
}

std::unique_ptr<DriveFile> DriveFolder::CreateExclusive(const std::string& name, bool& taken,
                                                        std::string* problem) {
    const std::string path = PathOf(name);
    taken = false;
    if (!PlainName(name)) {
        Say(problem, "cannot create " + path + ": that is no plain file name");
        return nullptr;
    }
    // Created new: whatever has the name (a link, another run's file) makes the
    // creation fail instead of being written through or opened. Shared for
    // deletion, so that the file can be renamed into place while it is still open.
    const HANDLE file =
        ::CreateFileW(WindowsWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        Say(problem, FileProblem("create", path, static_cast<int>(error)));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!IsRegular(file, information)) {
        ::CloseHandle(file);
        Say(problem, "cannot create " + path + ": it is not a regular file");
        return nullptr;
    }
    return std::unique_ptr<DriveFile>(new DriveFile(file, IdentityOf(information), name, path));
}

bool DriveFolder::EntryIdentity(const std::string& name, FileIdentity& identity) const {
    if (!PlainName(name)) {
        return false;
    }
    const HANDLE file = OpenEntry(PathOf(name), FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool regular = IsRegular(file, information);
    ::CloseHandle(file);
    if (regular) {
        identity = IdentityOf(information);
    }
    return regular;
}

std::unique_ptr<DriveFile> DriveFolder::OpenAgain(const std::string& name,
                                                  const FileIdentity& identity,
                                                  std::string* problem) {
    const std::string path = PathOf(name);
    const HANDLE file = PlainName(name) ? OpenEntry(path, GENERIC_READ) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        Say(problem, FileProblem("open", path, LastFileError()));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!IsRegular(file, information) || IdentityOf(information) != identity) {
        ::CloseHandle(file);
        Say(problem, "cannot open " + path + ": it is no longer the file that was written");
        return nullptr;
    }
    NotifyFileOperation("open", path);
    return std::unique_ptr<DriveFile>(new DriveFile(file, identity, name, path));
}

bool DriveFolder::KeepMode(const std::string&, DriveFile&) {
    return true; // Windows files carry no mode bits; access lists come from the folder
}

bool DriveFolder::Rename(const std::string& from, const std::string& to) {
    if (!PlainName(from) || !PlainName(to)) {
        return false;
    }
    // A link at `to` is a name like any other: the rename replaces the link.
    if (!::MoveFileExW(WindowsWide(PathOf(from)).c_str(), WindowsWide(PathOf(to)).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    NotifyFileOperation("rename", PathOf(to));
    return true;
}

bool DriveFolder::RemoveRegularFile(const std::string& name, const FileIdentity* keep) {
    return PlainName(name) && RemoveCheckedFile(PathOf(name), [keep](const FileIdentity& seen) {
               return keep == nullptr || seen != *keep;
           });
}

bool DriveFolder::RemoveIfSame(const std::string& name, const FileIdentity& identity) {
    return PlainName(name) &&
           RemoveCheckedFile(PathOf(name),
                             [&identity](const FileIdentity& seen) { return seen == identity; });
}

bool DriveFolder::ListNames(std::vector<std::string>& names) const {
    names.clear();
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = ::FindFirstFileW(WindowsWide(PathOf("*")).c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::string name = Utf8FromWide(
            std::u16string(entry.cFileName, entry.cFileName + ::wcslen(entry.cFileName)));
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
    return true;
}

bool DriveFolder::Sync() {
    // Renames and creations in the folder were written through; the folder is
    // still there, since it cannot be removed while it is open.
    NotifyFileOperation("sync-folder", path_);
    return true;
}

} // namespace fernwick
