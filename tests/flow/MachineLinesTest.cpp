// The lines about each machine on the cable route's pages, on the real dialog and
// controller with emulated machines in a separate process and the instant clock:
// the number found on the check's outcome, the machines refused on "Wrong
// machine", each machine's state while the update runs (also one that stops
// answering) and each machine's result afterwards, in English and German, with
// three and with ten machines.

#include "flow/MachineBoard.h"
#include "history/MachineName.h"
#include "platform/ui/Accessibility.h"
#include "tests/flow/WizardFlowHarness.h"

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
    std::string oddResult; // what its result says: "no answer" or "unexpected"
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
      {"updated", ": updated"},
      {"stopped", ": stopped, another machine failed"},
      {"no answer", ": failed: does not answer"},
      {"unexpected", ": failed: unexpected answer"}}},
    {"de",
     {{"found", "Gefundene Maschinen: "},
      {"refused", "Abgelehnt (andere Maschinenart): "},
      {"writing", ": schreibt "},
      {"silent", ": antwortet seit "},
      {"updated", ": aktualisiert"},
      {"stopped", ": gestoppt wegen anderer Maschine"},
      {"no answer", ": Fehler: antwortet nicht"},
      {"unexpected", ": Fehler: unerwartete Antwort"}}},
};

constexpr int kUpdateGuardSeconds = 240;

const nlohmann::json kSilent = {{"silentAfterChunks", 3}};
const nlohmann::json kWrongStatus = {{"wrongStatus", {{"0x55", 9}}}};
const nlohmann::json kOtherKind = {{"version", {4, 13, 0, 0}}};

// fernwick-sim's machines are of the package's kind, older than it.
INSTANTIATE_TEST_SUITE_P(
    Routes, MachineLinesRoutes,
    ::testing::Values(
        Route{"three machines, all updated", "en", 3, -1, {}, "", 9, 15},
        Route{"three machines, all updated", "de", 3, -1, {}, "", 9, 15},
        Route{"ten machines, all updated", "en", 10, -1, {}, "", 9, 15},
        Route{"ten machines, all updated", "de", 10, -1, {}, "", 9, 15},
        Route{"one of three answers a transfer wrongly", "en", 3, 1, kWrongStatus, "unexpected", 9,
              16},
        Route{"one of three stops answering", "en", 3, 1, kSilent, "no answer", 9, 16},
        Route{"one of three stops answering", "de", 3, 2, kSilent, "no answer", 9, 16},
        Route{"one of ten stops answering", "en", 10, 9, kSilent, "no answer", 9, 16},
        Route{"one of ten stops answering", "de", 10, 4, kSilent, "no answer", 9, 16},
        Route{"one of three of another kind", "en", 3, 1, kOtherKind, "", 12, -1}),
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
    std::vector<std::string> checkLines{say("found") + std::to_string(route.machines)};
    if (route.checkPage == kPageWrongMachine) {
        // Refused by the kind it reports, before its version was asked.
        checkLines.push_back(say("refused") + "SIM1001");
    }
    EXPECT_EQ(Utf8Lines(control->GetMachineLines()), checkLines);
    ExpectReadable(checkLines);
    Snapshot(shot + std::to_string(route.checkPage));
    if (route.checkPage == kPageWrongMachine) {
        Done();
        return;
    }

    // The names the pages use are those of the update history.
    std::vector<std::string> names;
    for (int slot = 0; slot < route.machines; ++slot) {
        names.push_back(MachineName(protocol->Device(slot).OpenedPath(), 400));
    }
    ASSERT_NO_FATAL_FAILURE(ConfirmRemovalAndStartUpdating());
    // Every line seen while the update runs; a picture once the odd machine
    // has not answered for a while. Ten machines with the 12 MB package take a
    // while on a loaded machine (rows run side by side), so the guard against a
    // hang is generous.
    const bool silence = route.oddResult == "no answer";
    const std::string silentLine = silence ? names[route.odd] + say("silent") : "";
    std::set<std::string> seen;
    bool pictured = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Page() != kPageUpdating) {
                return true;
            }
            const std::vector<std::string> lines = Utf8Lines(control->GetMachineLines());
            EXPECT_EQ(lines.size(), names.size()) << "a line per machine, all shown";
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
    const auto seenStarting = [&](const std::string& start) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const std::string& line) { return StartsWith(line, start); });
    };
    // A machine that answers the first transfer wrongly ends the update within
    // moments, before the lines are looked at while writing; every other route
    // writes long enough to be seen.
    if (route.oddResult != "unexpected") {
        for (const std::string& name : names) {
            EXPECT_TRUE(seenStarting(name + say("writing"))) << name;
        }
    }
    if (silence) {
        EXPECT_TRUE(seenStarting(silentLine)) << "no line starts with \"" << silentLine << "\"";
    }

    ASSERT_EQ(Page(), route.resultPage);
    const std::vector<std::string> results = Utf8Lines(control->GetMachineLines());
    ASSERT_EQ(results.size(), names.size());
    for (size_t slot = 0; slot < names.size(); ++slot) {
        const bool odd = static_cast<int>(slot) == route.odd;
        const std::string result = route.odd < 0 ? say("updated")
                                   : odd         ? say(route.oddResult.c_str())
                                                 : say("stopped");
        EXPECT_EQ(results[slot], names[slot] + result);
    }
    ExpectReadable(results);
    Snapshot(shot + std::to_string(route.resultPage));
    Done();
    EXPECT_FALSE(dialog->IsRunning());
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

TEST(MachineBoard, ResultsNameTheMachineAFailureWasOn) {
    SetStringLanguage(kLanguageEnglish);
    const struct {
        const char* name;
        int result;
        std::vector<int> failures;
        std::vector<std::string> lines;
    } cases[] = {
        {"success", kBootOk, {0, 0}, {"A: updated", "B: updated"}},
        {"on the second",
         kBootReadFailed,
         {0, kBootReadFailed},
         {"A: stopped, another machine failed", "B: failed: does not answer"}},
        {"on none of them",
         kBootLoadFileFailed,
         {0, 0},
         {"A: failed: update files cannot be read", "B: failed: update files cannot be read"}},
        {"an unknown code",
         kBootModeNotAccepted,
         {kBootModeNotAccepted, 0},
         {"A: failed: error 12", "B: stopped, another machine failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MachineBoard board;
        board.Start({"A", "B"});
        board.Finish(c.result, c.failures);
        EXPECT_EQ(Utf8Lines(board.ResultLines()), c.lines);
    }
}

} // namespace
} // namespace fernwick
