/*
 * Shows a status text with a progress bar below it, placed relative to the profile's content
 * origin. Text, range and position are stored in the page, and the setters forward them to a
 * control only while the page is shown. Show creates both controls before it calls the base class,
 * and Hide destroys them. The stored text is used again at the next Show.
 */
#include "wizard/ProgressBarPage.h"

#include "wizard/WizardFrame.h"

namespace fernwick {

ProgressBarPage::ProgressBarPage(int pageId_, int titleTextId_, int descriptionTextId_,
                                 unsigned buttonFlags_, int progressId_, int width_, int x_, int y_,
                                 int textHeight_)
    : WizardPage(pageId_, titleTextId_, descriptionTextId_, buttonFlags_), progressId(progressId_),
      width(width_), x(x_), y(y_), textHeight(textHeight_) {}

ProgressBarPage::~ProgressBarPage() = default;

bool ProgressBarPage::Show(WizardFrame& frame) {
    ui::Dialog* dialog = frame.GetDialog();
    const ModelProfile* profile = frame.GetProfile();
    const int left = profile->ContentOrigin.x + x;
    const int top = profile->ContentOrigin.y + y;

    // Both boxes end on the same bottom edge: with top 100 and textHeight 30, the text box spans
    // 100 to 150 and the bar 130 to 150.
    const ui::Rect textBox{left, top, left + width, top + textHeight + 20};
    textControl = dialog->CreateControl(ui::ControlKind::Static, text, ui::kStyleVisible, textBox,
                                        kPageStaticId);
    if (textControl) {
        textControl->SetFont(profile->BodyFont.get(), true);
    }
    // The new bar starts at the control's defaults (0..100, position 0) until
    // the next SetRange or SetPos.
    const ui::Rect barBox{left, top + textHeight, left + width, top + textHeight + 20};
    progressControl =
        dialog->CreateControl(ui::ControlKind::ProgressBar, WideString(),
                              ui::kStyleVisible | ui::kStyleSmooth, barBox, progressId);

    if (textControl && progressControl) {
        // The bar is read by the step text above it, which follows every step.
        progressControl->SetAccessibleLabel(*textControl);
    }
    const bool ok = textControl && progressControl && WizardPage::Show(frame);
    if (ok) {
        return true;
    }
    // A failure at any step removes whatever was created, and with shown false the setters go back
    // to storing values only.
    DestroyControls();
    shown = false;
    return false;
}

void ProgressBarPage::DestroyControls() {
    // The bar goes first because it was given the text control as its accessible label.
    progressControl.reset();
    textControl.reset();
}

bool ProgressBarPage::Hide(WizardFrame& frame) {
    DestroyControls();
    return WizardPage::Hide(frame);
}

bool ProgressBarPage::SetRange(int minimum, int maximum) {
    if (minimum >= maximum) {
        return false;
    }
    // Only the range changes; a position stored earlier is not moved into it.
    rangeMin = minimum;
    rangeMax = maximum;
    if (shown && progressControl) {
        progressControl->SetRange16(minimum, maximum);
    }
    return true;
}

bool ProgressBarPage::SetPos(int newPosition) {
    // Checked against the stored range, so SetRange has to come first. The upper end is excluded:
    // with 0 to 100, 99 is accepted and 100 refused.
    if (newPosition < rangeMin || newPosition >= rangeMax) {
        return false;
    }
    position = newPosition;
    if (shown && progressControl) {
        progressControl->SetPos(newPosition);
    }
    return true;
}

bool ProgressBarPage::SetText(const char16_t* newText) {
    if (!newText) {
        return false;
    }
    // Stored before the shown test, so a text set while the page is hidden appears when it is
    // shown.
    text = newText;
    if (shown && textControl) {
        textControl->SetText(text);
        // Statics are drawn over the picture without a background of their
        // own: the old text must be painted over at once.
        textControl->RedrawParentNow();
    }
    return true;
}

} // namespace fernwick
