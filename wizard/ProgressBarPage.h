#pragma once

// A page with a status text and a progress bar that a running worker task
// updates through the controller.

#include "platform/os/WideText.h"
#include "wizard/WizardPage.h"

#include <memory>

namespace fernwick {

class ProgressBarPage : public WizardPage {
public:
    ProgressBarPage(int pageId, int titleTextId, int descriptionTextId, unsigned buttonFlags,
                    int progressId, int width, int x, int y, int textHeight);
    ~ProgressBarPage() override;

    int GetKind() const override { return kPageProgressBar; }
    bool Show(WizardFrame& frame) override;
    bool Hide(WizardFrame& frame) override;

    // False if minimum >= maximum; the bar takes the range as two 16-bit halves.
    bool SetRange(int minimum, int maximum);
    // False unless minimum <= position < maximum.
    bool SetPos(int position);
    // False for none; the text is shown at once, painted over the old one.
    bool SetText(const char16_t* text);

    int GetRangeMin() const { return rangeMin; }
    int GetRangeMax() const { return rangeMax; }
    int GetPos() const { return position; }
    const WideString& GetText() const { return text; }
    ui::Control* GetProgressControl() const { return progressControl.get(); }
    ui::Control* GetTextControl() const { return textControl.get(); }

private:
    void DestroyControls();

    int progressId;
    int width;
    int x;
    int y;
    int rangeMin = 0;
    int rangeMax = 100;
    int position = 0;
    int textHeight;
    std::unique_ptr<ui::Control> progressControl;
    std::unique_ptr<ui::Control> textControl;
    WideString text;
};

} // namespace fernwick
