#include "platform/os/Launch.h"

#include "platform/os/SessionBus.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fernwick {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Closes the descriptors `first` to `last` (async-signal-safe); where the system
// has no close_range, one by one, no further than `limit`.
void CloseRange(int first, int last, int limit) {
    if (first > last ||
        ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) {
        return;
    }
    for (int descriptor = first; descriptor <= last && descriptor < limit; ++descriptor) {
        ::close(descriptor);
    }
}

// What the started side tells the caller when a step fails: the step and errno.
struct Failure {
    int step = 0;
    int error = 0;
};

[[noreturn]] void Fail(int report, int step) {
    const Failure failure{step, errno};
    ssize_t ignored = ::write(report, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

} // namespace

std::string ResolveProgram(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        std::string path = name;
        if (path[0] != '/') {
            char here[PATH_MAX];
            if (::getcwd(here, sizeof here) == nullptr) {
                return {};
            }
            path = std::string(here) + "/" + path;
        }
        return IsExecutableFile(path) ? path : std::string();
    }
    const char* searched = std::getenv("PATH");
    const std::string list = searched != nullptr ? searched : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0;;) {
        const size_t colon = list.find(':', start);
        const std::string folder = list.substr(start, colon - start);
        // Only absolute folders: an empty or relative entry would mean this
        // process's folder, which is not where a user's program is looked for.
        if (!folder.empty() && folder[0] == '/' && IsExecutableFile(folder + "/" + name)) {
            return folder + "/" + name;
        }
        if (colon == std::string::npos) {
            return {};
        }
        start = colon + 1;
    }
}

bool LaunchDetached(const std::vector<std::string>& arguments, const std::string& workingFolder) {
    if (arguments.empty()) {
        return false;
    }
    // Resolved here, before the child changes its folder.
    const std::string program = ResolveProgram(arguments[0]);
    if (program.empty()) {
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The environment as it came to this process: a session bus address set
    // aside for this run only is given back.
    const std::string setAside = SetAsideSessionBusAddress();
    std::vector<std::string> environment;
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const bool bus = std::string_view(*variable).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
        environment.push_back(bus && !setAside.empty() ? "DBUS_SESSION_BUS_ADDRESS=" + setAside
                                                       : std::string(*variable));
    }
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int limit = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
    // Both children report a failure through a pipe that exec closes; nothing
    // read means the program runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(report[0]);
        int reportTo = report[1];
        // Above the standard streams, which are about to be replaced.
        if (reportTo < 3 && (reportTo = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3)) < 0) {
            ::_exit(127);
        }
        if (::setsid() < 0) {
            Fail(reportTo, 1);
        }
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            Fail(reportTo, 2);
        }
        if (grandchild > 0) {
            ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) {
            Fail(reportTo, 3);
        }
        // Every other descriptor goes, whether or not it is marked close-on-exec
        // (the /dev/null one too, unless it is one of the three); the report pipe
        // stays until exec closes it.
        CloseRange(3, reportTo - 1, limit);
        CloseRange(reportTo + 1, INT_MAX, limit);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) {
            Fail(reportTo, 4);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        Fail(reportTo, 5);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Failure failure;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace fernwick
