// The history file's system side on Windows: folders made with CreateDirectoryW
// (new folders under the user's own profile are private to the user already),
// appends under LockFileEx, reads that refuse anything but a file on a disk.

#include "history/HistoryFile.h"

#include "platform/os/BinaryFile.h"
#include "platform/os/Clock.h"
#include "platform/os/PathText.h"
#include "platform/os/WindowsWideText.h"

#include <windows.h>

#include <vector>

namespace fernwick {

namespace {

// Takes the thread's last error as it stands, so call it before CloseHandle or another system call
// can replace that error. The failure paths below build their reason first and close the handle
// afterwards.
std::string Reason(const std::string& what, const std::string& path) {
    return FileProblem(what.c_str(), path, LastFileError());
}

// Pipes, consoles and devices fail the type test, folders and links the attribute test. A link
// shows its reparse attribute when the handle was opened on the link itself, as AppendWholeLine
// does. A file whose attributes cannot be read is refused too.
bool IsDiskFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return ::GetFileType(file) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The offset travels in the OVERLAPPED structure, so the write does not depend on the file
// pointer. It is split into two 32-bit halves: 0x100000005 becomes OffsetHigh 1 and Offset 5. The
// caller bounds the size so that the DWORD cast keeps its value.
bool WriteAt(HANDLE file, uint64_t offset, const std::string& bytes, DWORD& wrote) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, &at) != 0;
}

// Appends under the lock `file` holds; see AppendWholeLine.
bool AppendLocked(HANDLE file, const std::string& path, std::string& line, std::string& problem) {
    // Measured under the lock, so programs that take the same lock cannot move the end between
    // this call and the write.
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        problem = Reason("open", path);
        return false;
    }
    const auto end = static_cast<uint64_t>(size.QuadPart);
    // The preset line end makes an empty file need no repair. If the file ends in a torn piece
    // such as {"format", the line end put in front of the new line keeps that piece on a line of
    // its own, and the new entry stays readable.
    char last = '\n';
    if (end > 0 && ReadFullyAt(file, end - 1, &last, 1) != 1) {
        problem = Reason("read", path);
        return false;
    }
    if (last != '\n') {
        line.insert(line.begin(), '\n');
    }
    DWORD wrote = 0;
    if (line.size() > 0x40000000 || !WriteAt(file, end, line, wrote) || wrote != line.size()) {
        // Saved now because the cut back below makes system calls that can replace the last error.
        const int writeError = LastFileError();
        LARGE_INTEGER back{};
        back.QuadPart = size.QuadPart;
        // A short write is undone to keep the whole-or-nothing rule. With 500 bytes in the file
        // and 70 of 120 written, the file goes from 570 back to 500. SetEndOfFile cuts at the file
        // pointer, so the pointer has to be moved first.
        if (wrote > 0 &&
            (!::SetFilePointerEx(file, back, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))) {
            problem = Reason("cut back", path) + " (after a short write)";
            return false;
        }
        problem = wrote == 0 ? FileProblem("write", path, writeError)
                             : "cannot write " + path + ": the disk took only part of the line";
        return false;
    }
    if (!::FlushFileBuffers(file)) {
        problem = Reason("flush", path);
        return false;
    }
    return true;
}

} // namespace

bool MakePrivateFolders(const std::string& folder, std::string& problem) {
    // Each prefix ending before a separator, past the drive ("C:\") or the share
    // ("\\server\share\") that starts the path.
    const size_t root = RootLength(folder);
    for (size_t end = folder.find_first_of("/\\", root);;
         end = folder.find_first_of("/\\", end + 1)) {
        const std::string prefix = folder.substr(0, end);
        // A folder that exists already is no failure, which lets the walk pass over the existing
        // part of the path. For "C:\a\b" it tries "C:\a", then "C:\a\b"; the last round has no
        // separator left and takes the whole path.
        if (prefix.size() > root && !::CreateDirectoryW(WindowsWide(prefix).c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            problem = Reason("create the folder", prefix);
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

// Write sharing is allowed so that two programs appending at once meet at the lock instead of one
// failing to open. The line is taken by value because AppendLocked may put a line end in front of
// it.
bool AppendWholeLine(const std::string& path, std::string line, std::string& problem) {
    // A link in its place is opened itself and refused, never followed.
    const HANDLE file = ::CreateFileW(
        WindowsWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = Reason("open", path);
        return false;
    }
    if (!IsDiskFile(file)) {
        ::CloseHandle(file);
        problem = "cannot write " + path + ": not a regular file";
        return false;
    }
    // Tried without waiting, again and again until the limit: LockFileEx itself
    // would wait without one.
    const int64_t deadline = CurrentClock().NowMilliseconds() + kHistoryLockMilliseconds;
    for (;;) {
        // The range starts at 0 and reaches far past the file's end, so it also covers the bytes
        // about to be added. The unlock below has to name the same range.
        OVERLAPPED whole{};
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole)) {
            break;
        }
        // A lock violation means that another handle holds the range, which is worth another try;
        // other errors would not pass with waiting.
        if (::GetLastError() != ERROR_LOCK_VIOLATION) {
            problem = Reason("lock", path);
            ::CloseHandle(file);
            return false;
        }
        // Checked after a try, so at least one attempt is made however late it is. With pauses of
        // 20 ms, the 2000 ms limit allows about 100 tries.
        if (CurrentClock().NowMilliseconds() >= deadline) {
            problem = "cannot lock " + path + ": another program has held it for " +
                      std::to_string(kHistoryLockMilliseconds / 1000) + " s";
            ::CloseHandle(file);
            return false;
        }
        CurrentClock().Sleep(20);
    }
    const bool appended = AppendLocked(file, path, line, problem);
    OVERLAPPED unlock{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &unlock);
    ::CloseHandle(file);
    return appended;
}

bool ReadHistoryChunks(const std::string& path, std::string& problem,
                       const std::function<void(std::string_view)>& take) {
    const HANDLE file = ::CreateFileW(WindowsWide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The backup flag in the open lets a folder be opened at all, so that it reaches IsDiskFile
    // and gets the "not a regular file" reason.
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Either the file or a folder above it is missing: an empty history, so `take` is not
        // called.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return true;
        }
        problem = FileProblem("read", path, static_cast<int>(error));
        return false;
    }
    if (!IsDiskFile(file)) {
        ::CloseHandle(file);
        problem = "cannot read " + path + ": not a regular file";
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    uint64_t offset = 0;
    for (;;) {
        const int64_t got = ReadFullyAt(file, offset, buffer.data(), buffer.size());
        if (got < 0) {
            problem = Reason("read", path);
            ::CloseHandle(file);
            return false;
        }
        if (got == 0) {
            break;
        }
        // The view points into the buffer that the next round overwrites, so `take` must copy what
        // it wants to keep. When a later read fails, the earlier chunks have already been handed
        // over.
        take(std::string_view(buffer.data(), static_cast<size_t>(got)));
        offset += static_cast<uint64_t>(got);
    }
    ::CloseHandle(file);
    return true;
}

} // namespace fernwick
