#include "flow/MachineLines.h"

#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "text/TextArguments.h"

namespace fernwick {

namespace {

// Beneath the updating page's step text and bar (their place on the page, as the
// progress page lays them out, plus a small gap).
constexpr int kBelowTheBar = 112 + 30 + 20 + 6;

} // namespace

MachineLines::MachineLines(WizardFrame& frame_) : frame(frame_) {}

void MachineLines::ShowFound(int count, const std::vector<std::string>& refusedNames) {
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
    Show(frame.GetAreaBelowDescription(), lines, Kind::None);
}

void MachineLines::ShowStates() {
    ui::Rect area = frame.GetAreaBelowDescription();
    area.top = frame.GetProfile()->ContentOrigin.y + kBelowTheBar;
    Show(area, board.StateLines(), Kind::States);
}

void MachineLines::ShowResults() {
    Show(frame.GetAreaBelowDescription(), board.ResultLines(), Kind::None);
}

void MachineLines::Refresh() {
    if (view && kind == Kind::States) {
        view->SetLines(board.StateLines());
    }
}

void MachineLines::Hide() {
    view.reset();
    kind = Kind::None;
}

std::vector<WideString> MachineLines::Shown() const {
    return view ? view->GetLines() : std::vector<WideString>();
}

void MachineLines::Show(ui::Rect area, const std::vector<WideString>& lines, Kind kind_) {
    view = std::make_unique<StatusLines>(
        *frame.GetDialog(), StatusLines::Style{frame.GetProfile()->VersionFont.get()}, area);
    view->SetLines(lines);
    kind = kind_;
}

} // namespace fernwick
