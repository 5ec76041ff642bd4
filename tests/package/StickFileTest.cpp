/*
 * Writes stick files from small made-up load files and reads them back, checking the bytes, the
 * header, the order of drive operations and what stays on the drive after success or failure. The
 * fixture gives each test a folder of its own and points the temporary-folder variable into it, so
 * that TearDown can look for strays. Tests that act in the middle of a write install a file
 * operation observer, which keeps its state in function-local statics and must be removed before
 * the test ends. Writes that might hang run in a forked child under a time-out.
 */
#include "package/StickFile.h"
#include "package/ByteOrder.h"
#include "package/Crc16.h"
#include "package/LoadFile.h"
#include "package/Sha256.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/FileOperations.h"
#include "task/TaskController.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fernwick {
namespace {

// Sets or clears one variable of this process's environment.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    // An empty value means "not set", so that TearDown can hand back the empty string SetUp saved
    // for a missing variable and leave the variable missing again.
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
#endif
}

// The variable that names the temporary folder.
#ifdef _WIN32
constexpr const char* kTemporaryVariable = "TMP";
#else
constexpr const char* kTemporaryVariable = "TMPDIR";
#endif

using Sections = std::array<std::optional<std::string>, 8>;

// Repeatable filler: the same size and seed give the same bytes on every run, and different seeds
// keep the sections apart. The top 4 bits of the 64-bit state become the byte, so the values run
// from 0 to 15.
std::string Bytes(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<char>(seed >> 60); // few values: compresses a little
    }
    return bytes;
}

// All eight sections, by section index, each with its own seed or content and its own length, so
// that a section stored under the wrong entry shows up in the length, the checksum and the bytes.
// The tests dereference these optionals without a check, so none may be left empty here.
Sections SmallSections() {
    DemoApplication application;
    application.size = 8192;
    std::string boot = Bytes(600, 2);
    // The boot version is read back from this word: byte 512 of section 2, big-endian. The stick
    // header must show 0x305 when this boot file is used.
    WriteBigEndian32(reinterpret_cast<uint8_t*>(boot.data()) + 512, 0x00000305);
    return {Bytes(300, 1),
            Bytes(50, 3),
            boot,
            Bytes(70, 4),
            BuildDemoApplicationSection(application),
            Bytes(5000, 5),
            Bytes(7000, 6),
            Bytes(90, 7)};
}

// The decoded sections of a stick file, by section index.
struct Unpacked : StickSectionSink {
    // Data comes by stick entry, whose order differs from the section order, so the index is
    // mapped back before it is stored. Appending lets a section arrive in several pieces.
    bool Write(int entry, const uint8_t* data, size_t length) override {
        sections[kStickEntrySection[entry]].append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    std::array<std::string, 8> sections;
};

// Gives each test its own folder and redirects the process's temporary folder into it. The
// variable belongs to the whole process, so tests of this fixture must not run at the same time in
// one process.
class StickFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Temporary files of the writer go to a folder of the test's own.
        std::filesystem::create_directories(folder_.File("tmp"));
        const char* previous = std::getenv(kTemporaryVariable);
        // getenv returns null for a missing variable, which a std::string cannot be built from;
        // the empty string stands for it. The value is copied because the pointer may go stale
        // once the variable is changed.
        previousTmp_ = previous != nullptr ? previous : "";
        SetVariable(kTemporaryVariable, folder_.File("tmp"));
    }
    void TearDown() override {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.File("tmp"))) {
            // rfind with start 0 can match only at the beginning of the name, so this tests for a
            // prefix: "PrepareStick12" gives 0 and fails, while other names give npos and pass.
            // The check runs while folder_ still exists, since members are destroyed after
            // TearDown.
            EXPECT_NE(entry.path().filename().string().rfind("PrepareStick", 0), 0u)
                << "a temporary file stayed behind: " << entry.path();
        }
        SetVariable(kTemporaryVariable, previousTmp_);
    }
    std::string WriteLoadFile(const std::string& name, int format, const Sections& sections) {
        const std::string path = folder_.File(name);
        // EXPECT, not ASSERT: a failed ASSERT returns without a value, which a function returning
        // a string does not allow. The path is returned even when the write failed.
        EXPECT_TRUE(WriteWholeFile(path, BuildPlainLoadFile(format, sections)));
        return path;
    }
    // The files in the output folder.
    std::vector<std::string> OutputFiles() {
        // Lists every name, partial files included, in whatever order the system gives. The folder
        // "stick" must exist already, or the iterator throws.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.File("stick"))) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TemporaryFolder folder_;
    std::string previousTmp_;
};

// Runs each choice of main file, boot file and user disk through a write and a read back, then
// compares header entries and decoded bytes with the sections put in. Sections 2 and 3 are on no
// stick; section 2 of the boot file only supplies the boot version.
TEST_F(StickFileTest, WritesTheChosenSectionsWithTheirHeaderEntries) {
    const Sections sections = SmallSections();
    Sections noTct = sections;
    noTct[7].reset();
    const std::string format2 = WriteLoadFile("main2.ldf", 2, sections);
    const std::string format1 = WriteLoadFile("main1.ldf", 1, noTct);
    const std::string boot = WriteLoadFile("boot.ldf", 2, sections);
    std::string damaged = BuildPlainLoadFile(2, sections);
    // One flipped bit, ten bytes from the end, makes this boot file bad. The write must still
    // succeed, with boot version 0, just as when the boot file is missing or not named.
    damaged[damaged.size() - 10] ^= 1;
    ASSERT_TRUE(WriteWholeFile(folder_.File("damaged.ldf"), damaged));

    const struct {
        const char* name;
        // The main file decides which sections can be written: format1 was built without section
        // 7, so its row expects 0 there even though the shared sections hold one.
        std::string mainFile;
        std::string bootFile;
        bool includeUserDisk;
        uint32_t bootVersion;
        std::array<int, 8> sectionsOnStick; // by section index: 1 on the stick
    } cases[] = {
        {"format 2 without user disk", format2, boot, false, 0x305, {1, 1, 0, 0, 1, 0, 1, 1}},
        {"format 2 with user disk", format2, boot, true, 0x305, {1, 1, 0, 0, 1, 1, 1, 1}},
        {"format 1", format1, boot, true, 0x305, {1, 1, 0, 0, 1, 1, 1, 0}},
        {"no boot file named", format2, "", false, 0, {1, 1, 0, 0, 1, 0, 1, 1}},
        {"damaged boot file",
         format2,
         folder_.File("damaged.ldf"),
         false,
         0,
         {1, 1, 0, 0, 1, 0, 1, 1}},
        {"missing boot file",
         format2,
         folder_.File("absent.ldf"),
         false,
         0,
         {1, 1, 0, 0, 1, 0, 1, 1}},
    };
    std::filesystem::create_directories(folder_.File("stick"));
    for (const auto& c : cases) {
        // All rows write to the same name, so from the second row on the write also has to replace
        // an existing stick file.
        const std::string output = folder_.File("stick/update.clo");
        std::string problem;
        ASSERT_TRUE(
            PrepareStickFile(output, c.mainFile, c.bootFile, c.includeUserDisk, nullptr, &problem))
            << c.name << ": " << problem;
        // Exactly one name: neither a partial file nor anything else may remain beside the
        // finished file.
        EXPECT_EQ(OutputFiles(), std::vector<std::string>{"update.clo"}) << c.name;

        StickFileCheck check;
        Unpacked unpacked;
        ASSERT_TRUE(CheckStickFile(output, check, &unpacked, problem)) << c.name << ": " << problem;
        EXPECT_EQ(check.header.bootVersion, c.bootVersion) << c.name;
        EXPECT_EQ(check.header.version, (std::array<uint16_t, 4>{4, 12, 0, 0})) << c.name;
        for (int section = 0; section < 8; ++section) {
            // Header entries have an order of their own, so the section index is translated first.
            // This is the opposite direction to the mapping in Unpacked::Write.
            const StickEntry& entry = check.header.entries[kStickSectionEntry[section]];
            if (c.sectionsOnStick[section]) {
                const std::string& bytes = *sections[section];
                EXPECT_EQ(entry.length, bytes.size()) << c.name << ", section " << section;
                // The header's checksum covers the plain section bytes, not the compressed ones,
                // and starts from 0.
                EXPECT_EQ(entry.crc, Crc16Update(bytes.data(), bytes.size(), 0))
                    << c.name << ", section " << section;
                // Compared inside EXPECT_TRUE, so a mismatch reports the row and section without
                // printing thousands of binary bytes.
                EXPECT_TRUE(unpacked.sections[section] == bytes)
                    << c.name << ", section " << section;
            } else {
                // A section left out keeps its entry in the header, with length and checksum both
                // 0, and must produce no decoded bytes.
                EXPECT_EQ(entry.length, 0u) << c.name << ", section " << section;
                EXPECT_EQ(entry.crc, 0u) << c.name << ", section " << section;
                EXPECT_TRUE(unpacked.sections[section].empty())
                    << c.name << ", section " << section;
            }
        }
    }
}

// A version that cannot be found must not fail the write. The word at byte 32 of the application
// section is pointed at a place where no version block can be, and the four version words of the
// header then read 0xFFFF each.
TEST_F(StickFileTest, UnknownVersionWordsAreWrittenAsAllOnes) {
    Sections sections = SmallSections();
    WriteBigEndian32(reinterpret_cast<uint8_t*>(sections[4]->data()) + 32, 0x10); // block outside
    const std::string main = WriteLoadFile("main.ldf", 2, sections);
    std::filesystem::create_directories(folder_.File("stick"));
    ASSERT_TRUE(PrepareStickFile(folder_.File("stick/u.clo"), main, "", false, nullptr));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder_.File("stick/u.clo"), bytes, 1 << 20));
    // The version is four 16-bit words starting at byte 4 of the file, hence 8 bytes of 0xFF.
    EXPECT_EQ(bytes.substr(4, 8), std::string(8, '\xFF'));
}

// The observer is a plain function with nothing captured, so it needs a place outside the test for
// what it sees. The list outlives a test, which is why it is cleared before use.
std::vector<std::string>& FileOperationsSeen() {
    static std::vector<std::string> seen;
    return seen;
}

void RecordFileOperation(const char* operation, const std::string& path) {
    FileOperationsSeen().push_back(std::string(operation) + " " + path);
}

// The written file reaches the drive before it is read back, and only a checked
// file takes the final name, whose folder entry is then flushed too.
TEST_F(StickFileTest, FlushesReadsBackRenamesAndFlushesTheFolderInThisOrder) {
    const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
    const std::string stick = folder_.File("stick");
    std::filesystem::create_directories(stick);
    FileOperationsSeen().clear();
    SetFileOperationObserver(RecordFileOperation);
    const bool written = PrepareStickFile(stick + "/w.clo", main, "", false, nullptr);
    // Removed before the first assertion, because a failed ASSERT leaves the test at once and the
    // observer would go on recording in later tests.
    SetFileOperationObserver(nullptr);
    ASSERT_TRUE(written);
    std::vector<std::string> onTheStick;
    for (const std::string& seen : FileOperationsSeen()) {
        // Work on the load file and in the temporary folder is reported as well; only paths on the
        // stick matter for the order.
        if (seen.find(stick) != std::string::npos) {
            // The partial file's name has digits of its run's own.
            onTheStick.push_back(
                std::regex_replace(seen, std::regex("\\.[0-9a-f]{16}\\.part$"), ".RUN.part"));
        }
    }
    // The order is the point. The data is synced under the partial name, reopened for the check,
    // and only then renamed. The rename is reported with the final name, and the folder's sync
    // comes last because it is the folder that records the new name.
    const std::vector<std::string> expected = {
        "sync " + stick + "/w.clo.RUN.part",
#ifndef _WIN32
        // (Windows has no call to drop one file's cached pages.)
        "drop-cache " + stick + "/w.clo.RUN.part",
#endif
        "open " + stick + "/w.clo.RUN.part",
        "rename " + stick + "/w.clo",
        "sync-folder " + stick,
    };
    EXPECT_EQ(onTheStick, expected);
}

// What a second run writing the same stick file does at one moment of the first
// run's write: the step ("open": the read back, "rename": right after the file
// took its name) and the act.
struct SecondRun {
    std::string operation;
    std::function<void()> act;
    bool done = false;
};

// Points to the second run the observer should start, or null when there is none. The pointee is a
// local of the test loop, so the pointer has to be reset before that local goes away.
SecondRun*& CurrentSecondRun() {
    static SecondRun* run = nullptr;
    return run;
}

// Runs the second run inside the first run's own call, so the first stands still until the second
// has finished. This gives an exact interleaving without threads or waiting. The folder name
// "firstrun" keeps operations on load files and temporary files from setting it off.
void ActAsSecondRun(const char* operation, const std::string& path) {
    SecondRun* run = CurrentSecondRun();
    if (run != nullptr && !run->done && run->operation == operation &&
        path.find("firstrun") != std::string::npos) {
        run->done = true; // the second run's own steps do not start a third
        run->act();
    }
}

// Two runs writing the same stick file into the same folder, the second one at
// the first one's read back or rename, never take each other's partial file: each
// puts in place only the file it wrote and read back, a run reports "written"
// only when its own file is in place, the file in place is always a whole stick
// file, and the removal of older files never takes the other run's new one.
// (Windows replaces no file that is still open: there the second run's rename
// over the first one's new file fails, and the second run says so.)
TEST_F(StickFileTest, ASecondRunWritingTheSameFileNeverTakesTheFirstRunsFile) {
    const std::string firstMain = WriteLoadFile("a.ldf", 2, SmallSections());
    Sections other = SmallSections();
    // A different system disk gives the two runs different stick files, so a SHA-256 of the file
    // in place tells whose it is.
    other[kSystemDiskSection] = Bytes(9000, 11);
    const std::string secondMain = WriteLoadFile("b.ldf", 2, other);
    const struct {
        const char* name;
        const char* operation;
        bool secondWritesWhole; // else it puts a short file at the first one's part name
        OlderStickFiles older;
        bool firstWritten;
        bool secondWritten;
        const char* inPlace; // "first", "second" or "none"
    } rows[] = {
        {"a second run at the read back", "open", true, OlderStickFiles::Keep, true, true, "first"},
        {"a second run at the read back, older files removed", "open", true,
         OlderStickFiles::Remove, true, true, "first"},
#ifdef _WIN32
        {"a second run right after the rename", "rename", true, OlderStickFiles::Keep, true, false,
         "first"},
        {"a second run right after the rename, older files removed", "rename", true,
         OlderStickFiles::Remove, true, false, "first"},
#else
        {"a second run right after the rename", "rename", true, OlderStickFiles::Keep, false, true,
         "second"},
        {"a second run right after the rename, older files removed", "rename", true,
         OlderStickFiles::Remove, false, true, "second"},
        // (Windows keeps a removed file's name until its last handle closes: no other
        // file can take it meanwhile.)
        {"the part file replaced by a short one at the read back", "open", false,
         OlderStickFiles::Remove, false, false, "none"},
#endif
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row, so that no file of an earlier row can affect the result.
        // The name has to contain "firstrun", which ActAsSecondRun looks for.
        const std::string stick = folder_.File("firstrun" + std::to_string(++number));
        std::filesystem::create_directories(stick);
        const std::string output = stick + "/NAME.clo";
        StickWriteReport secondReport;
        bool secondWritten = false;
        // The lambda captures by reference, so it may run only while this row's locals are alive.
        // The observer is removed right after the first run returns.
        SecondRun second{row.operation, [&] {
                             if (row.secondWritesWhole) {
                                 std::string problem;
                                 secondWritten =
                                     PrepareStickFile(output, secondMain, "", false, nullptr,
                                                      &problem, &secondReport, row.older);
                                 EXPECT_EQ(secondWritten, row.secondWritten) << problem;
                                 return;
                             }
                             // What a run that takes any *.part for its own would do.
                             for (const auto& entry : std::filesystem::directory_iterator(stick)) {
                                 if (entry.path().extension() == ".part") {
                                     std::filesystem::remove(entry.path());
                                     // The replacement has the first run's exact partial name but
                                     // not its content. The first run must notice this at the read
                                     // back, fail and put nothing in place. A failed ASSERT here
                                     // leaves only the lambda, not the test.
                                     ASSERT_TRUE(WriteWholeFile(entry.path().string(), "short"));
                                 }
                             }
                         }};
        CurrentSecondRun() = &second;
        SetFileOperationObserver(ActAsSecondRun);
        StickWriteReport firstReport;
        std::string problem;
        const bool firstWritten = PrepareStickFile(output, firstMain, "", false, nullptr, &problem,
                                                   &firstReport, row.older);
        SetFileOperationObserver(nullptr);
        CurrentSecondRun() = nullptr;
        // Without this, a row whose operation was never reported would compare the results of a
        // single undisturbed run.
        ASSERT_TRUE(second.done) << "the second run never started";

        EXPECT_EQ(firstWritten, row.firstWritten) << problem;
        std::string inPlace = "none";
        if (std::filesystem::exists(output)) {
            StickFileCheck check;
            std::string checkProblem;
            EXPECT_TRUE(CheckStickFile(output, check, nullptr, checkProblem))
                << "the file in place is broken: " << checkProblem;
            std::string sha256;
            ASSERT_TRUE(Sha256OfFile(output, sha256));
            // Each run's report carries the digest of the file it wrote, so the owner is found by
            // content and not by name. "another" would mean a file that neither run wrote.
            inPlace = sha256 == firstReport.sha256    ? "first"
                      : sha256 == secondReport.sha256 ? "second"
                                                      : "another";
        }
        EXPECT_EQ(inPlace, row.inPlace);
        // Neither run leaves a partial file of its own behind.
        for (const auto& entry : std::filesystem::directory_iterator(stick)) {
            if (entry.path().extension() == ".part") {
                std::string left;
                ASSERT_TRUE(ReadWholeFile(entry.path().string(), left, 1 << 20));
                // The one partial file allowed is the short replacement planted by the test, which
                // the first run did not write and so need not remove.
                EXPECT_EQ(left, "short") << "a run left its partial file " << entry.path();
            }
        }
    }
}

// Partial files that are not this run's (another run's, a download) stay as
// they are, whether the write succeeds or fails.
TEST_F(StickFileTest, OtherPartialFilesAreLeftAlone) {
    const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
    const std::string stick = folder_.File("stick");
    std::filesystem::create_directories(stick);
    // Large and uniform, so that an overwrite, a truncation or a removal shows in the comparison
    // below.
    const std::string download(300000, 'd');
    // The last name has the very shape of a run's own partial file, 16 hex digits before ".part".
    // Only the digits tell them apart, so a clean-up that went by pattern would be caught here.
    const std::vector<std::string> foreign = {"NAME.clo.part", "other.clo.part",
                                              "NAME.clo.0123456789abcdef.part"};
    for (const std::string& name : foreign) {
        ASSERT_TRUE(WriteWholeFile(stick + "/" + name, download));
    }
    TaskController stopped(nullptr, nullptr);
    // Cancelled before the write begins, so the stop is seen at the first point where the writer
    // asks.
    stopped.RequestCancel();
    const struct {
        const char* name;
        std::string main;
        TaskController* task;
        bool written;
    } rows[] = {
        {"a write that succeeds", main, nullptr, true},
        {"a write that fails", folder_.File("absent.ldf"), nullptr, false},
        {"a write stopped before it starts", main, &stopped, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string problem;
        // Removal of older files is switched on in all rows, since that is the step most likely to
        // sweep up files that belong to others.
        EXPECT_EQ(PrepareStickFile(stick + "/NAME.clo", row.main, "", false, row.task, &problem,
                                   nullptr, OlderStickFiles::Remove),
                  row.written)
            << problem;
        for (const std::string& name : foreign) {
            std::string left;
            EXPECT_TRUE(ReadWholeFile(stick + "/" + name, left, 1 << 20)) << name << " is gone";
            EXPECT_EQ(left, download) << name << " was changed";
        }
    }
}

// Three ways to fail: a cancelled task, a missing load file and a missing target folder. The first
// two must leave the output folder empty, and the third must not create the folder, since a drive
// that is gone should not turn into an ordinary folder.
TEST_F(StickFileTest, LeavesNothingBehindWhenItFails) {
    const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
    std::filesystem::create_directories(folder_.File("stick"));
    const std::string output = folder_.File("stick/update.clo");

    TaskController stopped(nullptr, nullptr);
    stopped.RequestCancel();
    std::string problem;
    EXPECT_FALSE(PrepareStickFile(output, main, "", false, &stopped, &problem));
    EXPECT_NE(problem.find("stopped"), std::string::npos) << problem;
    EXPECT_TRUE(OutputFiles().empty());

    EXPECT_FALSE(
        PrepareStickFile(output, folder_.File("absent.ldf"), "", false, nullptr, &problem));
    EXPECT_TRUE(OutputFiles().empty());

    EXPECT_FALSE(PrepareStickFile(folder_.File("no-such-drive/update.clo"), main, "", false,
                                  nullptr, &problem));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("no-such-drive")));
}

// A load file whose reads fail from some offset on, like a file on a failing disk.
class FailingLoadFile : public LoadFile {
public:
    // Sets the open state and format itself, because the test hands the object straight to the
    // writer and Open is not used.
    FailingLoadFile(std::string bytes, uint32_t failFrom)
        : bytes_(std::move(bytes)), failFrom_(failFrom) {
        isOpen = true;
        format = 2;
    }
    void SetSection(int index, uint32_t offset, uint32_t length) {
        // The checksum is computed from the true bytes, including those that Read will refuse. The
        // section is therefore valid on paper, and only the read error can make the write fail.
        sections[index] = {true, offset, Crc16Update(bytes_.data() + offset, length, 0), length};
    }
    bool Open(const std::string&, uint32_t, std::unique_ptr<BinaryFile>) override { return false; }
    int64_t Read(uint32_t offset, uint32_t length, uint8_t* buffer) override {
        // The sums are made in 64 bits because two 32-bit values can wrap: 0xFFFFFFFF + 1 would
        // become 0 and pass. A read is all or nothing. With failFrom_ at 30000, 10000 bytes from
        // 20000 succeed and 10001 fail.
        if (uint64_t{offset} + length > failFrom_ || uint64_t{offset} + length > bytes_.size()) {
            return -1;
        }
        std::memcpy(buffer, bytes_.data() + offset, length);
        return length;
    }

private:
    std::string bytes_;
    uint32_t failFrom_;
};

TEST_F(StickFileTest, AReadErrorOfTheLoadFileFailsTheWrite) {
    FailingLoadFile file(Bytes(50000, 8), 30000);
    file.SetSection(kApplicationSection, 0, 20000);
    // The application lies wholly below byte 30000 and reads well. This section runs from 20000 to
    // 50000 and crosses the limit, so the error must name section 6 and not the first section.
    file.SetSection(kSystemDiskSection, 20000, 30000);
    std::filesystem::create_directories(folder_.File("stick"));
    std::string problem;
    EXPECT_FALSE(
        WriteCompressedLoadFile(folder_.File("stick/u.clo"), file, {}, 0, nullptr, &problem));
    EXPECT_NE(problem.find("section 6"), std::string::npos) << problem;
    EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(StickFileTest, AFullDriveFailsTheWriteAndLeavesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "a small drive to fill is a tmpfs mounted by root, which Windows has not";
#else
    // Two separate reasons to skip: without root the mount is not tried, and with root it may
    // still be refused, as in a restricted container.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string stick = folder_.File("stick");
    std::filesystem::create_directories(stick);
    if (std::system(
            ("mount -t tmpfs -o size=64k fernwick-test " + stick + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    Sections sections = SmallSections();
    std::string noise(400000, '\0');
    uint64_t seed = 99;
    for (char& byte : noise) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 8 bits give all 256 byte values, unlike Bytes, whose 16 values would let the
        // compressor shrink the section to about half.
        byte = static_cast<char>(seed >> 56);
    }
    sections[6] = noise; // does not compress: more than the 64 KiB the drive holds
    const std::string main = WriteLoadFile("main.ldf", 2, sections);
    std::string problem;
    const bool written =
        PrepareStickFile(stick + "/update.clo", main, "", false, nullptr, &problem);
    // Listed before the unmount, because afterwards the path shows the empty folder underneath and
    // the check would pass whatever was left. The assertions wait until the drive is unmounted, so
    // a failure does not leave it mounted.
    const std::vector<std::string> left = OutputFiles();
    std::system(("umount " + stick).c_str());
    EXPECT_FALSE(written);
    EXPECT_NE(problem.find("full"), std::string::npos) << problem;
    EXPECT_TRUE(left.empty());
#endif
}

#ifndef _WIN32

// The outcome of a write run in a child process under a time-out.
struct ChildWrite {
    // Stays false as well when no answer came at all, for example because the pipe could not be
    // made or the child died early.
    bool finished = false; // false: it was still running at the time-out and was killed
    bool written = false;
    std::string problem;
};

// Runs `write` in a child process, so that a write that hangs (opening a FIFO,
// say) fails its row at the time-out instead of hanging the test run.
ChildWrite WriteInChild(const std::function<bool(std::string&)>& write, int seconds) {
    // The child works on a copy of this process's memory, so nothing it sets is visible here. Its
    // result comes back through the pipe as text: "1" or "0" for the outcome, then the problem, as
    // in "0drive full".
    int channel[2];
    if (::pipe(channel) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    // The child leaves through _exit, which runs no destructors or exit handlers. It must not
    // return into the test, or its copy of the fixture would delete the folder the parent still
    // uses.
    if (child == 0) {
        ::close(channel[0]);
        std::string problem;
        const std::string answer = (write(problem) ? "1" : "0") + problem;
        [[maybe_unused]] const ssize_t sent = ::write(channel[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildWrite result;
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Worked out anew on each pass, so the time-out limits the whole run and not each single
        // read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{channel[0], POLLIN, 0};
        // The remaining time is tested first because poll takes a negative time-out as "wait for
        // ever". SIGKILL cannot be caught or ignored, so it also ends a child stuck opening a
        // FIFO. An answer received only in part is then dropped, as finished stays false.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[512];
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        // A read of 0 is the end of the pipe, which comes once the child has exited, because the
        // parent closed its own writing end beforehand. Without that close the parent would wait
        // until the time-out.
        if (got <= 0) {
            result.finished = !answer.empty();
            break;
        }
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    // finished implies a non-empty answer, so the first character exists. "1" alone gives written
    // with an empty problem.
    if (result.finished) {
        result.written = answer[0] == '1';
        result.problem = answer.substr(1);
    }
    return result;
}

// What a drive's root holds: "name:kind" for each entry, sorted.
std::vector<std::string> DriveContents(const std::string& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // symlink_status looks at the entry itself. With status, a link to outside.txt would count
        // as "file" and a link to nothing as missing.
        const auto status = entry.symlink_status();
        const char* kind = std::filesystem::is_symlink(status)        ? "link"
                           : std::filesystem::is_directory(status)    ? "folder"
                           : std::filesystem::is_regular_file(status) ? "file"
                                                                      : "other";
        entries.push_back(entry.path().filename().string() + ":" + kind);
    }
    // The system gives entries in no fixed order. The expected lists follow byte order, in which
    // "NAME.CLO" precedes "NAME.clo", and "NAME.clo.part:link" precedes "NAME.clo:file" because
    // "." sorts before ":".
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Tells the observer below which folder to act in. It is set before the fork, so the child's copy
// has the value.
std::string& HardLinkFolder() {
    static std::string folder;
    return folder;
}

// Stands in for a FAT drive, where NAME.CLO and NAME.clo are one entry: once the
// new file has its name, NAME.CLO names the same file.
void LinkCaseDifferentName(const char* operation, const std::string& path) {
    if (std::string(operation) == "rename" && path == HardLinkFolder() + "/NAME.clo") {
        ::link(path.c_str(), (HardLinkFolder() + "/NAME.CLO").c_str());
    }
}

#endif

// Each row prepares a drive with something awkward on it, runs one write with removal of older
// files in a child, and compares the full contents of the root afterwards. The file outside the
// stick, to which the links point, must keep its bytes in every row.
TEST_F(StickFileTest, HostileDriveRootsNeitherRedirectNorHangNorLoseTheWrite) {
#ifdef _WIN32
    GTEST_SKIP() << "each row runs in a forked child under a time-out, and its drives hold "
                    "FIFOs and hard links: POSIX only (the Windows drive folder's refusal of "
                    "links is tested in file_tests)";
#else
    const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
    Sections noisy = SmallSections();
    noisy[6] = std::string(400000, '\0');
    uint64_t seed = 99;
    for (char& byte : *noisy[6]) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<char>(seed >> 56);
    }
    const std::string noisyMain = WriteLoadFile("noisy.ldf", 2, noisy);
    const std::string outside = folder_.File("outside.txt");
    const std::string precious = "a file of the user's, outside the stick";
    const std::string older = "the stick file that worked";

    // Puts an older stick file on the drive. Where the write succeeds it must be gone from the
    // expected contents, and where the write fails it must still be there.
    const auto oldFile = [&](const std::string& stick) {
        ASSERT_TRUE(WriteWholeFile(stick + "/OLD.clo", older));
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> prepare;
        bool fullDrive;
        bool linkAfterRename;
        bool written;
        std::vector<std::string> contents;
    } rows[] = {
        {"a link at the part name pointing outside",
         [&](const std::string& stick) {
             // This name lacks the 16 digits of a run's own partial file, so the link is somebody
             // else's: it must be neither followed nor removed.
             std::filesystem::create_symlink(outside, stick + "/NAME.clo.part");
             oldFile(stick);
         },
         false,
         false,
         true,
         {"NAME.clo.part:link", "NAME.clo:file"}},
        {"a FIFO at the part name",
         [&](const std::string& stick) {
             ASSERT_EQ(::mkfifo((stick + "/NAME.clo.part").c_str(), 0644), 0);
         },
         false,
         false,
         true,
         {"NAME.clo.part:other", "NAME.clo:file"}},
        {"a link at the stick file's name pointing outside",
         [&](const std::string& stick) {
             // A rename replaces the link itself and not the file it points to, so NAME.clo ends
             // as a regular file and outside.txt stays as it was.
             std::filesystem::create_symlink(outside, stick + "/NAME.clo");
         },
         false,
         false,
         true,
         {"NAME.clo:file"}},
        {"a FIFO and a link named like older stick files",
         [&](const std::string& stick) {
             // Older stick files are removed only if they are regular files. These two match by
             // name but must survive, and the FIFO must not be opened, since that would block with
             // nobody at its other end.
             ASSERT_EQ(::mkfifo((stick + "/FIFO.clo").c_str(), 0644), 0);
             std::filesystem::create_symlink(outside, stick + "/LINK.clo");
         },
         false,
         false,
         true,
         {"FIFO.clo:other", "LINK.clo:link", "NAME.clo:file"}},
        {"a folder named NAME.clo",
         [&](const std::string& stick) {
             // A file cannot be renamed over a folder, so this write fails at its last step, after
             // the new file was checked. OLD.clo must therefore still be there, as removal may
             // come only after the new file is in place.
             std::filesystem::create_directory(stick + "/NAME.clo");
             ASSERT_TRUE(WriteWholeFile(stick + "/NAME.clo/inside.txt", precious));
             oldFile(stick);
         },
         false,
         false,
         false,
         {"NAME.clo:folder", "OLD.clo:file"}},
        {"a case-different NAME.CLO that is the new file itself",
         oldFile,
         false,
         true,
         true,
         {"NAME.CLO:file", "NAME.clo:file"}},
        {"a case-different NAME.CLO that is an older file",
         [&](const std::string& stick) { ASSERT_TRUE(WriteWholeFile(stick + "/NAME.CLO", older)); },
         false,
         false,
         true,
         {"NAME.clo:file"}},
        {"a full drive holding OLD.clo", oldFile, true, false, false, {"OLD.clo:file"}},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written again for each row, so that one row's damage is not blamed on the next, and
        // before prepare, so that the links have a target that exists.
        ASSERT_TRUE(WriteWholeFile(outside, precious));
        const std::string stick = folder_.File("stick" + std::to_string(++number));
        std::filesystem::create_directories(stick);
        bool mounted = false;
        if (row.fullDrive) {
            mounted =
                ::geteuid() == 0 &&
                std::system(("mount -t tmpfs -o size=64k fernwick-test " + stick + " 2>/dev/null")
                                .c_str()) == 0;
            if (!mounted) {
                std::printf("[  SKIPPED ] %s: mounting a small tmpfs needs root\n", row.name);
                // Skips this row alone. GTEST_SKIP would leave the whole test and mark it as
                // skipped although the other rows have run.
                continue;
            }
        }
        // Runs after the mount: files placed earlier would be hidden under the mounted drive.
        row.prepare(stick);
        HardLinkFolder() = stick;
        const ChildWrite result = WriteInChild(
            [&](std::string& problem) {
                if (row.linkAfterRename) {
                    // Installed inside the child, so the observer ends with that process and needs
                    // no removal in the parent.
                    SetFileOperationObserver(LinkCaseDifferentName);
                }
                return PrepareStickFile(stick + "/NAME.clo", row.fullDrive ? noisyMain : main, "",
                                        false, nullptr, &problem, nullptr, OlderStickFiles::Remove);
            },
            30);
        // Everything needed from the drive is read before the unmount, after which it would be
        // gone. The result for inside.txt is not checked here because only one row has that file.
        const std::vector<std::string> contents = DriveContents(stick);
        std::string oldAfter;
        const bool oldLeft = ReadWholeFile(stick + "/OLD.clo", oldAfter, 1 << 20);
        std::string insideAfter;
        ReadWholeFile(stick + "/NAME.clo/inside.txt", insideAfter, 1 << 20);
        if (mounted) {
            std::system(("umount " + stick).c_str());
        }

        // Comes first because written and problem mean nothing for a child that gave no answer.
        ASSERT_TRUE(result.finished) << "the write hung";
        EXPECT_EQ(result.written, row.written) << result.problem;
        EXPECT_EQ(contents, row.contents);
        std::string outsideAfter;
        EXPECT_TRUE(ReadWholeFile(outside, outsideAfter, 1 << 20));
        EXPECT_EQ(outsideAfter, precious) << "the file outside the stick was touched";
        // Whether OLD.clo should still exist is settled by the contents above. This only makes
        // sure that a surviving one was not altered.
        if (oldLeft) {
            EXPECT_EQ(oldAfter, older) << "OLD.clo was changed";
        }
        if (row.written) {
            StickFileCheck check;
            std::string problem;
            // The entry itself must be a regular file. Opening the path, as the next check does,
            // would also accept a link that leads to a good stick file.
            EXPECT_TRUE(std::filesystem::is_regular_file(
                std::filesystem::symlink_status(stick + "/NAME.clo")));
            EXPECT_TRUE(CheckStickFile(stick + "/NAME.clo", check, nullptr, problem)) << problem;
        } else {
            EXPECT_FALSE(result.problem.empty());
        }
        if (std::filesystem::is_directory(std::filesystem::symlink_status(stick + "/NAME.clo"))) {
            EXPECT_EQ(insideAfter, precious) << "the folder's contents were touched";
        }
    }
#endif
}

class StickReaderTest : public StickFileTest {
protected:
    // Makes a good stick file, user disk included, and returns its bytes for the tests to damage
    // in memory.
    std::string ValidStickFile() {
        const std::string main = WriteLoadFile("main.ldf", 2, SmallSections());
        std::filesystem::create_directories(folder_.File("stick"));
        EXPECT_TRUE(PrepareStickFile(folder_.File("stick/v.clo"), main, "", true, nullptr));
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(folder_.File("stick/v.clo"), bytes, 1 << 20));
        return bytes;
    }
    // Reads from memory without a sink, so that many damaged variants can be tried without writing
    // a file for each.
    bool Check(const std::string& bytes, std::string& problem) {
        test::MemoryInput input(bytes);
        StickFileCheck check;
        return CheckStickStream(input, check, nullptr, problem);
    }
};

TEST_F(StickReaderTest, RefusesTruncatedStreams) {
    const std::string valid = ValidStickFile();
    std::string problem;
    // The untouched bytes must pass first; otherwise the refusals below would prove nothing about
    // the cuts.
    ASSERT_TRUE(Check(valid, problem)) << problem;
    // From an empty stream to one byte short of the full length. Each refusal must also give a
    // reason.
    for (size_t length : {size_t{0}, size_t{3}, size_t{79}, size_t{80}, size_t{84},
                          valid.size() / 2, valid.size() - 1}) {
        EXPECT_FALSE(Check(valid.substr(0, length), problem)) << "cut to " << length;
        EXPECT_FALSE(problem.empty());
    }
    // Being too long is refused too: the stream must end exactly where the format says it does.
    EXPECT_FALSE(Check(valid + '\0', problem)) << "a trailing byte";
}

TEST_F(StickReaderTest, RefusesCorruptedStreams) {
    const std::string valid = ValidStickFile();
    std::string problem;
    // Samples every 97th byte (0, 97, 194 and so on) with one low and one higher bit, so header
    // and compressed data are both hit while the test stays quick. Every single-bit change tried
    // must be refused.
    for (size_t position = 0; position < valid.size(); position += 97) {
        for (int bit : {0, 5}) {
            std::string corrupted = valid;
            corrupted[position] = static_cast<char>(corrupted[position] ^ (1 << bit));
            EXPECT_FALSE(Check(corrupted, problem)) << "bit " << bit << " of byte " << position;
        }
    }
    std::string reserved = valid;
    // Byte 22 is not among the sampled positions. The message must mention "reserved", which shows
    // that the field is checked itself and not merely caught by a later checksum.
    reserved[22] = 1;
    EXPECT_FALSE(Check(reserved, problem));
    EXPECT_NE(problem.find("reserved"), std::string::npos) << problem;
}

} // namespace
} // namespace fernwick
