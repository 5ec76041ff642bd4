/*
 * These folder calls turn UTF-8 paths into wide text for the system and turn its answers back.
 * Failures come out as an Outcome whose text FileProblem builds from the action, the path and the
 * last error, or as "." for the current folder.
 */
#include "platform/os/WorkingFolder.h"

#include "platform/os/BinaryFile.h"
#include "platform/os/PathText.h"
#include "platform/os/WindowsWideText.h"

#include <windows.h>

#include <string>

namespace fernwick {

Outcome ChangeWorkingFolder(const std::string& folder, const std::string& what) {
    if (!SetCurrentDirectoryW(WindowsWide(folder).c_str())) {
        return Outcome::Failure(FileProblem(("open the " + what).c_str(), folder, LastFileError()));
    }
    return {};
}

std::string CurrentWorkingFolder() {
    // Asked with no buffer, the call returns the size with the closing null; the second call
    // returns the length without it. For `C:\a` that is 5, then 4. A second answer of 5 or more
    // means the folder changed to a longer one in between.
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) {
        return ".";
    }
    std::wstring buffer(length, L'\0');
    const DWORD got = GetCurrentDirectoryW(length, buffer.data());
    if (got == 0 || got >= length) {
        return ".";
    }
    return Utf8FromWide(std::u16string(buffer.begin(), buffer.begin() + got));
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WindowsWide(path).c_str());
    // The invalid value has every bit set, the directory bit too, so it must be ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Outcome MakeFolders(const std::string& folder) {
    if (folder.empty() || IsFolder(folder)) {
        return {};
    }
    const size_t separator = LastSeparator(folder);
    // Parents are made first, because CreateDirectoryW makes one level at a time. The recursion
    // ends at an empty path, an existing folder or a separator within the root.
    if (separator != std::string::npos && separator >= RootLength(folder)) {
        if (Outcome above = MakeFolders(folder.substr(0, separator)); !above) {
            return above;
        }
    }
    if (!CreateDirectoryW(WindowsWide(folder).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        return Outcome::Failure(FileProblem("make the folder", folder, LastFileError()));
    }
    return {};
}

} // namespace fernwick
