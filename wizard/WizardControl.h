#pragma once

// The wizard engine: a set of pages keyed by id and one current page. Numbered
// events (button presses, control changes, worker notifications) become page
// changes and calls of the hooks in a fixed order; a derived controller decides
// where each Start, Back, Next and Cancel leads and reacts in the hooks.

#include "wizard/ModelProfile.h"
#include "wizard/WizardFrame.h"
#include "wizard/WizardPage.h"

#include <cstdint>
#include <map>
#include <memory>

namespace fernwick {

enum WizardEvent : unsigned {
    kEventStart = 1,
    kEventBack = 2,
    kEventNext = 3,
    kEventCancel = 4,
    kEventDone = 5,
    kEventTaskProgress = 6,
    kEventTaskFinished = 7,
    kEventControlChanged = 8,
    kEventTaskStatus = 9,
};

class WizardControl {
public:
    explicit WizardControl(WizardFrame* frame);
    virtual ~WizardControl();
    WizardControl(const WizardControl&) = delete;
    WizardControl& operator=(const WizardControl&) = delete;

    // The target page of Start, Back, Next and Cancel. An id that names no
    // registered page changes nothing: the current page stays shown.
    virtual int NextPageId(unsigned kind) = 0;
    // The target page, before anything is hidden or shown.
    virtual void OnPageShowing(WizardPage* page);
    // The page that was left, after the new page is shown (and on Done).
    virtual void OnPageHidden(WizardPage* page);
    virtual void OnPageShown(WizardPage* page);
    // The current page, first thing on Back, Next, Cancel and Done, while its
    // controls still exist.
    virtual void OnPageLeaving(WizardPage* page);
    // The events 8, 6, 7 and 9, with the current page (none before Start).
    virtual void OnControlChanged(WizardPage* page);
    virtual void OnTaskProgress(WizardPage* page);
    virtual void OnTaskFinished(WizardPage* page);
    virtual void OnTaskStatus(WizardPage* page);
    // After every paint: gives the focus to the new page's control once.
    virtual void OnAfterPaint();

    // Kinds outside 1..9 are ignored.
    void HandleEvent(unsigned kind);
    // False, and nothing taken, if a page with the same id is registered;
    // otherwise the controller takes the page.
    bool AddPage(std::unique_ptr<WizardPage>& page);
    WizardPage* GetPage(int id) const;
    void SetLanguage(std::uint16_t language);
    void RefreshTexts();
    int GetCurrentBitmapId() const { return currentBitmapId; }
    ModelProfile* GetProfile() const { return frame->GetProfile(); }
    int GetCurrentPageId() const { return currentPageId; }

protected:
    WizardFrame* frame;
    int currentPageId = -1;
    std::map<int, std::unique_ptr<WizardPage>> pages;
    int currentBitmapId = -1;
    bool focusDone = false;

private:
    void Navigate(unsigned kind);
};

// The one wizard controller, set once (by the controller's constructor) before the
// dialog window exists and only read afterwards. Every handler of the dialog and
// every worker task reaches the controller through it.
extern WizardControl* g_wizardControl;

} // namespace fernwick
