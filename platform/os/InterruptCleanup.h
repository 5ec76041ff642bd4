#pragma once

// Files that must not outlive an interrupted program: a partial output or a
// temporary file next to its final name. While a RemoveOnInterrupt for a path
// lives, SIGINT, SIGTERM and SIGHUP first remove that file and then end the
// program as the signal would have. Handlers are put in place only where the
// signal's action is still the default one.

#include <string>

namespace fernwick {

class RemoveOnInterrupt {
public:
    explicit RemoveOnInterrupt(const std::string& path);
    ~RemoveOnInterrupt();
    RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

private:
    int slot_ = -1; // -1: no room was left; the file is then not removed
};

} // namespace fernwick
