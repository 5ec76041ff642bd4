// Dialog templates: the wizard's template resource, the reader's errors and
// the conversion of dialog units.

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Dialog.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

namespace fernwick::ui {
namespace {

TEST(DialogTemplateTest, TheWizardTemplateHoldsItsSevenControls) {
    std::string problem;
    const auto wizard = LoadDialogTemplate(kWizardDialogTemplateId, &problem);
    ASSERT_TRUE(wizard) << problem;
    EXPECT_EQ(wizard->rect, (Rect{0, 0, 306, 210}));
    EXPECT_EQ(wizard->caption, u"Fernwick");
    EXPECT_EQ(wizard->fontPoints, 8);
    EXPECT_EQ(wizard->fontFace, u"MS Shell Dlg");
    struct Expected {
        int id;
        ControlKind kind;
        const char16_t* text;
        Rect rect;
        std::uint32_t style;
    };
    const std::uint32_t button = kStyleVisible | kStyleTabStop;
    const std::uint32_t label = kStyleVisible | kStyleGroup;
    const Expected expected[] = {
        {1001, ControlKind::PushButton, u"< Back", {127, 187, 181, 203}, button},
        {1002, ControlKind::PushButton, u"Next >", {183, 187, 237, 203}, button},
        {1003, ControlKind::PushButton, u"Cancel", {245, 187, 299, 203}, button},
        {1004, ControlKind::PushButton, u"Done!", {245, 187, 299, 203}, button},
        {1006, ControlKind::Static, u"The Wizard Title", {126, 7, 299, 27}, label},
        {1007,
         ControlKind::Static,
         u"The instructions/description for the page.",
         {126, 29, 299, 150},
         label},
        {1022,
         ControlKind::Static,
         u"Version: xxxxx-xxxxx xxxx.xx.xx",
         {125, 172, 296, 180},
         label | kStyleRightAligned},
    };
    ASSERT_EQ(wizard->controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ControlTemplate& control = wizard->controls[i];
        EXPECT_EQ(control.id, expected[i].id);
        EXPECT_EQ(control.kind, expected[i].kind) << control.id;
        EXPECT_EQ(control.text, expected[i].text) << control.id;
        EXPECT_EQ(control.rect, expected[i].rect) << control.id;
        EXPECT_EQ(control.style, expected[i].style) << control.id;
    }
}

TEST(DialogTemplateTest, WrongTemplatesAreRefusedWithTheLine) {
    struct BadCase {
        const char* text;
        const char* problem;
    };
    const BadCase cases[] = {
        {"", "no DIALOG"},
        {"CAPTION \"x\"", "line 1: the template must start with DIALOG"},
        {"DIALOG 1 0 0 10", "line 1: expected DIALOG"},
        {"DIALOG 1 0 0 10 10\nDIALOG 2 0 0 10 10", "line 2: expected DIALOG"},
        {"DIALOG 1 0 0 10 10\nCAPTION \"open", "line 2: a quoted text is not closed"},
        {"DIALOG 1 0 0 10 10\nFONT 0 \"x\"", "line 2: expected FONT"},
        {"DIALOG 1 0 0 10 10\nSTATIC 5 \"t\" 1 2 3", "line 2: expected STATIC"},
        {"DIALOG 1 0 0 10 10\nSTATIC 5 \"t\" 1 2 -3 4", "line 2: expected STATIC"},
        {"DIALOG 1 0 0 10 10\nSTATIC x \"t\" 1 2 3 4", "line 2: expected STATIC"},
        {"DIALOG 1 0 0 10 10\nSTATIC 5 \"t\" 1 2 3 4 SHINY", "line 2: unknown style SHINY"},
        {"DIALOG 1 0 0 10 10\n\n# note\nEDIT 5 \"t\" 1 2 3 4", "line 4: unknown statement EDIT"},
    };
    for (const BadCase& c : cases) {
        std::string problem;
        EXPECT_FALSE(ParseDialogTemplate(c.text, &problem)) << c.text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << "\n  said: " << problem;
    }
}

TEST(DialogTemplateTest, QuotesInTextsAreWrittenTwice) {
    const auto parsed = ParseDialogTemplate(
        "DIALOG 7 0 0 10 10\r\nSTATIC 1 \"say \"\"hi\"\" \" 0 0 1 1 VISIBLE\r\n", nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->controls.at(0).text, u"say \"hi\" ");
    std::string problem;
    EXPECT_FALSE(LoadDialogTemplate(4711, &problem));
    EXPECT_EQ(problem, "there is no dialog template 4711");
}

TEST(DialogTemplateTest, ADialogWithoutItsTemplateIsNotCreatedAndDoesNotRun) {
    Dialog dialog(4711);
    EXPECT_FALSE(dialog.Create());
    EXPECT_EQ(dialog.GetCreateProblem(), "there is no dialog template 4711");
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.FindControl(1001), nullptr);
    EXPECT_EQ(dialog.SendMessageSync(1025), 0);
}

TEST(DialogTemplateTest, DialogUnitsUseBaseUnitsOfSixByThirteenAt96Dpi) {
    EXPECT_EQ(DialogUnitsToPixels({0, 0, 306, 210}, 96), (Rect{0, 0, 459, 341}));
    EXPECT_EQ(DialogUnitsToPixels({127, 187, 181, 203}, 96), (Rect{191, 304, 272, 330}));
    EXPECT_EQ(DialogUnitsToPixels({0, 0, 306, 210}, 192), (Rect{0, 0, 918, 683}));
    EXPECT_EQ(DialogUnitsToPixels({4, 8, 4, 8}, 144), (Rect{9, 20, 9, 20}));
}

} // namespace
} // namespace fernwick::ui
