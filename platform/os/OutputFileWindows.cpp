// The output and scratch files on Windows: wide paths, binary data (the system's
// own calls never translate line ends), flushes with FlushFileBuffers, renames
// that replace and write through, and file identity by volume and file index.

#include "platform/os/OutputFile.h"

#include "platform/os/FileOperations.h"
#include "platform/os/WindowsWideText.h"

#include <windows.h>

#include <atomic>
#include <filesystem>

namespace fernwick {

namespace {

HANDLE AsHandle(NativeFile file) {
    return static_cast<HANDLE>(file);
}

bool WriteAll(HANDLE file, const void* data, size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // WriteFile counts in 32 bits, so long data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
        const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD wrote = 0;
        // A call that succeeds but writes nothing counts as a failure; otherwise the loop might
        // never end.
        if (!::WriteFile(file, bytes, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        bytes += wrote;
        length -= wrote;
    }
    return true;
}

// The caller must close the handle. A path that cannot be opened gives INVALID_HANDLE_VALUE, not
// null.
HANDLE OpenExisting(const std::string& path) {
    // Folders too (FILE_FLAG_BACKUP_SEMANTICS), and without asking for any access,
    // so a file another program holds open still answers.
    return ::CreateFileW(WindowsWide(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path) {
    // While the file is open here, other programs may read, rename or delete it, but a second open
    // for writing is refused.
    const HANDLE file =
        ::CreateFileW(WindowsWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, whereas the class marks a closed file
    // with null, so a failed open must be caught before an object is made.
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(file, path));
}

OutputFile::~OutputFile() {
    if (descriptor_ != nullptr) {
        ::CloseHandle(AsHandle(descriptor_));
    }
}

bool OutputFile::Write(const void* data, size_t length) {
    if (failed_ || descriptor_ == nullptr || !WriteAll(AsHandle(descriptor_), data, length)) {
        failed_ = true;
    }
    return !failed_;
}

bool OutputFile::Sync() {
    // A failed flush sticks like a failed write, so a later Close reports it too.
    if (failed_ || descriptor_ == nullptr || !::FlushFileBuffers(AsHandle(descriptor_))) {
        failed_ = true;
    } else {
        NotifyFileOperation("sync", path_);
    }
    return !failed_;
}

bool OutputFile::Close() {
    if (descriptor_ == nullptr) {
        return !failed_;
    }
    if (!::CloseHandle(AsHandle(descriptor_))) {
        failed_ = true;
    }
    // Null marks the file as closed: the destructor leaves it alone, and a later Write or Sync
    // fails without touching the old handle.
    descriptor_ = nullptr;
    return !failed_;
}

std::string TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // On success the count leaves out the terminating null. If the buffer is too small, the call
    // returns the size it needs, which is above MAX_PATH, and the buffer cannot be used.
    if (length == 0 || length > MAX_PATH) {
        return ".";
    }
    std::u16string folder(buffer, buffer + length);
    // "C:\Work\Temp\" becomes "C:\Work\Temp", because ScratchFile::Create adds its own separator.
    // At least one character is kept.
    while (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) {
        folder.pop_back();
    }
    return Utf8FromWide(folder);
}

std::unique_ptr<ScratchFile> ScratchFile::Create(const std::string& prefix,
                                                 const std::string& folder) {
    // A new name each try: the process id, a counter and the tick count; CREATE_NEW
    // refuses a name that exists, so a clash only costs another try.
    static std::atomic<unsigned> counter{0};
    const std::string base = (folder.empty() ? TemporaryFolder() : folder) + "\\" + prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process 4120 with counter 7 and tick count 98765432 gives a name ending in
        // "4120-7-765432". The atomic counter keeps threads of this process from picking the same
        // name.
        const std::string path = base + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++) + "-" +
                                 std::to_string(::GetTickCount64() % 1000000);
        // FILE_FLAG_DELETE_ON_CLOSE ties the file's life to the handle, and the share mode keeps
        // others from opening it to read or write. FILE_ATTRIBUTE_TEMPORARY asks the system to
        // keep the data in memory where it can.
        const HANDLE file = ::CreateFileW(
            WindowsWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
            CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return std::unique_ptr<ScratchFile>(new ScratchFile(file));
        }
        // Only a name already in use is worth another try; a missing folder, for one, would fail
        // all 100 times.
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            return nullptr;
        }
    }
    return nullptr;
}

ScratchFile::~ScratchFile() {
    ::CloseHandle(AsHandle(descriptor_));
}

bool ScratchFile::Write(const void* data, size_t length) {
    return WriteAll(AsHandle(descriptor_), data, length);
}

int64_t ScratchFile::Read(void* data, size_t length) {
    // One call reads at most 1 GiB, so a longer request can come back short before the end of the
    // file.
    const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!::ReadFile(AsHandle(descriptor_), data, chunk, &got, nullptr)) {
        return -1;
    }
    // At the end of the file ReadFile succeeds with a count of 0, which keeps the end distinct
    // from the -1 of an error.
    return got;
}

bool ScratchFile::Rewind() {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(AsHandle(descriptor_), start, nullptr, FILE_BEGIN) != 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED, a move of a file to another volume fails instead of turning
    // into a copy and a delete.
    if (!::MoveFileExW(WindowsWide(from).c_str(), WindowsWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    NotifyFileOperation("rename", to);
    return true;
}

bool SameFile(const std::string& first, const std::string& second) {
    const HANDLE one = OpenExisting(first);
    const HANDLE other = OpenExisting(second);
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // The tests run left to right, so only handles that opened are queried, and `a` and `b` are
    // both filled in only when this is true.
    const bool both = one != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE &&
                      ::GetFileInformationByHandle(one, &a) &&
                      ::GetFileInformationByHandle(other, &b);
    // Each handle is checked by itself, since one path may have opened and the other not.
    if (one != INVALID_HANDLE_VALUE) {
        ::CloseHandle(one);
    }
    if (other != INVALID_HANDLE_VALUE) {
        ::CloseHandle(other);
    }
    if (both) {
        // A file index is unique only within its volume and comes in two 32-bit halves, so all
        // three numbers must match.
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    }
    // Without both identities the paths themselves are compared, cleaned first: "x\.\new.txt" and
    // "x\new.txt" match even before new.txt exists. A path that cannot be resolved counts as
    // different.
    std::error_code firstError;
    std::error_code secondError;
    const auto left =
        std::filesystem::weakly_canonical(std::filesystem::path(WindowsWide(first)), firstError);
    const auto right =
        std::filesystem::weakly_canonical(std::filesystem::path(WindowsWide(second)), secondError);
    return !firstError && !secondError && left == right;
}

bool RemoveFile(const std::string& path) {
    return ::DeleteFileW(WindowsWide(path).c_str()) != 0;
}

bool SyncFolder(const std::string& folder) {
    const DWORD attributes =
        ::GetFileAttributesW(WindowsWide(folder.empty() ? "." : folder).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit among them, so it needs its own
    // test.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    NotifyFileOperation("sync-folder", folder);
    return true;
}

} // namespace fernwick
