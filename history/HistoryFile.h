#pragma once

// The system side of the update history's file: its folders, whole-line appends
// and chunked reads. Linux and Windows each have their own implementation.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fernwick {

// Makes each missing folder of `folder` (absolute), the new ones readable by the
// user only where the system has modes; false with the reason in `problem`.
bool MakePrivateFolders(const std::string& folder, std::string& problem);

// How long an append waits for another program's lock on the history: a line
// is written in milliseconds, so a lock held longer belongs to a program that is
// stopped or hung, and waiting for it would hold up the end of an update.
constexpr int64_t kHistoryLockMilliseconds = 2000;

// Appends `line` (ending in a line end) to the file at `path`, made when missing,
// whole or not at all, under an exclusive lock, and flushes it to the device. A
// file whose last line has no end gets one first. Anything but a regular file at
// `path` is refused without being waited on, and a lock that another program
// holds for kHistoryLockMilliseconds (on the current clock) is given up on; false
// with the reason in `problem`.
bool AppendWholeLine(const std::string& path, std::string line, std::string& problem);

// Hands the file's bytes to `take` in order, a chunk at a time. A missing file
// hands nothing and succeeds; anything but a regular file is refused without
// being waited on; false with the reason in `problem`.
bool ReadHistoryChunks(const std::string& path, std::string& problem,
                       const std::function<void(std::string_view)>& take);

} // namespace fernwick
