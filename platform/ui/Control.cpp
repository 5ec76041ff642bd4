/*
 * Carries out the dialog layer's control operations on Qt widgets. One Control class stands for
 * labels, buttons, lists and progress bars, so methods cast the widget to the class they need and
 * do nothing, or return -1, false or empty text, when it is another class or already gone. Callers
 * work in unscaled dialog coordinates, and impl->scale is applied on the way to and from Qt.
 * Colours are not pushed by the caller but fetched at each paint through the event filter. Text,
 * name and position changes are also reported to the accessibility layer.
 */
#include "platform/ui/DialogImpl.h"
#include "platform/ui/QtBridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace fernwick::ui {

// The colours are settled just before the widget handles its paint event. Returning false lets the
// event go on, so the widget still draws itself.
bool Control::Impl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget && event->type() == QEvent::Paint) {
        ApplyColors();
    }
    return false;
}

// Starts from the saved defaults on each call, so a control whose colours go back to default loses
// the earlier ones. This runs inside painting, so a setter that caused a repaint every time would
// keep the control painting without end; hence the comparisons below.
void Control::Impl::ApplyColors() {
    const ControlColors colors = dialog->impl->Colors(*control);
    QPalette palette = defaultPalette;
    bool autoFill = defaultAutoFill;
    QPalette::ColorRole backgroundRole = defaultBackgroundRole;
    if (!colors.useDefault) {
        // A hollow brush turns filling off, so what lies behind the control shows through.
        autoFill = !colors.background.IsHollow();
        if (autoFill) {
            // The brush fills the control's rectangle; a button's face keeps
            // its own colour, as it does on a themed button.
            backgroundRole = QPalette::Window;
            palette.setColor(QPalette::Window, ToQColor(colors.background.GetColor()));
        }
        if (colors.textColor) {
            const QColor text = ToQColor(*colors.textColor);
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Text, text);
        }
    }
    // Only real changes are applied: a palette change repaints the control.
    if (widget->backgroundRole() != backgroundRole) {
        widget->setBackgroundRole(backgroundRole);
    }
    if (widget->autoFillBackground() != autoFill) {
        widget->setAutoFillBackground(autoFill);
    }
    if (widget->palette() != palette) {
        widget->setPalette(palette);
    }
}

Control::Control(ControlKind kind_, int id_, std::unique_ptr<Impl> impl_)
    : kind(kind_), id(id_), impl(std::move(impl_)) {
    // The Impl exists before its Control, so the back pointer is set here. ApplyColors
    // dereferences it, so it must be in place before the first paint.
    impl->control = this;
}

Control::~Control() {
    // The widget may have been deleted already, for example with its parent, and the guarded
    // pointer is then null. The filter comes off first, so the dying widget sends no more events
    // to impl.
    if (impl->widget) {
        impl->widget->removeEventFilter(impl.get());
        delete impl->widget.data();
    }
}

bool Control::Exists() const {
    return !impl->widget.isNull();
}

void Control::SetText(const WideString& text) {
    QWidget* widget = impl->widget;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString newText = ToQString(text);
        // Setting the same text again returns early, so a status refreshed with equal text is not
        // announced twice.
        if (label->text() == newText) {
            return;
        }
        label->setText(newText);
        // A changing label is a status: assistive technologies hear of it, and
        // of the new name of the control it names.
        AnnounceTextChange(label);
        if (impl->named) {
            impl->named->setAccessibleName(newText);
            NoteAccessibleChange(impl->named, "name");
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(ToQString(text));
    } else if (widget) {
        // Other widgets keep the text as their window title. For a list, GetText does not read
        // this back: it returns the current item.
        widget->setWindowTitle(ToQString(text));
    }
}

WideString Control::GetText() const {
    QWidget* widget = impl->widget;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return FromQString(label->text());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return FromQString(button->text());
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return FromQString(combo->currentText());
    }
    return widget ? FromQString(widget->windowTitle()) : WideString();
}

void Control::SetFont(const Font* font, bool redraw) {
    if (!impl->widget || !font) {
        return;
    }
    impl->widget->setFont(ScaledFont(font->GetImpl().font, impl->scale));
    if (redraw) {
        impl->widget->update();
    }
}

Rect Control::GetRect() const {
    QWidget* widget = impl->widget;
    if (!widget) {
        return {};
    }
    // A control may sit inside another widget, and pos() counts from that parent. At (10, 5) in a
    // parent at (100, 50) it is at (110, 55) in the dialog, which is what gets unscaled.
    const QPoint topLeft = widget->parentWidget() && impl->dialogWidget
                               ? widget->mapTo(impl->dialogWidget.data(), QPoint(0, 0))
                               : widget->pos();
    return UnscaleRect(QRect(topLeft, widget->size()), impl->scale);
}

void Control::Move(const Rect& rect, bool repaint) {
    QWidget* widget = impl->widget;
    if (!widget) {
        return;
    }
    QRect target = ScaleRect(rect, impl->scale);
    if (QWidget* parent = widget->parentWidget();
        parent && impl->dialogWidget && parent != impl->dialogWidget) {
        // The reverse of GetRect: (110, 55) in the dialog becomes (10, 5) in a parent at (100,
        // 50), because setGeometry counts from the parent.
        target.moveTopLeft(parent->mapFrom(impl->dialogWidget.data(), target.topLeft()));
    }
    widget->setGeometry(target);
    if (repaint && widget->parentWidget()) {
        widget->parentWidget()->update();
    }
}

bool Control::IsVisible() const {
    // isHidden, unlike isVisible, does not depend on the parents, so a control counts as visible
    // before its dialog is shown.
    return impl->widget && !impl->widget->isHidden();
}
void Control::SetVisible(bool visible) {
    if (impl->widget) {
        impl->widget->setVisible(visible);
    }
}
bool Control::IsEnabled() const {
    return impl->widget && impl->widget->isEnabled();
}
void Control::SetEnabled(bool enabled) {
    if (impl->widget) {
        impl->widget->setEnabled(enabled);
    }
}
void Control::Invalidate() {
    if (impl->widget) {
        impl->widget->update();
    }
}
void Control::RedrawParentNow() {
    if (impl->widget && impl->widget->parentWidget()) {
        // repaint() paints at once, before returning, while the update() in Invalidate waits for
        // the event loop.
        impl->widget->parentWidget()->repaint();
    }
}
void Control::SetFocus() {
    if (impl->widget) {
        impl->widget->setFocus(Qt::OtherFocusReason);
    }
}
bool Control::HasFocus() const {
    return impl->widget && QApplication::focusWidget() == impl->widget;
}

// Links the two in both directions of use: the buddy relates the label to this control, and
// `named` lets a later SetText on the label rename the control. A label holds one such link, so
// naming a second control with it stops the first from following its text.
void Control::SetAccessibleLabel(Control& label) {
    auto* labelWidget = qobject_cast<QLabel*>(label.impl->widget.data());
    if (!impl->widget || !labelWidget) {
        return;
    }
    labelWidget->setBuddy(impl->widget);
    label.impl->named = impl->widget;
    impl->widget->setAccessibleName(labelWidget->text());
}

bool Control::GetCheck() const {
    auto* button = qobject_cast<QRadioButton*>(impl->widget.data());
    return button && button->isChecked();
}

void Control::SetCheck(bool checked) {
    auto* button = qobject_cast<QRadioButton*>(impl->widget.data());
    if (!button) {
        return;
    }
    if (checked) {
        // The program's own check is no user's choice: no command follows it.
        const QSignalBlocker quiet(button);
        button->setChecked(true);
    } else {
        // An auto-exclusive button refuses to be cleared directly.
        const bool exclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        // Afterwards no button of the group may be checked, a state that exclusivity would not
        // allow, so the flag is put back only after the clearing.
        button->setChecked(false);
        button->setAutoExclusive(exclusive);
    }
}

void Control::ResetContent() {
    if (auto* combo = qobject_cast<QComboBox*>(impl->widget.data())) {
        combo->clear();
        combo->setCurrentIndex(-1);
    }
}

int Control::AddString(const WideString& text) {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    if (!combo) {
        return -1;
    }
    // Qt selects the first item added to an empty list: the index goes from -1 to 0 and is set
    // back to -1. The new item's index, here 0, is returned.
    const int selected = combo->currentIndex();
    combo->addItem(ToQString(text));
    // Adding to an empty list must not select the new item.
    if (combo->currentIndex() != selected) {
        combo->setCurrentIndex(selected);
    }
    return combo->count() - 1;
}

int Control::SetCurSel(int index) {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    if (!combo) {
        return -1;
    }
    // Clearing the selection returns -1 just as a failure does, so the result cannot tell them
    // apart. An index out of range leaves the selection alone: with 3 items, 3 is refused.
    if (index == -1) {
        combo->setCurrentIndex(-1);
        return -1;
    }
    if (index < 0 || index >= combo->count()) {
        return -1;
    }
    combo->setCurrentIndex(index);
    return index;
}

int Control::GetCurSel() const {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    return combo ? combo->currentIndex() : -1;
}

int Control::GetCount() const {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    // An empty list gives 0; -1 means the control is no list.
    return combo ? combo->count() : -1;
}

WideString Control::GetItemText(int index) const {
    auto* combo = qobject_cast<QComboBox*>(impl->widget.data());
    return combo && index >= 0 && index < combo->count() ? FromQString(combo->itemText(index))
                                                         : WideString();
}

void Control::SetRange16(int minimum, int maximum) {
    auto* bar = qobject_cast<QProgressBar*>(impl->widget.data());
    if (!bar) {
        return;
    }
    // The limits keep their low 16 bits: 70000 becomes 4464, and -1 becomes 65535.
    impl->rangeMin = minimum & 0xFFFF;
    impl->rangeMax = maximum & 0xFFFF;
    // The position is read first because setRange resets a bar whose value falls outside the new
    // range. SetPos then clamps it: 80 under a new range of 0 to 50 ends at 50.
    const int position = bar->value();
    // A maximum below the minimum is raised for the bar, while GetRangeMax still returns the
    // masked value: 10 and 5 make a bar of 10 to 10 but report 5.
    bar->setRange(impl->rangeMin, std::max(impl->rangeMin, impl->rangeMax));
    SetPos(position);
}

void Control::SetPos(int position) {
    auto* bar = qobject_cast<QProgressBar*>(impl->widget.data());
    if (bar) {
        // A bar keeps its position inside its range, as a progress control does.
        const int value = std::clamp(position, bar->minimum(), bar->maximum());
        if (value != bar->value()) {
            // The bar announces its new value to assistive technologies itself.
            bar->setValue(value);
            NoteAccessibleChange(bar, "value");
        }
    }
}

int Control::GetPos() const {
    auto* bar = qobject_cast<QProgressBar*>(impl->widget.data());
    return bar ? bar->value() : -1;
}
int Control::GetRangeMin() const {
    return impl->rangeMin;
}
int Control::GetRangeMax() const {
    return impl->rangeMax;
}

void Control::Click() {
    // As a user would: a hidden or disabled button cannot be pressed.
    if (auto* button = qobject_cast<QAbstractButton*>(impl->widget.data());
        button && !button->isHidden() && button->isEnabled()) {
        button->click();
    }
}

void Control::ChooseItem(int index) {
    if (auto* combo = qobject_cast<QComboBox*>(impl->widget.data())) {
        combo->setCurrentIndex(index);
        // Qt sends `activated` for a user's choice, not for setCurrentIndex, so it is sent by hand
        // to reach the same handlers. The index is passed on unchecked and must be that of an
        // existing item.
        emit combo->activated(index);
    }
}

} // namespace fernwick::ui
