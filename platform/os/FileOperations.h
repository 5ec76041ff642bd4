#pragma once

// The file layer tells an observer, when one is set, of every step that decides
// whether written data has reached the device: a file flushed, a file opened for
// reading, a file's cached pages dropped, a rename, a folder flushed. Tests use it
// to check the order of those steps.

#include <string>

namespace fernwick {

// `operation` is "sync", "open", "drop-cache", "rename" (path: the new name) or
// "sync-folder".
using FileOperationObserver = void (*)(const char* operation, const std::string& path);

// Sets the observer (none: no one is told). Not for use while files are written.
void SetFileOperationObserver(FileOperationObserver observer);
void NotifyFileOperation(const char* operation, const std::string& path);

} // namespace fernwick
