// The stick file commands: make-stick and unpack-stick.

#include "flow/TaskController.h"
#include "package/LoadFile.h"
#include "package/StickFile.h"
#include "platform/os/OutputFile.h"
#include "tools/fernwick-tool/Arguments.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace fernwick::tool {

namespace {

// Shows a task's progress as a bar on a terminal (nothing when stderr is not one).
class TerminalProgress : public TaskListener {
public:
    explicit TerminalProgress(const char* label) : label_(label), enabled_(::isatty(2) != 0) {}
    void Attach(TaskController& task) { task_ = &task; }
    void OnProgressChanged() override {
        const int percent = task_->GetPercent();
        if (!enabled_ || percent == shown_) {
            return;
        }
        shown_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_, std::string(filled, '#').c_str(),
                     std::string(40 - filled, ' ').c_str(), percent);
        std::fflush(stderr);
    }
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
    void Done() {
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

// make-stick --main FILE [--boot FILE] [--user-disk] OUT
int MakeStick(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("make-stick", arguments, {"--user-disk"}, {"--main", "--boot"}, parsed,
                        exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf(
            "usage: fernwick-tool make-stick --main FILE [--boot FILE] [--user-disk] OUT\n\n"
            "Writes the stick file OUT the way the wizard's stick route does: the main load\n"
            "file's co-processor, auxiliary, application, system disk and TCT sections (and\n"
            "the user disk with --user-disk), compressed, with the boot version of the boot\n"
            "update load file in the header. The file is written under OUT.part, flushed,\n"
            "read back and checked, and only then renamed to OUT.\n");
        return 0;
    }
    if (parsed.positional.size() != 1 || !parsed.values.count("--main")) {
        return UsageError("make-stick", "expected --main FILE and exactly one OUT");
    }
    TerminalProgress progress("writing");
    TaskController task(&progress, nullptr);
    progress.Attach(task);
    std::string problem;
    const bool written =
        PrepareStickFile(parsed.positional[0], parsed.values["--main"],
                         parsed.values.count("--boot") ? parsed.values["--boot"] : "",
                         HasFlag(parsed, "--user-disk"), &task, &problem);
    progress.Done();
    if (!written) {
        return Refuse(problem);
    }
    std::printf("wrote %s\n", parsed.positional[0].c_str());
    return 0;
}

namespace {

// Writes each entry's bytes to OUTDIR/section-N.bin (N the section index).
class SectionFiles : public StickSectionSink {
public:
    explicit SectionFiles(std::string folder) : folder_(std::move(folder)) {}
    bool Write(int entry, const uint8_t* data, size_t length) override {
        if (entry != entry_) {
            if (file_ && !file_->Close()) {
                return false;
            }
            entry_ = entry;
            file_ = OutputFile::Create(folder_ + "/section-" +
                                       std::to_string(kStickEntrySection[entry]) + ".bin");
        }
        return file_ && file_->Write(data, length);
    }
    bool Finish() { return !file_ || file_->Close(); }

private:
    std::string folder_;
    int entry_ = -1;
    std::unique_ptr<OutputFile> file_;
};

} // namespace

// unpack-stick FILE [OUTDIR]
int UnpackStick(const Arguments& arguments) {
    ParsedArguments parsed;
    int exitCode = 0;
    if (!ParseArguments("unpack-stick", arguments, {}, {}, parsed, exitCode)) {
        return exitCode;
    }
    if (parsed.help) {
        std::printf("usage: fernwick-tool unpack-stick FILE [OUTDIR]\n\n"
                    "Decodes a stick file, checks its header and every section's CRC-16, and\n"
                    "prints one line per header entry. With OUTDIR (created when missing), each\n"
                    "contained section is written to OUTDIR/section-N.bin, N being its section\n"
                    "index. Exits with 1 on any mismatch or damage.\n");
        return 0;
    }
    if (parsed.positional.empty() || parsed.positional.size() > 2) {
        return UsageError("unpack-stick", "expected FILE and at most one OUTDIR");
    }
    std::unique_ptr<SectionFiles> files;
    if (parsed.positional.size() == 2) {
        std::error_code error;
        std::filesystem::create_directories(parsed.positional[1], error);
        files = std::make_unique<SectionFiles>(parsed.positional[1]);
    }
    StickFileCheck check;
    std::string problem;
    bool ok = CheckStickFile(parsed.positional[0], check, files.get(), problem);
    if (files && !files->Finish() && ok) {
        ok = false;
        problem = "cannot write the sections into " + parsed.positional[1];
    }
    const StickHeader& header = check.header;
    std::printf("%s: version %u.%u.%u.%u, boot version %u\n", parsed.positional[0].c_str(),
                header.version[0], header.version[1], header.version[2], header.version[3],
                header.bootVersion);
    for (int entry = 0; entry < 8; ++entry) {
        const StickEntry& item = header.entries[entry];
        const int section = kStickEntrySection[entry];
        if (item.length == 0) {
            std::printf("  entry %d: section %d (%s) not contained\n", entry, section,
                        SectionRoleName(section));
            continue;
        }
        std::printf("  entry %d: section %d (%s), %u bytes, CRC 0x%04X: %s\n", entry, section,
                    SectionRoleName(section), item.length, item.crc,
                    !check.decoded[entry]     ? "not reached"
                    : check.crcMatches[entry] ? "ok"
                                              : "MISMATCH");
    }
    return ok ? 0 : Refuse(parsed.positional[0] + ": " + problem);
}

} // namespace fernwick::tool
