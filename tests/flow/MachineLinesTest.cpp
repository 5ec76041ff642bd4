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

class MachineLinesRoutes : public WizardFlowTest {
protected:
    // Each line is a label of its own that a screen reader reads.
    void ExpectReadable(const std::vector<std::string>& lines) {
        std::set<std::string> read;
        for (const ui::AccessibleItem& item : ui::ReadAccessibleChildren(*dialog)) {
            if (item.role == "label" && item.visible) {
                read.insert(Utf8FromWide(item.name));
            }
        }
        for (const std::string& line : lines) {
            EXPECT_EQ(read.count(line), 1u) << "not read: " << line;
        }
    }
};

TEST_F(MachineLinesRoutes, EachPageOfTheCableRouteTellsWhatHappensToEachMachine) {
    // What a machine's line must say: `odd` for the one that misbehaves, `others`
    // for every other machine (each line starts with the machine's name).
    struct Lines {
        std::string odd;
        std::string others;
    };
    const struct Route {
        const char* name;
        bool german;
        int machines;
        int odd; // the slot of the machine that misbehaves, -1: none
        json oddSettings;
        int checkPage;
        std::vector<std::string> checkLines; // exactly, in order
        std::string updatingLine;            // seen on page 14 for the odd machine ("" none)
        int resultPage;
        Lines results;
    } routes[] = {
        {"three machines, all updated",
         false,
         3,
         -1,
         {},
         9,
         {"Machines found: 3"},
         "",
         15,
         {"", ": updated"}},
        {"ten machines, all updated, German",
         true,
         10,
         -1,
         {},
         9,
         {"Gefundene Maschinen: 10"},
         "",
         15,
         {"", ": aktualisiert"}},
        {"one of three answers a transfer wrongly",
         false,
         3,
         1,
         {{"wrongStatus", {{"0x55", 9}}}},
         9,
         {"Machines found: 3"},
         "",
         16,
         {": failed: unexpected answer", ": stopped, another machine failed"}},
        {"one of three stops answering",
         false,
         3,
         1,
         {{"silentAfterChunks", 3}},
         9,
         {"Machines found: 3"},
         "not answering for ",
         16,
         {": failed: does not answer", ": stopped, another machine failed"}},
        {"one of three stops answering, German",
         true,
         3,
         2,
         {{"silentAfterChunks", 3}},
         9,
         {"Gefundene Maschinen: 3"},
         "antwortet seit ",
         16,
         {": Fehler: antwortet nicht", ": gestoppt wegen anderer Maschine"}},
        {"one of ten stops answering, German",
         true,
         10,
         4,
         {{"silentAfterChunks", 3}},
         9,
         {"Gefundene Maschinen: 10"},
         "antwortet seit ",
         16,
         {": Fehler: antwortet nicht", ": gestoppt wegen anderer Maschine"}},
        {"one of three of another kind",
         false,
         3,
         1,
         {{"version", {4, 13, 0, 0}}},
         12,
         {"Machines found: 3", "Refused (another kind of machine): SIM1001"},
         "",
         -1,
         {}},
    };
    ASSERT_TRUE(test::WriteDemoPackageWith(folder.File("demo"), ""));
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        Teardown();
        // fernwick-sim's machines are of the demo package's kind, older than it.
        std::vector<json> machines(route.machines, json::object());
        if (route.odd >= 0) {
            machines[route.odd].update(route.oddSettings);
        }
        StartMachines(machines);
        Start(folder.File("demo"));
        if (route.german) {
            ChooseItem(0); // "Deutsch"
        }
        Next();
        Next();
        ASSERT_TRUE(WaitForPage(route.checkPage)) << "on page " << Page();
        EXPECT_EQ(Utf8Lines(control->GetMachineLines()), route.checkLines);
        ExpectReadable(route.checkLines);
        Snapshot(std::string(route.german ? "de-" : "en-") + std::to_string(route.machines) +
                 "-page" + std::to_string(route.checkPage));
        if (route.checkPage == kPageWrongMachine) {
            Done();
            continue;
        }

        // The names the pages use are those of the update history.
        std::vector<std::string> names;
        for (int slot = 0; slot < route.machines; ++slot) {
            names.push_back(MachineName(protocol->Device(slot).OpenedPath(), 400));
        }
        Next();
        Choose(0);
        Next();
        ASSERT_EQ(Page(), kPageStartUpdating);
        Choose(0);
        Next();
        ASSERT_EQ(Page(), kPageUpdating);
        // Every line seen while the update runs; one picture once the odd
        // machine has been silent for a while.
        std::set<std::string> seen;
        bool pictured = false;
        ASSERT_TRUE(WaitUntil([&] {
            if (Page() != kPageUpdating) {
                return true;
            }
            const std::vector<std::string> lines = Utf8Lines(control->GetMachineLines());
            EXPECT_EQ(lines.size(), names.size()) << "a line per machine, all shown";
            seen.insert(lines.begin(), lines.end());
            if (!pictured && !route.updatingLine.empty() &&
                route.odd < static_cast<int>(lines.size()) &&
                lines[route.odd].find(route.updatingLine) != std::string::npos) {
                pictured = true;
                Snapshot(std::string(route.german ? "de-" : "en-") +
                         std::to_string(route.machines) + "-page14-not-answering");
            }
            return false;
        }));
        for (size_t slot = 0; slot < names.size(); ++slot) {
            const bool writing = std::any_of(seen.begin(), seen.end(), [&](const std::string& l) {
                return StartsWith(l, names[slot] + (route.german ? ": schreibt " : ": writing "));
            });
            EXPECT_TRUE(writing) << names[slot];
        }
        if (!route.updatingLine.empty()) {
            const std::string start = names[route.odd] + ": " + route.updatingLine;
            const bool notAnswering =
                std::any_of(seen.begin(), seen.end(),
                            [&](const std::string& l) { return StartsWith(l, start); });
            EXPECT_TRUE(notAnswering) << "no line starts with \"" << start << "\"";
        }

        ASSERT_EQ(Page(), route.resultPage);
        const std::vector<std::string> results = Utf8Lines(control->GetMachineLines());
        ASSERT_EQ(results.size(), names.size());
        for (size_t slot = 0; slot < names.size(); ++slot) {
            const bool odd = static_cast<int>(slot) == route.odd;
            EXPECT_EQ(results[slot],
                      names[slot] + (odd ? route.results.odd : route.results.others));
        }
        ExpectReadable(results);
        Snapshot(std::string(route.german ? "de-" : "en-") + std::to_string(route.machines) +
                 "-page" + std::to_string(route.resultPage));
        Done();
        EXPECT_FALSE(dialog->IsRunning());
    }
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
