/*
 * Writes a page's texts and button flags into the frame handed to each call, and records whether
 * the page is shown. Focus is a separate step, so a derived page can pick its control by
 * overriding GetFocusControl.
 */
#include "wizard/WizardPage.h"

#include "text/LocalizedStrings.h"
#include "wizard/WizardFrame.h"

namespace fernwick {

WizardPage::WizardPage(int pageId_, int titleTextId_, int descriptionTextId_, unsigned buttonFlags_)
    : titleTextId(titleTextId_), descriptionTextId(descriptionTextId_), pageId(pageId_),
      buttonFlags(buttonFlags_) {}

WizardPage::~WizardPage() = default;

void WizardPage::RefreshTexts(WizardFrame& frame) {
    // Title first: a long one moves the description's box.
    frame.SetTitle(LoadLocalizedString(static_cast<unsigned>(titleTextId)));
    frame.SetDescription(LoadLocalizedString(static_cast<unsigned>(descriptionTextId)));
}

bool WizardPage::Show(WizardFrame& frame) {
    // Virtual, so a derived page's own texts are set here too.
    RefreshTexts(frame);
    frame.SetButtons(buttonFlags, true);
    // Repaints the picture under the texts and makes the button changes visible.
    frame.GetDialog()->Invalidate();
    shown = true;
    return true;
}

bool WizardPage::Hide(WizardFrame&) {
    shown = false;
    return true;
}

ui::Control* WizardPage::GetFocusControl(WizardFrame& frame) {
    return frame.GetDefaultButton();
}

void WizardPage::FocusDefaultControl(WizardFrame& frame) {
    if (ui::Control* control = GetFocusControl(frame)) {
        control->SetFocus();
    }
}

} // namespace fernwick
