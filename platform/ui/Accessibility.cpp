/*
 * Gives marked dialogs their own accessible interface in Qt, and reads or operates a dialog
 * through that same interface. InstallAccessibility registers the factory and MarkAccessibleDialog
 * sets the property the factory looks for. Both must happen before a dialog's interface is first
 * asked for, since Qt keeps the interface it made for an object. Reading and acting both walk the
 * interface's children and match them to controls by the id that ControlIdOf finds. Announcements
 * go to Qt and are noted in the event log as well.
 */
#include "platform/ui/Accessibility.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogImpl.h"
#include "platform/ui/QtBridge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QLabel>

namespace fernwick::ui {
namespace {

// The property that marks the windows of the dialog layer's dialogs.
constexpr const char* kDialogProperty = "fernwickDialog";

// A dialog's accessible children: its child controls, except labels without text
// (nothing to read; the dialog paints its pictures itself, so a picture is never
// a control either).
QList<QWidget*> ReadableChildren(const QWidget* dialog) {
    QList<QWidget*> children;
    for (QObject* object : dialog->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // The children of a QObject include layouts and other objects that are no widgets. A child
        // that is a window of its own, such as a nested dialog, is not part of this dialog's
        // content.
        if (!child || child->isWindow()) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(child); label && label->text().isEmpty()) {
            continue;
        }
        children.append(child);
    }
    return children;
}

// The three overrides build the list afresh on each call, so count, index and child agree with one
// another. An index holds only until a label gains or loses its text or a child comes or goes;
// keep none across such changes.
class AccessibleDialog : public QAccessibleWidget {
public:
    explicit AccessibleDialog(QWidget* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(ReadableChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = ReadableChildren(widget());
        if (index < 0 || index >= children.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) {
            return -1;
        }
        // A child whose object is no widget casts to null, which is not in the list, so the answer
        // is -1, as it is for a blank label.
        return static_cast<int>(
            ReadableChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }
};

// Returning null leaves the object to Qt's other factories, so unmarked widgets keep their
// standard interfaces. Qt takes ownership of the new interface.
QAccessibleInterface* DialogFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->property(kDialogProperty).toBool()) {
        return new AccessibleDialog(static_cast<QWidget*>(object));
    }
    return nullptr;
}

AccessibleRole RoleOf(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
        return AccessibleRole::Button;
    case QAccessible::RadioButton:
        return AccessibleRole::RadioButton;
    case QAccessible::ComboBox:
        return AccessibleRole::ComboBox;
    case QAccessible::ProgressBar:
        return AccessibleRole::ProgressBar;
    case QAccessible::StaticText:
        return AccessibleRole::Label;
    case QAccessible::Graphic:
        return AccessibleRole::Image;
    default:
        return AccessibleRole::Other;
    }
}

int ControlIdOf(QObject* object) {
    if (!object) {
        return -1;
    }
    const QVariant value = object->property(kControlProperty);
    // The property holds a Control's address as a number and is cast back unchecked, so it must be
    // that of a live Control. A Control deletes its widget in its destructor, which keeps the two
    // lifetimes together. An object without the property gives -1.
    return value.isValid() ? reinterpret_cast<Control*>(value.value<quintptr>())->GetId() : -1;
}

} // namespace

void NoteAccessibleChange(QObject* object, const char* kind) {
    LogAccessibleChange(ControlIdOf(object), kind);
}

// Call this after the label has its new text, because the event reads it from the label. The old
// text is passed as empty, so the update reads as the whole text inserted at position 0. The log
// gets "name", then "text".
void AnnounceTextChange(QLabel* label) {
    QAccessibleEvent nameChanged(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    NoteAccessibleChange(label, "name");
    QAccessibleTextUpdateEvent textUpdated(label, 0, QString(), label->text());
    QAccessible::updateAccessibility(&textUpdated);
    NoteAccessibleChange(label, "text");
}

void InstallAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(DialogFactory); });
}

void MarkAccessibleDialog(QWidget* dialog) {
    dialog->setProperty(kDialogProperty, true);
}

std::vector<AccessibleItem> ReadAccessibleChildren(const Dialog& dialog) {
    std::vector<AccessibleItem> items;
    // Qt owns the interfaces returned here and below, so they are not deleted. A dialog whose
    // widget is gone gives null and so an empty list.
    QAccessibleInterface* window =
        QAccessible::queryAccessibleInterface(dialog.impl->widget.data());
    if (!window) {
        return items;
    }
    for (int index = 0; index < window->childCount(); ++index) {
        QAccessibleInterface* child = window->child(index);
        if (!child || !child->isValid()) {
            continue;
        }
        AccessibleItem item;
        item.controlId = ControlIdOf(child->object());
        item.role = RoleOf(child->role());
        item.name = FromQString(child->text(QAccessible::Name));
        for (const auto& [related, relation] : child->relations(QAccessible::Label)) {
            // Several labels may be related to one control; the first with a name that is not
            // empty is kept.
            if (related && item.labelledBy.empty()) {
                item.labelledBy = FromQString(related->text(QAccessible::Name));
            }
        }
        item.valueText = FromQString(child->text(QAccessible::Value));
        // Without a value interface `value` stays unset, which tells "no value" apart from a value
        // of 0.
        if (QAccessibleValueInterface* value = child->valueInterface()) {
            item.value = value->currentValue().toDouble();
        }
        item.visible = !child->state().invisible;
        item.focusable = child->state().focusable;
        items.push_back(std::move(item));
    }
    return items;
}

bool DoDefaultAccessibleAction(const Dialog& dialog, int controlId) {
    QAccessibleInterface* window =
        QAccessible::queryAccessibleInterface(dialog.impl->widget.data());
    // A null window ends the loop before its first step. The first child with the id decides the
    // result; later ones are not tried.
    for (int index = 0; window && index < window->childCount(); ++index) {
        QAccessibleInterface* child = window->child(index);
        if (!child || ControlIdOf(child->object()) != controlId) {
            continue;
        }
        // An option's default action checks it; a button's presses it.
        QAccessibleActionInterface* actions = child->actionInterface();
        if (!actions) {
            return false;
        }
        const QStringList names = actions->actionNames();
        // The order matters: a control that offers both actions is toggled, not pressed. One that
        // offers neither gives false.
        for (const QString& name : {QAccessibleActionInterface::toggleAction(),
                                    QAccessibleActionInterface::pressAction()}) {
            if (names.contains(name)) {
                actions->doAction(name);
                return true;
            }
        }
        return false;
    }
    return false;
}

bool AccessibilityReportsMoreThanNames() {
    return true;
}

} // namespace fernwick::ui
