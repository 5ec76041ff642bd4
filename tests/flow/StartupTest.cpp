// The program's start-up: a damaged package ends it with one message and no
// wizard; a good one shows the wizard and tears everything down afterwards.

#include "app/FernwickApp.h"
#include "tests/flow/WizardFlowHarness.h"

#include <sys/wait.h>
#include <unistd.h>

namespace fernwick {
namespace {

// Start-up with the message box recorded and the modal dialog driven by the test.
class RecordingApp : public CFernwickApp {
public:
    RecordingApp() : CFernwickApp("fernwick") {}
    std::vector<std::pair<WideString, WideString>> messages;
    std::function<void(CFernwickDlg&)> drive;
    int dialogs = 0;

protected:
    void ShowStartupFailure(const WideString& text, const WideString& caption) override {
        messages.emplace_back(text, caption);
    }
    void RunModal(CFernwickDlg& dialog) override {
        ++dialogs;
        if (drive) {
            drive(dialog);
        }
    }
};

// Runs start-up in `folder` as the working directory.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char* here = ::getcwd(nullptr, 0);
        previous = here;
        std::free(here);
    }
    void TearDown() override {
        EXPECT_EQ(::chdir(previous.c_str()), 0);
        SetStringLanguage(kLanguageEnglish);
    }
    int RunIn(const std::string& at, RecordingApp& app) {
        EXPECT_EQ(::chdir(at.c_str()), 0);
        const int status = app.InitInstance();
        EXPECT_EQ(::chdir(previous.c_str()), 0);
        return status;
    }

    test::TemporaryFolder folder;
    std::string previous;
};

TEST_F(StartupTest, ADamagedPackageEndsWithOneMessageAndNoWizard) {
    const auto damage = [](const std::string& at, const std::string& how) {
        if (how == "no config.ini") {
            std::filesystem::remove(at + "/config.ini");
        } else if (how == "changed config.ini") {
            std::string text;
            ReadWholeFile(at + "/config.ini", text, 4096);
            text.replace(text.find("K61"), 3, "K62");
            WriteWholeFile(at + "/config.ini", text);
        } else if (how == "no boot update file") {
            std::filesystem::remove(at + "/boot.ldf");
        } else if (how == "a damaged main file") {
            std::string bytes;
            ReadWholeFile(at + "/main.ldf", bytes, 1 << 24);
            bytes[bytes.size() - 100] ^= 0x10;
            WriteWholeFile(at + "/main.ldf", bytes);
        }
    };
    test::TestPackage package;
    package.absolutePaths = false;
    for (const char* how :
         {"no config.ini", "changed config.ini", "no boot update file", "a damaged main file"}) {
        SCOPED_TRACE(how);
        const std::string at = folder.File(how);
        ASSERT_TRUE(test::WriteTestPackage(at, package));
        damage(at, how);
        SetStringLanguage(kLanguageGerman); // the language start-up finds
        RecordingApp app;
        EXPECT_EQ(RunIn(at, app), 1);
        ASSERT_EQ(app.messages.size(), 1u);
        EXPECT_EQ(app.messages[0].first, LoadLocalizedString(215));
        EXPECT_EQ(Utf8FromWide(app.messages[0].first).rfind("Die Update-Datei", 0), 0u);
        EXPECT_EQ(app.messages[0].second, u"fernwick");
        EXPECT_EQ(app.dialogs, 0);
        EXPECT_EQ(g_wizardControl, nullptr);
    }
}

TEST_F(StartupTest, AGoodPackageShowsTheWizardAndTearsDown) {
    test::TestPackage package;
    package.absolutePaths = false; // names relative to the package folder, as shipped
    const std::string at = folder.File("package");
    ASSERT_TRUE(test::WriteTestPackage(at, package));
    RecordingApp app;
    app.drive = [](CFernwickDlg& dialog) {
        ASSERT_NE(FernwickControl::Current(), nullptr);
        ASSERT_TRUE(dialog.Create());
        dialog.ShowModeless();
        ui::Dialog::ProcessEvents();
        EXPECT_EQ(g_wizardControl->GetCurrentPageId(), 0);
        EXPECT_EQ(Utf8FromWide(dialog.FindControl(kIdVersion)->GetText()).rfind("Version: 412_", 0),
                  0u)
            << "the load files are found relative to the package folder";
        dialog.FindControl(kIdCancelButton)->Click();
        EXPECT_EQ(g_wizardControl->GetCurrentPageId(), 17);
        dialog.FindControl(kIdDone)->Click();
        EXPECT_FALSE(dialog.IsRunning());
    };
    EXPECT_EQ(RunIn(at, app), 0);
    EXPECT_EQ(app.dialogs, 1);
    EXPECT_TRUE(app.messages.empty());
    EXPECT_EQ(g_wizardControl, nullptr) << "the controller is gone after the dialog";
}

TEST(FernwickProgram, TakesOnePackageFolder) {
    const std::string program = FERNWICK_PATH;
    const auto run = [&](const std::string& arguments) {
        const int status = std::system((program + " " + arguments + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("/nonexistent-package-folder"), 2);
    EXPECT_EQ(run("a b"), 2);
    EXPECT_EQ(run("--frobnicate"), 2);
}

} // namespace
} // namespace fernwick
