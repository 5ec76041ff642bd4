/*
 * Owns the pages by id and moves between them as events arrive. For a start, back, next or cancel
 * event it asks NextPageId for the target, shows that page and calls the hooks around each step;
 * the other events go to the current page's hooks or end the dialog. Each page change clears
 * focusDone, so the next OnAfterPaint sets the focus once for the new page.
 */
#include "wizard/WizardControl.h"

#include "text/LocalizedStrings.h"

namespace fernwick {

WizardControl* g_wizardControl = nullptr;

WizardControl::WizardControl(WizardFrame* frame_) : frame(frame_) {}

WizardControl::~WizardControl() {
    // Destroys the pages while the other members of this class still exist.
    pages.clear();
}

void WizardControl::OnPageShowing(WizardPage*) {}
void WizardControl::OnPageHidden(WizardPage*) {}
void WizardControl::OnPageShown(WizardPage*) {}
void WizardControl::OnPageLeaving(WizardPage*) {}
// This hook and the three task hooks get the result of GetPage unchecked, so the page is null when
// the current id has none.
void WizardControl::OnControlChanged(WizardPage*) {}
void WizardControl::OnTaskProgress(WizardPage*) {}
void WizardControl::OnTaskFinished(WizardPage*) {}
void WizardControl::OnTaskStatus(WizardPage*) {}

void WizardControl::OnAfterPaint() {
    if (focusDone) {
        return;
    }
    if (WizardPage* page = GetPage(currentPageId)) {
        page->FocusDefaultControl(*frame);
    }
    // Set even when there was no page, so later paints do not try again or take the focus from the
    // control the user has moved to.
    focusDone = true;
}

void WizardControl::HandleEvent(unsigned kind) {
    switch (kind) {
    case kEventStart: {
        const int target = NextPageId(kEventStart);
        WizardPage* page = GetPage(target);
        if (!page) {
            return;
        }
        currentPageId = target;
        OnPageShowing(page);
        currentBitmapId = page->GetBitmapId();
        focusDone = false;
        page->Show(*frame);
        frame->ApplyTexts();
        OnPageShown(page);
        return;
    }
    case kEventBack:
    case kEventNext:
    case kEventCancel:
        Navigate(kind);
        return;
    case kEventDone: {
        WizardPage* page = GetPage(currentPageId);
        if (page) {
            OnPageLeaving(page);
            page->Hide(*frame);
            OnPageHidden(page);
        }
        // Reached with or without a current page, and only after the page has been left and
        // hidden.
        frame->EndDialog();
        return;
    }
    case kEventTaskProgress:
        OnTaskProgress(GetPage(currentPageId));
        return;
    case kEventTaskFinished:
        OnTaskFinished(GetPage(currentPageId));
        return;
    case kEventControlChanged:
        OnControlChanged(GetPage(currentPageId));
        return;
    case kEventTaskStatus:
        OnTaskStatus(GetPage(currentPageId));
        return;
    default:
        return;
    }
}

void WizardControl::Navigate(unsigned kind) {
    WizardPage* oldPage = GetPage(currentPageId);
    if (oldPage) {
        // Runs before the target is chosen and while the old page's controls still exist. It also
        // runs when no target is found, in which case the old page simply stays.
        OnPageLeaving(oldPage);
    }
    const int target = NextPageId(kind);
    WizardPage* newPage = GetPage(target);
    if (!newPage) {
        return;
    }
    // The new page is announced while the old one is still up. The old page's OnPageHidden comes
    // last, after the new page's OnPageShown, when currentPageId already names the new page.
    OnPageShowing(newPage);
    if (oldPage) {
        oldPage->Hide(*frame);
    }
    currentPageId = target;
    currentBitmapId = newPage->GetBitmapId();
    focusDone = false;
    newPage->Show(*frame);
    OnPageShown(newPage);
    if (oldPage) {
        OnPageHidden(oldPage);
    }
}

// Ownership moves only on success. A null page or an id already in use gives false, and the caller
// keeps the page.
bool WizardControl::AddPage(std::unique_ptr<WizardPage>& page) {
    if (!page || pages.contains(page->GetId())) {
        return false;
    }
    const int id = page->GetId();
    pages.emplace(id, std::move(page));
    return true;
}

WizardPage* WizardControl::GetPage(int id) const {
    const auto found = pages.find(id);
    return found == pages.end() ? nullptr : found->second.get();
}

void WizardControl::SetLanguage(std::uint16_t language) {
    // The language has to change before the frame applies its texts. The current page's own texts
    // are not reloaded here; RefreshTexts does that.
    SetStringLanguage(language);
    frame->ApplyTexts();
    frame->GetDialog()->Invalidate();
}

void WizardControl::RefreshTexts() {
    frame->ApplyTexts();
    if (WizardPage* page = GetPage(currentPageId)) {
        page->RefreshTexts(*frame);
    }
}

} // namespace fernwick
