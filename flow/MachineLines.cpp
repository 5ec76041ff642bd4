/*
 * Turns what is known about the machines into text lines and puts them on the wizard's dialog in a
 * StatusLines view. The line builders end in one private method that replaces the view and records
 * which kind of list it holds. That kind decides what may later change in place: a single line by
 * the next single line, and the state lines by a refresh from the board. Found and result lists
 * have no such kind, so a refresh leaves them alone until another list replaces them or they are
 * hidden.
 */
#include "flow/MachineLines.h"

#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"

#include <algorithm>
#include <string>

namespace fernwick {

namespace {

// Beneath the updating page's step text and bar (their place on the page, as the
// progress page lays them out, plus a small gap).
constexpr int kBelowTheBar = 112 + 30 + 20 + 6;
// Between the groups of the result list.
constexpr int kGroupGap = 5;

} // namespace

MachineLines::MachineLines(WizardFrame& frame_) : frame(frame_) {}

void MachineLines::ShowFound(int count, const std::vector<std::string>& refusedNames,
                             const std::vector<WideString>& eachMachine) {
    std::vector<WideString> lines{FillArguments(LoadLocalizedString(kStrMachinesFound),
                                                {WideFromUtf8(std::to_string(count))})};
    if (!refusedNames.empty()) {
        std::string names;
        for (const std::string& name : refusedNames) {
            names += (names.empty() ? "" : "; ") + name;
        }
        lines.push_back(
            FillArguments(LoadLocalizedString(kStrMachinesRefused), {WideFromUtf8(names)}));
    }
    lines.insert(lines.end(), eachMachine.begin(), eachMachine.end());
    Show(frame.GetAreaBelowDescription(), Plain(lines), Kind::None);
}

// `versions` is read at the same index as `names`, so it must hold at least as many entries. With
// package version 120, reported versions 120, 130 and 0 give already current, newer than the
// package and to be updated.
std::vector<WideString> MachineLines::FoundLines(const std::vector<std::string>& names,
                                                 const int* versions, int packageVersion) {
    std::vector<WideString> lines;
    if (versions == nullptr || packageVersion <= 0) {
        return lines;
    }
    const WideString package = WideFromUtf8(std::to_string(packageVersion));
    for (size_t slot = 0; slot < names.size(); ++slot) {
        // No version (0 or below) is a machine without an application: it is updated.
        const int version = versions[slot];
        WideString what;
        if (version == packageVersion) {
            what = LoadLocalizedString(kStrMachineAlreadyCurrent);
        } else if (version > packageVersion) {
            what = FillArguments(LoadLocalizedString(kStrMachineNewerThanPackage), {package});
        } else {
            what = FillArguments(LoadLocalizedString(kStrMachineToBeUpdated), {package});
        }
        lines.push_back(WideFromUtf8(names[slot]) + u": " + what);
    }
    return lines;
}

// A repeated call only swaps the text of the existing view; the view is built anew when none is
// there or it holds another kind of list.
void MachineLines::ShowLine(const WideString& line) {
    if (view && kind == Kind::Single) {
        view->SetLines(Plain({line}));
        return;
    }
    Show(frame.GetAreaBelowDescription(), Plain({line}), Kind::Single);
}

void MachineLines::ShowStates() {
    ui::Rect area = frame.GetAreaBelowDescription();
    // The top edge moves to 168 below the content origin (112 + 30 + 20 + 6), clear of the step
    // text and the bar.
    area.top = frame.GetProfile()->ContentOrigin.y + kBelowTheBar;
    Show(area, Plain(board.StateLines()), Kind::States);
}

// One failed and two updated machines give four lines: the advice, the failed one emphasised with
// a gap above it, then the updated ones with a gap above the first.
void MachineLines::ShowResults(bool failedOnly) {
    const MachineBoard::Results results = board.ResultLines();
    std::vector<StatusLines::Line> lines;
    if (!results.failed.empty()) {
        // What to do first, so that it shows however many machines follow.
        lines.push_back({FillArguments(LoadLocalizedString(kStrMachinesFailedAdvice),
                                       {WideFromUtf8(std::to_string(results.failed.size())),
                                        WideFromUtf8(std::to_string(results.updated.size()))}),
                         false, false});
        for (const WideString& line : results.failed) {
            // Comparing addresses finds the first entry even when two lines have equal text; it
            // relies on the loop variable being a reference.
            lines.push_back({line, true, &line == &results.failed.front()});
        }
    }
    if (!failedOnly) {
        for (const WideString& line : results.updated) {
            // Without failed machines the list is still empty here, so the first updated line gets
            // no gap above it.
            lines.push_back({line, false, !lines.empty() && &line == &results.updated.front()});
        }
    }
    Show(frame.GetAreaBelowDescription(), lines, Kind::None);
}

// Does nothing unless the state lines are showing, so a late call cannot overwrite another page's
// lines.
void MachineLines::Refresh() {
    if (view && kind == Kind::States) {
        view->SetLines(Plain(board.StateLines()));
    }
}

void MachineLines::Hide() {
    view.reset();
    kind = Kind::None;
}

std::vector<WideString> MachineLines::Shown() const {
    return view ? view->GetLines() : std::vector<WideString>();
}

std::vector<StatusLines::Line> MachineLines::Plain(const std::vector<WideString>& lines) const {
    std::vector<StatusLines::Line> plain;
    for (const WideString& line : lines) {
        plain.push_back({line, false, false});
    }
    return plain;
}

const ui::Font* MachineLines::EmphasisFont() {
    const ModelProfile* profile = frame.GetProfile();
    const ui::Font* font = profile->VersionFont.get();
    if (!emphasisFont && font != nullptr && font->GetPointSize() > 0) {
        ui::FontDescription bold;
        // The height is in tenths of a point, rounded to the nearest: 9.75 points become 98.
        bold.height = static_cast<int>(font->GetPointSize() * 10 + 0.5);
        bold.weight = ui::kWeightBold;
        bold.face = font->GetFamily();
        emphasisFont = ui::CreatePointFontIndirect(bold);
    }
    // Without a bold one of the lines' size, the profile's bold body font.
    return emphasisFont ? emphasisFont.get() : profile->QuestionFont.get();
}

// The style holds plain pointers to fonts owned by the profile and by `emphasisFont`. That member
// is declared before `view`, so the view is destroyed first.
void MachineLines::Show(ui::Rect area, const std::vector<StatusLines::Line>& lines, Kind kind_) {
    StatusLines::Style style{frame.GetProfile()->VersionFont.get()};
    style.emphasisFont = EmphasisFont();
    style.groupSpacing = kGroupGap;
    view = std::make_unique<StatusLines>(*frame.GetDialog(), style, area);
    view->SetLines(lines);
    kind = kind_;
}

} // namespace fernwick
