// The wizard dialog: routing of clicks, choices and worker messages to events,
// keys that must not end or advance the wizard, painting of the page picture
// and the colouring of the controls.

#include "tests/wizard/WizardHarness.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/RadioButtonPage.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace fernwick::testing {
namespace {

// ShowDone is left out, so the Done button stays hidden on pages with these flags unless a test
// adds it.
constexpr unsigned kAll = ShowBack | ShowNext | ShowCancel | ShowTitle;

class FernwickDlgTest : public WizardHarness {};

// The mapping is called directly, without starting the dialog; the result 0 means that the command
// raises no event.
TEST_F(FernwickDlgTest, CommandsBecomeEvents) {
    struct CommandCase {
        int id;
        ui::Notification notification;
        unsigned event;
    };
    using ui::Notification;
    // The notification counts as well as the id: 1008 raises an event for SelectionEndOk but not
    // for Clicked, and 1016 for EditChanged but not for Clicked. ui::kIdCancel is a different
    // command from kIdCancelButton and has to stay without an event.
    const CommandCase cases[] = {
        {kIdBack, Notification::Clicked, kEventBack},
        {kIdNext, Notification::Clicked, kEventNext},
        {kIdCancelButton, Notification::Clicked, kEventCancel},
        {kIdDone, Notification::Clicked, kEventDone},
        {1009, Notification::Clicked, kEventControlChanged},
        {1015, Notification::Clicked, kEventControlChanged},
        {1023, Notification::Clicked, kEventControlChanged},
        {1008, Notification::SelectionEndOk, kEventControlChanged},
        {1008, Notification::Clicked, 0},
        {1016, Notification::EditChanged, kEventControlChanged},
        {1020, Notification::EditChanged, kEventControlChanged},
        {1016, Notification::Clicked, 0},
        {1005, Notification::Clicked, 0},
        {1021, Notification::Clicked, 0},
        {1022, Notification::Clicked, 0},
        {ui::kIdCancel, Notification::Clicked, 0},
        {kIdHelp, Notification::Clicked, 0},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(WizardEventOfCommand(c.id, c.notification), c.event) << "command " << c.id;
    }
}

TEST_F(FernwickDlgTest, ClicksAndChoicesReachTheController) {
    auto* radio = Add(std::make_unique<RadioButtonPage>(0, 156, 157, 158, kAll, kIdFirstRadio, 210,
                                                        210, 42, 120, 144));
    radio->AddOption(167, u"yes");
    radio->AddOption(168, u"no");
    auto* combo =
        Add(std::make_unique<ComboBoxPage>(1, 130, 131, kAll, kIdComboBox, 132, 80, 100, 130, 155));
    combo->AddItem(133, u"en");
    // The harness looks the target page up by event alone, so the same two entries serve both
    // pages.
    control->targets[kEventNext] = 1;
    control->targets[kEventBack] = 0;
    Start();
    // Start writes its own entries for the first page; they are dropped so that the comparison
    // covers the clicks alone.
    log.clear();

    // The order matters: the radio buttons belong to page 0, and the list is looked up only after
    // Next has brought page 1 to the screen.
    radio->GetOptionButton(1)->Click();
    Find(kIdNext)->Click();
    Find(kIdComboBox)->ChooseItem(0);
    Find(kIdBack)->Click();
    Find(kIdDone)->Click(); // hidden: a click on a hidden button does nothing
    // The log fixes the order of a page change: the old page is left, the target is asked for, and
    // the new page is shown before the old one is hidden. The current index is still the old one
    // during Showing. The number after NextPageId is the event, 3 for Next and 2 for Back.
    EXPECT_EQ(log, (Log{"ControlChanged 0", "Leaving 0", "NextPageId 3", "Showing 1 current 0",
                        "Shown 1", "Hidden 0", "ControlChanged 1", "Leaving 1", "NextPageId 2",
                        "Showing 0 current 1", "Shown 0", "Hidden 1"}));
}

TEST_F(FernwickDlgTest, EscapeEnterF1AndClosingNeverEndOrAdvanceTheWizard) {
    auto* radio = Add(std::make_unique<RadioButtonPage>(0, 156, 157, 158, kAll, kIdFirstRadio, 210,
                                                        210, 42, 120, 144));
    radio->AddOption(167, u"yes");
    // Next has a valid target, page 0 itself, so a key that did advance the wizard would leave
    // entries in the log.
    control->targets[kEventNext] = 0;
    Start();
    log.clear();

    // The focus goes to a radio button first, because Enter on a focused push button presses it,
    // as the end of this test shows.
    radio->GetOptionButton(0)->SetFocus();
    for (int key : {ui::kKeyEscape, ui::kKeyReturn, ui::kKeyF1}) {
        dialog->PressKey(key);
    }
    dialog->RequestClose();
    // Pending events are run before the checks, so a close that was merely queued would have taken
    // effect by then.
    ui::Dialog::ProcessEvents();
    EXPECT_TRUE(dialog->IsRunning());
    // The message is built only when the check fails, so log.front() is not reached on an empty
    // log.
    EXPECT_TRUE(log.empty()) << log.front();
    // The dialog answers that it has no default button; otherwise Enter on another control could
    // press that button.
    EXPECT_EQ(dialog->SendMessageSync(DM_GETDEFID), kNoDefaultButton);

    Find(kIdNext)->SetFocus();
    dialog->PressKey(ui::kKeyReturn);
    // Entry 0 is "Leaving 0", so the question for the next page is entry 1. The at call throws if
    // the press logged nothing.
    EXPECT_EQ(log.at(1), "NextPageId 3") << "Enter presses the focused push button";
}

// The worker records the log's size straight after each send; the entry has to be there already,
// which shows that the send waited for the handler.
TEST_F(FernwickDlgTest, WorkerMessagesAreHandledOnTheDialogThreadBeforeTheSendReturns) {
    AddRecording(0, kAll);
    Start();
    log.clear();

    std::atomic<bool> done{false};
    std::vector<std::size_t> logSizeAfterSend;
    std::thread worker([&] {
        // 1028 is a message the wizard does not handle: it also returns 0 but logs nothing, so the
        // last two recorded sizes are both 3.
        for (unsigned message : {WM_TASK_PROGRESS, WM_TASK_STATUS, WM_TASK_FINISHED, 1028u}) {
            EXPECT_EQ(dialog->SendMessageSync(message), 0);
            logSizeAfterSend.push_back(log.size());
        }
        // Set after the last send has returned, so the loop below does not stop while the worker
        // still needs an answer.
        done = true;
    });
    // This thread has to keep processing events, since the messages are handled here; without the
    // loop the worker's send would not return and the join would hang.
    while (!done) {
        ui::Dialog::ProcessEvents();
    }
    worker.join();
    EXPECT_EQ(log, (Log{"TaskProgress 0", "TaskStatus 0", "TaskFinished 0"}));
    // Read after the join, so the worker is no longer writing to the vector.
    EXPECT_EQ(logSizeAfterSend, (std::vector<std::size_t>{1, 2, 3, 3}));
}

TEST_F(FernwickDlgTest, DoneFromAWorkerNotificationEndsTheModalDialog) {
    AddRecording(0, kAll | ShowDone);
    // Done is raised inside the handler of the worker's message, so the dialog ends while that
    // send is still waiting for its answer.
    control->onTaskFinished = [this] { control->HandleEvent(kEventDone); };
    // The worker is started first because DoModal blocks this thread. It waits for IsRunning so
    // that its message reaches a dialog whose loop has begun.
    std::thread worker([this] {
        while (!dialog->IsRunning()) {
            std::this_thread::yield();
        }
        dialog->SendMessageSync(WM_TASK_FINISHED);
    });
    EXPECT_EQ(dialog->DoModal(), 0);
    // The join also shows that the worker's send was answered although the dialog was closing;
    // otherwise the test would hang here.
    worker.join();
    EXPECT_EQ(log.back(), "Hidden 0");
    EXPECT_FALSE(dialog->IsRunning());
}

// The picture of the current page covers the client area from its top-left
// corner; the texts are drawn over it.
TEST_F(FernwickDlgTest, ThePagesPictureIsPaintedAtTheTopLeftCorner) {
    // Flags of 0 ask for no buttons, so the page puts none of them over its picture.
    AddRecording(0, 0)->SetBitmapId(507);
    auto* second = AddRecording(1, 0);
    second->SetBitmapId(502);
    control->targets[kEventNext] = 1;
    Start();
    // The texts are emptied because two of the sampled points lie in these controls: {400, 30} in
    // the title and {200, 100} in the description.
    frame->SetTitle(u"");
    frame->SetDescription(u"");

    // The ids follow the order of the pages: the first pass sees page 0 with 507, and the event at
    // the end of the pass brings up page 1 with 502.
    for (int bitmapId : {507, 502}) {
        SCOPED_TRACE(::testing::Message() << "bitmap " << bitmapId);
        const ui::Image image = dialog->Grab();
        ASSERT_EQ(image.width, 459);
        // The client area is 341 pixels high, one row less than the pictures. With the picture
        // fixed to the top-left corner its last row is cut off, and y = 340 is the last row to
        // compare.
        ASSERT_EQ(image.height, 341);
        const auto picture = ui::LoadBitmapImage(bitmapId);
        ASSERT_TRUE(picture);
        // Where no control lies, and inside the (empty, transparent) title
        // and description.
        const std::pair<int, int> points[] = {{0, 0},     {60, 120},  {150, 300}, {458, 0},
                                              {180, 340}, {200, 100}, {400, 30}};
        for (const auto& [x, y] : points) {
            EXPECT_EQ(image.PixelAt(x, y), picture->PixelAt(x, y)) << x << "," << y;
        }
        control->HandleEvent(kEventNext);
    }
}

TEST_F(FernwickDlgTest, WithoutABitmapTheDialogShowsItsPlainBackground) {
    AddRecording(0, 0);
    Start();
    frame->SetTitle(u"");
    frame->SetDescription(u"");
    const ui::Image image = dialog->Grab();
    const auto picture = ui::LoadBitmapImage(507);
    // Equal pixels at three distant points stand for a plain area; the last check then makes sure
    // that it is not the picture 507.
    EXPECT_EQ(image.PixelAt(10, 10), image.PixelAt(300, 200));
    EXPECT_EQ(image.PixelAt(10, 10), image.PixelAt(60, 120));
    EXPECT_NE(image.PixelAt(60, 120), picture->PixelAt(60, 120));
}

struct ColourCase {
    int productIndex;
    std::uint32_t option;
    std::uint32_t version;
};

TEST_F(FernwickDlgTest, RadioButtonsSitOnTheOptionColourAndTheVersionLineUsesItsColour) {
    const ColourCase cases[] = {
        {1, 0xFFFFFF, 0x454545}, {8, 0xD0C7D3, 0x454545}, {12, 0xD1D1D1, 0x39373D}};
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "product index " << c.productIndex);
        // Build sets the harness up again for this product, so the page has to be added and the
        // dialog started anew on each pass.
        Build(c.productIndex);
        auto* radio = Add(std::make_unique<RadioButtonPage>(0, 156, 157, 158, kAll, kIdFirstRadio,
                                                            210, 210, 42, 120, 144));
        radio->SetBitmapId(frame->GetProfile()->BitmapIds[0]);
        radio->AddOption(167, u"yes");
        radio->AddOption(168, u"no");
        Start();
        // U+2588 is a full block, which fills its cell with solid colour; thin letters would leave
        // few pixels of the pure text colour.
        frame->SetVersionText(u"Version: \u2588\u2588\u2588\u2588\u2588\u2588");
        const ui::Image image = dialog->Grab();

        for (int i = 0; i < 2; ++i) {
            const ui::Rect box = radio->GetOptionButton(i)->GetRect();
            // The sample lies near the bottom right corner, away from the mark and the text, so it
            // shows the background colour behind the option.
            EXPECT_EQ(image.PixelAt(box.right - 3, box.bottom - 2), ui::RgbFromHex(c.option))
                << "option " << i;
        }

        // The blocks of the version text are drawn in the version colour, with
        // no box of another colour behind them.
        const ui::Rect version = Find(kIdVersion)->GetRect();
        const ui::ColorRef want = ui::RgbFromHex(c.version);
        int matching = 0;
        for (int y = version.top; y < version.bottom; ++y) {
            for (int x = version.left; x < version.right; ++x) {
                const ui::ColorRef got = image.PixelAt(x, y);
                // The three channel differences are added up and 12 is allowed, to tolerate
                // smoothed edges: against 0x454545 a pixel of 0x494949 gives 4 + 4 + 4 = 12 and
                // still counts.
                const int distance = std::abs(int(ui::RedOf(got)) - int(ui::RedOf(want))) +
                                     std::abs(int(ui::GreenOf(got)) - int(ui::GreenOf(want))) +
                                     std::abs(int(ui::BlueOf(got)) - int(ui::BlueOf(want)));
                // The comparison adds 1 or 0.
                matching += distance <= 12;
            }
        }
        EXPECT_GE(matching, 16) << "pixels of the version colour in the version line";
        const auto picture = ui::LoadBitmapImage(frame->GetProfile()->BitmapIds[0]);
        EXPECT_EQ(image.PixelAt(version.left + 1, version.top),
                  picture->PixelAt(version.left + 1, version.top))
            << "the version line has no background of its own";
    }
}

#ifndef _WIN32
// The toolkit's own texts (a message box's "Show Details..." button) follow the
// user's language: its translations are there for each language of the wizard.
TEST(ToolkitLanguage, TheToolkitsTranslationsAreThereForEachLanguageOfTheWizard) {
    // The names come with and without a codeset, and both forms have to be understood.
    for (const char* language : {"de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8", "it_IT", "nl_NL"}) {
        EXPECT_TRUE(ui::Application::UseToolkitLanguage(language)) << language;
    }
    EXPECT_TRUE(ui::Application::UseToolkitLanguage("en_US.UTF-8")) << "its own English";
    EXPECT_FALSE(ui::Application::UseToolkitLanguage("ja_JP.UTF-8")) << "not one of the six";
    // Puts English back, so that tests running later in the same process do not see another
    // language.
    ui::Application::UseToolkitLanguage("en");
}
#endif

} // namespace
} // namespace fernwick::testing
