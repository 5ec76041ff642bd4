// fernwick-wizard-preview: the wizard dialog dressed for one machine model with
// three sample pages (language, update method, progress), for looking at the
// artwork, fonts and colours without a machine or an update package.
//
//   fernwick-wizard-preview [--product-index N]            run it on screen
//   fernwick-wizard-preview [--product-index N] --out-dir DIR
//       write DIR/profile-N-combo.png, -radio.png and -progress.png

#include "app/FernwickDlg.h"
#include "resources/ResourceIds.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "tools/options/CommandLine.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/ModelProfile.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"
#include "wizard/WizardControl.h"
#include "wizard/WizardFrame.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace fernwick {
namespace {

// The ids tie the pages to the control's decisions: NextPageId returns them, and the page handlers
// compare GetId() with them before casting to the page's type.
enum PreviewPage { kLanguagePage = 0, kMethodPage = 1, kUpdatingPage = 14, kFinishedPage = 15 };

struct Language {
    int nameId;
    const char16_t* key;
    std::uint16_t id;
};
// The order is also the combo box's order: the constructor adds the entries from first to last,
// and OnControlChanged uses the selected index to look up the id here.
const Language kLanguages[] = {
    {kStrLanguageGerman, u"de-DE", kLanguageGerman},
    {kStrLanguageEnglish, u"en-US", kLanguageEnglish},
    {kStrLanguageSpanish, u"es-ES", kLanguageSpanish},
    {kStrLanguageFrench, u"fr-FR", kLanguageFrench},
    {kStrLanguageItalian, u"it-IT", kLanguageItalian},
    {kStrLanguageDutch, u"nl-NL", kLanguageDutch},
};

class PreviewControl : public WizardControl {
public:
    // The frame must hold its profile already, since the bitmap ids are read from it. Each page is
    // set up in full before AddPage gets it; combo and radio are typed pointers to pages that
    // language and method still own at that point.
    explicit PreviewControl(WizardFrame* frame_) : WizardControl(frame_) {
        const ModelProfile* profile = frame->GetProfile();
        const unsigned title = ShowTitle;

        std::unique_ptr<WizardPage> language = std::make_unique<ComboBoxPage>(
            kLanguagePage, kStrLanguageTitle, kStrLanguageDescription,
            ShowNext | ShowCancel | title, kIdComboBox, kStrLanguageLabel, 80, 100, 130, 155);
        auto* combo = static_cast<ComboBoxPage*>(language.get());
        for (const Language& entry : kLanguages) {
            combo->AddItem(entry.nameId, entry.key);
        }
        // Index 1 is English, the language Run sets before it makes the dialog.
        combo->Select(1);
        language->SetBitmapId(profile->BitmapIds[1]);
        AddPage(language);

        std::unique_ptr<WizardPage> method = std::make_unique<RadioButtonPage>(
            kMethodPage, kStrMethodTitle, kStrMethodDescription, kStrMethodQuestion,
            ShowBack | ShowNext | ShowCancel | title, kIdFirstRadio, 210, 210, 42, 120, 144);
        auto* radio = static_cast<RadioButtonPage*>(method.get());
        radio->AddOption(kStrMethodCable, u"cable");
        radio->AddOption(kStrMethodStick, u"stick");
        radio->SetDefaultSelection(0);
        method->SetBitmapId(profile->BitmapIds[0]);
        AddPage(method);

        std::unique_ptr<WizardPage> updating = std::make_unique<ProgressBarPage>(
            kUpdatingPage, kStrUpdatingTitle, kStrUpdatingDescription,
            ShowNext | DisableNext | title, kIdProgress, 212, 90, 112, 30);
        updating->SetBitmapId(profile->BitmapIds[0]);
        AddPage(updating);

        std::unique_ptr<WizardPage> finished =
            std::make_unique<WizardPage>(kFinishedPage, kStrUpdateFinishedTitle,
                                         kStrUpdateFinishedDescription, ShowDone | title);
        finished->SetBitmapId(profile->BitmapIds[0]);
        AddPage(finished);
    }

    // Stops the thread while the members it uses still exist; destroying a std::thread that is
    // still joinable would end the program.
    ~PreviewControl() override { StopWorker(); }

    // Leads from language to method, updating and finished; Next on the finished page stays there.
    // Back is offered on the method page alone, so one fixed answer is enough for it.
    int NextPageId(unsigned kind) override {
        switch (kind) {
        case kEventStart:
            return kLanguagePage;
        case kEventNext:
            return currentPageId == kLanguagePage ? kMethodPage
                   : currentPageId == kMethodPage ? kUpdatingPage
                                                  : kFinishedPage;
        default: // Back and Cancel
            return kLanguagePage;
        }
    }

    void OnControlChanged(WizardPage* page) override {
        if (page && page->GetId() == kLanguagePage) {
            const int index = static_cast<ComboBoxPage*>(page)->GetSelectedIndex();
            if (index >= 0) {
                SetLanguage(kLanguages[index].id);
                RefreshTexts();
            }
        }
    }

    void OnPageShown(WizardPage* page) override {
        if (page->GetId() == kUpdatingPage && startWorkerOnShow) {
            StartWorker();
        }
    }

    void OnTaskProgress(WizardPage* page) override {
        if (page && page->GetId() == kUpdatingPage) {
            // The message carries no number; the worker stores the percentage in progress before
            // it sends.
            SetProgress(static_cast<ProgressBarPage*>(page), progress.load());
        }
    }

    void OnTaskFinished(WizardPage*) override { HandleEvent(kEventNext); }

    // Step texts as the update shows them, for a percentage.
    static void SetProgress(ProgressBarPage* page, int percent) {
        static const char* const kSteps[] = {"User disk", "System disk", "Application",
                                             "Co-processor"};
        // Each step covers 25 percent: 62 / 25 is 2, so the text reads "Step: 3/4 Application". At
        // 100 the division gives 4, which min brings back to the last index.
        const int step = std::min(3, percent / 25);
        const std::string text = "Step: " + std::to_string(step + 1) + "/4 " + kSteps[step];
        page->SetText(WideFromUtf8(text).c_str());
        page->SetPos(std::min(percent, 99));
    }

    // Run clears this before it shows the dialog for pictures, so that no worker overwrites the
    // fixed percentage it draws.
    bool startWorkerOnShow = true;

private:
    // An earlier worker is ended first, because assigning to a joinable std::thread ends the
    // program, and stop is cleared afterwards since StopWorker sets it. workerRunning is set here
    // and not in the thread, so a StopWorker that comes before the thread's first step still
    // handles its messages.
    void StartWorker() {
        StopWorker();
        stop = false;
        workerRunning = true;
        worker = std::thread([this] {
            auto* dialog = frame->GetDialog();
            for (int percent = 0; percent <= 100 && !stop; ++percent) {
                progress = percent;
                dialog->SendMessageSync(WM_TASK_PROGRESS);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            // A stopped run must not move the wizard on to the finished page.
            if (!stop) {
                dialog->SendMessageSync(WM_TASK_FINISHED);
            }
            workerRunning = false;
        });
    }
    // Asks the worker to stop, handles events until it has sent its last message, then joins.
    // Joining at once could leave both threads waiting for each other. With no worker started, it
    // falls straight through.
    void StopWorker() {
        stop = true;
        // The worker may be waiting for this thread to handle its message.
        while (workerRunning) {
            ui::Dialog::ProcessEvents();
        }
        if (worker.joinable()) {
            worker.join();
        }
    }

    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> workerRunning{false};
    std::atomic<int> progress{0};
};

// A null problem means that help was asked for: the text goes to stdout and the result is 0. With
// a problem, both go to stderr and the result is 2.
int Usage(const char* problem) {
    if (problem) {
        std::fprintf(stderr, "fernwick-wizard-preview: %s\n", problem);
    }
    std::fprintf(problem ? stderr : stdout,
                 "usage: fernwick-wizard-preview [--product-index N] [--out-dir DIR]\n"
                 "  Shows the wizard dressed for product index N (0..14, default 1) with three\n"
                 "  sample pages; with --out-dir, writes a picture of each page instead.\n"
                 "  Options take their value as the next argument or after \"=\"; \"--\" ends\n"
                 "  the options. Exit codes: 0 success, 1 a failure, 2 a usage error.\n");
    return problem ? 2 : 0;
}

bool Save(ui::Dialog& dialog, const std::string& path) {
    ui::Dialog::ProcessEvents();
    if (!ui::SaveImagePng(dialog.Grab(), path)) {
        std::fprintf(stderr, "fernwick-wizard-preview: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// The arguments are dealt with before the application object exists, so help and usage errors
// return without starting the user interface.
int Run(int argc, char** argv) {
    int productIndex = 1;
    std::string outDir;
    ParsedOptions parsed;
    std::string problem;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), {},
                      {"--product-index", "--out-dir"}, parsed, problem)) {
        return Usage(problem.c_str());
    }
    if (parsed.help) {
        return Usage(nullptr);
    }
    if (!parsed.positional.empty()) {
        return Usage(("unexpected argument " + parsed.positional[0]).c_str());
    }
    if (const auto found = parsed.values.find("--product-index"); found != parsed.values.end()) {
        uint32_t number = 0;
        if (!ParseDecimal(found->second, 14, number)) {
            return Usage("--product-index takes 0 to 14");
        }
        productIndex = static_cast<int>(number);
    }
    if (const auto found = parsed.values.find("--out-dir"); found != parsed.values.end()) {
        // An empty folder, as in --out-dir=, counts as none given and runs the preview on screen.
        outDir = found->second;
    }

    ui::Application application("fernwick-wizard-preview");
    SetStringLanguage(kLanguageEnglish);
    auto profile = CreateModelProfile(productIndex);
    CFernwickDlg dialog(profile->DialogTemplateId);
    dialog.SetProfile(profile.get());
    // Read ahead of the frame's constructor call: the order in which a call's arguments are
    // evaluated is not fixed, so profile could already be empty there.
    const int captionTextId = profile->CaptionTextId;
    WizardFrame frame(&dialog, kIdBack, kIdNext, kIdCancelButton, kIdDone, kIdTitle, kIdDescription,
                      kIdVersion, kStrBackButton, kStrNextButton, kStrCancelButton, kStrDoneButton,
                      captionTextId, std::move(profile));
    PreviewControl control(&frame);
    g_wizardControl = &control;
    if (!dialog.Create()) {
        std::fprintf(stderr, "fernwick-wizard-preview: %s\n", dialog.GetCreateProblem().c_str());
        return 1;
    }
    frame.SetVersionText(u"Version: 2_14, 2026-11-30. Boot: 7");

    if (outDir.empty()) {
        dialog.DoModal();
        return 0;
    }
    control.startWorkerOnShow = false;
    dialog.ShowModeless();
    const std::string prefix = outDir + "/profile-" + std::to_string(productIndex);
    bool ok = Save(dialog, prefix + "-combo.png");
    // Next leads from the language page to the method page, and the second one below to the
    // updating page.
    control.HandleEvent(kEventNext);
    // Save stands before && ok so that a failed picture does not keep the later ones from being
    // written.
    ok = Save(dialog, prefix + "-radio.png") && ok;
    control.HandleEvent(kEventNext);
    PreviewControl::SetProgress(static_cast<ProgressBarPage*>(control.GetPage(kUpdatingPage)), 62);
    ok = Save(dialog, prefix + "-progress.png") && ok;
    return ok ? 0 : 1;
}

} // namespace
} // namespace fernwick

int main(int argc, char** argv) {
    return fernwick::Run(argc, argv);
}
