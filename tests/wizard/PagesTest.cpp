// The page kinds on the real wizard dialog: the radio page's selection rules
// and layout, the combo page's items, staleness and selection, the progress
// page's range, position and status text.

#include "tests/wizard/WizardHarness.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"

namespace fernwick::testing {
namespace {

constexpr unsigned kFlags = ShowBack | ShowNext | ShowCancel | ShowTitle;

// Page 0 is the page under test; Next goes to page 1 and Back returns, so a
// test can hide and show the page as the user would.
class PageTest : public WizardHarness {
protected:
    // The base class has to be set up first, since it makes the control whose targets are filled
    // in here.
    void SetUp() override {
        WizardHarness::SetUp();
        control->targets[kEventNext] = 1;
        control->targets[kEventBack] = 0;
    }

    RadioButtonPage* AddRadioPage() {
        // The trailing numbers are the geometry which the stacking test checks: 42 is the height
        // of the question box, and 120 and 144 are its offsets from the content origin. 156 is the
        // title text and 158 the question.
        auto* page = Add(std::make_unique<RadioButtonPage>(0, 156, 157, 158, kFlags, kIdFirstRadio,
                                                           210, 210, 42, 120, 144));
        // Page 1 exists so that Next has somewhere to go; it carries Back in its flags as well.
        AddRecording(1, kFlags);
        return page;
    }

    // Leave and Return raise the events directly instead of clicking buttons. Return brings page 0
    // back only after Leave, when page 1 is the current one.
    void Leave() { control->HandleEvent(kEventNext); }
    void Return() { control->HandleEvent(kEventBack); }
};

TEST_F(PageTest, ARadioPageWithADefaultSelectionChecksItAtEveryShow) {
    RadioButtonPage* page = AddRadioPage();
    page->AddOption(167, u"yes");
    page->AddOption(168, u"no");
    // The default is set before Start because it is applied while the page is being shown.
    page->SetDefaultSelection(1);
    Start();
    EXPECT_EQ(page->GetCheckedIndex(), 1);
    page->GetOptionButton(0)->Click();
    // GetSelectedKey returns a pointer that is null when nothing is checked, so it may be
    // dereferenced only after a choice.
    EXPECT_EQ(*page->GetSelectedKey(), u"yes");
    Leave();
    Return();
    EXPECT_EQ(page->GetCheckedIndex(), 1) << "the default wins over the last choice";
    // The focus goes to the option that is checked, not to the first one.
    EXPECT_EQ(page->GetFocusControl(*frame), page->GetOptionButton(1));
}

// The buttons exist only while the page is shown, so the page itself has to remember the chosen
// index and check the new button when it comes back.
TEST_F(PageTest, ARadioPageWithoutADefaultKeepsTheChoiceWhileHidden) {
    RadioButtonPage* page = AddRadioPage();
    page->AddOption(167, u"yes");
    page->AddOption(168, u"no");
    Start();
    EXPECT_EQ(page->GetCheckedIndex(), 0) << "the first option is checked at first";
    page->GetOptionButton(1)->Click();
    EXPECT_EQ(log.back(), "ControlChanged 0") << "a click is event 8";
    Leave();
    EXPECT_EQ(page->GetCheckedIndex(), -1) << "no buttons exist while hidden";
    EXPECT_EQ(page->GetSelectedKey(), nullptr);
    EXPECT_EQ(Find(kIdFirstRadio), nullptr);
    Return();
    EXPECT_EQ(page->GetCheckedIndex(), 1);
    EXPECT_FALSE(page->GetOptionButton(0)->GetCheck());
}

TEST_F(PageTest, ADefaultSelectionBeyondTheLastOptionChecksNothing) {
    RadioButtonPage* page = AddRadioPage();
    page->AddOption(167, u"yes");
    page->AddOption(168, u"no");
    // Index 5 with two options is neither brought into range nor replaced by the first option; the
    // page starts with nothing checked.
    page->SetDefaultSelection(5);
    Start();
    EXPECT_EQ(page->GetCheckedIndex(), -1);
    EXPECT_EQ(page->GetSelectedKey(), nullptr);
    EXPECT_EQ(page->GetFocusControl(*frame), nullptr);
    Find(kIdNext)->SetFocus();
    // The focus is set after painting. With no option checked there is no control to give it to,
    // and the call has to leave it alone.
    control->OnAfterPaint();
    EXPECT_TRUE(Find(kIdNext)->HasFocus()) << "the focus stays where it was";
}

TEST_F(PageTest, SelectFollowsTheButtonsWhileShownAndTheOptionsWhileHidden) {
    RadioButtonPage* page = AddRadioPage();
    page->AddOption(167, u"yes");
    page->AddOption(168, u"no");
    Start();
    EXPECT_TRUE(page->SelectByKey(u"no"));
    EXPECT_EQ(page->GetCheckedIndex(), 1);
    EXPECT_FALSE(page->GetOptionButton(0)->GetCheck()) << "only one option is ever checked";
    // With two options the valid indexes are 0 and 1; the same limit holds while the page is
    // hidden.
    EXPECT_FALSE(page->Select(2));
    EXPECT_FALSE(page->SelectByKey(u"No")) << "keys compare exactly";
    // While the buttons exist the options cannot change: AddOption answers -1 and ClearOptions
    // false, and the count stays at 2.
    EXPECT_EQ(page->AddOption(167, u"maybe"), -1) << "options are fixed while shown";
    EXPECT_FALSE(page->ClearOptions());
    EXPECT_EQ(page->GetOptionCount(), 2);

    Leave();
    EXPECT_FALSE(page->Select(2)) << "two options: index 2 is refused";
    // While hidden there is no button to check, so the choice is stored and then used when the
    // page is shown again.
    EXPECT_TRUE(page->Select(0));
    Return();
    EXPECT_EQ(page->GetCheckedIndex(), 0);
}

TEST_F(PageTest, OptionsStackByTheirWrappedHeightBelowTheQuestionBox) {
    RadioButtonPage* page = AddRadioPage();
    // 151 is a long option text that wraps in 198 pixels; 167 is one line.
    page->AddOption(167, u"short");
    page->AddOption(151, u"long");
    page->AddOption(168, u"after");
    Start();
    const ModelProfile* profile = frame->GetProfile();
    const int left = profile->ContentOrigin.x + 120;
    // With the origin {118, 7} the left edge is 118 + 120 = 238 and the box ends at 7 + 144 + 42 =
    // 193, which is also the top of the first option.
    const int boxBottom = profile->ContentOrigin.y + 144 + 42;
    int top = boxBottom;
    for (int i = 0; i < 3; ++i) {
        const WideString text = page->GetOptionButton(i)->GetText();
        // The expected height is measured and not written as a number, since it depends on the
        // installed fonts. The text may use 210 - 12 = 198 pixels, and 5 pixels are added to each
        // option.
        const int height =
            dialog->MeasureWrappedText(text, profile->BodyFont.get(), 210 - 12).value() + 5;
        EXPECT_EQ(page->GetOptionButton(i)->GetRect(),
                  (ui::Rect{left, top, left + 210, top + height}))
            << "option " << i;
        // The ids count up from kIdFirstRadio, so an option's index can be worked out from its id.
        EXPECT_EQ(page->GetOptionButton(i)->GetId(), kIdFirstRadio + i);
        // Each option starts where the one before it ends, so a wrapped text pushes all later
        // options down.
        top += height;
    }
    const int oneLine =
        dialog->MeasureWrappedText(u"x", profile->BodyFont.get(), 210 - 12).value() + 5;
    EXPECT_GT(page->GetOptionButton(1)->GetRect().Height(), oneLine) << "the long text wraps";

    // A short question sits on the bottom edge of its 42-pixel box.
    const ui::Control* question = page->GetQuestionControl();
    const int questionHeight =
        dialog->MeasureWrappedText(LoadLocalizedString(158), profile->QuestionFont.get(), 210 - 12)
            .value();
    // If the question filled its box, top and bottom alignment could not be told apart, so the
    // test needs a text lower than 42 pixels.
    ASSERT_LT(questionHeight, 42);
    // Only the top depends on the height of the text; the bottom is fixed at 30 pixels below the
    // box, 193 + 30 = 223.
    EXPECT_EQ(question->GetRect(),
              (ui::Rect{left, boxBottom - questionHeight, left + 210, boxBottom + 30}));
    EXPECT_EQ(question->GetText(), LoadLocalizedString(158));
}

TEST_F(PageTest, ARadioPageRelabelsItsOptionsAndQuestionInANewLanguage) {
    RadioButtonPage* page = AddRadioPage();
    page->AddOption(167, u"yes");
    Start();
    control->SetLanguage(kLanguageFrench);
    // The expected strings are read after the switch, so they are in the new language; the check
    // fails if the controls still show their old texts.
    control->RefreshTexts();
    EXPECT_EQ(page->GetOptionButton(0)->GetText(), LoadLocalizedString(167));
    EXPECT_EQ(page->GetQuestionControl()->GetText(), LoadLocalizedString(158));
    EXPECT_EQ(Find(kIdTitle)->GetText(), LoadLocalizedString(156));
}

class ComboPageTest : public PageTest {
protected:
    ComboBoxPage* AddComboPage() {
        // 132 is the label's text and 80 its width; 130 and 155 are the offsets of the label and
        // the list from the content origin.
        auto* page = Add(std::make_unique<ComboBoxPage>(0, 130, 131, kFlags, kIdComboBox, 132, 80,
                                                        100, 130, 155));
        AddRecording(1, kFlags);
        return page;
    }
};

TEST_F(ComboPageTest, TheLanguageListKeepsItsSelectionAcrossALanguageSwitch) {
    ComboBoxPage* page = AddComboPage();
    // The order gives the indexes: Select(1) below means text 133. The keys are built from the
    // ids, so they stay the same in each language.
    const int names[] = {135, 133, 136, 207, 208, 209};
    for (int name : names) {
        page->AddItem(name, u"language-" + WideFromUtf8(std::to_string(name)));
    }
    // Selected before the dialog starts, so the choice has to be kept in the page and passed to
    // the list when it is made.
    EXPECT_TRUE(page->Select(1));
    Start();
    ui::Control* list = Find(kIdComboBox);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 6);
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(*page->GetSelectedKey(), u"language-133");
    EXPECT_EQ(page->GetFocusControl(*frame), list);

    list->ChooseItem(3);
    EXPECT_EQ(log.back(), "ControlChanged 0") << "a choice in the list is event 8";
    control->SetLanguage(kLanguageItalian);
    control->RefreshTexts();
    // The same list control is still in use after the refresh: its texts change, but the index
    // chosen by the user stays.
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_EQ(list->GetItemText(0), LoadLocalizedString(135));
    EXPECT_EQ(page->GetLabelControl()->GetText(), LoadLocalizedString(132));
}

TEST_F(ComboPageTest, ItemsChangedWhileShownAreStaleUntilApplied) {
    ComboBoxPage* page = AddComboPage();
    page->AddTextItem(u"/media/a/", u"a");
    page->AddTextItem(u"/media/b/", u"b");
    Start();
    // ApplyItems returns false when the list on screen already matches the items.
    EXPECT_FALSE(page->ApplyItems()) << "nothing is stale yet";
    EXPECT_TRUE(page->SelectByKey(u"b"));

    // Unlike the radio page, this page accepts changes to its items while shown. They stay in the
    // page, and the list on screen keeps its two old entries.
    EXPECT_TRUE(page->ClearItems());
    for (const char16_t* drive : {u"a", u"b", u"c"}) {
        page->AddTextItem(u"/media/" + WideString(drive) + u"/", drive);
    }
    EXPECT_TRUE(page->IsStale());
    // While the two sets differ, an index on screen may mean another item, so the page reports no
    // selection and refuses new ones, even for items it already holds.
    EXPECT_EQ(page->GetSelectedKey(), nullptr);
    EXPECT_EQ(page->GetSelectedIndex(), -1);
    EXPECT_FALSE(page->Select(0));
    EXPECT_FALSE(page->SelectByKey(u"c"));
    EXPECT_EQ(Find(kIdComboBox)->GetCount(), 2) << "the list on screen is unchanged";

    EXPECT_TRUE(page->ApplyItems());
    EXPECT_FALSE(page->IsStale());
    EXPECT_EQ(Find(kIdComboBox)->GetCount(), 3);
    // The earlier choice "b" is not looked up again after applying; a caller that wants to keep it
    // has to select it by its key.
    EXPECT_EQ(page->GetSelectedIndex(), -1) << "nothing is selected after applying";
    EXPECT_TRUE(page->SelectByKey(u"c"));
    EXPECT_EQ(Find(kIdComboBox)->GetItemText(2), u"/media/c/");
}

TEST_F(ComboPageTest, SelectionRulesShownAndHidden) {
    ComboBoxPage* page = AddComboPage();
    page->AddTextItem(u"one", u"1");
    page->AddTextItem(u"two", u"2");
    EXPECT_FALSE(page->Select(2));
    // Only -1 has a special meaning; other negative values are refused like an index past the end.
    EXPECT_FALSE(page->Select(-2));
    EXPECT_EQ(page->GetSelectedIndex(), -1) << "nothing is selected at first";
    Start();
    EXPECT_EQ(Find(kIdComboBox)->GetCurSel(), -1);

    EXPECT_TRUE(page->Select(1));
    EXPECT_FALSE(page->Select(5));
    EXPECT_EQ(page->GetSelectedIndex(), 1) << "a refused index changes nothing";
    // A caller must not take false to mean that nothing changed: for -1 on a shown page the
    // selection is gone, while for 5 it stayed at 1.
    EXPECT_FALSE(page->Select(-1)) << "-1 clears the selection but counts as refused";
    EXPECT_EQ(page->GetSelectedIndex(), -1);

    Leave();
    EXPECT_EQ(page->GetSelectedIndex(), -1) << "hidden with nothing selected";
    Return();
    EXPECT_EQ(page->GetSelectedIndex(), -1) << "comes back with nothing selected";
    EXPECT_TRUE(page->Select(0));
    Leave();
    EXPECT_EQ(page->GetSelectedIndex(), 0);
    // The same call returns true while hidden, so its result depends on whether the page is on
    // screen.
    EXPECT_TRUE(page->Select(-1)) << "hidden, -1 is a valid choice";
    EXPECT_EQ(page->GetSelectedKey(), nullptr);
}

TEST_F(ComboPageTest, ItemsAddedWhileHiddenFillTheListAtTheNextShow) {
    ComboBoxPage* page = AddComboPage();
    Start();
    Leave();
    page->AddTextItem(u"late", u"late");
    // With no list on screen there is nothing that could be out of date, so items added now do not
    // make the page stale.
    EXPECT_FALSE(page->IsStale());
    Return();
    EXPECT_EQ(Find(kIdComboBox)->GetItemText(0), u"late");
    EXPECT_EQ(Find(kIdComboBox)->GetRect().top, frame->GetProfile()->ContentOrigin.y + 155);
    // The label starts 5 pixels below the top of the list and is 20 high: left 248, top 167, right
    // 328, bottom 187.
    EXPECT_EQ(page->GetLabelControl()->GetRect(),
              (ui::Rect{118 + 130, 7 + 155 + 5, 118 + 130 + 80, 7 + 155 + 25}));
}

class ProgressPageTest : public PageTest {
protected:
    ProgressBarPage* AddProgressPage() {
        auto* page = Add(
            std::make_unique<ProgressBarPage>(0, 130, 131, kFlags, kIdProgress, 212, 90, 112, 30));
        AddRecording(1, kFlags);
        return page;
    }
};

TEST_F(ProgressPageTest, RangeAndPositionRules) {
    ProgressBarPage* page = AddProgressPage();
    Start();
    ui::Control* bar = Find(kIdProgress);
    ASSERT_NE(bar, nullptr);
    struct PositionCase {
        int position;
        bool accepted;
        int shown; // the bar's position afterwards
    };
    // The cases build on each other, since a refused position leaves the one before it. The upper
    // end of the range is not a valid position: with 0 to 100 the highest is 99.
    const PositionCase cases[] = {
        {99, true, 99}, {100, false, 99}, {0, true, 0}, {-1, false, 0}, {50, true, 50}};
    for (const PositionCase& c : cases) {
        EXPECT_EQ(page->SetPos(c.position), c.accepted) << "position " << c.position;
        EXPECT_EQ(bar->GetPos(), c.shown) << "position " << c.position;
    }
    // Empty and reversed ranges are both refused, and the old maximum stays in force.
    EXPECT_FALSE(page->SetRange(5, 5));
    EXPECT_FALSE(page->SetRange(6, 5));
    EXPECT_EQ(page->GetRangeMax(), 100);
    EXPECT_TRUE(page->SetRange(0, 1000));
    EXPECT_EQ(bar->GetRangeMax(), 1000);
    EXPECT_TRUE(page->SetPos(999));
    EXPECT_EQ(bar->GetPos(), 999);
    EXPECT_TRUE(page->SetRange(0, 70000));
    // The range is accepted, but the bar sees only its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(bar->GetRangeMax(), 70000 & 0xFFFF) << "the bar takes 16-bit halves";
}

// Before the page is shown, range, position and text are all accepted, but only the text reaches
// the new bar, which starts with 0 to 100 at position 0. A caller has to set range and position
// again after the page is shown.
TEST_F(ProgressPageTest, ANewBarStartsAtTheDefaultsAndTextSetBeforeShowAppears) {
    ProgressBarPage* page = AddProgressPage();
    EXPECT_TRUE(page->SetRange(0, 500));
    EXPECT_TRUE(page->SetPos(300));
    EXPECT_TRUE(page->SetText(u"Step: 1/3 Boot code"));
    // Null is refused and the text set before it is kept, as the check after Start shows.
    EXPECT_FALSE(page->SetText(nullptr));
    Start();
    ui::Control* bar = Find(kIdProgress);
    EXPECT_EQ(bar->GetRangeMin(), 0);
    EXPECT_EQ(bar->GetRangeMax(), 100);
    EXPECT_EQ(bar->GetPos(), 0);
    EXPECT_EQ(page->GetTextControl()->GetText(), u"Step: 1/3 Boot code");
    // This gives left 208 and top 119. The text control is 50 pixels high and ends at 169; the bar
    // fills its lowest 20 pixels, from 149 to 169.
    const int left = 118 + 90, top = 7 + 112;
    EXPECT_EQ(page->GetTextControl()->GetRect(), (ui::Rect{left, top, left + 212, top + 50}));
    EXPECT_EQ(bar->GetRect(), (ui::Rect{left, top + 30, left + 212, top + 50}));

    EXPECT_TRUE(page->SetText(u"Done"));
    EXPECT_EQ(page->GetTextControl()->GetText(), u"Done");
    Leave();
    // The bar goes away with the page, so a pointer from Find must not be kept across a page
    // change.
    EXPECT_EQ(Find(kIdProgress), nullptr);
    EXPECT_TRUE(page->SetPos(10)) << "values are kept while hidden";
    EXPECT_EQ(page->GetPos(), 10);
}

TEST_F(PageTest, APlainPageFocusesTheDefaultButton) {
    // The page has no Next button, so Back is the button that is expected to take the focus.
    AddRecording(0, ShowBack | ShowCancel);
    Start();
    EXPECT_EQ(control->GetPage(0)->GetFocusControl(*frame), Find(kIdBack));
    EXPECT_EQ(control->GetPage(0)->GetKind(), kPagePlain);
}

} // namespace
} // namespace fernwick::testing
