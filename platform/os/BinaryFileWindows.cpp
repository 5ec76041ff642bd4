// Files read at offsets on Windows: wide paths, binary data
// (the system's own calls never translate line ends or stop at a ^Z), reads at an
// offset given with each call, and problems worded by the system.

#include "platform/os/BinaryFile.h"

#include "platform/os/FileOperations.h"
#include "platform/os/OutputFile.h"
#include "platform/os/WindowsWideText.h"

#include <windows.h>

namespace fernwick {

namespace {

bool Refuse(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
    return false;
}

HANDLE AsHandle(NativeFile file) {
    return static_cast<HANDLE>(file);
}

// Why an open handle is no file to read, or empty for a regular file.
std::string NotAFile(const std::string& path, HANDLE file) {
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_PIPE) {
        return path + " is a named pipe, not a file";
    }
    if (type == FILE_TYPE_CHAR) {
        return path + " is a device, not a file";
    }
    if (type != FILE_TYPE_DISK) {
        return path + " is not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return FileProblem("read", path, LastFileError());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return path + " is a folder, not a file";
    }
    return {};
}

} // namespace

std::string SystemReason(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length > 0 && text != nullptr) {
        reason = Utf8FromWide(std::u16string(text, text + length));
    }
    if (text != nullptr) {
        ::LocalFree(text);
    }
    // The system's sentences end in a full stop and a line end; ours go on.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    if (reason.empty()) {
        reason = "system error " + std::to_string(static_cast<unsigned long>(error));
    }
    return reason;
}

int LastFileError() {
    return static_cast<int>(::GetLastError());
}

std::unique_ptr<BinaryFile> BinaryFile::OpenForReading(const std::string& path,
                                                       std::string* problem) {
    // Folders open too (FILE_FLAG_BACKUP_SEMANTICS), so that they are named as such
    // below; a pipe's open does not wait for a writer.
    const HANDLE file = ::CreateFileW(WindowsWide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Refuse(problem, FileProblem("open", path, LastFileError()));
        return nullptr;
    }
    if (std::string reason = NotAFile(path, file); !reason.empty()) {
        ::CloseHandle(file);
        Refuse(problem, std::move(reason));
        return nullptr;
    }
    NotifyFileOperation("open", path);
    return std::unique_ptr<BinaryFile>(new BinaryFile(file));
}

BinaryFile::~BinaryFile() {
    ::CloseHandle(AsHandle(descriptor_));
}

int64_t BinaryFile::Length() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(descriptor_), &size)) {
        return -1;
    }
    return size.QuadPart;
}

int64_t ReadFullyAt(NativeFile file, uint64_t offset, void* buffer, size_t length) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        OVERLAPPED at{};
        const uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(file), out + done, chunk, &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<int64_t>(done);
}

} // namespace fernwick
