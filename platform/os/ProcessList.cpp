#include "platform/os/ProcessList.h"

#include "platform/os/Clock.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

namespace {

bool IsProcessId(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return true;
}

// The text up to the first NUL of a small file; empty when it cannot be read.
std::string FirstField(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return {};
    }
    char buffer[PATH_MAX];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    if (got <= 0) {
        return {};
    }
    std::string text(buffer, static_cast<size_t>(got));
    return text.substr(0, text.find('\0'));
}

} // namespace

bool ListProcesses(const std::string& procRoot, ProcessOwner owner, int64_t deadline,
                   std::vector<ProcessInfo>& processes) {
    processes.clear();
    DIR* folder = ::opendir(procRoot.c_str());
    if (folder == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (CurrentClock().NowMilliseconds() > deadline) {
            break;
        }
        if (!IsProcessId(entry->d_name)) {
            continue;
        }
        const std::string base = procRoot + "/" + entry->d_name;
        // Only the user's own processes: another user's cannot be the companion
        // this user's session talks to, and reading its command line could block
        // on memory that process maps from a slow file system.
        struct stat status {};
        if (::stat(base.c_str(), &status) != 0 || status.st_uid != owner) {
            continue;
        }
        ProcessInfo process;
        char target[PATH_MAX];
        const ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (length > 0) {
            process.executable.assign(target, static_cast<size_t>(length));
        }
        process.firstArgument = FirstField(base + "/cmdline");
        if (!process.executable.empty() || !process.firstArgument.empty()) {
            processes.push_back(std::move(process));
        }
    }
    ::closedir(folder);
    return true;
}

ProcessOwner CurrentProcessOwner() {
    return ::getuid();
}

} // namespace fernwick
