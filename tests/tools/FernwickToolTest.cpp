/*
 * Runs the command-line tool and checks its exit status, standard output and standard error. The
 * demo package is written once for the suite; tests read from it and put their own files under the
 * same shared folder, so names must not clash between tests. Commands that look for machines run
 * against a simulator, which has to be ready before the command starts and has to stay up until it
 * ends. In these tests 0 means success, 2 wrong arguments and 1 a package, file or machine that
 * cannot be used, while a failing update exits with its result code.
 */
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/DemoPackageSuite.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestPackage.h"
#include "tests/support/ToolRun.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fernwick {
namespace {

using test::LineCount;
using test::Tool;
using test::ToolRun;

// The demo package belongs to the suite, not to one test, and the order of tests should not
// matter. A test that needs damaged input therefore changes a copy under Shared() and leaves the
// files behind Demo() as they are.
class FernwickTool : public test::DemoPackageSuite {
protected:
    // Runs once, before the first test of the suite. The product chosen here is the one
    // PackageInfoSaysTheDemoPackageStarts expects and the one DemoPackageIsDeterministic has to
    // name again to get the same bytes.
    static void SetUpTestSuite() { WriteDemo("K53"); }
    // A copy of the demo package whose config.ini is replaced by `config`.
    static std::string PackageWithConfig(const std::string& name, const std::string& config) {
        // The name becomes part of a command line, where a space would split it into two
        // arguments, so callers pass names without spaces.
        const std::string folder = Shared().File(name);
        std::filesystem::create_directories(folder);
        // Only the two load files are copied. A config that names any other file, such as
        // missing.ldf, therefore describes a package with a file absent.
        for (const char* file : {"main.ldf", "bootupdate.ldf"}) {
            std::filesystem::copy_file(Demo(file), folder + "/" + file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(WriteWholeFile(folder + "/config.ini", config));
        return folder;
    }
};

// Looks for each key with its value as a piece of the JSON text, so the order of the keys is left
// open. A value that is not known has to appear as null, as majorRevision does, and not be left
// out.
TEST_F(FernwickTool, PackageInfoSaysTheDemoPackageStarts) {
    const ToolRun run = Tool(Shared(), "package-info " + Demo() + " --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected : {"\"starts\":true", "\"product\":\"K53\"", "\"productIndex\":8",
                                 "\"usbProductId\":\"pid_0e17\"", "\"file\":\"main.ldf\"",
                                 "\"bootUpdateFile\":\"bootupdate.ldf\"", "\"majorRevision\":null",
                                 "\"userDiskUpdateRequired\":true", "\"productionMode\":false",
                                 "\"versionLine\":\"Version: 412_37, 2026-11-30. Boot: 7\""}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in " << run.out;
    }
    // With --json the whole report is one line, which lets a caller read it line by line.
    EXPECT_EQ(LineCount(run.out), 1u);

    const ToolRun text = Tool(Shared(), "package-info " + Demo());
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("The wizard starts"), std::string::npos) << text.out;
}

// Each case breaks the package in a different place, and the tool has to name that cause and not
// just refuse. The signed text is made once and serves two cases: altered after signing, and
// intact but naming a file that is not in the folder.
TEST_F(FernwickTool, PackageInfoGivesTheReasonForADamagedPackage) {
    std::string signedConfig;
    ASSERT_TRUE(SignConfigurationText("[UpdateInformation]\r\nProduct=K61\r\nFile=main.ldf\r\n"
                                      "BootUpdateFile=missing.ldf\r\n",
                                      signedConfig));
    std::string altered = signedConfig;
    // One character changes after the signature was computed, so the signature no longer fits the
    // text although the signature line is still there.
    altered[1] = 'u';
    const struct {
        const char* name;
        std::string config;
        const char* reason;
    } cases[] = {
        {"altered", altered, "signature"},
        {"unsigned", "[UpdateInformation]\r\nFile=main.ldf\r\n", "signature line"},
        {"missing boot file", signedConfig, "missing.ldf"},
    };
    for (const auto& c : cases) {
        // "missing boot file" holds spaces, which would break the command line below, so the case
        // whose name begins with m gets the folder "missing". The other two names serve as folder
        // names unchanged.
        const std::string folder =
            PackageWithConfig(c.name[0] == 'm' ? "missing" : c.name, c.config);
        const ToolRun run = Tool(Shared(), "package-info --json " + folder);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // A refused package still yields a JSON report on standard output, with the reason in it,
        // besides the exit status of 1.
        EXPECT_NE(run.out.find("\"starts\":false"), std::string::npos) << c.name;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.name << ": " << run.out;
        // Even with --json the error is also told on standard error, in exactly one line.
        EXPECT_EQ(LineCount(run.err), 1u) << c.name << ": " << run.err;
    }
    // A folder that does not exist is a failure of the package (1), not of the arguments (2).
    const ToolRun absent = Tool(Shared(), "package-info " + Shared().File("nowhere"));
    EXPECT_EQ(absent.exitCode, 1);
}

// Takes one folder from refused to accepted. Nothing but sign-config touches it between the two
// package-info runs, so the change from 1 to 0 can only come from the signing. The text has bare
// line feeds and a placeholder Sign line, so signing has to cope with both.
TEST_F(FernwickTool, SignConfigMakesAPackageStart) {
    const std::string folder =
        PackageWithConfig("resigned", "[UpdateInformation]\nProduct=K21\nFile=main.ldf\n"
                                      "BootUpdateFile=bootupdate.ldf\nSign=0x0000\r\n");
    // Without this first refusal the test would also pass if package-info ignored signatures.
    EXPECT_EQ(Tool(Shared(), "package-info " + folder).exitCode, 1);
    const ToolRun sign = Tool(Shared(), "sign-config " + folder + "/config.ini");
    EXPECT_EQ(sign.exitCode, 0) << sign.err;
    const ToolRun info = Tool(Shared(), "package-info --json " + folder);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // K21 is reported with index 1, where the demo's K53 has 8, so the index follows the Product
    // line of the config.
    EXPECT_NE(info.out.find("\"productIndex\":1"), std::string::npos) << info.out;

    // A config that cannot be read gives 1; leaving the argument out altogether gives 2, as
    // UsageErrorsAndHelp checks.
    EXPECT_EQ(Tool(Shared(), "sign-config " + Shared().File("absent.ini")).exitCode, 1);
}

// Covers three inputs: an intact load file, one with a single bit changed, and a file that is not
// a load file at all. The second still gets a full JSON answer, the third only has to fail with a
// one-line error.
TEST_F(FernwickTool, InfoShowsSectionsAndRefusesADamagedFile) {
    const ToolRun run = Tool(Shared(), "info --json " + Demo("main.ldf"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected :
         {"\"format\":2", "\"opens\":true", "\"applicationVersion\":412", "\"version\":[4,12,0,0]",
          "\"bootVersion\":7", "\"coProcessorVersion\":37", "\"text2\":\"2026-11-30\""}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " in " << run.out;
    }

    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(Demo("bootupdate.ldf"), bytes, 64 << 20));
    // XOR with a non-zero mask changes the byte whatever its value was, and the size stays the
    // same. The tool can therefore notice the damage only by checking the contents, which is why
    // the message has to mention the CRC.
    bytes[bytes.size() / 2] ^= 0x10;
    const std::string damaged = Shared().File("damaged.ldf");
    ASSERT_TRUE(WriteWholeFile(damaged, bytes));
    const ToolRun bad = Tool(Shared(), "info --json " + damaged);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.out.find("\"opens\":false"), std::string::npos) << bad.out;
    // "opens" and "verifies" are separate answers in the report; for this damage both have to be
    // false.
    EXPECT_NE(bad.out.find("\"verifies\":false"), std::string::npos) << bad.out;
    EXPECT_NE(bad.err.find("CRC"), std::string::npos) << bad.err;

    // config.ini exists and can be read, so the failure comes from its contents and not from a
    // missing file.
    const ToolRun notAFile = Tool(Shared(), "info " + Demo("config.ini"));
    EXPECT_EQ(notAFile.exitCode, 1);
    EXPECT_EQ(LineCount(notAFile.err), 1u) << notAFile.err;
}

// A round trip: sections go from main.ldf into a stick file and back out into one file each, and
// are then compared with what the load file itself returns. Afterwards a damaged stick file and a
// missing main file have to fail without leaving a result behind.
TEST_F(FernwickTool, MakeStickThenUnpackStickGivesBackTheSections) {
    const std::string stick = Shared().File("update.clo");
    const ToolRun make = Tool(Shared(), "make-stick --main " + Demo("main.ldf") + " --boot " +
                                            Demo("bootupdate.ldf") + " --user-disk " + stick);
    // Fatal, since the unpacking below has nothing to work on without the stick file.
    ASSERT_EQ(make.exitCode, 0) << make.err;
    // Files ending in .part must not outlive a successful run. The iterator does not descend into
    // subfolders, which is enough because update.clo is written directly in the shared folder.
    for (const auto& entry : std::filesystem::directory_iterator(Shared().Path())) {
        EXPECT_NE(entry.path().extension(), ".part") << "left behind: " << entry.path();
    }

    const std::string unpacked = Shared().File("unpacked");
    const ToolRun unpack = Tool(Shared(), "unpack-stick " + stick + " " + unpacked);
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    EXPECT_NE(unpack.out.find("boot version 7"), std::string::npos) << unpack.out;
    EXPECT_EQ(LineCount(unpack.out), 9u) << unpack.out;

    auto loadFile = OpenLoadFile(Demo("main.ldf"));
    ASSERT_TRUE(loadFile);
    // Section 5 is in the list because --user-disk was given; the history test that makes a stick
    // without that option finds sections 7, 6, 4, 1 and 0 only.
    for (int section : {0, 1, 4, 5, 6, 7}) {
        const SectionInfo info = loadFile->GetSection(section);
        // Read fills the buffer in place, so the string must already have its full length. The
        // call has to return that same length; a short read would leave zero bytes at the end and
        // make the comparison meaningless.
        std::string expected(info.Length, '\0');
        ASSERT_EQ(
            loadFile->Read(info.Offset, info.Length, reinterpret_cast<uint8_t*>(expected.data())),
            info.Length);
        std::string actual;
        ASSERT_TRUE(ReadWholeFile(unpacked + "/section-" + std::to_string(section) + ".bin", actual,
                                  64 << 20))
            << section;
        // Compared inside EXPECT_TRUE so that a mismatch prints the section number; EXPECT_EQ
        // would print both binary strings.
        EXPECT_TRUE(actual == expected) << "section " << section;
    }
    // Sections 2 and 3 must leave no file, not even an empty one.
    for (int section : {2, 3}) {
        EXPECT_FALSE(
            std::filesystem::exists(unpacked + "/section-" + std::to_string(section) + ".bin"));
    }
    loadFile->Close();

    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(stick, bytes, 64 << 20));
    // Flips one bit a third of the way in. The change keeps the length, so unpack-stick has to
    // find it by checking what it reads.
    bytes[bytes.size() / 3] ^= 0x40;
    const std::string damaged = Shared().File("damaged.clo");
    ASSERT_TRUE(WriteWholeFile(damaged, bytes));
    // The output folder is left out here. That is allowed, so the status is 1 for the damaged file
    // and not 2 for wrong arguments.
    const ToolRun bad = Tool(Shared(), "unpack-stick " + damaged);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(LineCount(bad.err), 1u) << bad.err;

    const ToolRun noMain = Tool(Shared(), "make-stick --main " + Shared().File("absent.ldf") + " " +
                                              Shared().File("x.clo"));
    EXPECT_EQ(noMain.exitCode, 1);
    // A failed make-stick must not leave a file under the requested name, since it could be taken
    // for a usable one.
    EXPECT_FALSE(std::filesystem::exists(Shared().File("x.clo")));
}

// Three emulated machines share one product id. The same folder is scanned with the matching id
// and with another, which shows that the --pid option really selects.
TEST_F(FernwickTool, ScanListsTheEmulatedMachines) {
    const std::string sim = Shared().File("sim");
    std::filesystem::create_directories(sim);
    test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 3, Shared().File("scan.json"), {}, -1,
                                     {"--pid", "pid_0e17"});
    ASSERT_TRUE(simulator.Ready());
    // The three commands run one after another while the simulator is up. Their results are kept
    // and checked only after Stop.
    const ToolRun scan = Tool(Shared(), "scan --emulator " + sim + " --pid pid_0e17 --json");
    const ToolRun otherModel = Tool(Shared(), "scan --emulator " + sim + " --pid pid_0e18");
    const ToolRun noMachines =
        Tool(Shared(), "update --emulator " + sim + " --pid pid_0e18 --main " + Demo("main.ldf"));
    simulator.Stop();

    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    size_t slots = 0;
    // Counts the machines by counting the "slot" key in the text. Searching again from at + 1
    // moves past the hit just found; starting at the same position would find it forever.
    for (size_t at = scan.out.find("\"slot\""); at != std::string::npos;
         at = scan.out.find("\"slot\"", at + 1)) {
        ++slots;
    }
    EXPECT_EQ(slots, 3u) << scan.out;
    for (const char* key :
         {"\"path\":\"usb#vid_1a2b&pid_0e17#", "\"version\":[4,12,0,0]", "\"hasExtendedInfo\":true",
          "\"bootVersion\":6", "\"applicationVersion\":400",
          "\"capabilities\":[0,1,5,6,7,10,11,12,13,14]"}) {
        EXPECT_NE(scan.out.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(otherModel.exitCode, 1);
    EXPECT_NE(otherModel.err.find("no machine"), std::string::npos) << otherModel.err;
    // Finding no machine means different things to the two commands: scan exits with 1, whereas
    // update exits with 6.
    EXPECT_EQ(noMachines.exitCode, 6) << "the update exits with the connect result";
}

// The check command takes its package from the third argument of Tool; an extra word on the
// command line is a usage error. Two blocks each run their own simulator in the same folder, and
// the first is destroyed at the end of its block before the second starts.
TEST_F(FernwickTool, CheckTellsWhatTheWizardWouldShow) {
    const std::string package = Shared().File("check-package");
    ASSERT_TRUE(test::WriteTestPackage(package, test::TestPackage{}));
    const std::string sim = Shared().File("check-sim");
    std::filesystem::create_directories(sim);
    const std::string config = Shared().File("check-sim.json");
    // The empty objects are machines that are on from the start. The last argument of each
    // simulator below matches that number: 2 of 3 in the first block, 0 of 1 in the second.
    ASSERT_TRUE(WriteWholeFile(
        config, R"({"machines": [{}, {}, {"appearAfterMilliseconds": 1500, "serial": "LATE"}]})"));
    {
        // Three machines that carry an older firmware and boot loader, with disks
        // laid out unlike the package's; the third is switched on after 1.5 s and
        // is not waited for, since the first set found is taken.
        test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 3, Shared().File("check.json"),
                                         config, 2);
        ASSERT_TRUE(simulator.Ready());
        const ToolRun json = Tool(Shared(), "check --emulator " + sim + " --json", package);
        EXPECT_EQ(json.exitCode, 0) << json.err;
        // The complete output is compared, so the order of the keys and the final newline count as
        // well. "machines" is 2 because the third is still off.
        EXPECT_EQ(json.out, "{\"outcomePage\":9,\"bootUpdateNeeded\":true,"
                            "\"newMachineVersion\":null,\"connected\":true,\"machines\":2,"
                            "\"personalFilesRemovalRequired\":true}\n");
        // 1600 ms from here is past the 1500 ms after which the third machine appears, so the next
        // check counts 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        // The same check in words and under a German locale. The page number 9 is the same as in
        // the JSON, and a version of null is shown as "keine".
        const ToolRun words =
            Tool(Shared(), "check --emulator " + sim, package, "LC_ALL=de_DE.UTF-8");
        EXPECT_EQ(words.exitCode, 0) << words.err;
        for (const char* line : {"Update verfügbar (9)", "Boot-Update erforderlich: Ja",
                                 "Neue Maschinenversion: keine", "Maschinen: 3",
                                 "Persönliche Dateien werden entfernt: Ja"}) {
            EXPECT_NE(words.out.find(line), std::string::npos) << line << " in\n" << words.out;
        }
    }
    {
        // A machine switched on late is found on a later attempt, in real time.
        ASSERT_TRUE(WriteWholeFile(Shared().File("late.json"),
                                   R"({"machines": [{"appearAfterMilliseconds": 1500}]})"));
        test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 1, Shared().File("check.json"),
                                         Shared().File("late.json"), 0);
        ASSERT_TRUE(simulator.Ready());
        const ToolRun late = Tool(Shared(), "check --emulator " + sim + " --json", package);
        EXPECT_NE(late.out.find("\"outcomePage\":9,"), std::string::npos) << late.out;
        // The comma after the number is part of the search text, so 1 cannot match the beginning
        // of 10 or 12.
        EXPECT_NE(late.out.find("\"machines\":1,"), std::string::npos) << late.out;
    }
    // The shared folder itself is given as the package, and the refusal has to name the file it
    // lacks.
    const ToolRun refused = Tool(Shared(), "check --emulator " + sim, Shared().Path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("config.ini"), std::string::npos) << refused.err;
}

// 65535 is the largest value a 16-bit word can hold and has to reach the machine unchanged;
// UsageErrorsAndHelp shows 70000 being refused. The record written by the simulator is the
// evidence, not what the tool says about itself.
TEST_F(FernwickTool, UpdateWritesTheVersionWordsItIsGiven) {
    const std::string sim = Shared().File("update-sim");
    std::filesystem::create_directories(sim);
    test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 1, Shared().File("update.json"));
    ASSERT_TRUE(simulator.Ready());
    const ToolRun update = Tool(Shared(), "update --emulator " + sim + " --pid pid_0e18 --main " +
                                              Demo("main.ldf") + " --version 4.12.9.65535");
    // Stopped before the record is read, so the simulator is no longer writing to it.
    simulator.Stop();
    EXPECT_EQ(update.exitCode, 0) << update.err;
    std::string record;
    ASSERT_TRUE(ReadWholeFile(Shared().File("update.json"), record, 1 << 20));
    // The outer list has one entry per machine and the inner one the four words, hence the double
    // brackets for a single machine.
    EXPECT_NE(record.find("\"versionWordsStored\":[[4,12,9,65535]]"), std::string::npos) << record;
    EXPECT_NE(record.find("\"write-version 4.12.9.65535\""), std::string::npos);
}

// A machine that goes away partway through the system disk leaves the update;
// the others take it. The tool ends with a line per machine (or the same as JSON)
// and an exit status that is 0 only when every machine was updated.
TEST_F(FernwickTool, UpdateTellsEachMachinesOwnResult) {
    const std::string sim = Shared().File("own-results-sim");
    std::filesystem::create_directories(sim);
    const std::string config = Shared().File("own-results.json");
    // The second machine is set to fail after 100 chunks of area 5. The report below calls the
    // same place section 6, so the two numberings must not be mixed up.
    ASSERT_TRUE(
        WriteWholeFile(config, R"({"machines": [{}, {"failAt": {"point": "transfer", "area": 5,
                   "afterChunks": 100}}, {}]})"));
    // Each form of output gets a whole update of its own against a new simulator, because a
    // finished update cannot be reported a second time in the other form.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        test::SimulatorProcess simulator(FERNWICK_SIM_PATH, sim, 3,
                                         Shared().File("own-results-record.json"), config);
        ASSERT_TRUE(simulator.Ready());
        const ToolRun update =
            Tool(Shared(), "update --emulator " + sim + " --pid pid_0e18 --main " +
                               Demo("main.ldf") + (json ? " --json" : ""));
        simulator.Stop();
        // The status is the result of the machine that failed, 4, although the other two were
        // updated.
        EXPECT_EQ(update.exitCode, 4) << update.err;
        // This summary goes to standard error in both forms, which leaves standard output free for
        // the list or the JSON object.
        EXPECT_NE(update.err.find("fernwick-tool: the update failed on 1 of 3 machine(s): "),
                  std::string::npos)
            << update.err;
        if (!json) {
            EXPECT_NE(update.out.find("machine 1 (SIM1000): updated\n"
                                      "machine 2 (SIM1001): failed while writing the system "
                                      "disk (7 % sent): it did not answer (result 4)\n"
                                      "machine 3 (SIM1002): updated\n"
                                      "2 of 3 machine(s) updated, 1 failed\n"),
                      std::string::npos)
                << update.out;
            continue;
        }
        // With exceptions turned off, text that is not JSON gives a discarded value. It is not an
        // object, so the next assertion fails and prints the output.
        const nlohmann::json report = nlohmann::json::parse(update.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << "standard output is the one object: " << update.out;
        EXPECT_EQ(report["result"], 4);
        EXPECT_EQ(report["updated"], 2);
        EXPECT_EQ(report["failed"], 1);
        // Fatal, because indexing a const JSON array past its end is not checked by the library.
        ASSERT_EQ(report["machines"].size(), 3u);
        // The index counts from 0 and the reported number from 1: index 1 is machine 2, named
        // SIM1001, with updated false and result 4.
        for (int machine = 0; machine < 3; ++machine) {
            const nlohmann::json& entry = report["machines"][machine];
            EXPECT_EQ(entry["machine"], machine + 1);
            EXPECT_EQ(entry["name"], "SIM100" + std::to_string(machine));
            EXPECT_EQ(entry["updated"], machine != 1);
            EXPECT_EQ(entry["result"], machine != 1 ? 0 : 4);
        }
        // Compares the whole object, so a missing or additional key fails too.
        EXPECT_EQ(report["machines"][1]["stoppedAt"],
                  nlohmann::json({{"phase", "transfer"},
                                  {"section", 6},
                                  {"bootFile", false},
                                  {"percent", 7},
                                  {"text", "while writing the system disk (7 % sent)"}}));
        EXPECT_TRUE(report["machines"][0]["stoppedAt"].is_null());
    }
}

TEST_F(FernwickTool, UsageErrorsAndHelp) {
    // The empty command line and an unknown command count as wrong usage, and asking for help
    // succeeds. The other rows with 2 have a missing or surplus argument, an unknown option, an
    // option without its value, or a version that is not four words of at most 65535: 1.2.3 is one
    // short and 1.2.3.70000 is too large.
    const struct {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"", 2},
        {"--help", 0},
        {"frobnicate", 2},
        {"sign-config", 2},
        {"sign-config --help", 0},
        {"package-info --help", 0},
        {"package-info a b", 2},
        {"package-info --bogus", 2},
        {"info", 2},
        {"info --help", 0},
        {"demo-package", 2},
        {"demo-package --help", 0},
        {"demo-package x --product", 2},
        {"make-stick --help", 0},
        {"make-stick out.clo", 2},
        {"make-stick --main", 2},
        {"unpack-stick", 2},
        {"unpack-stick --help", 0},
        {"unpack-stick a b c", 2},
        {"scan --help", 0},
        {"scan extra --pid x", 2},
        {"update --help", 0},
        {"update --pid x", 2},
        {"update --pid x --main m.ldf --version 1.2.3", 2},
        {"update --pid x --main m.ldf --version 1.2.3.70000", 2},
        {"check --help", 0},
        {"check extra", 2},
        {"check --pid", 2},
        {"check --bogus", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tool(Shared(), c.arguments).exitCode, c.exitCode) << c.arguments;
    }
}

// Writes the package a second time through the command and compares it byte for byte with the
// suite's own. Anything that differs between runs, such as the current time or a random number,
// would show up here if it got into the files.
TEST_F(FernwickTool, DemoPackageIsDeterministic) {
    const std::string again = Shared().File("again");
    ASSERT_EQ(Tool(Shared(), "demo-package " + again + " --product K53").exitCode, 0);
    for (const char* file : {"config.ini", "main.ldf", "bootupdate.ldf"}) {
        std::string first;
        std::string second;
        ASSERT_TRUE(ReadWholeFile(Demo(file), first, 64 << 20));
        ASSERT_TRUE(ReadWholeFile(again + "/" + file, second, 64 << 20));
        EXPECT_TRUE(first == second) << file;
    }
}

} // namespace
} // namespace fernwick
