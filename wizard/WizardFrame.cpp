/*
 * Drives the dialog's shared controls for whichever page is current. Controls are looked up by id
 * when needed and never kept, and one that is not found is skipped. Title layout starts from two
 * rectangles captured once, before the first move, so repeated titles do not add up their shifts.
 * The area below the description is measured from the text and position it has at that moment, so
 * a page asks for it after its title and description are set.
 */
#include "wizard/WizardFrame.h"

#include "text/LocalizedStrings.h"

#include <algorithm>

namespace fernwick {

// Takes over the profile, which may be null, and borrows the dialog. No control is looked up yet.
WizardFrame::WizardFrame(ui::Dialog* dialog_, int backId_, int nextId_, int cancelId_, int doneId_,
                         int titleId_, int descriptionId_, int versionId_, int backTextId_,
                         int nextTextId_, int cancelTextId_, int doneTextId_, int captionTextId_,
                         std::unique_ptr<ModelProfile> profile_)
    : dialog(dialog_), backId(backId_), nextId(nextId_), cancelId(cancelId_), doneId(doneId_),
      titleId(titleId_), descriptionId(descriptionId_), backTextId(backTextId_),
      nextTextId(nextTextId_), cancelTextId(cancelTextId_), doneTextId(doneTextId_),
      captionTextId(captionTextId_), versionId(versionId_), profile(std::move(profile_)) {}

// A control whose flag is missing is hidden but stays enabled; only Next can be greyed out. Flags
// 0x07, for example, show Back and a disabled Next and hide Cancel, Done and the title.
void WizardFrame::SetButtons(unsigned flags, bool redraw) {
    SetControlState(backId, (flags & ShowBack) != 0, true, redraw);
    SetControlState(nextId, (flags & ShowNext) != 0, (flags & DisableNext) == 0, redraw);
    SetControlState(cancelId, (flags & ShowCancel) != 0, true, redraw);
    SetControlState(doneId, (flags & ShowDone) != 0, true, redraw);
    SetControlState(titleId, (flags & ShowTitle) != 0, true, redraw);
}

void WizardFrame::SetTitle(const WideString& text) {
    ui::Control* title = dialog->FindControl(titleId);
    // Must run before the first Move below, or the moved boxes would be taken for the template's.
    CaptureLayout();
    if (!title) {
        return;
    }
    // Emptied first so that the old text does not appear in the moved box.
    title->SetText(WideString());

    const ui::Rect& box = titleRect;
    // Measured in the width it is drawn in: a title that fits on one line there
    // (as a long German title does only just) sits where every short title sits,
    // rather than at the top as if it took two lines.
    const int measureWidth = box.Width();
    const std::optional<int> measured = dialog->MeasureWrappedText(
        text, profile ? profile->TitleFont.get() : nullptr, measureWidth);
    // If measuring fails, nothing moves and only the text changes.
    if (measured) {
        const int height = *measured;
        if (height < box.Height()) {
            // With a box from 20 to 60 and a measured height of 16, the title starts at 44, so its
            // text ends at 60. The extra 30 is room below the text.
            title->Move({box.left, box.bottom - height, box.right, box.bottom + 30}, true);
        } else if (height > box.Height()) {
            title->Move({box.left, box.top, box.right, box.top + height + 30}, true);
            if (ui::Control* description = dialog->FindControl(descriptionId)) {
                // Counts from the captured top: 70 with a box height of 40 and a measured height
                // of 56 gives 86.
                const int top = descriptionRect.top - box.Height() + height;
                description->Move({descriptionRect.left, top, descriptionRect.right,
                                   top + descriptionRect.Height()},
                                  true);
            }
        } else {
            title->Move({box.left, box.top, box.right, box.bottom + 30}, true);
        }
    }
    title->SetText(text);
}

void WizardFrame::SetDescription(const WideString& text) {
    if (ui::Control* description = dialog->FindControl(descriptionId)) {
        description->SetText(text);
    }
}

ui::Rect WizardFrame::GetAreaBelowDescription(BelowDescription where) const {
    const ui::Control* description = dialog->FindControl(descriptionId);
    if (description == nullptr) {
        return {};
    }
    const ui::Rect box = description->GetRect();
    const ui::Font* body = profile ? profile->BodyFont.get() : nullptr;
    const std::optional<int> height =
        dialog->MeasureWrappedText(description->GetText(), body, box.Width());
    // Ends 8 above the highest button found, hidden ones included, so the area does not depend on
    // which buttons a page shows.
    int bottom = dialog->GetClientHeight();
    for (int id : {backId, nextId, cancelId, doneId}) {
        if (const ui::Control* button = dialog->FindControl(id)) {
            bottom = std::min(bottom, button->GetRect().top - 8);
        }
    }
    if (where == BelowDescription::AfterBlankLine) {
        // One blank line of the description's font below its text.
        constexpr int kFallbackLineHeight = 14;
        const int lineHeight =
            dialog->MeasureWrappedText(u"X", body, box.Width()).value_or(kFallbackLineHeight);
        // A box top of 100, text of 28 and a line of 14 give 142. If the text cannot be measured,
        // the start falls on the box's bottom edge, or one line below its top if the box is lower
        // than a line.
        const int top =
            box.top + std::max(height.value_or(box.Height() - lineHeight), 0) + lineHeight;
        // Text reaching down to the buttons yields a rectangle of no height rather than a negative
        // one.
        return {box.left, top, box.right, std::max(top, bottom)};
    }
    const int top = box.top + height.value_or(box.Height()) + 6;
    // The lines may reach a little further right than the description's wrapped
    // text, up to a small margin from the window's edge.
    const int right = std::max(box.right, dialog->GetClientWidth() - 6);
    return {box.left, top, right, std::max(top, bottom)};
}

void WizardFrame::SetVersionText(const WideString& text) {
    if (ui::Control* version = dialog->FindControl(versionId)) {
        version->SetText(text);
    }
}

void WizardFrame::ApplyTexts() {
    SetControlText(backId, backTextId);
    SetControlText(nextId, nextTextId);
    SetControlText(cancelId, cancelTextId);
    SetControlText(doneId, doneTextId);
    dialog->SetCaption(LoadLocalizedString(static_cast<unsigned>(captionTextId)));
}

void WizardFrame::EndDialog() {
    dialog->EndDialog(0);
}

void WizardFrame::SetControlState(int controlId, bool visible, bool enabled, bool redraw) {
    ui::Control* control = dialog->FindControl(controlId);
    if (!control) {
        return;
    }
    control->SetVisible(visible);
    control->SetEnabled(enabled);
    if (redraw) {
        control->Invalidate();
    }
}

// False for a missing control, whatever state is asked for.
bool WizardFrame::IsControlInState(int controlId, bool visible, bool enabled) const {
    const ui::Control* control = dialog->FindControl(controlId);
    return control && control->IsVisible() == visible && control->IsEnabled() == enabled;
}

void WizardFrame::SetControlText(int controlId, int stringId) {
    if (ui::Control* control = dialog->FindControl(controlId)) {
        control->SetText(LoadLocalizedString(static_cast<unsigned>(stringId)));
    }
}

ui::Control* WizardFrame::GetDefaultButton() const {
    // Both states count: a shown but disabled Next is passed over in favour of Back.
    for (int id : {doneId, nextId, backId, cancelId}) {
        if (IsControlInState(id, true, true)) {
            return dialog->FindControl(id);
        }
    }
    return nullptr;
}

void WizardFrame::CaptureLayout() {
    if (layoutCaptured) {
        return;
    }
    const ui::Control* title = dialog->FindControl(titleId);
    const ui::Control* description = dialog->FindControl(descriptionId);
    // Until both controls are found nothing is stored, and the next SetTitle tries again.
    if (title && description) {
        titleRect = title->GetRect();
        descriptionRect = description->GetRect();
        layoutCaptured = true;
    }
}

} // namespace fernwick
