#pragma once

// The real wizard (dialog, frame, boot protocol and FernwickControl) on a package
// the test writes, with fernwick-sim as a separate process for machines, drives
// from a fixture and a clock whose waits take no time. Buttons and options are
// pressed through the dialog as a user's clicks would be; the test waits for pages
// while the dialog's events are handled, so the workers' synchronous
// notifications get through.

#include "app/FernwickDlg.h"
#include "flow/FernwickControl.h"
#include "history/UpdateHistory.h"
#include "platform/os/Clock.h"
#include "platform/os/DriveFolder.h"
#include "platform/os/Drives.h"
#include "platform/ui/Accessibility.h"
#include "resources/ResourceIds.h"
#include "tests/support/Environment.h"
#ifdef _WIN32
#include "tests/support/MessageWait.h"
#endif
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestPackage.h"
#include "text/LocalizedStrings.h"
#include "text/StringIds.h"
#include "wizard/WizardFrame.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace fernwick::test {

// Drives set by the test; listed by the wizard's worker.
class FixtureDrives : public DriveSource {
public:
    bool ListDrives(std::vector<Drive>& drives) override {
        std::lock_guard guard(mutex_);
        drives = drives_;
        ++listings_;
        return true;
    }
    int Listings() {
        std::lock_guard guard(mutex_);
        return listings_;
    }
    void Set(std::vector<Drive> drives) {
        std::lock_guard guard(mutex_);
        drives_ = std::move(drives);
    }

private:
    std::mutex mutex_;
    std::vector<Drive> drives_;
    int listings_ = 0;
};

// The instant clock, except that while it is held every sleep waits (in real
// time, at most a minute) until it is released: a worker can be kept in its
// last moments while the test clicks.
class HoldingClock : public InstantClock {
public:
    void Sleep(int64_t milliseconds) override {
        {
            std::unique_lock lock(mutex_);
            ++sleeping_;
            released_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; });
            --sleeping_;
        }
        InstantClock::Sleep(milliseconds);
    }
    void Hold() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Workers waiting in a held sleep now.
    int Sleeping() {
        std::lock_guard guard(mutex_);
        return sleeping_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int sleeping_ = 0;
};

// The device a folder is on, as a drive list tells it; 0 when it is no folder.
inline uint64_t DeviceOfFolder(const std::string& path) {
    const auto folder = DriveFolder::Open(path, nullptr);
    return folder ? folder->Device() : 0;
}
inline Drive RemovableDrive(const std::string& mountPoint) {
    return Drive{
        mountPoint, "/dev/sdz1", "vfat", DriveType::Removable, "", 0, DeviceOfFolder(mountPoint)};
}
inline Drive FixedDrive(const std::string& mountPoint) {
    return Drive{
        mountPoint, "/dev/vdz1", "ext4", DriveType::Fixed, "", 0, DeviceOfFolder(mountPoint)};
}

// The demo package (12 MB, every section) with config.ini rewritten to name the
// load files by absolute path and to carry `configLines` as well.
inline bool WriteDemoPackageWith(const std::string& folder, const std::string& configLines) {
    std::string problem;
    if (!WriteDemoPackage(folder, "K61", problem)) {
        return false;
    }
    const std::string config = "[UpdateInformation]\r\nProduct=K61\r\nFile=" + folder +
                               "/main.ldf\r\nBootUpdateFile=" + folder + "/bootupdate.ldf\r\n" +
                               configLines;
    std::string signedConfig;
    return SignConfigurationText(config, signedConfig) &&
           WriteWholeFile(folder + "/config.ini", signedConfig);
}

// The wizard's controller, noting every page it shows and every machine line a
// task's status put on a page (a line can be there for less time than a test
// takes to look again).
class PageNotingControl : public FernwickControl {
public:
    using FernwickControl::FernwickControl;
    void OnPageShown(WizardPage* page) override {
        shown.push_back(page ? page->GetId() : -1);
        FernwickControl::OnPageShown(page);
    }
    void OnTaskStatus(WizardPage* page) override {
        FernwickControl::OnTaskStatus(page);
        for (const WideString& line : GetMachineLines()) {
            statusLines.insert(Utf8FromWide(line));
        }
    }
    std::vector<int> shown;
    std::set<std::string> statusLines;
};

class WizardFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.File("sim"));
        SetEnvironment("FERNWICK_EMULATOR_DIR", folder.File("sim"));
        SetCurrentClock(&clock);
        SetCurrentDriveSource(&drives);
        SetStringLanguage(kLanguageEnglish);
        SetEnvironment(kStateFolderVariable, folder.File("state"));
    }
    void TearDown() override {
        clock.Release();
        Teardown();
        simulator.reset();
        SetCurrentDriveSource(nullptr);
        SetCurrentClock(nullptr);
        UnsetEnvironment("FERNWICK_EMULATOR_DIR");
        UnsetEnvironment(kStateFolderVariable);
        SetStringLanguage(kLanguageEnglish);
    }

    // The update history the wizard wrote during the test.
    std::vector<nlohmann::json> History() const {
        std::vector<nlohmann::json> entries;
        int skipped = 0;
        EXPECT_TRUE(ReadHistory(folder.File("state/fernwick/history.jsonl"), entries, &skipped));
        EXPECT_EQ(skipped, 0);
        return entries;
    }

    // Builds the wizard on the package in `packageFolder` and starts it.
    void Start(const std::string& packageFolder) {
        ASSERT_TRUE(configuration.Load(packageFolder + "/config.ini"));
        auto profile = CreateModelProfile(configuration.GetProductIndex());
        dialog = std::make_unique<CFernwickDlg>(profile->DialogTemplateId);
        dialog->SetProfile(profile.get());
        const int captionTextId = profile->CaptionTextId;
        frame = std::make_unique<WizardFrame>(dialog.get(), kIdBack, kIdNext, kIdCancelButton,
                                              kIdDone, kIdTitle, kIdDescription, kIdVersion,
                                              kStrBackButton, kStrNextButton, kStrCancelButton,
                                              kStrDoneButton, captionTextId, std::move(profile));
        protocol = std::make_unique<BootProtocol>(configuration.GetUsbProductId());
        control = std::make_unique<PageNotingControl>(&configuration, frame.get(), protocol.get(),
                                                      dialog.get());
        ASSERT_TRUE(dialog->Create()) << dialog->GetCreateProblem();
        dialog->ShowModeless();
        ui::Dialog::ProcessEvents();
    }

    // A small package (see TestPackage) written into the test's folder, then Start.
    void StartSmall(const TestPackage& package) {
        ASSERT_TRUE(WriteTestPackage(folder.File("package"), package));
        Start(folder.File("package"));
    }

    void Teardown() {
        if (control) {
            control->StopTasks();
        }
        control.reset();
        frame.reset();
        protocol.reset();
        dialog.reset();
    }

    // Emulated machines: settings over fernwick-sim's own defaults.
    void StartMachines(const std::vector<nlohmann::json>& machines,
                       const nlohmann::json& defaults = nlohmann::json::object()) {
        simulator.reset();
        const nlohmann::json config = {{"default", defaults}, {"machines", machines}};
        ASSERT_TRUE(WriteWholeFile(folder.File("sim.json"), config.dump()));
        simulator.emplace(FERNWICK_SIM_PATH, folder.File("sim"), static_cast<int>(machines.size()),
                          folder.File("record.json"), folder.File("sim.json"));
        ASSERT_TRUE(simulator->Ready());
    }
    // Stops the machines and reads what they received.
    nlohmann::json StopMachines() {
        simulator.reset();
        std::string text;
        EXPECT_TRUE(ReadWholeFile(folder.File("record.json"), text, 1 << 24));
        return nlohmann::json::parse(text, nullptr, false);
    }

    int Page() const { return control->GetCurrentPageId(); }

    // Handles the dialog's events until `condition` holds (real time, at most
    // `seconds`; four times that under Windows, whose emulated machines talk
    // through the Wine server, several times slower than sockets, and three times
    // in a sanitizer build, whose code runs some times slower and whose suites run
    // several at a time per core).
    template <typename Condition>
    bool WaitUntil(Condition condition, int seconds = 60) {
#ifdef _WIN32
        seconds *= 4;
#endif
#ifdef FERNWICK_SANITIZED_BUILD
        seconds *= 3;
#endif
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            ui::Dialog::ProcessEvents();
#ifdef _WIN32
            // The conditions change with the tasks' notifications, which are
            // messages: wait for one (or a little while, for a worker's state).
            test::WaitForThreadMessage(10);
#else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
        }
        ui::Dialog::ProcessEvents();
        return true;
    }
    // Waits for page `id` to be shown with no task of the page before still running.
    bool WaitForPage(int id, int seconds = 60) {
        return WaitUntil([&] { return Page() == id; }, seconds);
    }
    // Waits until no task runs.
    bool WaitForTasks(int seconds = 60) {
        return WaitUntil([&] { return !control->HasRunningTask(); }, seconds);
    }

    ui::Control* Find(int id) const {
        return dialog->FindControl(id);
    }
    bool IsUsable(int id) const {
        const ui::Control* control_ = Find(id);
        return control_ != nullptr && control_->IsVisible() && control_->IsEnabled();
    }
    // A click on a button of the dialog, as a user's; fails the test when the
    // button cannot be pressed.
    void Press(int id) {
        ASSERT_TRUE(IsUsable(id)) << "button " << id << " cannot be pressed on page " << Page();
        control->shown.clear();
        Find(id)->Click();
        ui::Dialog::ProcessEvents();
    }
    // The page the last press (or key) showed, even when a task of that page has
    // already moved on from it (a check that finds its machines at once); -1 for none.
    int PageShownByPress() const {
        return control->shown.empty() ? -1 : control->shown.front();
    }
    void Next() {
        Press(kIdNext);
    }
    void Back() {
        Press(kIdBack);
    }
    void Cancel() {
        Press(kIdCancelButton);
    }
    void Done() {
        Press(kIdDone);
    }
    // Clicks the option `index` of a radio button page.
    void Choose(int index) {
        ui::Control* option = Find(kIdFirstRadio + index);
        ASSERT_NE(option, nullptr) << "no option " << index << " on page " << Page();
        option->Click();
        ui::Dialog::ProcessEvents();
    }
    // Chooses item `index` of the page's drop-down list.
    void ChooseItem(int index) {
        ui::Control* list = Find(kIdComboBox);
        ASSERT_NE(list, nullptr) << "no list on page " << Page();
        list->ChooseItem(index);
        ui::Dialog::ProcessEvents();
    }
    // From the language page along the stick route (no removal required) to the
    // drive page.
    void WalkToDrivePage() {
        Next();
        Choose(1);
        Next();
        ASSERT_EQ(Page(), kPageRemovalOptional);
        Next();
        ASSERT_EQ(Page(), kPageChooseDrive);
    }
    // The small package with one removable drive mounted at `stick`, walked to the
    // drive page until that drive is chosen and Next can be pressed. Call it under
    // ASSERT_NO_FATAL_FAILURE.
    void StartOnTheDrivePage(const std::string& stick) {
        drives.Set({RemovableDrive(stick)});
        StartSmall(TestPackage{});
        ASSERT_NO_FATAL_FAILURE(WalkToDrivePage());
        ASSERT_TRUE(WaitUntil([&] { return IsUsable(kIdNext); }));
    }
    // From the page before the personal-files question along the cable route:
    // Next, "Yes" to removing the files (on removalPage, or on either removal
    // page when none is given), Next, "Yes" to starting, Next. Ends on the
    // updating page; updateStartedAt is the clock's time as the last Next
    // started the update. Call it under ASSERT_NO_FATAL_FAILURE.
    void ConfirmRemovalAndStartUpdating(std::optional<int> removalPage = std::nullopt) {
        Next();
        if (removalPage) {
            ASSERT_EQ(Page(), *removalPage);
        } else {
            ASSERT_TRUE(Page() == kPageRemovalRequired || Page() == kPageRemovalOptional)
                << "on page " << Page();
        }
        Choose(0);
        Next();
        ASSERT_EQ(Page(), kPageStartUpdating);
        Choose(0);
        updateStartedAt = clock.NowMilliseconds();
        Next();
        ASSERT_EQ(Page(), kPageUpdating);
    }
    std::vector<std::string> ListItems() const {
        std::vector<std::string> items;
        if (const ui::Control* list = Find(kIdComboBox)) {
            for (int i = 0; i < list->GetCount(); ++i) {
                items.push_back(Utf8FromWide(list->GetItemText(i)));
            }
        }
        return items;
    }
    std::string SelectedItem() const {
        const ui::Control* list = Find(kIdComboBox);
        return list && list->GetCurSel() >= 0 ? Utf8FromWide(list->GetItemText(list->GetCurSel()))
                                              : std::string();
    }
    // With FERNWICK_SCREENSHOT_DIR set (for a look under Xvfb), a picture of the
    // dialog as it is now, numbered in the order taken.
    void Snapshot(const std::string& name) {
        const char* shots = std::getenv("FERNWICK_SCREENSHOT_DIR");
        if (shots == nullptr || *shots == '\0') {
            return;
        }
        ui::Dialog::ProcessEvents();
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a '/' before its row.
        std::replace(test.begin(), test.end(), '/', '-');
        ++snapshots_;
        const std::string number = (snapshots_ < 10 ? "0" : "") + std::to_string(snapshots_);
        EXPECT_TRUE(ui::SaveImagePng(dialog->Grab(), std::string(shots) + "/" + test + "-" +
                                                         number + "-" + name + ".png"));
    }
    std::string Text(int id) const {
        const ui::Control* control_ = Find(id);
        return control_ ? Utf8FromWide(control_->GetText()) : std::string();
    }
    // The lines a page shows below its description (labels of no id of their
    // own), as a screen reader reads them.
    std::vector<std::string> NoteLines() const {
        std::vector<std::string> lines;
        for (const ui::AccessibleItem& item : ui::ReadAccessibleChildren(*dialog)) {
            if (item.role == ui::AccessibleRole::Label && item.controlId == ui::kNoControlId &&
                item.visible) {
                lines.push_back(Utf8FromWide(item.name));
            }
        }
        return lines;
    }

    TemporaryFolder folder;
    HoldingClock clock;
    FixtureDrives drives;
    Configuration configuration;
    std::unique_ptr<CFernwickDlg> dialog;
    std::unique_ptr<WizardFrame> frame;
    std::unique_ptr<BootProtocol> protocol;
    std::unique_ptr<PageNotingControl> control;
    std::optional<SimulatorProcess> simulator;
    int64_t updateStartedAt = 0;
    int snapshots_ = 0;
};

} // namespace fernwick::test
