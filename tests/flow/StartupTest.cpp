// The program's start-up: a missing or damaged package ends it with one message
// and no wizard; a good one shows the wizard and tears everything down
// afterwards; started without a package it asks for the package folder first.

#include "app/FernwickApp.h"
#include "app/PackageFolderChoice.h"
#include "platform/os/WorkingFolder.h"
#include "platform/ui/FolderChooser.h"
#include "tests/flow/WizardFlowHarness.h"
#include "tests/support/Environment.h"
#include "tests/support/ToolRun.h"

#include <algorithm>
#include <deque>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fernwick {
namespace {

struct Message {
    WideString text;
    WideString caption;
    std::string details;
};

// Start-up with the message box recorded and the modal dialog driven by the test.
class RecordingApp : public CFernwickApp {
public:
    explicit RecordingApp(bool folderGiven = false) : CFernwickApp("fernwick", folderGiven) {}
    std::vector<Message> messages;
    std::function<void(CFernwickDlg&)> drive;
    int dialogs = 0;

protected:
    void ShowStartupFailure(const WideString& text, const WideString& caption,
                            const std::string& details) override {
        messages.push_back({text, caption, details});
    }
    void RunModal(CFernwickDlg& dialog) override {
        ++dialogs;
        if (drive) {
            drive(dialog);
        }
    }
};

// The folder chooser of the dialog layer, answered by the test: each question
// takes the next answer (none: cancelled) and is recorded.
class ScriptedChooser : public ui::FolderChooser {
public:
    std::optional<std::string> ChooseFolder(const WideString& title,
                                            const std::string& startFolder) override {
        questions.emplace_back(title, startFolder);
        if (answers.empty()) {
            ADD_FAILURE() << "the folder chooser was asked unexpectedly";
            return std::nullopt;
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<std::pair<WideString, std::string>> questions;
};

// A path as the program writes it in its messages: Windows names the working
// folder with its own separator.
std::string AsSystemWritesIt(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// Shows the wizard, hands back its version line and ends it with Cancel and Done.
std::string VersionLineThenCancel(CFernwickDlg& dialog) {
    EXPECT_TRUE(dialog.Create());
    dialog.ShowModeless();
    ui::Dialog::ProcessEvents();
    const std::string line = Utf8FromWide(dialog.FindControl(kIdVersion)->GetText());
    dialog.FindControl(kIdCancelButton)->Click();
    dialog.FindControl(kIdDone)->Click();
    return line;
}

// Where the user's configuration folder comes from.
#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// Runs start-up in `folder` as the working directory, with the folder chooser
// answered by the test and the user's configuration folder inside `folder`.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = CurrentWorkingFolder();
        const char* config = std::getenv(kConfigVariable);
        previousConfig = config != nullptr ? std::optional<std::string>(config) : std::nullopt;
        test::SetEnvironment(kConfigVariable, folder.File("config"));
        ui::SetFolderChooser(&chooser);
    }
    void TearDown() override {
        ui::SetFolderChooser(nullptr);
        if (previousConfig) {
            test::SetEnvironment(kConfigVariable, *previousConfig);
        } else {
            test::UnsetEnvironment(kConfigVariable);
        }
        EXPECT_TRUE(ChangeWorkingFolder(previous));
        SetStringLanguage(kLanguageEnglish);
    }
    int RunIn(const std::string& at, RecordingApp& app) {
        EXPECT_TRUE(ChangeWorkingFolder(at));
        const int status = app.InitInstance();
        EXPECT_TRUE(ChangeWorkingFolder(previous));
        return status;
    }

    test::TemporaryFolder folder;
    std::string previous;
    std::optional<std::string> previousConfig;
    ScriptedChooser chooser;
};

TEST_F(StartupTest, AMissingOrDamagedPackageEndsWithOneMessageAndNoWizard) {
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
    const struct {
        const char* how;
        int textId;
        const char* germanStart;
        const char* reasonNames; // the file the details name
    } cases[] = {
        {"no config.ini", 309, "Im gewählten Ordner wurde kein Update-Paket", "config.ini"},
        {"changed config.ini", 215, "Die Update-Datei", "config.ini"},
        {"no boot update file", 215, "Die Update-Datei", "boot.ldf"},
        {"a damaged main file", 215, "Die Update-Datei", "main.ldf"},
    };
    test::TestPackage package;
    package.absolutePaths = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string at = folder.File(c.how);
        ASSERT_TRUE(test::WriteTestPackage(at, package));
        damage(at, c.how);
        SetStringLanguage(kLanguageGerman); // the language start-up finds
        RecordingApp app(/*packageFolderGiven=*/true);
        EXPECT_EQ(RunIn(at, app), 1);
        ASSERT_EQ(app.messages.size(), 1u);
        EXPECT_EQ(app.messages[0].text, LoadLocalizedString(c.textId));
        EXPECT_EQ(Utf8FromWide(app.messages[0].text).rfind(c.germanStart, 0), 0u);
        EXPECT_EQ(app.messages[0].caption, u"fernwick");
        EXPECT_NE(app.messages[0].details.find(c.reasonNames), std::string::npos)
            << "the details say what is wrong: " << app.messages[0].details;
        EXPECT_NE(app.messages[0].details.find(AsSystemWritesIt(at)), std::string::npos)
            << "the details say where: " << app.messages[0].details;
        EXPECT_EQ(app.dialogs, 0);
        EXPECT_EQ(g_wizardControl, nullptr);
        EXPECT_TRUE(chooser.questions.empty()) << "a folder given is never asked for";
    }
}

TEST_F(StartupTest, WithoutAPackageTheUserChoosesItsFolderFirst) {
    test::TestPackage package;
    package.absolutePaths = false;
    const std::string packageFolder = folder.File("package");
    ASSERT_TRUE(test::WriteTestPackage(packageFolder, package));
    const std::string empty = folder.File("empty");
    std::filesystem::create_directories(empty);
    const std::string home = folder.File("home");
    std::filesystem::create_directories(home);

    // Cancelled: quietly ends with status 1, nothing remembered.
    {
        chooser.answers = {std::nullopt};
        RecordingApp app;
        EXPECT_EQ(RunIn(home, app), 1);
        ASSERT_EQ(chooser.questions.size(), 1u);
        EXPECT_EQ(chooser.questions[0].first, LoadLocalizedString(308));
        EXPECT_EQ(chooser.questions[0].second, "") << "nothing chosen before";
        EXPECT_TRUE(app.messages.empty()) << "a cancelled choice is not an error";
        EXPECT_EQ(app.dialogs, 0);
    }
    // A package chosen: the wizard runs on it, and the choice is kept.
    {
        chooser.answers = {packageFolder};
        RecordingApp app;
        app.drive = [](CFernwickDlg& dialog) {
            EXPECT_EQ(VersionLineThenCancel(dialog).rfind("Version: 412_", 0), 0u)
                << "the wizard reads the chosen package";
        };
        EXPECT_EQ(RunIn(home, app), 0);
        EXPECT_EQ(app.dialogs, 1);
        EXPECT_TRUE(app.messages.empty());
        EXPECT_EQ(PackageFolderChoice().LastFolder(), packageFolder);
    }
    // The next start opens the chooser there; a folder without a package (or no
    // folder at all) is told as missing, with the reason in the details, and the
    // chooser asks again, still opening at the last package's folder; cancel ends.
    {
        chooser.questions.clear();
        chooser.answers = {empty, folder.File("gone"), std::nullopt};
        RecordingApp app;
        EXPECT_EQ(RunIn(home, app), 1);
        ASSERT_EQ(chooser.questions.size(), 3u);
        for (const auto& question : chooser.questions) {
            EXPECT_EQ(question.second, packageFolder) << "a wrong folder is not remembered";
        }
        ASSERT_EQ(app.messages.size(), 2u);
        EXPECT_EQ(app.messages[0].text, LoadLocalizedString(309));
        EXPECT_NE(app.messages[0].details.find(AsSystemWritesIt(empty)), std::string::npos)
            << app.messages[0].details;
        EXPECT_NE(app.messages[0].details.find("config.ini"), std::string::npos);
        EXPECT_EQ(app.messages[1].text, LoadLocalizedString(309));
        EXPECT_EQ(app.dialogs, 0);
        EXPECT_EQ(PackageFolderChoice().LastFolder(), packageFolder);
    }
    // Asked again after a wrong folder, the package's folder starts the wizard.
    {
        chooser.questions.clear();
        chooser.answers = {empty, packageFolder};
        RecordingApp app;
        app.drive = [](CFernwickDlg& dialog) { VersionLineThenCancel(dialog); };
        EXPECT_EQ(RunIn(home, app), 0);
        EXPECT_EQ(chooser.questions.size(), 2u);
        EXPECT_EQ(app.messages.size(), 1u);
        EXPECT_EQ(app.dialogs, 1);
    }
}

TEST(PackageFolderChoice, PassesOverAMemoryThatIsNotAFolderItCanUse) {
    test::TemporaryFolder folder;
    const std::string memory = folder.File("last");
    const std::string existing = folder.File("existing");
    std::filesystem::create_directories(existing);
    const struct {
        const char* name;
        std::string contents;
        std::string expected;
    } cases[] = {
        {"a folder", existing + "\n", existing},
        {"a folder gone since", folder.File("gone") + "\n", ""},
        {"a relative path", "existing\n", ""},
        {"two lines", existing + "\n/tmp\n", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(memory, c.contents));
        EXPECT_EQ(PackageFolderChoice(memory).LastFolder(), c.expected);
    }
#ifndef _WIN32
    ::mkfifo(folder.File("fifo").c_str(), 0600);
    EXPECT_EQ(PackageFolderChoice(folder.File("fifo")).LastFolder(), "")
        << "a pipe is never waited on";
#endif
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
        EXPECT_EQ(g_wizardControl->GetCurrentPageId(), kPageLanguage);
        EXPECT_EQ(Utf8FromWide(dialog.FindControl(kIdVersion)->GetText()).rfind("Version: 412_", 0),
                  0u)
            << "the load files are found relative to the package folder";
        dialog.FindControl(kIdCancelButton)->Click();
        EXPECT_EQ(g_wizardControl->GetCurrentPageId(), kPageCancelled);
        dialog.FindControl(kIdDone)->Click();
        EXPECT_FALSE(dialog.IsRunning());
    };
    EXPECT_EQ(RunIn(at, app), 0);
    EXPECT_EQ(app.dialogs, 1);
    EXPECT_TRUE(app.messages.empty());
    EXPECT_EQ(g_wizardControl, nullptr) << "the controller is gone after the dialog";
}

TEST(FernwickProgram, TakesOnePackageFolder) {
    test::TemporaryFolder folder;
    const auto run = [&](const std::string& arguments) {
#ifdef _WIN32
        std::vector<std::string> line = {test::BuiltProgram(FERNWICK_PATH)};
        for (std::string& word : test::Words(arguments)) {
            line.push_back(std::move(word));
        }
        return test::RunProgram(folder, line, {}, {}, 60);
#else
        return test::RunShell(folder, std::string(FERNWICK_PATH) + " " + arguments);
#endif
    };
    EXPECT_EQ(run("--help").exitCode, 0);
    EXPECT_EQ(run("/nonexistent-package-folder").exitCode, 2);
    EXPECT_EQ(run("a b").exitCode, 2);
    EXPECT_EQ(run("--frobnicate").exitCode, 2);
    // A folder is taken as it is named, in any script (on Windows main()'s
    // arguments come in the ANSI code page, which garbles both): the reason it
    // cannot be opened names it.
    for (const std::string name : {"J\u00fcrgen", "\u7ebf\U0001F9F5"}) {
        SCOPED_TRACE(name);
        const test::ToolRun missing = run("/nonexistent/" + name);
        EXPECT_EQ(missing.exitCode, 2);
        EXPECT_NE(missing.err.find("/nonexistent/" + name), std::string::npos) << missing.err;
    }
}

} // namespace
} // namespace fernwick
