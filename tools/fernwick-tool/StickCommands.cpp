// The stick file commands: make-stick and unpack-stick.

#include "history/CableUpdateRecord.h"
#include "history/StickPreparation.h"
#include "history/UpdateHistory.h"
#include "package/LoadFile.h"
#include "package/StickFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/DriveFolder.h"
#include "platform/os/Drives.h"
#include "platform/os/OutputFile.h"
#include "platform/os/PathText.h"
#include "task/TaskController.h"
#include "tools/fernwick-tool/Arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <vector>

namespace fernwick::tool {

namespace {

// Shows a task's progress as a bar on a terminal (nothing when stderr is not one).
class TerminalProgress : public TaskListener {
public:
#ifdef _WIN32
    // Descriptor 2 is stderr, where the bar is drawn. The label is kept as a pointer and not
    // copied, so its text must outlive this object; a string literal does.
    explicit TerminalProgress(const char* label) : label_(label), enabled_(::_isatty(2) != 0) {}
#else
    explicit TerminalProgress(const char* label) : label_(label), enabled_(::isatty(2) != 0) {}
#endif
    // Needed because the TaskController takes its listener when it is constructed, so neither
    // object can be given the other at once. It must be called before the task reports progress:
    // OnProgressChanged uses the pointer even when no bar is shown.
    void Attach(TaskController& task) {
        task_ = &task;
    }
    void OnProgressChanged() override {
        const int percent = task_->GetPercent();
        // Redraws only when the whole percentage changes. As shown_ begins at -1, the first report
        // is drawn even at 0 percent.
        if (!enabled_ || percent == shown_) {
            return;
        }
        shown_ = percent;
        // The bar is 40 characters wide: 55 percent gives 22 marks and 18 spaces. The percentage
        // must stay within 0 to 100, since a negative count would turn into a huge string length.
        // The carriage return draws each bar over the last one.
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_, std::string(filled, '#').c_str(),
                     std::string(40 - filled, ' ').c_str(), percent);
        std::fflush(stderr);
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
    void Done() {
        // Ends the bar's line so that later messages start on a fresh one; if no bar was drawn, no
        // stray newline is written.
        if (enabled_ && shown_ >= 0) {
            std::fprintf(stderr, "\n");
        }
    }

private:
    const char* label_;
    bool enabled_;
    TaskController* task_ = nullptr;
    int shown_ = -1;
};

} // namespace

namespace {

// Completes a stick preparation's history entry and appends it: the drive that
// holds the output (when it is on one), the file's path on it, the package.
void Record(StickPreparation& preparation, const std::string& output, const std::string& mainPath,
            const std::string& bootPath, bool written, const std::string& problem) {
    std::error_code error;
    const std::string absolute =
        Utf8FromPath(std::filesystem::absolute(PathFromUtf8(output), error).lexically_normal());
    // The absolute path is the fallback when no listed drive holds the output or the drives cannot
    // be listed; a matching drive replaces it with the part below its root.
    preparation.fileName = absolute;
    std::vector<Drive> drives;
    size_t longest = 0;
    if (CurrentDriveSource().ListDrives(drives)) {
        for (const Drive& drive : drives) {
            // The root ends in a separator so that only whole folder names match: "/media/stick"
            // must not claim "/media/stick2/out.bin". An empty mount point gives an empty root,
            // which never beats the starting length of 0.
            const std::string root =
                drive.mountPoint.empty() || IsPathSeparator(drive.mountPoint.back())
                    ? drive.mountPoint
                    : drive.mountPoint + kPathSeparator;
            // The longest matching root wins, as mounts can be nested. For "/media/stick/out.bin",
            // "/" matches with length 1 and "/media/stick/" with 13, so the second is recorded and
            // the file name becomes "out.bin", whatever order the drives are listed in.
            if (absolute.rfind(root, 0) == 0 && root.size() > longest) {
                longest = root.size();
                preparation.mountPoint = root;
                preparation.device = drive.device;
                preparation.fileName = absolute.substr(root.size());
            }
        }
    }
    preparation.ok = written;
    preparation.problem = problem;
    preparation.package = PackageJsonOfFiles("", mainPath, bootPath);
    // A history that cannot be written is only warned about; it does not change the result of the
    // command.
    if (const Outcome recorded =
            AppendHistoryEntry(HistoryFilePath(), StickPreparationEntry(preparation));
        !recorded) {
        HistoryWarning(recorded.Message());
    }
}

// Whether OUT can be made, told before any compressing: not an existing folder,
// in a folder that exists and can be written; otherwise a failure that says why.
Outcome OutputCanBeMade(const std::string& output) {
    std::error_code error;
    if (std::filesystem::is_directory(PathFromUtf8(output), error)) {
        return Outcome::Failure(Printable(output) + " is a folder, not a file");
    }
    const std::string folder = FolderOfPath(output);
    const std::string context = "cannot create " + Printable(output);
    const auto status = std::filesystem::status(PathFromUtf8(folder), error);
    // A folder that is simply missing gets the plain wording; another error, such as a file
    // standing in the middle of the path, keeps the system's own message.
    if (!std::filesystem::exists(status)) {
        return Outcome::Failure("the folder " + Printable(folder) +
                                (error && error != std::errc::no_such_file_or_directory
                                     ? ": " + error.message()
                                     : std::string(" does not exist")))
            .Within(context);
    }
    if (!std::filesystem::is_directory(status)) {
        return Outcome::Failure(Printable(folder) + " is not a folder").Within(context);
    }
#ifndef _WIN32
    // Windows grants writing by access lists that no single call answers for
    // every case: there the creation itself tells.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return Outcome::Failure(std::strerror(errno)).Within(context);
    }
#endif
    return {};
}

} // namespace

// make-stick --main FILE [--boot FILE] [--user-disk] OUT
int MakeStick(ParsedArguments& parsed) {
    if (parsed.positional.size() != 1 || !parsed.values.count("--main")) {
        return UsageError("make-stick", "expected --main FILE and exactly one OUT");
    }
    const std::string& output = parsed.positional[0];
    const std::string mainPath = parsed.values["--main"];
    const std::string bootPath = parsed.values.count("--boot") ? parsed.values["--boot"] : "";
    for (const std::string& input : {mainPath, bootPath}) {
        // Checked before anything is written, because writing OUT would destroy an input still to
        // be read. The boot path is empty when --boot was not given and is then skipped.
        if (!input.empty() && SameFile(output, input)) {
            return Refuse(Printable(output) + " would overwrite its own input " + Printable(input));
        }
    }
    if (const Outcome made = OutputCanBeMade(output); !made) {
        return Refuse(made.Message());
    }
    if (const Outcome free = NoOtherProgramHoldsTheTasks(); !free) {
        return Refuse(free.Message());
    }
    std::string problem;
    if (!bootPath.empty()) {
        // The boot version comes from this file; one that does not open is no
        // boot version 0.
        auto boot = OpenLoadFile(bootPath, &problem);
        if (!boot) {
            return Refuse("boot update load file: " + Printable(problem));
        }
        boot->Close();
    }
    // Declared before the task, and so destroyed after it: the task holds a pointer to this
    // listener.
    TerminalProgress progress("writing");
    TaskController task(&progress, nullptr);
    progress.Attach(task);
    StickPreparation preparation;
    preparation.mode = "tool";
    preparation.started = HistoryNow();
    const bool written =
        PrepareStickFile(output, mainPath, bootPath, HasFlag(parsed, "--user-disk"), &task,
                         &problem, &preparation.report);
    preparation.ended = HistoryNow();
    progress.Done();
    // Failed preparations are recorded too, with their problem, which is why this comes before the
    // check of the result. Refusals further up return earlier and leave no history entry.
    Record(preparation, output, mainPath, bootPath, written, problem);
    if (!written) {
        return Refuse(Printable(problem));
    }
    std::printf("wrote %s\n", Printable(output).c_str());
    return 0;
}

namespace {

// Writes each entry's bytes to OUTDIR/section-N.bin (N the section index): first
// under a temporary name of its own (made exclusively, so that nothing already in
// OUTDIR is followed, opened or removed), renamed once the whole stick file
// checked out. Until then an interruption removes the temporary files; a failure
// removes them too.
class SectionFiles : public StickSectionSink {
public:
    explicit SectionFiles(std::unique_ptr<DriveFolder> folder) : folder_(std::move(folder)) {}
    ~SectionFiles() override { Discard(); }

    // Turns the entry's position in the stick file into the section index it holds, so the number
    // in the file name need not equal the entry number.
    static std::string NameOf(int entry) {
        return "section-" + std::to_string(kStickEntrySection[entry]) + ".bin";
    }

    bool Write(int entry, const uint8_t* data, size_t length) override {
        // A new entry number means the previous entry is complete, so its file is synced before
        // the next one is made. The pieces of one entry must arrive one after another, since data
        // goes to the last file in the list. After a false result the caller must stop writing.
        if (entry != entry_) {
            if (!files_.empty() && !files_.back().second->Sync()) {
                return Fail(entry_);
            }
            entry_ = entry;
            std::string reason;
            auto file = folder_->CreateOwn("." + NameOf(entry) + ".", ".part", &reason);
            if (!file) {
                problem_ = reason;
                return false;
            }
            files_.emplace_back(entry, std::move(file));
        }
        return files_.back().second->Write(data, length) || Fail(entry);
    }
    // Renames every section file into place; false when one cannot be kept.
    bool Keep() {
        // Only the last file is still unsynced, the earlier ones having been synced when the next
        // entry began. All contents are flushed before the first rename, so that no final name
        // stands for data not yet on the disk.
        if (!files_.empty() && !files_.back().second->Sync()) {
            return Fail(entry_);
        }
        for (auto& [entry, file] : files_) {
            if (!folder_->RenameOwn(*file, NameOf(entry), &problem_)) {
                return false;
            }
        }
        // Emptying the list hands the files over: the destructor's Discard finds nothing to
        // remove. When a rename fails the list is left as it is, and Discard goes through it.
        files_.clear();
        folder_->Sync();
        return true;
    }
    void Discard() {
        for (const auto& [entry, file] : files_) {
            folder_->RemoveIfSame(file->Name(), file->Identity());
        }
        files_.clear();
    }
    const std::string& Problem() const { return problem_; }

private:
    // Always returns false, so callers can store the problem and report the failure in one
    // expression.
    bool Fail(int entry) {
        problem_ = "cannot write " + folder_->PathOf(NameOf(entry)) + " (is the disk full?)";
        return false;
    }

    // Declared before the list of files, so that the files are destroyed first and the folder
    // after them.
    std::unique_ptr<DriveFolder> folder_;
    int entry_ = -1;
    std::vector<std::pair<int, std::unique_ptr<DriveFile>>> files_;
    std::string problem_;
};

} // namespace

// unpack-stick FILE [OUTDIR]
int UnpackStick(ParsedArguments& parsed) {
    if (parsed.positional.empty() || parsed.positional.size() > 2) {
        return UsageError("unpack-stick", "expected FILE and at most one OUTDIR");
    }
    const std::string& path = parsed.positional[0];
    std::unique_ptr<SectionFiles> files;
    if (parsed.positional.size() == 2) {
        const std::string& folder = parsed.positional[1];
        // FILE may itself be one of the names about to be written, such as OUTDIR/section-N.bin
        // from an earlier unpacking. All eight are compared before the folder is created or
        // anything is written.
        for (int entry = 0; entry < 8; ++entry) {
            if (SameFile(path, JoinPath(folder, SectionFiles::NameOf(entry)))) {
                return Refuse(Printable(path) + " would be overwritten by its own section " +
                              std::to_string(kStickEntrySection[entry]));
            }
        }
        std::error_code error;
        std::filesystem::create_directories(PathFromUtf8(folder), error);
        if (error) {
            return Refuse("cannot create the folder " + Printable(folder) + ": " + error.message());
        }
        std::string problem;
        auto opened = DriveFolder::Open(folder, &problem);
        if (!opened) {
            return Refuse(Printable(problem));
        }
        files = std::make_unique<SectionFiles>(std::move(opened));
    }
    StickFileCheck check;
    std::string problem;
    // Without an OUTDIR the sink is null and the stick file is only checked. With one, the same
    // pass that checks the data also fills the temporary files.
    bool ok = CheckStickFile(path, check, files.get(), problem);
    // When writing a section is what stopped the check, the sink's message names the file
    // concerned and replaces the general one.
    if (files && !ok && !files->Problem().empty()) {
        problem = files->Problem();
    }
    // The files get their final names only after the whole stick file checked out. Otherwise they
    // stay temporary, and the destructor of SectionFiles removes them when this function returns.
    if (files && ok && !files->Keep()) {
        ok = false;
        problem = files->Problem();
    }
    if (!check.headerRead && check.damagedEntry < 0) {
        // Not a stick file, or none at all: there is no header to show.
        return Refuse(Printable(path) + ": " + problem);
    }
    const StickHeader& header = check.header;
    std::printf("%s: version %u.%u.%u.%u, boot version %u\n", Printable(path).c_str(),
                header.version[0], header.version[1], header.version[2], header.version[3],
                header.bootVersion);
    for (int entry = 0; entry < 8; ++entry) {
        const StickEntry& item = header.entries[entry];
        const int section = kStickEntrySection[entry];
        // Header entries from the damaged one on hold nothing to show. With damagedEntry 3,
        // entries 0 to 2 are listed as usual, 3 is marked damaged and 4 to 7 are not read.
        if (check.damagedEntry >= 0 && entry >= check.damagedEntry) {
            std::printf("  entry %d: section %d (%s): %s\n", entry, section,
                        SectionRoleName(section),
                        entry == check.damagedEntry ? "DAMAGED header entry" : "not read");
            continue;
        }
        if (item.length == 0) {
            std::printf("  entry %d: section %d (%s) not contained\n", entry, section,
                        SectionRoleName(section));
            continue;
        }
        // Whether the entry was decoded is asked first, because its CRC result means something
        // only then; entries behind the point where the check stopped show "not reached" instead
        // of a mismatch.
        std::printf("  entry %d: section %d (%s), %u bytes, CRC 0x%04X: %s\n", entry, section,
                    SectionRoleName(section), item.length, item.crc,
                    !check.decoded[entry]     ? "not reached"
                    : check.crcMatches[entry] ? "ok"
                                              : "MISMATCH");
    }
    return ok ? 0 : Refuse(Printable(path) + ": " + problem);
}

} // namespace fernwick::tool
