// A control on Win32: each operation is the message or call of the control's
// window class it means.

#include "platform/ui/Control.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImplWindows.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>

namespace fernwick::ui {

// Windows reuses handle values, so a handle that still names a window proves little by itself: the
// window's user data must also point back at this control. The destructor clears that data, and a
// null dialog pointer makes the answer false as well.
bool Control::Impl::Alive() const {
    return dialog && window && IsWindow(window) &&
           GetWindowLongPtrW(window, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(control);
}

// WM_SETFONT hands over a handle that the window uses but does not own. The new font is therefore
// created and set first, and the old one is deleted only when the window no longer draws with it.
// A control without a font of its own gets the dialog's.
void Control::Impl::ApplyFont(bool redraw) {
    if (!Alive()) {
        return;
    }
    const Dialog::Impl& owner = *dialog->impl;
    HFONT previous = fontHandle;
    fontHandle = font ? font->Create(owner.dpi) : nullptr;
    SendMessageW(window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fontHandle ? fontHandle : owner.dialogFont),
                 redraw ? TRUE : FALSE);
    if (previous) {
        DeleteObject(previous);
    }
}

// The window's place is worked out from the unscaled layout each time, never from its current
// place, so repeated placing does not add up rounding errors.
void Control::Impl::Place(bool repaint) {
    if (!Alive()) {
        return;
    }
    const RECT place = ScaleRect(layout, dialog->impl->scale);
    MoveWindow(window, place.left, place.top, place.right - place.left, place.bottom - place.top,
               repaint ? TRUE : FALSE);
}

void Control::Impl::RepaintDialogUnder() {
    if (!Alive()) {
        return;
    }
    HWND parent = GetParent(window);
    RECT place{};
    GetWindowRect(window, &place);
    // GetWindowRect answers in screen coordinates, while RedrawWindow wants the parent's client
    // coordinates. The rectangle is converted as two points, its top left and bottom right
    // corners.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    // This only marks the area: without RDW_UPDATENOW the painting comes with a later paint
    // message, and several calls before that are merged.
    RedrawWindow(parent, &place, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Takes effect once per control. With no live window the flag stays clear, so a later call can
// still do the work.
void Control::Impl::UseTextColor() {
    if (!themeOff && Alive()) {
        themeOff = true;
        SetWindowTheme(window, L"", L"");
    }
}

Control::Control(ControlKind kind_, int id_, std::unique_ptr<Impl> impl_)
    : kind(kind_), id(id_), impl(std::move(impl_)) {
    // Alive() compares the window's user data with this pointer, so no check can succeed before it
    // is set.
    impl->control = this;
}

Control::~Control() {
    // With a null dialog pointer Alive() is false too: the control is then neither taken off the
    // dialog's books nor its window destroyed here, and only the font is freed.
    if (impl->dialog) {
        impl->dialog->impl->Forget(this);
    }
    if (impl->Alive()) {
        // The link is cut before DestroyWindow, because that call sends messages to the window
        // while this object is already being taken apart.
        SetWindowLongPtrW(impl->window, GWLP_USERDATA, 0);
        DestroyWindow(impl->window);
    }
    // Deleted after the window that was drawing with it.
    if (impl->fontHandle) {
        DeleteObject(impl->fontHandle);
    }
}

bool Control::Exists() const {
    return impl->Alive();
}

void Control::SetText(const WideString& text) {
    if (!impl->Alive()) {
        return;
    }
    if (kind == ControlKind::Static) {
        // An unchanged text stops here, so repeating a status neither repaints the label nor has
        // it announced again.
        if (GetText() == text) {
            return;
        }
        SetWindowTextW(impl->window, WideOf(text));
        // Drawn over the dialog without a background: the old text goes with a
        // repaint of what lies under it.
        impl->RepaintDialogUnder();
        // A changing label is a status: assistive technologies hear of it, and of
        // the new name of the control it names.
        AnnounceChange(impl->window, this, "name");
        AnnounceChange(impl->window, this, "text");
        if (impl->named && impl->named->impl->Alive()) {
            SetAccessibleName(impl->named->impl->window, text);
            AnnounceChange(impl->named->impl->window, impl->named, "name");
        }
        return;
    }
    // A drop-down list shows its selected item, so setting a text on it is ignored; SetCurSel()
    // changes what it shows.
    if (kind != ControlKind::ComboBox) {
        SetWindowTextW(impl->window, WideOf(text));
    }
}

WideString Control::GetText() const {
    if (!impl->Alive()) {
        return {};
    }
    // With nothing selected GetCurSel() gives -1, which GetItemText() turns into an empty text.
    if (kind == ControlKind::ComboBox) {
        return GetItemText(GetCurSel());
    }
    const int length = GetWindowTextLengthW(impl->window);
    // The length excludes the terminating null that GetWindowTextW also writes, hence one more
    // character: a text of 4 needs a buffer of 5. The count returned by the second call, again
    // without the null, decides how much is kept.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(impl->window, text.data(), length + 1);
    return FromWide(text.data(), static_cast<std::size_t>(std::max(got, 0)));
}

void Control::SetFont(const Font* font, bool redraw) {
    if (!impl->Alive() || !font) {
        return;
    }
    // The control keeps its own font description, from which ApplyFont() can create the handle
    // again for another dpi. A null font leaves the present one in place.
    impl->font = std::make_unique<Font::Impl>(font->GetImpl());
    impl->ApplyFont(redraw);
}

// Measured from the window itself, not taken from the stored layout, so scaling there and back can
// make it differ slightly from the rectangle given to Move().
Rect Control::GetRect() const {
    if (!impl->Alive()) {
        return {};
    }
    RECT place{};
    GetWindowRect(impl->window, &place);
    MapWindowPoints(nullptr, GetParent(impl->window), reinterpret_cast<POINT*>(&place), 2);
    return UnscaleRect(place, impl->dialog->impl->scale);
}

void Control::Move(const Rect& rect, bool repaint) {
    if (!impl->Alive()) {
        return;
    }
    // RepaintDialogUnder() works on where the window is now. This first call covers the place
    // being left and must come before Place(); the second covers the place reached.
    if (repaint) {
        impl->RepaintDialogUnder();
    }
    impl->layout = rect;
    impl->Place(repaint);
    if (repaint) {
        impl->RepaintDialogUnder();
    }
}

bool Control::IsVisible() const {
    // The control's own style bit is read, since IsWindowVisible would also say no while the
    // dialog around it is hidden.
    return impl->Alive() && (GetWindowLongPtrW(impl->window, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Control::SetVisible(bool visible) {
    if (impl->Alive()) {
        ShowWindow(impl->window, visible ? SW_SHOWNA : SW_HIDE);
    }
}

bool Control::IsEnabled() const {
    return impl->Alive() && IsWindowEnabled(impl->window);
}

void Control::SetEnabled(bool enabled) {
    if (impl->Alive()) {
        EnableWindow(impl->window, enabled ? TRUE : FALSE);
    }
}

void Control::Invalidate() {
    if (!impl->Alive()) {
        return;
    }
    if (kind == ControlKind::Static) {
        impl->RepaintDialogUnder();
    } else {
        InvalidateRect(impl->window, nullptr, TRUE);
    }
}

void Control::RedrawParentNow() {
    // The whole dialog is painted again, background first, as the next thing its
    // thread does once the message at hand is handled: several texts changed by
    // one message are painted together, each paint decoding the page's picture anew.
    if (impl->Alive()) {
        RedrawWindow(GetParent(impl->window), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
}

void Control::SetFocus() {
    if (impl->Alive()) {
        ::SetFocus(impl->window);
    }
}

bool Control::HasFocus() const {
    // GetFocus knows only the focus of the calling thread, so the question has to come from the
    // dialog's thread.
    return impl->Alive() && GetFocus() == impl->window;
}

void Control::SetAccessibleLabel(Control& label) {
    // Only a static control passes a changed text on to the control it names, so no other kind is
    // accepted as a label.
    if (!impl->Alive() || !label.impl->Alive() || label.kind != ControlKind::Static) {
        return;
    }
    label.impl->named = this;
    // A control is read with the label just before it in the window order; the
    // name is also set outright where the system lets a program name a control.
    SetWindowPos(impl->window, label.impl->window, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetAccessibleName(impl->window, label.GetText());
}

bool Control::GetCheck() const {
    return kind == ControlKind::RadioButton && impl->Alive() &&
           SendMessageW(impl->window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Control::SetCheck(bool checked) {
    if (kind != ControlKind::RadioButton || !impl->Alive()) {
        return;
    }
    // The program's own check is no user's choice: no command follows it.
    SendMessageW(impl->window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // Windows clears the siblings itself only for a user's click, not for BM_SETCHECK. Every other
    // automatic option of the dialog is cleared, with no regard to groups. Unchecking leaves the
    // siblings alone, so no option may be left checked.
    if (checked && (impl->style & kStyleAutoRadio)) {
        for (Control* sibling : impl->dialog->impl->controls) {
            if (sibling != this && sibling->kind == ControlKind::RadioButton &&
                (sibling->impl->style & kStyleAutoRadio) && sibling->impl->Alive()) {
                SendMessageW(sibling->impl->window, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
    }
    // Comes last, when the check states of all options are settled, and also after unchecking.
    impl->dialog->impl->KeepOptionsTabStops();
}

void Control::ResetContent() {
    if (kind == ControlKind::ComboBox && impl->Alive()) {
        SendMessageW(impl->window, CB_RESETCONTENT, 0, 0);
    }
}

int Control::AddString(const WideString& text) {
    if (kind != ControlKind::ComboBox || !impl->Alive()) {
        return -1;
    }
    const LRESULT index =
        SendMessageW(impl->window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(text)));
    // The list reports a general failure and a lack of memory as two different negative numbers;
    // callers see -1 for both.
    return index < 0 ? -1 : static_cast<int>(index);
}

int Control::SetCurSel(int index) {
    if (kind != ControlKind::ComboBox || !impl->Alive()) {
        return -1;
    }
    const LRESULT selected =
        SendMessageW(impl->window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // Clearing with -1 also makes CB_SETCURSEL answer with its error value, so a result of -1 does
    // not tell a cleared selection from a refused index.
    return selected < 0 ? -1 : static_cast<int>(selected);
}

int Control::GetCurSel() const {
    if (kind != ControlKind::ComboBox || !impl->Alive()) {
        return -1;
    }
    const LRESULT selected = SendMessageW(impl->window, CB_GETCURSEL, 0, 0);
    return selected < 0 ? -1 : static_cast<int>(selected);
}

int Control::GetCount() const {
    if (kind != ControlKind::ComboBox || !impl->Alive()) {
        return -1;
    }
    return static_cast<int>(SendMessageW(impl->window, CB_GETCOUNT, 0, 0));
}

WideString Control::GetItemText(int index) const {
    if (kind != ControlKind::ComboBox || !impl->Alive() || index < 0 || index >= GetCount()) {
        return {};
    }
    const LRESULT length =
        SendMessageW(impl->window, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(impl->window, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(text.data()));
    return FromWide(text.data(), static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
}

void Control::SetRange16(int minimum, int maximum) {
    if (kind != ControlKind::ProgressBar || !impl->Alive()) {
        return;
    }
    // Only the low 16 bits count: 70000 becomes 4464, and -1 becomes 65535.
    impl->rangeMin = minimum & 0xFFFF;
    impl->rangeMax = maximum & 0xFFFF;
    // The position is read before the range changes and set again afterwards, which brings it
    // inside the new range: 80 becomes 50 when the range is now 0 to 50.
    const int position = GetPos();
    // A maximum below the minimum is raised to it, so 100 and 20 give the range 100 to 100.
    // SetPos() does the same, because std::clamp is undefined for reversed bounds.
    SendMessageW(impl->window, PBM_SETRANGE32, static_cast<WPARAM>(impl->rangeMin),
                 std::max(impl->rangeMin, impl->rangeMax));
    SetPos(position);
}

void Control::SetPos(int position) {
    if (kind != ControlKind::ProgressBar || !impl->Alive()) {
        return;
    }
    // A bar keeps its position inside its range, as a progress control does.
    const int value =
        std::clamp(position, impl->rangeMin, std::max(impl->rangeMin, impl->rangeMax));
    // A position that stays the same after clamping sends nothing and is not announced.
    if (value != GetPos()) {
        SendMessageW(impl->window, PBM_SETPOS, static_cast<WPARAM>(value), 0);
        AnnounceChange(impl->window, this, "value");
    }
}

int Control::GetPos() const {
    if (kind != ControlKind::ProgressBar || !impl->Alive()) {
        return 0;
    }
    return static_cast<int>(SendMessageW(impl->window, PBM_GETPOS, 0, 0));
}

int Control::GetRangeMin() const {
    return kind == ControlKind::ProgressBar ? impl->rangeMin : 0;
}

int Control::GetRangeMax() const {
    return kind == ControlKind::ProgressBar ? impl->rangeMax : 0;
}

void Control::Click() {
    // As a user would: a hidden or disabled button cannot be pressed. What the
    // click does, without the pointer's capture and focus on the way: an option is
    // checked (its siblings cleared) and the dialog is told the button was clicked.
    if ((kind != ControlKind::PushButton && kind != ControlKind::RadioButton) || !IsVisible() ||
        !IsEnabled()) {
        return;
    }
    // The option is checked before the command goes out, so a handler that asks GetCheck() sees
    // the new choice.
    if (kind == ControlKind::RadioButton && (impl->style & kStyleAutoRadio)) {
        SetCheck(true);
    }
    SendMessageW(GetParent(impl->window), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(impl->window));
}

void Control::ChooseItem(int index) {
    if (kind != ControlKind::ComboBox || !impl->Alive()) {
        return;
    }
    // CB_SETCURSEL does not notify the parent, so the command a user's choice would cause is sent
    // by hand, after the selection has changed.
    SendMessageW(impl->window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(impl->window), WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK),
                 reinterpret_cast<LPARAM>(impl->window));
}

} // namespace fernwick::ui
