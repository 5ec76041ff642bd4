#pragma once

// The lines about the machines that the cable route's pages add beneath their
// own texts: on the check's outcome pages the number of machines found (and on
// "Wrong machine" which of them were refused), on the updating page one line per
// machine with its state, and on the pages
// after the update each machine's result: when any failed, a line with the count and what to do,
// then the failed machines in bold, set apart from the updated ones below them. The lines live
// while their page is shown, on the dialog's thread; what the machines do comes from the machine
// board, which the update writes.

#include "flow/MachineBoard.h"
#include "wizard/StatusLines.h"
#include "wizard/WizardFrame.h"

#include <memory>
#include <string>
#include <vector>

namespace fernwick {

class MachineLines {
public:
    explicit MachineLines(WizardFrame& frame);

    MachineBoard& Board() { return board; }

    // An outcome page of the check: the number of machines found, when given the
    // names of the machines that were refused, then a line for each machine.
    void ShowFound(int count, const std::vector<std::string>& refusedNames,
                   const std::vector<WideString>& eachMachine = {});
    // "name: what the update does to it" for each machine found, by the
    // application version it reported (`versions` null: not known, and no lines)
    // against the package's `packageVersion`, in the current language.
    static std::vector<WideString> FoundLines(const std::vector<std::string>& names,
                                              const int* versions, int packageVersion);
    // One line below the page's description (the turn-on page's search).
    void ShowLine(const WideString& line);
    // The updating page: each machine's state, now and on every Refresh.
    void ShowStates();
    // The pages after the update: each machine's result (only the failed ones
    // with `failedOnly`).
    void ShowResults(bool failedOnly = false);
    // The lines of the page shown again from the board (the updating page only).
    void Refresh();
    // The page was left: its lines go.
    void Hide();

    // The texts shown now, for tests.
    std::vector<WideString> Shown() const;

private:
    enum class Kind { None, States, Single };
    void Show(ui::Rect area, const std::vector<StatusLines::Line>& lines, Kind kind);
    std::vector<StatusLines::Line> Plain(const std::vector<WideString>& lines) const;

    // The lines' font in bold, made when first needed (none: the lines' font).
    const ui::Font* EmphasisFont();

    WizardFrame& frame;
    MachineBoard board;
    std::unique_ptr<ui::Font> emphasisFont;
    std::unique_ptr<StatusLines> view;
    Kind kind = Kind::None;
};

} // namespace fernwick
