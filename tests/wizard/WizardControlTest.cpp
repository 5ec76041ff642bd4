// The wizard engine: the order of hooks for every event kind, button flags,
// title fitting and language switches, on the real wizard dialog.

#include "tests/wizard/WizardHarness.h"

namespace fernwick::testing {
namespace {

// Drives a real wizard dialog through its control and frame and compares what comes out: the log
// of hook calls, the current page, and the state, text and place of the dialog's controls. A test
// registers its pages, sets in control->targets what NextPageId is to answer, and calls Start,
// which itself asks for the first page. Events then go through HandleEvent, while button and title
// tests call the frame directly. The title tests calculate their expected rectangles from the
// template's boxes, which their fixture reads once after Start.
constexpr unsigned kAll = ShowBack | ShowNext | ShowCancel | ShowTitle;

class WizardControlTest : public WizardHarness {};

// One event sent while page 0 is shown. A negative target leaves control->targets unset, and
// expected holds only the calls made after Start, since the log is cleared in between.
struct EventCase {
    const char* name;
    unsigned kind;
    int target; // NextPageId's answer for `kind`
    Log expected;
};

// A move first tells the old page that it is being left, asks for the target, then hides the old
// page before showing the new one; Hidden comes last. The same page goes through the whole
// sequence again. An unknown target stops after NextPageId, so page 0 stays shown although Leaving
// was called. Done asks for no target, and kinds 0 and 10 call nothing.
TEST_F(WizardControlTest, EachEventKindCallsTheHooksInOrder) {
    const EventCase cases[] = {
        {"next to another page",
         kEventNext,
         1,
         {"Leaving 0", "NextPageId 3", "Showing 1 current 0", "Hide 0", "Show 1", "Shown 1",
          "Hidden 0"}},
        {"back",
         kEventBack,
         1,
         {"Leaving 0", "NextPageId 2", "Showing 1 current 0", "Hide 0", "Show 1", "Shown 1",
          "Hidden 0"}},
        {"cancel",
         kEventCancel,
         1,
         {"Leaving 0", "NextPageId 4", "Showing 1 current 0", "Hide 0", "Show 1", "Shown 1",
          "Hidden 0"}},
        {"next to the same page",
         kEventNext,
         0,
         {"Leaving 0", "NextPageId 3", "Showing 0 current 0", "Hide 0", "Show 0", "Shown 0",
          "Hidden 0"}},
        {"next to a page that is not registered", kEventNext, 7, {"Leaving 0", "NextPageId 3"}},
        {"done", kEventDone, -1, {"Leaving 0", "Hide 0", "Hidden 0"}},
        {"task progress", kEventTaskProgress, -1, {"TaskProgress 0"}},
        {"task finished", kEventTaskFinished, -1, {"TaskFinished 0"}},
        {"control changed", kEventControlChanged, -1, {"ControlChanged 0"}},
        {"task status", kEventTaskStatus, -1, {"TaskStatus 0"}},
        {"kind 0", 0, -1, {}},
        {"kind 10", 10, -1, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because a case may move to page 1 or end the dialog, and the
        // next one must start on page 0 again.
        Build(1);
        AddRecording(0, kAll)->SetBitmapId(507);
        AddRecording(1, kAll)->SetBitmapId(508);
        Start();
        // No page came before, so there is no Leaving, Hide or Hidden. Showing already reports
        // page 0 as current here, whereas in a later move it still reports the page being left.
        ASSERT_EQ(log, (Log{"NextPageId 1", "Showing 0 current 0", "Show 0", "Shown 0"}));
        log.clear();
        if (c.target >= 0) {
            control->targets[c.kind] = c.target;
        }
        control->HandleEvent(c.kind);
        EXPECT_EQ(log, c.expected);

        // Relies on Back, Next and Cancel being neighbouring kinds (2, 3 and 4 in the log). Next
        // to page 7 gives false, so page 0 and bitmap 507 must still be current.
        const bool moved = c.target == 1 && c.kind >= kEventBack && c.kind <= kEventCancel;
        const bool ended = c.kind == kEventDone;
        // Done hides page 0 but does not clear the current page or bitmap, so both are still
        // expected after the dialog has ended.
        EXPECT_EQ(control->GetCurrentPageId(), moved ? 1 : 0);
        EXPECT_EQ(control->GetCurrentBitmapId(), moved ? 508 : 507);
        EXPECT_EQ(control->GetPage(0)->IsShown(), !moved && !ended);
        EXPECT_EQ(dialog->IsRunning(), !ended);
    }
}

// The first paint after a page change moves the focus and sets the done flag; a page event clears
// the flag, even when it leads to the same page.
TEST_F(WizardControlTest, FocusMovesToTheNewPageOnTheFirstPaintAfterEveryChange) {
    AddRecording(0, ShowNext | ShowCancel);
    control->targets[kEventNext] = 0;
    Start();
    control->OnAfterPaint();
    EXPECT_TRUE(control->IsFocusDone());
    EXPECT_TRUE(Find(kIdNext)->HasFocus()) << "the first visible, enabled of Done, Next, ...";

    // Puts the focus somewhere other than Next, so that a later move to Next, or its absence, can
    // be seen.
    Find(kIdCancelButton)->SetFocus();
    control->HandleEvent(kEventNext); // the same page again
    EXPECT_FALSE(control->IsFocusDone());
    EXPECT_TRUE(Find(kIdCancelButton)->HasFocus()) << "nothing moves the focus before a paint";
    control->OnAfterPaint();
    EXPECT_TRUE(Find(kIdNext)->HasFocus());

    Find(kIdCancelButton)->SetFocus();
    control->OnAfterPaint();
    EXPECT_TRUE(Find(kIdCancelButton)->HasFocus()) << "only the first paint moves the focus";
}

// With no page found, the current page and bitmap stay -1. Later events must cope with that:
// TaskFinished is still reported, with no page, and Done calls no page hooks but ends the dialog.
TEST_F(WizardControlTest, AStartTargetThatIsNotRegisteredShowsNothing) {
    control->targets[kEventStart] = 5;
    AddRecording(0, kAll);
    Start();
    EXPECT_EQ(log, (Log{"NextPageId 1"}));
    EXPECT_EQ(control->GetCurrentPageId(), -1);
    EXPECT_EQ(control->GetCurrentBitmapId(), -1);
    control->HandleEvent(kEventTaskFinished);
    control->HandleEvent(kEventDone);
    EXPECT_EQ(log, (Log{"NextPageId 1", "TaskFinished none"}));
    EXPECT_FALSE(dialog->IsRunning());
}

TEST_F(WizardControlTest, AddPageRefusesASecondPageWithTheSameId) {
    AddRecording(3, kAll);
    // Its flags differ from the first page's, so the flags read back below tell which of the two
    // is registered.
    std::unique_ptr<WizardPage> second = std::make_unique<RecordingPage>(log, 3, ShowDone);
    EXPECT_FALSE(control->AddPage(second));
    ASSERT_NE(second, nullptr) << "the caller keeps a refused page";
    EXPECT_EQ(control->GetPage(3)->GetButtonFlags(), kAll) << "the first page stays";
    EXPECT_EQ(control->GetPage(4), nullptr);
}

// Bits 0x01, 0x02, 0x08, 0x10 and 0x20 show Back, Next, Cancel, Done and the title, and a control
// without its bit is hidden but stays enabled. Bit 0x04 disables Next, whether shown or not: 0x06
// gives a visible, disabled Next, 0x04 a hidden, disabled one. Higher bits have no effect, so
// 0xFFC2 acts as 0x02.
TEST_F(WizardControlTest, ButtonFlagsBecomeVisibleAndEnabledStates) {
    struct State {
        bool visible;
        bool enabled;
    };
    struct FlagCase {
        unsigned flags;
        State back, next, cancel, done, title;
    };
    const FlagCase cases[] = {
        {0x00, {false, true}, {false, true}, {false, true}, {false, true}, {false, true}},
        {0x01, {true, true}, {false, true}, {false, true}, {false, true}, {false, true}},
        {0x02, {false, true}, {true, true}, {false, true}, {false, true}, {false, true}},
        {0x06, {false, true}, {true, false}, {false, true}, {false, true}, {false, true}},
        {0x04, {false, true}, {false, false}, {false, true}, {false, true}, {false, true}},
        {0x08, {false, true}, {false, true}, {true, true}, {false, true}, {false, true}},
        {0x10, {false, true}, {false, true}, {false, true}, {true, true}, {false, true}},
        {0x20, {false, true}, {false, true}, {false, true}, {false, true}, {true, true}},
        {0x3F, {true, true}, {true, false}, {true, true}, {true, true}, {true, true}},
        {0xFFC2, {false, true}, {true, true}, {false, true}, {false, true}, {false, true}},
    };
    AddRecording(0, 0);
    Start();
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << c.flags);
        // The same dialog takes all rows in turn, so a row also checks that the state left by the
        // one before is undone: Next, disabled by 0x04, must be enabled again for 0x08.
        frame->SetButtons(c.flags, true);
        const std::pair<int, State> expected[] = {{kIdBack, c.back},
                                                  {kIdNext, c.next},
                                                  {kIdCancelButton, c.cancel},
                                                  {kIdDone, c.done},
                                                  {kIdTitle, c.title}};
        for (const auto& [id, state] : expected) {
            EXPECT_EQ(Find(id)->IsVisible(), state.visible) << "control " << id;
            EXPECT_EQ(Find(id)->IsEnabled(), state.enabled) << "control " << id;
        }
        EXPECT_TRUE(Find(kIdDescription)->IsVisible()) << "the description is never hidden";
    }
}

// A disabled Next is passed over in favour of Back, then Cancel. The title is no candidate, so the
// last row expects a null button, written as 0.
TEST_F(WizardControlTest, DefaultButtonIsTheFirstVisibleEnabledOfDoneNextBackCancel) {
    struct DefaultCase {
        unsigned flags;
        int expected; // 0 for none
    };
    const DefaultCase cases[] = {
        {ShowDone | ShowNext | ShowBack | ShowCancel, kIdDone},
        {ShowNext | ShowBack | ShowCancel, kIdNext},
        {ShowNext | DisableNext | ShowBack | ShowCancel, kIdBack},
        {ShowNext | DisableNext | ShowCancel, kIdCancelButton},
        {ShowNext | DisableNext | ShowTitle, 0},
    };
    AddRecording(0, 0);
    Start();
    for (const DefaultCase& c : cases) {
        frame->SetButtons(c.flags, false);
        const ui::Control* button = frame->GetDefaultButton();
        EXPECT_EQ(button ? button->GetId() : 0, c.expected) << "flags " << c.flags;
    }
}

// The title fitting: the template's title box is T; a title of height h moves
// to T.bottom - h when shorter, grows from T.top when taller (pushing the
// description down by h - T.height), and keeps T when equal.
class TitleFittingTest : public WizardHarness {
protected:
    void SetUp() override {
        WizardHarness::SetUp();
        AddRecording(0, kAll);
        Start();
        titleBox = frame->GetTitleRect();
        descriptionBox = frame->GetDescriptionRect();
        // In a box without height no title could be shorter than the box, and the tests below
        // would prove nothing.
        ASSERT_GT(titleBox.Height(), 0);
    }

    // Measures in the box's full width, the width the frame is expected to use; with another width
    // the text could wrap differently and the expected heights would be wrong.
    int Measure(const WideString& text, const ui::Font* font) const {
        return dialog->MeasureWrappedText(text, font, titleBox.Width()).value();
    }

    ui::Rect titleBox;
    ui::Rect descriptionBox;
};

TEST_F(TitleFittingTest, AShortTitleEndsWhereTheTemplatesTitleEnded) {
    frame->SetTitle(u"Update");
    const int h = Measure(u"Update", frame->GetProfile()->TitleFont.get());
    ASSERT_LT(h, titleBox.Height());
    // The control reaches 30 pixels below the text's end. For a box from 50 to 90 and a title 16
    // high, it runs from 74 to 120.
    EXPECT_EQ(Find(kIdTitle)->GetRect(),
              (ui::Rect{titleBox.left, titleBox.bottom - h, titleBox.right, titleBox.bottom + 30}));
    EXPECT_EQ(Find(kIdTitle)->GetText(), u"Update");
    EXPECT_EQ(Find(kIdDescription)->GetRect(), descriptionBox);
}

// A title that only just fits the box's width on one line (as a long German one
// does) is measured in that width, and sits where every short title sits.
TEST_F(TitleFittingTest, ATitleThatOnlyJustFitsOnOneLineSitsWhereAShortOneSits) {
    const ui::Font* font = frame->GetProfile()->TitleFont.get();
    const int oneLine = Measure(u"Update", font);
    WideString title = u"Update";
    // Lengthens the title until one more " x" would wrap, which leaves the longest such title that
    // still fits on one line.
    while (Measure(title + u" x", font) == oneLine) {
        title += u" x";
    }
    // Makes sure the title is near enough to the limit: if the frame measured in a box 20 pixels
    // narrower, it would count two lines and the top checked below would be off.
    ASSERT_GT(dialog->MeasureWrappedText(title, font, titleBox.Width() - 20).value(), oneLine)
        << "the title would take two lines in a narrower box";
    frame->SetTitle(title);
    EXPECT_EQ(Find(kIdTitle)->GetRect().top, titleBox.bottom - oneLine);
    EXPECT_EQ(Find(kIdDescription)->GetRect(), descriptionBox);
}

TEST_F(TitleFittingTest, ALongTitlePushesTheDescriptionDownAndAShortOneLeavesItThere) {
    const WideString longTitle =
        u"A title long enough to wrap over three lines or more in the title box, even when it "
        u"is measured in the box's whole width";
    frame->SetTitle(longTitle);
    const int h = Measure(longTitle, frame->GetProfile()->TitleFont.get());
    ASSERT_GT(h, titleBox.Height());
    EXPECT_EQ(Find(kIdTitle)->GetRect(),
              (ui::Rect{titleBox.left, titleBox.top, titleBox.right, titleBox.top + h + 30}));
    // Top and bottom move by the same amount, so the description keeps its height. With a box 40
    // high and a title 60 high, it moves down by 20.
    const int growth = h - titleBox.Height();
    const ui::Rect pushed{descriptionBox.left, descriptionBox.top + growth, descriptionBox.right,
                          descriptionBox.bottom + growth};
    EXPECT_EQ(Find(kIdDescription)->GetRect(), pushed);

    frame->SetTitle(u"Update");
    const int shortHeight = Measure(u"Update", frame->GetProfile()->TitleFont.get());
    EXPECT_EQ(Find(kIdTitle)->GetRect().top, titleBox.bottom - shortHeight);
    EXPECT_EQ(Find(kIdDescription)->GetRect(), pushed) << "a short title moves nothing back";
    EXPECT_EQ(frame->GetTitleRect(), titleBox) << "the layout is taken once";
}

TEST_F(TitleFittingTest, ATitleAsTallAsTheBoxKeepsTheBox) {
    // A title font whose one line is exactly as tall as the box.
    std::unique_ptr<ui::Font> font;
    // Tries cell heights from 8 to 79 and stops at the first match. Line heights depend on the
    // installed fonts, so there may be none, and the test is then skipped.
    for (int cell = 8; cell < 80 && !font; ++cell) {
        ui::FontDescription description;
        description.height = cell;
        description.face = u"MS Shell Dlg";
        auto candidate = ui::CreateFontIndirect(description);
        if (candidate && Measure(u"Update", candidate.get()) == titleBox.Height()) {
            font = std::move(candidate);
        }
    }
    if (!font) {
        GTEST_SKIP() << "no font size gives a line of exactly " << titleBox.Height() << " px";
    }
    frame->GetProfile()->TitleFont = std::move(font);
    frame->SetTitle(u"Update");
    // At equal height both rules meet: bottom - h is the box's top, and the growth is 0, so the
    // description stays.
    EXPECT_EQ(Find(kIdTitle)->GetRect(),
              (ui::Rect{titleBox.left, titleBox.top, titleBox.right, titleBox.bottom + 30}));
    EXPECT_EQ(Find(kIdDescription)->GetRect(), descriptionBox);
}

TEST_F(WizardControlTest, ALanguageSwitchRelabelsTheButtonsAndCaptionAndRefreshRelabelsThePage) {
    AddRecording(0, kAll);
    Start();
    EXPECT_EQ(Find(kIdBack)->GetText(), u"< Back");
    EXPECT_EQ(Find(kIdNext)->GetText(), u"Next >");
    EXPECT_EQ(dialog->GetCaption(), LoadLocalizedString(141));
    EXPECT_EQ(Find(kIdTitle)->GetText(), u"Welcome!");

    // Buttons and caption change at once, while the title and description wait for RefreshTexts.
    control->SetLanguage(kLanguageGerman);
    EXPECT_EQ(Find(kIdBack)->GetText(), u"< Zurück");
    EXPECT_EQ(Find(kIdNext)->GetText(), u"Weiter >");
    EXPECT_EQ(Find(kIdCancelButton)->GetText(), LoadLocalizedString(139));
    EXPECT_EQ(Find(kIdDone)->GetText(), LoadLocalizedString(140));
    EXPECT_EQ(dialog->GetCaption(), LoadLocalizedString(141));
    EXPECT_EQ(Find(kIdTitle)->GetText(), u"Welcome!") << "the page's texts wait for a refresh";

    control->RefreshTexts();
    EXPECT_EQ(Find(kIdTitle)->GetText(), LoadLocalizedString(130));
    // Without this difference, the title check above would also pass if the refresh had done
    // nothing.
    EXPECT_NE(LoadLocalizedString(130), u"Welcome!");
    EXPECT_EQ(Find(kIdDescription)->GetText(), LoadLocalizedString(131));
}

TEST_F(WizardControlTest, ACaptionTheLanguageLacksReadsEnglish) {
    // String 134 exists in English only.
    control.reset();
    auto profile = CreateModelProfile(1);
    // The dialog gets the plain pointer before the profile is moved into the frame; after the
    // move, profile is null. The frame then owns the object, and the pointer stays valid as long
    // as the frame keeps it.
    dialog->SetProfile(profile.get());
    frame = std::make_unique<WizardFrame>(dialog.get(), kIdBack, kIdNext, kIdCancelButton, kIdDone,
                                          kIdTitle, kIdDescription, kIdVersion, 137, 138, 139, 140,
                                          134, std::move(profile));
    // The old control was dropped before its frame was replaced, since a control is built on a
    // pointer to its frame. The new one must also be put into g_wizardControl, which would
    // otherwise not point to it.
    control = std::make_unique<RecordingControl>(frame.get(), log);
    g_wizardControl = control.get();
    AddRecording(0, kAll);
    Start();
    EXPECT_EQ(dialog->GetCaption(), u"Firmware update");
    // Dutch has no string 134, so the caption must stay English and not become empty.
    control->SetLanguage(kLanguageDutch);
    EXPECT_EQ(dialog->GetCaption(), u"Firmware update");
}

} // namespace
} // namespace fernwick::testing
