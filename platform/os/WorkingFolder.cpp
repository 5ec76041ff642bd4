/*
 * Changes, reads, tests and creates folders through POSIX calls; the two operations that return an
 * Outcome build their failure text from errno with FileProblem.
 */
#include "platform/os/WorkingFolder.h"

#include "platform/os/BinaryFile.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fernwick {

Outcome ChangeWorkingFolder(const std::string& folder, const std::string& what) {
    if (::chdir(folder.c_str()) != 0) {
        return Outcome::Failure(FileProblem(("open the " + what).c_str(), folder, errno));
    }
    return {};
}

std::string CurrentWorkingFolder() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Reached when the path does not fit the buffer or the current folder has been removed.
        return ".";
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as one.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Outcome MakeFolders(const std::string& folder) {
    if (folder.empty() || IsFolder(folder)) {
        return {};
    }
    const size_t separator = folder.find_last_of('/');
    // Parents are made first; for "/a" the separator is at 0, which ends the recursion at the
    // root.
    if (separator != std::string::npos && separator > 0) {
        if (Outcome above = MakeFolders(folder.substr(0, separator)); !above) {
            return above;
        }
    }
    // EEXIST is accepted because another process may create the folder after the check above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Outcome::Failure(FileProblem("make the folder", folder, errno));
    }
    return {};
}

} // namespace fernwick
