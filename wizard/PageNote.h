#pragma once

// Lines a page shows below its description while it is shown: what a piece of
// work has just done (the stick file written and where, the batches of production
// mode). Each line is a label of its own, as wide as the description and one blank
// line below its text, so a screen reader reads them one by one; each label gets
// its text after it exists, which announces it as a status change. The first line
// can stand out in the bold question font. The controller that owns the note
// hides it when the page is left.

#include "platform/os/WideText.h"
#include "platform/ui/Dialog.h"

#include <memory>
#include <vector>

namespace fernwick {

class WizardFrame;

class PageNote {
public:
    // Shows `lines` (replacing lines shown before); no lines show nothing.
    void Show(WizardFrame& frame, const std::vector<WideString>& lines, bool emphasizeFirst);
    void Hide();

    bool IsShown() const { return !labels.empty(); }
    const std::vector<std::unique_ptr<ui::Control>>& GetLabels() const { return labels; }

private:
    std::vector<std::unique_ptr<ui::Control>> labels;
};

} // namespace fernwick
