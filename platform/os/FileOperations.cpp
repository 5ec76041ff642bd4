/*
 * Holds one process-wide callback and runs it on the notifying thread.
 */
#include "platform/os/FileOperations.h"

#include <atomic>

namespace fernwick {

namespace {

std::atomic<FileOperationObserver> g_observer{nullptr};

} // namespace

void SetFileOperationObserver(FileOperationObserver observer) {
    g_observer.store(observer);
}

void NotifyFileOperation(const char* operation, const std::string& path) {
    // Loaded once, so the pointer tested is the one called.
    if (const FileOperationObserver observer = g_observer.load()) {
        observer(operation, path);
    }
}

} // namespace fernwick
