// What a screen reader finds on the wizard's pages, read through the system's
// accessibility interface: every control a person uses has a name (the list by
// its label, the options by their texts, the progress bar by its step text), no
// empty label or picture is in the way, a changing step is announced, and the
// version line is readable against the picture behind it. Wine's accessibility
// reports names only: what needs more skips there, saying so.

#include "platform/ui/Accessibility.h"
#include "tests/wizard/WizardHarness.h"
#include "text/TextArguments.h"
#include "wizard/ComboBoxPage.h"
#include "wizard/ProgressBarPage.h"
#include "wizard/RadioButtonPage.h"
#include "wizard/StatusLines.h"

#include <algorithm>
#include <cmath>

namespace fernwick::testing {
namespace {

constexpr unsigned kAll = ShowBack | ShowNext | ShowCancel | ShowTitle;

class AccessibilityTest : public WizardHarness {
protected:
    std::vector<ui::AccessibleItem> Items() { return ui::ReadAccessibleChildren(*dialog); }

    const ui::AccessibleItem* ItemOf(int controlId) {
        items = Items();
        for (const ui::AccessibleItem& item : items) {
            if (item.controlId == controlId) {
                return &item;
            }
        }
        return nullptr;
    }

    // Every visible item a person can reach has a name; nothing without text is
    // there at all; no picture is.
    void ExpectEverythingNamed() {
        for (const ui::AccessibleItem& item : Items()) {
            SCOPED_TRACE(::testing::Message() << "control " << item.controlId << " (role "
                                              << static_cast<int>(item.role) << ")");
            EXPECT_NE(item.role, ui::AccessibleRole::Image);
            if (item.visible) {
                EXPECT_FALSE(item.name.empty()) << "an item without a name";
            }
        }
    }

    std::vector<ui::AccessibleItem> items;
};

constexpr const char* kNamesOnly = "this system's accessibility reports names only";

TEST_F(AccessibilityTest, TheLanguageListIsNamedByItsLabel) {
    auto* page =
        Add(std::make_unique<ComboBoxPage>(0, 130, 131, kAll, kIdComboBox, 132, 80, 100, 130, 155));
    page->AddItem(133, u"en");
    page->AddItem(135, u"de");
    page->Select(0);
    Start();
    const ui::AccessibleItem* combo = ItemOf(kIdComboBox);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->role, ui::AccessibleRole::ComboBox);
    ExpectEverythingNamed();
    if (!ui::AccessibilityReportsMoreThanNames()) {
        GTEST_SKIP() << kNamesOnly;
    }
    // Read as "Language: English combo box". On AT-SPI a list's name is its current
    // item and its label comes through the label relation; on Windows its name is
    // its label and its value the current item.
    const WideString label = LoadLocalizedString(132);
    const WideString current = LoadLocalizedString(133);
    EXPECT_TRUE(combo->labelledBy == label || combo->name == label)
        << "the label is read with the list";
    EXPECT_TRUE(combo->name == current || combo->valueText == current)
        << "the current item is read with the list";
    EXPECT_TRUE(combo->focusable);
}

// A note's lines are labels of their own below the description's text, read one
// by one and announced when they appear, inside the page's area even under the
// longest description in German; they go with the lines object.
TEST_F(AccessibilityTest, ANotesLinesAreReadBelowTheDescriptionAndFitThePage) {
    SetStringLanguage(kLanguageGerman);
    Add(std::make_unique<RecordingPage>(log, 0, ShowDone | ShowTitle, 173, 176));
    Start();
    const std::vector<WideString> lines = {
        FillArguments(LoadLocalizedString(331), {u"0", u"10"}),
        FillArguments(LoadLocalizedString(333), {u"12", u"100", u"10"})};
    const auto noteLines = [&] {
        std::vector<WideString> read;
        for (const ui::AccessibleItem& item : Items()) {
            if (item.role == ui::AccessibleRole::Label && item.controlId == ui::kNoControlId &&
                item.visible) {
                read.push_back(item.name);
            }
        }
        return read;
    };
    ui::AccessibilityEventLog announcements;
    const ModelProfile* profile = frame->GetProfile();
    auto note = std::make_unique<StatusLines>(
        *dialog, StatusLines::Style{profile->BodyFont.get(), profile->QuestionFont.get(), 4},
        frame->GetAreaBelowDescription(WizardFrame::BelowDescription::AfterBlankLine));
    note->SetLines(lines);
    EXPECT_EQ(noteLines(), lines);
    const std::vector<ui::AccessibilityEventLog::Event> events = announcements.Take();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) {
        return event.controlId == ui::kNoControlId && event.kind == "text";
    })) << "the lines are announced as they appear";

    const ui::Control* description = Find(kIdDescription);
    const ui::Rect box = description->GetRect();
    int above = box.top + dialog
                              ->MeasureWrappedText(description->GetText(),
                                                   frame->GetProfile()->BodyFont.get(), box.Width())
                              .value();
    ASSERT_EQ(note->GetLabels().size(), lines.size());
    for (const auto& label : note->GetLabels()) {
        const ui::Rect rect = label->GetRect();
        EXPECT_GT(rect.top, above) << "below the text above it";
        EXPECT_EQ(rect.left, box.left);
        EXPECT_EQ(rect.right, box.right);
        above = rect.bottom;
    }
    EXPECT_LE(above, Find(kIdDone)->GetRect().top) << "the lines end above the buttons";
    ExpectEverythingNamed();

    note.reset();
    EXPECT_EQ(noteLines(), std::vector<WideString>());
}

TEST_F(AccessibilityTest, OptionsAreNamedByTheirTexts) {
    auto* page = Add(std::make_unique<RadioButtonPage>(0, 156, 157, 158, kAll, kIdFirstRadio, 210,
                                                       210, 42, 120, 144));
    page->AddOption(167, u"yes");
    page->AddOption(168, u"no");
    Start();
    for (int i = 0; i < 2; ++i) {
        const ui::AccessibleItem* option = ItemOf(kIdFirstRadio + i);
        ASSERT_NE(option, nullptr) << "option " << i;
        EXPECT_EQ(option->role, ui::AccessibleRole::RadioButton);
        EXPECT_EQ(option->name, LoadLocalizedString(167 + i));
    }
    ExpectEverythingNamed();

    // A click is told once; the program's own check is not told at all.
    log.clear();
    Find(kIdFirstRadio)->Click();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ControlChanged 0"), 1) << "a click is told once";
    log.clear();
    page->Select(1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ControlChanged 0"), 0);

    // Choosing through the screen reader's action is a choice the wizard hears
    // of, as a click is.
    if (!ui::AccessibilityReportsMoreThanNames()) {
        GTEST_SKIP() << kNamesOnly;
    }
    log.clear();
    ASSERT_TRUE(ui::DoDefaultAccessibleAction(*dialog, kIdFirstRadio));
    EXPECT_TRUE(Find(kIdFirstRadio)->GetCheck());
    EXPECT_EQ(std::count(log.begin(), log.end(), "ControlChanged 0"), 1);
}

TEST_F(AccessibilityTest, TheProgressBarIsNamedByItsStepAndAStepChangeIsAnnounced) {
    auto* page =
        Add(std::make_unique<ProgressBarPage>(0, 130, 131, kAll, kIdProgress, 212, 90, 112, 30));
    page->SetText(u"Step 1/10");
    page->SetRange(0, 100);
    Start();
    page->SetPos(30);
    const ui::AccessibleItem* bar = ItemOf(kIdProgress);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role, ui::AccessibleRole::ProgressBar);
    EXPECT_EQ(bar->name, u"Step 1/10");
    const bool values = ui::AccessibilityReportsMoreThanNames();
    if (values) {
        ASSERT_TRUE(bar->value.has_value());
        EXPECT_EQ(*bar->value, 30);
    }

    ui::AccessibilityEventLog announced;
    page->SetText(u"Step 2/10");
    page->SetPos(45);
    const std::vector<ui::AccessibilityEventLog::Event> events = announced.Take();
    const auto heard = [&](int id, const std::string& kind) {
        return std::any_of(events.begin(), events.end(), [&](const auto& event) {
            return event.controlId == id && event.kind == kind;
        });
    };
    std::string heardText;
    for (const auto& event : events) {
        heardText += std::to_string(event.controlId) + " " + event.kind + "; ";
    }
    SCOPED_TRACE("heard: " + heardText);
    EXPECT_TRUE(heard(ui::kNoControlId, "text")) << "the step text announces its change";
    EXPECT_TRUE(heard(ui::kNoControlId, "name"));
    EXPECT_TRUE(heard(kIdProgress, "name")) << "the bar's name follows the step";
    EXPECT_TRUE(heard(kIdProgress, "value"));
    bar = ItemOf(kIdProgress);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->name, u"Step 2/10");
    if (values) {
        EXPECT_EQ(bar->value.value_or(-1), 45);
    }

    // A label without text (none set yet) is left out rather than read as empty.
    page->SetText(u"");
    EXPECT_EQ(ItemOf(ui::kNoControlId), nullptr);
}

// WCAG's relative luminance and contrast ratio.
double Luminance(ui::ColorRef colour) {
    const auto channel = [](unsigned value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(ui::RedOf(colour)) + 0.7152 * channel(ui::GreenOf(colour)) +
           0.0722 * channel(ui::BlueOf(colour));
}

double Contrast(ui::ColorRef a, ui::ColorRef b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(AccessibilityTest, TheVersionLineIsReadableOnEveryModelsStartPicture) {
    for (int productIndex = 0; productIndex <= 14; ++productIndex) {
        SCOPED_TRACE(::testing::Message() << "product index " << productIndex);
        Build(productIndex);
        auto* page = AddRecording(0, kAll);
        page->SetBitmapId(frame->GetProfile()->BitmapIds[0]);
        Start();
        // What is behind the line: the dialog as painted with the line empty.
        frame->SetVersionText(u"");
        ui::Dialog::ProcessEvents();
        const ui::Image image = dialog->Grab();
        const ui::Rect version = Find(kIdVersion)->GetRect();
        const ui::ColorRef text = frame->GetProfile()->VersionTextColor;
        double worst = 100;
        double darkest = 1;
        double lightest = 0;
        for (int y = version.top; y < version.bottom; ++y) {
            for (int x = version.left; x < version.right; ++x) {
                worst = std::min(worst, Contrast(text, image.PixelAt(x, y)));
                darkest = std::min(darkest, Luminance(image.PixelAt(x, y)));
                lightest = std::max(lightest, Luminance(image.PixelAt(x, y)));
            }
        }
        EXPECT_GE(worst, 4.5) << "the version line's colour against the picture behind it, "
                              << "whose luminance is " << darkest << " to " << lightest;
    }
}

} // namespace
} // namespace fernwick::testing
