#pragma once

// What assistive technologies (a screen reader through AT-SPI on Linux, through
// Microsoft Active Accessibility on Windows) find in a dialog of the dialog layer:
// its controls in order with their roles, names and values, read through the
// system's accessibility interface, and the change events the controls send.
// Controls without text (empty labels) are left out, as screen readers leave them
// out, and the dialog's painted pictures are no controls at all.

#include "platform/os/WideText.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fernwick::ui {

class Dialog;

enum class AccessibleRole { Button, RadioButton, ComboBox, ProgressBar, Label, Image, Other };

struct AccessibleItem {
    int controlId = -1; // the control's id; -1 for a child that is no control
    AccessibleRole role = AccessibleRole::Other;
    WideString name;       // what a screen reader reads as its name
    WideString labelledBy; // the text of the label it is related to, if any
    // What it reads as the value: a list's current item on Windows (where the
    // list's name is its label; on AT-SPI its name is the current item).
    WideString valueText;
    std::optional<double> value; // a progress bar's (or any value control's) value
    bool visible = true;
    bool focusable = false;
};

// The accessible children of the dialog's window, as a screen reader walks them.
std::vector<AccessibleItem> ReadAccessibleChildren(const Dialog& dialog);

// Does what a screen reader's default action on the control `controlId` does
// (presses a button, checks an option); false when it has none.
bool DoDefaultAccessibleAction(const Dialog& dialog, int controlId);

// Whether the system's accessibility reports labels, values and actions of the
// controls as well as their names (Wine's reports names only).
bool AccessibilityReportsMoreThanNames();

// The change announcements the dialog's controls make while it lives (one at a
// time): name changes, value changes and text updates, with the id of the control
// they are about. The dialog layer hands each of them to the toolkit's
// accessibility (which passes them to AT-SPI while a screen reader listens) and
// notes it here.
class AccessibilityEventLog {
public:
    struct Event {
        int controlId = -1;
        std::string kind; // "name", "value" or "text"
    };
    AccessibilityEventLog();
    ~AccessibilityEventLog();
    AccessibilityEventLog(const AccessibilityEventLog&) = delete;
    AccessibilityEventLog& operator=(const AccessibilityEventLog&) = delete;

    std::vector<Event> Take();
};

// Adds a change to the open log, if a test keeps one; told by each system's layer
// for every change it announces.
void LogAccessibleChange(int controlId, const std::string& kind);

// Installs the dialog layer's accessibility rules; done by every dialog's creation.
void InstallAccessibility();

} // namespace fernwick::ui
