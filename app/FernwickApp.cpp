#include "app/FernwickApp.h"

#include "app/PackageFolderChoice.h"
#include "flow/CompanionProgramGuard.h"
#include "flow/FernwickControl.h"
#include "link/BootProtocol.h"
#include "package/Configuration.h"
#include "package/LoadFile.h"
#include "platform/os/WorkingFolder.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "wizard/ModelProfile.h"
#include "wizard/WizardFrame.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fernwick {

namespace {

// A load file named by the configuration opens and passes its checks; else why not.
bool LoadFileIsIntact(const WideString& name, std::string& reason) {
    const std::string path = ConfigPathToNative(name);
    std::string problem;
    std::unique_ptr<LoadFile> file = OpenLoadFile(path, &problem);
    if (!file) {
        reason = problem.empty() ? path + ": not a valid load file" : problem;
        return false;
    }
    file->Close();
    return true;
}

// Whether the working directory has an entry named config.ini at all (a link
// counts: what it points at is judged by reading it).
bool HasConfigurationEntry() {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status("config.ini", error));
}

std::string WorkingFolder() {
    return CurrentWorkingFolder();
}

WideString Text(int id) {
    const auto text = FindLocalizedString(id);
    return text ? WideString(text.get()) : WideString();
}

} // namespace

CFernwickApp::CFernwickApp(std::string executableName_, bool packageFolderGiven_)
    : executableName(std::move(executableName_)), packageFolderGiven(packageFolderGiven_) {}

CFernwickApp::PackageState CFernwickApp::CheckPackage(Configuration& configuration,
                                                      std::string& reason) {
    if (!HasConfigurationEntry()) {
        reason = "no update package in " + WorkingFolder() + ": config.ini is missing";
        return PackageState::Missing;
    }
    std::string problem;
    if (!configuration.Load(ConfigPathToNative(u".\\config.ini"), &problem)) {
        reason = "the update package in " + WorkingFolder() +
                 " is damaged: " + (problem.empty() ? "config.ini is not valid" : problem);
        return PackageState::Damaged;
    }
    // Both load files must pass even when the update will not need them.
    if (!LoadFileIsIntact(configuration.GetFile(), reason) ||
        !LoadFileIsIntact(configuration.GetBootUpdateFile(), reason)) {
        reason = "the update package in " + WorkingFolder() + " is damaged: " + reason;
        return PackageState::Damaged;
    }
    return PackageState::Intact;
}

void CFernwickApp::ReportStartupFailure(int textId, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", executableName.c_str(), reason.c_str());
    ShowStartupFailure(Text(textId), WideFromUtf8(executableName), reason);
}

int CFernwickApp::InitInstance() {
    // Started without a package (as from the desktop menu): the user says where it
    // is, and is asked again after a folder without one, until they cancel. Only a
    // folder that held a package is offered next time.
    if (!packageFolderGiven && !HasConfigurationEntry()) {
        PackageFolderChoice choice;
        for (;;) {
            const std::optional<std::string> folder = choice.Choose(Text(kStrChooseFolderTitle));
            if (!folder) {
                return 1;
            }
            if (const Outcome opened = ChangeWorkingFolder(*folder, "package folder"); !opened) {
                ReportStartupFailure(kStrPackageMissing, opened.Message());
                continue;
            }
            if (HasConfigurationEntry()) {
                choice.Remember(*folder);
                break;
            }
            ReportStartupFailure(kStrPackageMissing, "no update package in " + WorkingFolder() +
                                                         ": config.ini is missing");
        }
    }
    auto configuration = std::make_unique<Configuration>();
    std::string reason;
    const PackageState state = CheckPackage(*configuration, reason);
    if (state != PackageState::Intact) {
        ReportStartupFailure(
            state == PackageState::Missing ? kStrPackageMissing : kStrPackageDamaged, reason);
        return 1;
    }

    std::unique_ptr<ModelProfile> profile = CreateModelProfile(configuration->GetProductIndex());
    auto dialog = std::make_unique<CFernwickDlg>(profile->DialogTemplateId);
    dialog->SetProfile(profile.get());
    const int captionTextId = profile->CaptionTextId;
    auto frame = std::make_unique<WizardFrame>(dialog.get(), kIdBack, kIdNext, kIdCancelButton,
                                               kIdDone, kIdTitle, kIdDescription, kIdVersion,
                                               kStrBackButton, kStrNextButton, kStrCancelButton,
                                               kStrDoneButton, captionTextId, std::move(profile));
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

void CFernwickApp::ShowStartupFailure(const WideString& text, const WideString& caption,
                                      const std::string& details) {
    ui::ShowExclamationBox(text, caption, details);
}

void CFernwickApp::RunModal(CFernwickDlg& dialog) {
    dialog.DoModal();
}

} // namespace fernwick
