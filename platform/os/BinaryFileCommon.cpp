// What the file layer does alike on every system, over the calls each system's
// file (BinaryFile.cpp, BinaryFileWindows.cpp) provides.

#include "platform/os/BinaryFile.h"

namespace fernwick {

namespace {

bool Refuse(std::string* problem, std::string reason) {
    if (problem != nullptr) {
        *problem = std::move(reason);
    }
    return false;
}

} // namespace

std::string FileProblem(const char* verb, const std::string& path, int error) {
    return std::string("cannot ") + verb + " " + path + ": " + SystemReason(error);
}

int64_t BinaryFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    return ReadFullyAt(descriptor_, offset, buffer, length);
}

bool ReadWholeFile(const std::string& path, std::string& contents, size_t limit,
                   std::string* problem) {
    const auto file = BinaryFile::OpenForReading(path, problem);
    if (!file) {
        return false;
    }
    const int64_t length = file->Length();
    if (length < 0) {
        return Refuse(problem, FileProblem("read", path, LastFileError()));
    }
    if (static_cast<uint64_t>(length) > limit) {
        return Refuse(problem, path + " is larger than " + std::to_string(limit) + " bytes");
    }
    contents.assign(static_cast<size_t>(length), '\0');
    if (file->ReadAt(0, contents.data(), contents.size()) != length) {
        return Refuse(problem, FileProblem("read", path, LastFileError()));
    }
    return true;
}

} // namespace fernwick
