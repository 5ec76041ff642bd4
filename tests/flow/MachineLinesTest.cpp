// The lines about each machine on the cable route's pages, on the real dialog and
// controller with emulated machines in a separate process and the instant clock:
// the number found on the check's outcome, the machines refused on "Wrong
// machine", each machine's state while the update runs (also one that stops
// answering) and each machine's result afterwards, in English and German, with
// three and with ten machines.

#include "flow/MachineLines.h"
#include "flow/MachineBoard.h"
#include "history/MachineName.h"
#include "package/LoadFile.h"
#include "platform/ui/Accessibility.h"
#include "tests/flow/WizardFlowHarness.h"
#include "text/TextArguments.h"
#include "wizard/ProgressBarPage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace fernwick {
namespace {

using nlohmann::json;
using test::WizardFlowTest;

std::vector<std::string> Utf8Lines(const std::vector<WideString>& lines) {
    std::vector<std::string> texts;
    for (const WideString& line : lines) {
        texts.push_back(Utf8FromWide(line));
    }
    return texts;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// One route of the cable route's pages through fernwick-sim.
struct Route {
    const char* name;
    std::string language;
    int machines;
    int odd; // the slot of the machine that misbehaves, -1: none
    nlohmann::json oddSettings;
    std::string oddLine; // its result line after its name
    int checkPage;
    int resultPage;
};

void PrintTo(const Route& route, std::ostream* out) {
    *out << route.name << ", " << route.language;
}

class MachineLinesRoutes : public WizardFlowTest, public ::testing::WithParamInterface<Route> {
protected:
    // Each line is a label of its own that a screen reader reads.
    void ExpectReadable(const std::vector<std::string>& lines) {
        std::set<std::string> read;
        for (const ui::AccessibleItem& item : ui::ReadAccessibleChildren(*dialog)) {
            if (item.role == ui::AccessibleRole::Label && item.visible) {
                read.insert(Utf8FromWide(item.name));
            }
        }
        for (const std::string& line : lines) {
            EXPECT_EQ(read.count(line), 1u) << "not read: " << line;
        }
    }
};

// What the pages say, by language: the machine's name comes before each ": ...".
const std::map<std::string, std::map<std::string, std::string>> kSays = {
    {"en",
     {{"found", "Machines found: "},
      {"refused", "Refused (another kind of machine): "},
      {"writing", ": writing "},
      {"silent", ": not answering for "},
      {"failed", ": failed: "},
      {"updated", ": v400 -> v412, updated"},
      {"to be updated", ": to be updated to v412"},
      {"advice", "Failed: %1, updated: %2. Start the failed machines in update mode again and run "
                 "the Update Wizard for them; the updated machines are done."}}},
    {"de",
     {{"found", "Gefundene Maschinen: "},
      {"refused", "Abgelehnt (andere Maschinenart): "},
      {"writing", ": schreibt "},
      {"silent", ": antwortet seit "},
      {"failed", ": Fehler: "},
      {"updated", ": v400 -> v412, aktualisiert"},
      {"to be updated", ": wird auf v412 aktualisiert"},
      {"advice", "Fehlgeschlagen: %1, aktualisiert: %2. Starten Sie die fehlgeschlagenen "
                 "Maschinen erneut im Update-Modus und führen Sie den Update-Assistenten für sie "
                 "aus; die aktualisierten Maschinen sind fertig."}}},
};

constexpr int kUpdateGuardSeconds = 240;

const nlohmann::json kSilent = {{"silentAfterChunks", 3}};
const nlohmann::json kWrongStatus = {{"wrongStatus", {{"0x55", 9}}}};
const nlohmann::json kOtherKind = {{"version", {4, 13, 0, 0}}};
// Goes away after 300 of the system disk's 1408 chunks.
const nlohmann::json kGoneInTheSystemDisk = {
    {"failAt", {{"point", "transfer"}, {"area", 5}, {"afterChunks", 300}}}};

// fernwick-sim's machines are of the package's kind, older than it, and older
// than its boot code: the update begins with the boot update.
INSTANTIATE_TEST_SUITE_P(
    Routes, MachineLinesRoutes,
    ::testing::Values(
        Route{"three machines, all updated",
              "en",
              3,
              -1,
              {},
              "",
              kPageUpdateAvailable,
              kPageUpdateFinished},
        Route{"three machines, all updated",
              "de",
              3,
              -1,
              {},
              "",
              kPageUpdateAvailable,
              kPageUpdateFinished},
        Route{"ten machines, all updated",
              "en",
              10,
              -1,
              {},
              "",
              kPageUpdateAvailable,
              kPageUpdateFinished},
        Route{"ten machines, all updated",
              "de",
              10,
              -1,
              {},
              "",
              kPageUpdateAvailable,
              kPageUpdateFinished},
        Route{"one of three answers a transfer wrongly", "en", 3, 1, kWrongStatus,
              ": failed: unexpected answer (Preparing boot update, writing 0 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of three stops answering", "en", 3, 1, kSilent,
              ": failed: does not answer (Preparing boot update, writing 4 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of three stops answering", "de", 3, 2, kSilent,
              ": Fehler: antwortet nicht (Boot-Update wird vorbereitet, schreibt 4 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of ten stops answering", "en", 10, 9, kSilent,
              ": failed: does not answer (Preparing boot update, writing 4 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of ten stops answering", "de", 10, 4, kSilent,
              ": Fehler: antwortet nicht (Boot-Update wird vorbereitet, schreibt 4 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of ten goes away in the system disk", "en", 10, 3, kGoneInTheSystemDisk,
              ": failed: does not answer (Updating system disk, writing 21 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of ten goes away in the system disk", "de", 10, 6, kGoneInTheSystemDisk,
              ": Fehler: antwortet nicht (Systemlaufwerk wird aktualisiert, schreibt 21 %)",
              kPageUpdateAvailable, kPageUpdateFailed},
        Route{"one of three of another kind", "en", 3, 1, kOtherKind, "", kPageWrongMachine, -1}),
    [](const ::testing::TestParamInfo<Route>& row) {
        // A row's name: its words and language, as an identifier.
        std::string name;
        for (const char* c = row.param.name; *c != 0; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name += *c;
            } else if (*c == ' ') {
                name += '_';
            }
        }
        return name + "_" + row.param.language;
    });

TEST_P(MachineLinesRoutes, EachPageOfTheCableRouteTellsWhatHappensToEachMachine) {
    const Route& route = GetParam();
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), ""));
    const auto say = [&](const char* what) { return kSays.at(route.language).at(what); };
    const std::string shot = route.language + "-" + std::to_string(route.machines) + "-page";
    std::vector<json> machines(route.machines, json::object());
    if (route.odd >= 0) {
        machines[route.odd].update(route.oddSettings);
    }
    StartMachines(machines);
    Start(folder.File("demo"));
    if (route.language == "de") {
        ChooseItem(0); // "Deutsch"
    }
    Next();
    Next();
    ASSERT_TRUE(WaitForPage(route.checkPage)) << "on page " << Page();
    // The names the pages use are those of the update history: with the version
    // each machine reported, and after the update by their place alone, with
    // the versions before and after.
    std::vector<std::string> names;
    std::vector<std::string> places;
    for (int slot = 0; slot < route.machines; ++slot) {
        names.push_back(MachineName(protocol->Device(slot).OpenedPath(), 400));
        places.push_back(MachineName(protocol->Device(slot).OpenedPath(), std::nullopt));
    }
    std::vector<std::string> checkLines{say("found") + std::to_string(route.machines)};
    if (route.checkPage == kPageWrongMachine) {
        // Refused by the kind it reports, before its version was asked.
        checkLines.push_back(say("refused") + "SIM1001");
    } else {
        for (const std::string& name : names) {
            checkLines.push_back(name + say("to be updated"));
        }
    }
    EXPECT_EQ(Utf8Lines(control->GetMachineLines()), checkLines);
    ExpectReadable(checkLines);
    Snapshot(shot + std::to_string(route.checkPage));
    if (route.checkPage == kPageWrongMachine) {
        Done();
        return;
    }

    ASSERT_NO_FATAL_FAILURE(ConfirmRemovalAndStartUpdating());
    // Every line seen while the update runs; a picture once the odd machine
    // has not answered for a while. Ten machines with the 12 MB package take a
    // while on a loaded machine (rows run side by side), so the guard against a
    // hang is generous.
    const bool silence = route.oddSettings.contains("silentAfterChunks");
    const std::string silentLine = silence ? names[route.odd] + say("silent") : "";
    std::set<std::string> seen;
    bool pictured = false;
    // The bar tells the whole update and never goes backwards; once a step has
    // been done the time left follows the step number.
    int overall = 0;
    std::vector<int> overallSeen;
    bool timeLeftSeen = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Page() != kPageUpdating) {
                return true;
            }
            const std::vector<std::string> lines = Utf8Lines(control->GetMachineLines());
            EXPECT_EQ(lines.size(), names.size()) << "a line per machine, all shown";
            const int percent = Find(kIdProgress)->GetPos();
            EXPECT_GE(percent, overall) << "the whole update went backwards";
            overall = std::max(overall, percent);
            if (overallSeen.empty() || overallSeen.back() != percent) {
                overallSeen.push_back(percent);
            }
            const auto* updating =
                static_cast<const ProgressBarPage*>(control->GetPage(kPageUpdating));
            const std::string step = Utf8FromWide(updating->GetTextControl()->GetText());
            timeLeftSeen = timeLeftSeen || step.find(" \u00B7 ") != std::string::npos;
            seen.insert(lines.begin(), lines.end());
            if (silence && !pictured && route.odd < static_cast<int>(lines.size()) &&
                StartsWith(lines[route.odd], silentLine) &&
                std::atoi(lines[route.odd].c_str() + silentLine.size()) >= 12) {
                pictured = true;
                Snapshot(shot + "14-not-answering");
            }
            return false;
        },
        kUpdateGuardSeconds));
    EXPECT_GT(overallSeen.size(), 3u) << "the whole update's progress moved on its way";
    EXPECT_GE(overall, 50) << "the whole update was seen past its half";
    EXPECT_TRUE(timeLeftSeen) << "the time left was never told";
    seen.insert(control->statusLines.begin(), control->statusLines.end());
    const auto seenStarting = [&](const std::string& start) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const std::string& line) { return StartsWith(line, start); });
    };
    // Every machine that stays in the update writes long enough to be seen, and
    // one that leaves it says so on its line at once.
    for (size_t slot = 0; slot < names.size(); ++slot) {
        if (static_cast<int>(slot) != route.odd) {
            EXPECT_TRUE(seenStarting(names[slot] + say("writing"))) << names[slot];
        }
    }
    if (silence) {
        EXPECT_TRUE(seenStarting(silentLine)) << "no line starts with \"" << silentLine << "\"";
    }
    if (route.odd >= 0) {
        EXPECT_TRUE(seenStarting(names[route.odd] + say("failed")))
            << "the machine that left is shown as failed while the others go on";
    }

    // The failed machine first, set apart in bold below what to do, then the
    // updated ones.
    ASSERT_EQ(Page(), route.resultPage);
    const std::vector<std::string> results = Utf8Lines(control->GetMachineLines());
    std::vector<std::string> expected;
    if (route.odd >= 0) {
        expected.push_back(
            Utf8FromWide(FillArguments(WideFromUtf8(say("advice")),
                                       {u"1", WideFromUtf8(std::to_string(route.machines - 1))})));
        expected.push_back(names[route.odd] + route.oddLine);
    }
    for (size_t slot = 0; slot < names.size(); ++slot) {
        if (static_cast<int>(slot) != route.odd) {
            expected.push_back(places[slot] + say("updated"));
        }
    }
    EXPECT_EQ(results, expected);
    ExpectReadable(results);
    Snapshot(shot + std::to_string(route.resultPage));
    Done();
    EXPECT_FALSE(dialog->IsRunning());

    // Every machine but the failed one runs the package's application now.
    const json record = StopMachines();
    ASSERT_EQ(record["machines"].size(), names.size());
    for (int slot = 0; slot < route.machines; ++slot) {
        EXPECT_EQ(record["machines"][slot]["applicationVersion"], slot == route.odd ? 400 : 412)
            << names[slot];
    }
}

// The check's outcome pages say of each machine what the update would do to it,
// so that a question about some of the machines says which.
TEST(MachineLines, TheOutcomePagesSayWhatTheUpdateDoesToEachMachine) {
    const struct {
        const char* name;
        std::vector<int> versions; // empty: not known
        std::vector<std::string> lines;
    } cases[] = {
        {"one older, one up to date",
         {400, 412},
         {"A: to be updated to v412", "B: already up to date"}},
        {"one older, one newer",
         {411, 413},
         {"A: to be updated to v412", "B: newer than the package: would go back to v412"}},
        {"one up to date, one newer",
         {412, 500},
         {"A: already up to date", "B: newer than the package: would go back to v412"}},
        {"without an application",
         {0, -1},
         {"A: to be updated to v412", "B: to be updated to v412"}},
        {"versions not known", {}, {}},
    };
    SetStringLanguage(kLanguageEnglish);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8Lines(MachineLines::FoundLines(
                      {"A", "B"}, c.versions.empty() ? nullptr : c.versions.data(), 412)),
                  c.lines);
    }
    SetStringLanguage(kLanguageGerman);
    const std::vector<int> mixed{400, 413};
    EXPECT_EQ(Utf8Lines(MachineLines::FoundLines({"A", "B"}, mixed.data(), 412)),
              (std::vector<std::string>{"A: wird auf v412 aktualisiert",
                                        "B: neuer als das Paket: würde auf v412 zurückgesetzt"}));
    SetStringLanguage(kLanguageEnglish);
}

// What an updated machine had and has now; a failed one keeps the version it
// reported beside its name.
TEST(MachineBoard, AnUpdatedMachineShowsItsVersionBeforeAndAfter) {
    SetStringLanguage(kLanguageEnglish);
    MachineBoard board;
    board.Start({"SIM1000", "SIM1001", "SIM1002"}, {400, 411, 0});
    EXPECT_EQ(Utf8FromWide(board.StateLines()[0]), "SIM1000, v400: waiting");
    board.Finish({0, kBootReadFailed, 0}, 412);
    const MachineBoard::Results results = board.ResultLines();
    EXPECT_EQ(
        Utf8Lines(results.updated),
        (std::vector<std::string>{"SIM1000: v400 -> v412, updated", "SIM1002: updated to v412"}));
    EXPECT_EQ(Utf8Lines(results.failed),
              (std::vector<std::string>{"SIM1001, v411: failed: does not answer"}));
}

// A machine that keeps the update waiting is told only after a few seconds, and
// for as long as it lasts; a machine that stored its part waits for the others.
TEST(MachineBoard, TellsSilenceOnlyOnceItLastsAndOnlyWhenItsLineChanges) {
    SetStringLanguage(kLanguageEnglish);
    MachineBoard board;
    board.Start({"SIM1000", "SIM1001"});
    EXPECT_TRUE(board.SetAll(MachineBoard::State::Writing, 40));
    EXPECT_FALSE(board.SetAll(MachineBoard::State::Writing, 40)) << "nothing changed";
    EXPECT_FALSE(board.SetSilent(1, 1500)) << "a second is no silence yet";
    EXPECT_FALSE(board.SetSilent(1, 2900));
    EXPECT_TRUE(board.SetSilent(1, 3000));
    EXPECT_FALSE(board.SetSilent(1, 3999)) << "the same whole second";
    EXPECT_TRUE(board.SetSilent(1, 12000));
    EXPECT_EQ(
        Utf8Lines(board.StateLines()),
        (std::vector<std::string>{"SIM1000: writing 40 %", "SIM1001: not answering for 12 s"}));
    EXPECT_TRUE(board.SetSilent(1, 0)) << "answering again";
    EXPECT_TRUE(board.SetAll(MachineBoard::State::Storing));
    EXPECT_TRUE(board.SetMachine(0, MachineBoard::State::Waiting));
    EXPECT_TRUE(board.SetAll(MachineBoard::State::Storing) == false)
        << "the machine that stored waits for the others";
    EXPECT_EQ(Utf8Lines(board.StateLines()),
              (std::vector<std::string>{"SIM1000: waiting", "SIM1001: storing"}));
}

// Each machine's result is its own; one that left the update says where it
// stopped, in the words of the updating page's steps.
TEST(MachineBoard, ResultsAreEachMachinesOwnWithWhereItStopped) {
    SetStringLanguage(kLanguageEnglish);
    const struct {
        const char* name;
        std::vector<int> results;
        MachineStop stop; // where B left, if it did
        int newVersion;
        std::vector<std::string> failed, updated;
    } cases[] = {
        {"both updated", {0, 0}, {}, 412, {}, {"A: updated to v412", "B: updated to v412"}},
        {"the new version not known", {0, 0}, {}, 0, {}, {"A: updated", "B: updated"}},
        {"one gone while writing the system disk",
         {0, kBootReadFailed},
         {kBootReadFailed, UpdatePhase::Transfer, kSystemDiskSection, false, 21},
         412,
         {"B: failed: does not answer (Updating system disk, writing 21 %)"},
         {"A: updated to v412"}},
        {"one answering wrongly while storing the user disk",
         {0, kBootUnexpectedMessage},
         {kBootUnexpectedMessage, UpdatePhase::Storing, kUserDiskSection, false, 0},
         412,
         {"B: failed: unexpected answer (Updating user disk, storing)"},
         {"A: updated to v412"}},
        {"one not back after a restart",
         {0, kBootRefused},
         {kBootRefused, UpdatePhase::Restart, -1, false, 0},
         412,
         {"B: failed: refused, or did not restart (Restarting)"},
         {"A: updated to v412"}},
        {"one refusing the boot code's activation",
         {0, kBootActivationRefused},
         {kBootActivationRefused, UpdatePhase::Activation, kBootSection, true, 0},
         412,
         {"B: failed: new firmware not accepted (Updating boot, activating)"},
         {"A: updated to v412"}},
        {"one refusing the final activation",
         {0, kBootActivationRefused},
         {kBootActivationRefused, UpdatePhase::Activation, -1, false, 0},
         412,
         {"B: failed: new firmware not accepted (Completing)"},
         {"A: updated to v412"}},
        {"one refusing its version number",
         {0, kBootRefused},
         {kBootRefused, UpdatePhase::VersionWords, -1, false, 0},
         412,
         {"B: failed: refused, or did not restart (writing the version number)"},
         {"A: updated to v412"}},
        {"the update failed for both",
         {kBootLoadFileFailed, kBootLoadFileFailed},
         {},
         412,
         {"A: failed: update files cannot be read", "B: failed: update files cannot be read"},
         {}},
        {"an unknown code",
         {kBootNoMemory, 0},
         {},
         412,
         {"A: failed: error 16"},
         {"B: updated to v412"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MachineBoard board;
        board.Start({"A", "B"});
        EXPECT_TRUE(board.SetAll(MachineBoard::State::Writing, 30));
        if (c.stop.code != kBootOk) {
            EXPECT_TRUE(board.SetLeft(1, c.stop));
            EXPECT_FALSE(board.SetAll(MachineBoard::State::Storing) &&
                         board.Machines()[1].state != MachineBoard::State::Failed)
                << "a machine that left stays failed";
            EXPECT_EQ(Utf8FromWide(board.StateLines()[1]).rfind("B: failed: ", 0), 0u);
        }
        board.Finish(c.results, c.newVersion);
        const MachineBoard::Results results = board.ResultLines();
        EXPECT_EQ(Utf8Lines(results.failed), c.failed);
        EXPECT_EQ(Utf8Lines(results.updated), c.updated);
    }
}

} // namespace
} // namespace fernwick
