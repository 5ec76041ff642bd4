// What the drive folder does the same way on every system: files made under a
// name of their own, and renamed into place only as themselves.

#include "platform/os/BinaryFile.h"
#include "platform/os/DriveFolder.h"

#include <cstdio>
#include <random>

namespace fernwick {

namespace {

void Say(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
}

// Sixteen hexadecimal digits no other run is likely to pick: two runs that write
// the same file into the same folder never meet at a name.
std::string RandomHexDigits() {
    static thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) ^ device();
    }()};
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
    return digits;
}

} // namespace

std::unique_ptr<DriveFile> DriveFolder::CreateOwn(const std::string& prefix,
                                                  const std::string& suffix, std::string* problem) {
    // A name that is taken after all is someone else's: it is left alone, and
    // another one is tried.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = prefix + RandomHexDigits() + suffix;
        // In place before the file exists, so that an interrupt right after its
        // creation does not leave it behind.
        auto cleanup = std::make_unique<RemoveOnInterrupt>(PathOf(name));
        bool taken = false;
        std::unique_ptr<DriveFile> file = CreateExclusive(name, taken, problem);
        if (file) {
            file->cleanup_ = std::move(cleanup);
            return file;
        }
        if (!taken) {
            return nullptr;
        }
    }
    return nullptr;
}

bool DriveFolder::Holds(const std::string& name, const FileIdentity& identity) const {
    FileIdentity seen;
    return EntryIdentity(name, seen) && seen == identity;
}

bool DriveFolder::SameEntry(const std::string& first, const std::string& second) const {
    FileIdentity one;
    FileIdentity other;
    return EntryIdentity(first, one) && EntryIdentity(second, other) && one == other;
}

bool DriveFolder::RenameOwn(DriveFile& file, const std::string& to, std::string* problem) {
    const std::string target = PathOf(to);
    if (!Holds(file.Name(), file.Identity())) {
        Say(problem, "cannot rename " + file.Path() + " to " + target +
                         ": it is no longer the file that was written");
        return false;
    }
    if (!Rename(file.Name(), to)) {
        const int error = LastFileError();
        Say(problem, "cannot rename " + file.Path() + " to " + target + ": " + SystemReason(error));
        return false;
    }
    // The name it was made under is gone; an interrupt now has nothing to remove.
    file.cleanup_.reset();
    if (!Holds(to, file.Identity())) {
        Say(problem, "cannot keep " + target +
                         ": another file took its name as the written one was renamed there");
        return false;
    }
    return true;
}

} // namespace fernwick
