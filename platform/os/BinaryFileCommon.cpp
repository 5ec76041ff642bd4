// What the file layer does alike on every system, over the calls each system's
// file (BinaryFile.cpp, BinaryFileWindows.cpp) provides.

#include "platform/os/BinaryFile.h"
#include "platform/os/DriveFolder.h"
#include "platform/os/PathText.h"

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

bool WriteWholeFile(const std::string& path, const std::string& contents, std::string* problem) {
    // The folder is the caller's choice; what it holds is not trusted: the new file
    // has a name of its own, made exclusively, and only it is renamed into place.
    const size_t separator = LastSeparator(path);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const auto folder = DriveFolder::Open(FolderOfPath(path), nullptr);
    if (!folder) {
        return Refuse(problem, FileProblem("write", path, LastFileError()));
    }
    const auto file = folder->CreateOwn("." + name + ".", ".part", nullptr);
    if (!file) {
        return Refuse(problem, FileProblem("write", path, LastFileError()));
    }
    if (!file->Write(contents.data(), contents.size()) || !folder->KeepMode(name, *file) ||
        !file->Sync()) {
        const int error = LastFileError();
        folder->RemoveIfSame(file->Name(), file->Identity());
        return Refuse(problem, FileProblem("write", path, error));
    }
    std::string reason;
    if (!folder->RenameOwn(*file, name, &reason)) {
        folder->RemoveIfSame(file->Name(), file->Identity());
        return Refuse(problem, reason);
    }
    folder->Sync();
    return true;
}

} // namespace fernwick
