#pragma once

// A control of a dialog as callers see it: its text, place, state and content,
// and the colours it paints with. The dialog creates and finds controls; see
// Dialog.h.

#include "platform/os/WideText.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Font.h"
#include "platform/ui/UiTypes.h"

#include <memory>
#include <optional>

namespace fernwick::ui {

class Dialog;

// A child control of a dialog. Operations that do not apply to the control's
// kind do nothing and give -1, false or empty results. Destroying the object
// destroys the control's window.
class Control {
public:
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int GetId() const { return id; }
    ControlKind GetKind() const { return kind; }
    bool Exists() const; // false once the dialog's window is gone

    void SetText(const WideString& text);
    WideString GetText() const;
    void SetFont(const Font* font, bool redraw);
    Rect GetRect() const; // in the dialog's client coordinates
    void Move(const Rect& rect, bool repaint);
    bool IsVisible() const;
    void SetVisible(bool visible);
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    void Invalidate();
    // Has the whole parent window painted again, background first, before the
    // dialog's thread waits for input again (Qt paints at once; Windows with the
    // next paint message, so that the texts one message changes are painted once).
    void RedrawParentNow();
    void SetFocus();
    bool HasFocus() const;
    // Names this control for assistive technologies by `label`'s text, now and
    // whenever that text changes (a list by its label, a progress bar by the step
    // text above it); the label is also told to be this control's label. The
    // label must live at least as long as this control.
    void SetAccessibleLabel(Control& label);

    // Radio buttons. Checking one clears its auto-radio siblings.
    bool GetCheck() const;
    void SetCheck(bool checked);

    // Drop-down lists.
    void ResetContent();
    int AddString(const WideString& text); // index of the new item
    int SetCurSel(int index);              // index, or -1 when refused (-1 clears)
    int GetCurSel() const;                 // -1 for none
    int GetCount() const;
    WideString GetItemText(int index) const;

    // Progress bars. The range is packed as two unsigned 16-bit halves.
    void SetRange16(int minimum, int maximum);
    void SetPos(int position);
    int GetPos() const;
    int GetRangeMin() const;
    int GetRangeMax() const;

    // What a user's click or choice does: for tests and previews.
    void Click();
    void ChooseItem(int index);

    struct Impl;

private:
    friend class Dialog;
    Control(ControlKind kind_, int id_, std::unique_ptr<Impl> impl_);

    ControlKind kind;
    int id;
    std::unique_ptr<Impl> impl;
};

// How a control paints its background and text; see Dialog::OnControlColor.
struct ControlColors {
    bool useDefault = true;
    Brush background = Brush::Hollow(); // hollow: the dialog shows through
    std::optional<ColorRef> textColor;
};

} // namespace fernwick::ui
