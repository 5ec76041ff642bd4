/*
 * Gives a test a dialog, a frame and a controller whose answers the test itself chooses. A test
 * derived from WizardHarness may call Build again for another product, then adds pages, sets
 * targets and calls Start. The recording pages and the controller refer to the fixture's one log,
 * so their entries stand in call order. Teardown takes the objects apart in the reverse order of
 * their making.
 */
#pragma once

// A wizard dialog with a recording controller: every hook, every NextPageId
// question and every Show/Hide of a page goes into one log, so tests can state
// the order of a whole event.

#include "app/FernwickDlg.h"
#include "resources/ResourceIds.h"
#include "text/LocalizedStrings.h"
#include "wizard/ModelProfile.h"
#include "wizard/WizardControl.h"
#include "wizard/WizardFrame.h"
#include "wizard/WizardPage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fernwick::testing {

using Log = std::vector<std::string>;

inline std::string PageName(const WizardPage* page) {
    return page ? std::to_string(page->GetId()) : "none";
}

class RecordingPage : public WizardPage {
public:
    RecordingPage(Log& log_, int id, unsigned flags, int titleId = 130, int descriptionId = 131)
        : WizardPage(id, titleId, descriptionId, flags), log(log_) {}

    // The entry goes in before the base class runs, so whatever that call logs in turn stands
    // after it.
    bool Show(WizardFrame& frame) override {
        log.push_back("Show " + std::to_string(GetId()));
        return WizardPage::Show(frame);
    }
    bool Hide(WizardFrame& frame) override {
        log.push_back("Hide " + std::to_string(GetId()));
        return WizardPage::Hide(frame);
    }

private:
    Log& log;
};

class RecordingControl : public WizardControl {
public:
    RecordingControl(WizardFrame* frame_, Log& log_) : WizardControl(frame_), log(log_) {}

    // Target of each navigation kind; Start goes to page 0 unless set.
    std::map<unsigned, int> targets{{kEventStart, 0}};
    // Called from OnTaskFinished, for tests that end the dialog from a worker.
    std::function<void()> onTaskFinished;

    int NextPageId(unsigned kind) override {
        log.push_back("NextPageId " + std::to_string(kind));
        // The contains test keeps operator[] from adding the kind with page 0; a kind without a
        // target answers -1 and leaves the map as it was.
        return targets.contains(kind) ? targets[kind] : -1;
    }
    void OnPageShowing(WizardPage* page) override {
        log.push_back("Showing " + PageName(page) + " current " + std::to_string(currentPageId));
    }
    void OnPageHidden(WizardPage* page) override { log.push_back("Hidden " + PageName(page)); }
    void OnPageShown(WizardPage* page) override { log.push_back("Shown " + PageName(page)); }
    void OnPageLeaving(WizardPage* page) override { log.push_back("Leaving " + PageName(page)); }
    void OnControlChanged(WizardPage* page) override {
        log.push_back("ControlChanged " + PageName(page));
    }
    void OnTaskProgress(WizardPage* page) override {
        log.push_back("TaskProgress " + PageName(page));
    }
    void OnTaskFinished(WizardPage* page) override {
        log.push_back("TaskFinished " + PageName(page));
        if (onTaskFinished) {
            onTaskFinished();
        }
    }
    void OnTaskStatus(WizardPage* page) override { log.push_back("TaskStatus " + PageName(page)); }

    bool IsFocusDone() const { return focusDone; }

private:
    Log& log;
};

// Builds the dialog, frame and controller for one product index; pages are
// added by the test before Start().
class WizardHarness : public ::testing::Test {
protected:
    void SetUp() override { Build(1); }

    void Build(int productIndex) {
        // SetUp has already built product 1 when a test calls Build again. The old objects go
        // first, and clearing the log after them drops anything logged on their way out.
        Teardown();
        log.clear();
        SetStringLanguage(kLanguageEnglish);
        dialog = std::make_unique<CFernwickDlg>(kWizardDialogTemplateId);
        auto profile = CreateModelProfile(productIndex);
        // The dialog gets the bare pointer, while the unique_ptr is handed on to the frame below.
        // Moving the unique_ptr does not move the profile itself, so the address stays the same.
        dialog->SetProfile(profile.get());
        frame = std::make_unique<WizardFrame>(
            dialog.get(), kIdBack, kIdNext, kIdCancelButton, kIdDone, kIdTitle, kIdDescription,
            kIdVersion, 137, 138, 139, 140, profile->CaptionTextId, std::move(profile));
        control = std::make_unique<RecordingControl>(frame.get(), log);
        g_wizardControl = control.get();
    }

    void TearDown() override {
        Teardown();
        SetStringLanguage(kLanguageEnglish);
    }

    void Teardown() {
        // The controller was given the frame and the frame the dialog, so each goes before what it
        // was given. On the first Build all three are empty and the resets do nothing.
        control.reset();
        g_wizardControl = nullptr;
        frame.reset();
        dialog.reset();
    }

    template <typename Page>
    Page* Add(std::unique_ptr<Page> page) {
        // The raw pointer is taken before the move empties `page`. AddPage is handed a named
        // unique_ptr of the base type, so the derived one is converted first.
        Page* raw = page.get();
        std::unique_ptr<WizardPage> base = std::move(page);
        EXPECT_TRUE(control->AddPage(base));
        return raw;
    }

    RecordingPage* AddRecording(int pageId, unsigned flags) {
        return Add(std::make_unique<RecordingPage>(log, pageId, flags));
    }

    // Creates the dialog, which sends Start from its initialisation.
    void Start() {
        ASSERT_TRUE(dialog->Create()) << dialog->GetCreateProblem();
        dialog->ShowModeless();
        ui::Dialog::ProcessEvents();
    }

    ui::Control* Find(int id) const { return dialog->FindControl(id); }

    Log log;
    std::unique_ptr<CFernwickDlg> dialog;
    std::unique_ptr<WizardFrame> frame;
    std::unique_ptr<RecordingControl> control;
};

} // namespace fernwick::testing
