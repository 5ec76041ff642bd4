#include "app/FernwickApp.h"

#include "flow/CompanionProgramGuard.h"
#include "flow/FernwickControl.h"
#include "link/BootProtocol.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "wizard/LocalizedStrings.h"
#include "wizard/ModelProfile.h"
#include "wizard/WizardFrame.h"

#include <memory>

namespace fernwick {

namespace {

// A load file named by the configuration opens and passes its checks.
bool LoadFileIsIntact(const WideString& name) {
    std::unique_ptr<LoadFile> file = OpenLoadFile(ConfigPathToNative(name));
    if (!file) {
        return false;
    }
    file->Close();
    return true;
}

} // namespace

CFernwickApp::CFernwickApp(std::string executableName_)
    : executableName(std::move(executableName_)) {}

int CFernwickApp::InitInstance() {
    auto configuration = std::make_unique<Configuration>();
    // Both load files must pass even when the update will not need them.
    if (!configuration->Load(ConfigPathToNative(u".\\config.ini")) ||
        !LoadFileIsIntact(configuration->GetFile()) ||
        !LoadFileIsIntact(configuration->GetBootUpdateFile())) {
        const auto text = FindLocalizedString(215);
        ShowStartupFailure(text ? WideString(text.get()) : WideString(),
                           WideFromUtf8(executableName));
        return 1;
    }

    std::unique_ptr<ModelProfile> profile = CreateModelProfile(configuration->GetProductIndex());
    auto dialog = std::make_unique<CFernwickDlg>(profile->DialogTemplateId);
    dialog->SetProfile(profile.get());
    const int captionTextId = profile->CaptionTextId;
    auto frame = std::make_unique<WizardFrame>(dialog.get(), kIdBack, kIdNext, kIdCancelButton,
                                               kIdDone, kIdTitle, kIdDescription, kIdVersion, 137,
                                               138, 139, 140, captionTextId, std::move(profile));
    auto bootProtocol = std::make_unique<BootProtocol>(configuration->GetUsbProductId());
    auto controller = std::make_unique<FernwickControl>(configuration.get(), frame.get(),
                                                        bootProtocol.get(), dialog.get());
    {
        CompanionProgramGuard guard;
        RunModal(*dialog);
        // A task may still run (Done right after Cancel on a page with a task):
        // it ends before anything it uses goes.
        controller->StopTasks();
    }
    controller.reset();
    frame.reset();
    bootProtocol.reset();
    dialog.reset();
    configuration.reset();
    return 0;
}

void CFernwickApp::ShowStartupFailure(const WideString& text, const WideString& caption) {
    ui::ShowExclamationBox(text, caption);
}

void CFernwickApp::RunModal(CFernwickDlg& dialog) {
    dialog.DoModal();
}

} // namespace fernwick
