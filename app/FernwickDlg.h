#pragma once

// The wizard dialog: a thin shell that turns every button press, every change of
// a page control and every worker notification into one numbered event of the
// wizard controller, paints the current page's picture and colours the controls
// to match it.

#include "platform/ui/Dialog.h"
#include "wizard/ModelProfile.h"
#include "wizard/WizardControl.h"

#include <cstdint>

namespace fernwick {

// Messages a worker thread sends (synchronously) to the dialog.
constexpr unsigned WM_USER = 1024;
constexpr unsigned WM_TASK_PROGRESS = WM_USER + 1;
constexpr unsigned WM_TASK_FINISHED = WM_USER + 2;
constexpr unsigned WM_TASK_STATUS = WM_USER + 3;
// The dialog manager's default-button query, answered with "no default button".
constexpr unsigned DM_GETDEFID = WM_USER;
constexpr std::intptr_t kNoDefaultButton = 0x534B0000;

constexpr int kIdHelp = 57670;

// Control ids of the wizard dialog and of the page controls it routes.
enum WizardControlId : int {
    kIdBack = 1001,
    kIdNext = 1002,
    kIdCancelButton = 1003,
    kIdDone = 1004,
    kIdTitle = 1006,
    kIdDescription = 1007,
    kIdComboBox = 1008,
    kIdFirstRadio = 1009,
    kIdLastRadio = 1015,
    kIdFirstEdit = 1016,
    kIdLastEdit = 1020,
    kIdProgress = 1021,
    kIdVersion = 1022,
    kIdAuxRadio = 1023,
};

// The wizard event of a command from a control, or 0 for a command the dialog
// does not route (the cancel command of Escape and closing, help, unknown ids).
unsigned WizardEventOfCommand(int id, ui::Notification notification);

class CFernwickDlg : public ui::Dialog {
public:
    explicit CFernwickDlg(int dialogTemplateId);

    // Not owned: the frame owns the profile.
    void SetProfile(const ModelProfile* profile_) { profile = profile_; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id, ui::Notification notification) override;
    std::intptr_t OnUserMessage(unsigned message) override;
    void OnPaint(ui::Painter& painter) override;
    ui::ControlColors OnControlColor(const ui::Control& control) override;
    bool PreTranslateKeyDown(int key) override;

private:
    const ModelProfile* profile = nullptr;
};

} // namespace fernwick
