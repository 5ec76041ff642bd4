#pragma once

// The wizard engine's handle on the dialog's shared controls: the title, the
// description, the four buttons, the version line and the window caption, plus
// the model profile (owned) whose fonts, colours and origin the pages use.

#include "platform/os/WideText.h"
#include "platform/ui/Dialog.h"
#include "wizard/ModelProfile.h"

#include <memory>

namespace fernwick {

// Button flags of a page.
enum WizardButtons : unsigned {
    ShowBack = 0x01,
    ShowNext = 0x02,
    DisableNext = 0x04,
    ShowCancel = 0x08,
    ShowDone = 0x10,
    ShowTitle = 0x20,
};

class WizardFrame {
public:
    WizardFrame(ui::Dialog* dialog, int backId, int nextId, int cancelId, int doneId, int titleId,
                int descriptionId, int versionId, int backTextId, int nextTextId, int cancelTextId,
                int doneTextId, int captionTextId, std::unique_ptr<ModelProfile> profile);

    ui::Dialog* GetDialog() const { return dialog; }
    ModelProfile* GetProfile() const { return profile.get(); }

    void SetButtons(unsigned flags, bool redraw);
    // Sets the title and fits its height: a short title sits on the bottom edge
    // of the template's title box, a long one grows downwards and pushes the
    // description down by as much.
    void SetTitle(const WideString& text);
    void SetDescription(const WideString& text);
    void SetVersionText(const WideString& text);
    // The four button captions and the window caption from the string table.
    void ApplyTexts();
    void EndDialog();
    void SetControlState(int controlId, bool visible, bool enabled, bool redraw);
    bool IsControlInState(int controlId, bool visible, bool enabled) const;
    void SetControlText(int controlId, int stringId);
    // The first of Done, Next, Back and Cancel that is visible and enabled.
    ui::Control* GetDefaultButton() const;
    void CaptureLayout();

    // How lines below the description stand off from it: small lines close
    // under its text and reaching towards the window's edge, or a paragraph of
    // the description one blank line below its text and as wide as it.
    enum class BelowDescription { Close, AfterBlankLine };
    // Where a page may add lines beneath the description: from below its text as
    // shown now (under a title that pushed it down, in any language's length) to
    // just above the buttons. Empty when the description is not there.
    ui::Rect GetAreaBelowDescription(BelowDescription where = BelowDescription::Close) const;

    const ui::Rect& GetTitleRect() const { return titleRect; }
    const ui::Rect& GetDescriptionRect() const { return descriptionRect; }

private:
    ui::Dialog* dialog;
    int backId, nextId, cancelId, doneId;
    int titleId, descriptionId;
    int backTextId, nextTextId, cancelTextId, doneTextId;
    int captionTextId;
    int versionId;
    std::unique_ptr<ModelProfile> profile;
    ui::Rect titleRect;
    ui::Rect descriptionRect;
    bool layoutCaptured = false;
};

} // namespace fernwick
