/*
 * Commands and worker messages are reduced to kEvent values and handed to g_wizardControl, which
 * decides what happens; painting asks the same object which picture to draw. Wherever it is used
 * it is tested for null first, so without a controller the dialog still opens but sends no events
 * and draws no page picture. Fonts come from the controller's profile, while control colours come
 * from the pointer set through SetProfile, so that call has to precede the first colour query for
 * the profile's colours to show.
 */
#include "app/FernwickDlg.h"

#include "resources/ResourceIds.h"

namespace fernwick {

CFernwickDlg::CFernwickDlg(int dialogTemplateId) : ui::Dialog(dialogTemplateId) {}

// Each kind of control has one notification that counts, and others give 0. Id 1012 lies in the
// radio range 1009 to 1015, so Clicked gives kEventControlChanged while EditChanged gives 0.
unsigned WizardEventOfCommand(int id, ui::Notification notification) {
    const bool clicked = notification == ui::Notification::Clicked;
    switch (id) {
    case kIdBack:
        return clicked ? kEventBack : 0u;
    case kIdNext:
        return clicked ? kEventNext : 0u;
    case kIdCancelButton:
        return clicked ? kEventCancel : 0u;
    case kIdDone:
        return clicked ? kEventDone : 0u;
    case kIdComboBox:
        return notification == ui::Notification::SelectionEndOk ? kEventControlChanged : 0u;
    default:
        break;
    }
    // kIdAuxRadio is 1023, outside the contiguous radio range, so it needs its own test.
    if ((id >= kIdFirstRadio && id <= kIdLastRadio) || id == kIdAuxRadio) {
        return clicked ? kEventControlChanged : 0u;
    }
    if (id >= kIdFirstEdit && id <= kIdLastEdit) {
        return notification == ui::Notification::EditChanged ? kEventControlChanged : 0u;
    }
    return 0;
}

bool CFernwickDlg::OnInitDialog() {
    SetIcon(kApplicationIconGroupId);
    if (!g_wizardControl) {
        return true;
    }
    g_wizardControl->HandleEvent(kEventStart);
    if (const ModelProfile* fonts = g_wizardControl->GetProfile()) {
        auto setFont = [this](int id, const ui::Font* font) {
            // A control that is not found or a font the profile lacks is skipped, leaving that
            // control's font as it was.
            if (ui::Control* control = FindControl(id); control && font) {
                control->SetFont(font, true);
            }
        };
        setFont(kIdTitle, fonts->TitleFont.get());
        setFont(kIdDescription, fonts->BodyFont.get());
        for (int id : {kIdBack, kIdNext, kIdCancelButton, kIdDone}) {
            setFont(id, fonts->BodyFont.get());
        }
        setFont(kIdVersion, fonts->VersionFont.get());
    }
    return true;
}

void CFernwickDlg::OnCommand(int id, ui::Notification notification) {
    // Closing the window and Escape arrive as the cancel command, which is not
    // routed: the wizard ends only through its own pages, never in the middle
    // of an update. The help command has an empty handler.
    const unsigned event = WizardEventOfCommand(id, notification);
    if (event != 0 && g_wizardControl) {
        g_wizardControl->HandleEvent(event);
    }
}

std::intptr_t CFernwickDlg::OnUserMessage(unsigned message) {
    switch (message) {
    case DM_GETDEFID:
        return kNoDefaultButton;
    // The worker sends this synchronously, so it waits until HandleEvent returns; a slow handler
    // holds up the task.
    case WM_TASK_PROGRESS:
        if (g_wizardControl) {
            g_wizardControl->HandleEvent(kEventTaskProgress);
        }
        return 0;
    case WM_TASK_FINISHED:
        if (g_wizardControl) {
            g_wizardControl->HandleEvent(kEventTaskFinished);
        }
        return 0;
    case WM_TASK_STATUS:
        if (g_wizardControl) {
            g_wizardControl->HandleEvent(kEventTaskStatus);
        }
        return 0;
    default:
        return 0;
    }
}

void CFernwickDlg::OnPaint(ui::Painter& painter) {
    // The early return also skips OnAfterPaint, so painting the icon does not count as a page
    // paint for the controller.
    if (IsMinimized()) {
        painter.DrawIconCentred();
        return;
    }
    if (g_wizardControl) {
        // Loaded anew at every paint; no picture stays in memory between paints.
        if (const int bitmapId = g_wizardControl->GetCurrentBitmapId(); bitmapId >= 0) {
            painter.DrawBitmap(bitmapId);
        }
        // Runs after the picture is drawn, and also when a negative id meant there was none.
        g_wizardControl->OnAfterPaint();
    }
}

ui::ControlColors CFernwickDlg::OnControlColor(const ui::Control& control) {
    ui::ControlColors colors;
    if (!profile) {
        return colors;
    }
    const int id = control.GetId();
    // Custom colouring is assumed first and withdrawn in the last branch. A static such as the
    // title (1006) matches no branch and keeps useDefault false with no brush set here, whereas an
    // edit field (1016) gets the default back.
    colors.useDefault = false;
    if (id >= kIdBack && id <= kIdDone) {
        colors.background = profile->ButtonBrush;
    } else if (id >= kIdFirstRadio && id <= kIdLastRadio) {
        colors.background = profile->OptionBrush;
    } else if (id == kIdVersion) {
        colors.textColor = profile->VersionTextColor;
    } else if (id == kIdAuxRadio) {
        colors.background = profile->AuxBrush;
    } else if (control.GetKind() != ui::ControlKind::Static) {
        colors.useDefault = true;
    }
    return colors;
}

bool CFernwickDlg::PreTranslateKeyDown(int key) {
    // Escape never cancels the wizard.
    return key == ui::kKeyEscape;
}

} // namespace fernwick
