#pragma once

// A wizard page is not a window: when shown it puts its texts into the dialog's
// shared title and description, sets the buttons and creates its own controls;
// when hidden it destroys them and keeps only what the user chose. This plain
// page has texts and buttons only and is the base of the page kinds.

#include "platform/ui/Dialog.h"

namespace fernwick {

class WizardFrame;

enum PageKind : int {
    kPagePlain = 0,
    kPageComboBox = 1,
    kPageProgressBar = 3,
    kPageRadioButton = 4,
};

// Controls of a page that have no id of their own (labels, questions, status
// texts).
constexpr int kPageStaticId = ui::kNoControlId;

class WizardPage {
public:
    WizardPage(int pageId, int titleTextId, int descriptionTextId, unsigned buttonFlags);
    virtual ~WizardPage();
    WizardPage(const WizardPage&) = delete;
    WizardPage& operator=(const WizardPage&) = delete;

    // The title and description again from the string table.
    virtual void RefreshTexts(WizardFrame& frame);
    virtual int GetKind() const { return kPagePlain; }
    virtual bool Show(WizardFrame& frame);
    virtual bool Hide(WizardFrame& frame);
    // The control that gets the focus after the page was shown; none keeps it
    // where it is.
    virtual ui::Control* GetFocusControl(WizardFrame& frame);

    void SetBitmapId(int id) { bitmapId = id; }
    int GetBitmapId() const { return bitmapId; }
    int GetId() const { return pageId; }
    bool IsShown() const { return shown; }
    unsigned GetButtonFlags() const { return buttonFlags; }
    void FocusDefaultControl(WizardFrame& frame);

protected:
    int titleTextId;
    int descriptionTextId;
    int pageId;
    unsigned buttonFlags;
    bool shown = false;
    int bitmapId = -1;
};

} // namespace fernwick
