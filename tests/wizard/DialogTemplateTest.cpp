// Dialog templates: the wizard's template resource, the reader's errors and
// the conversion of dialog units.

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogResource.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

namespace fernwick::ui {
namespace {

// Controls are compared by position, so the order of the statements in the template matters as
// much as their values.
TEST(DialogTemplateTest, TheWizardTemplateHoldsItsSevenControls) {
    std::string problem;
    const auto wizard = LoadDialogTemplate(kWizardDialogTemplateId, &problem);
    // A failed load ends the test here, because each later check dereferences the result; the
    // loader's own message becomes the failure text.
    ASSERT_TRUE(wizard) << problem;
    // A Rect holds left, top, right and bottom, here still in dialog units; the last test of this
    // suite turns the same rectangle into pixels.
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
    // Cancel (1003) and Done (1004) share one rectangle, so a page that showed both would draw one
    // button over the other.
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
    // The count is asserted before the loop, which indexes the parsed controls by the expected
    // table's length.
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

// Each case puts one mistake in an otherwise small template, so the reported line can only come
// from that mistake.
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
        // The expected text is a fragment of the message, so it is searched for; npos means that
        // it does not occur in what the parser said.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << "\n  said: " << problem;
    }
}

TEST(DialogTemplateTest, QuotesInTextsAreWrittenTwice) {
    // The input also ends its lines with CR LF and passes a null problem pointer, so both have to
    // be accepted when the template is good.
    const auto parsed = ParseDialogTemplate(
        "DIALOG 7 0 0 10 10\r\nSTATIC 1 \"say \"\"hi\"\" \" 0 0 1 1 VISIBLE\r\n", nullptr);
    ASSERT_TRUE(parsed);
    // Each doubled quote becomes one, and the blank before the closing quote is kept rather than
    // trimmed.
    EXPECT_EQ(parsed->controls.at(0).text, u"say \"hi\" ");
    std::string problem;
    // An unknown id is reported with a message of its own, without a line number; the whole text
    // is compared because the dialog passes it on unchanged.
    EXPECT_FALSE(LoadDialogTemplate(4711, &problem));
    EXPECT_EQ(problem, "there is no dialog template 4711");
}

// After a failed Create the object stays usable: each later call gives a neutral answer instead of
// needing a window.
TEST(DialogTemplateTest, ADialogWithoutItsTemplateIsNotCreatedAndDoesNotRun) {
    Dialog dialog(4711);
    EXPECT_FALSE(dialog.Create());
    EXPECT_EQ(dialog.GetCreateProblem(), "there is no dialog template 4711");
    // -1 tells a dialog that never ran from one that was ended in the normal way, for which
    // DoModal returns 0.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.FindControl(1001), nullptr);
    // Without a window there is nobody to handle the message, so the send has to return 0 at once
    // rather than wait.
    EXPECT_EQ(dialog.SendMessageSync(1025), 0);
}

// An extended dialog template as the resource compiler lays it out: a dialog with
// the shell font and the given controls (class atom or name, style, text).
class ResourceBytes {
public:
    // Appends the low 16 bits, low byte first, and drops the rest: 306 is 0x0132 and goes in as 32
    // 01. Returning the object lets the calls be chained in the order of the layout.
    ResourceBytes& Word(std::uint32_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        return *this;
    }
    // The low word goes first, so 0x40000 becomes the bytes 00 00 04 00.
    ResourceBytes& Dword(std::uint32_t value) { return Word(value & 0xFFFF).Word(value >> 16); }
    // Writes the UTF-16 units and a zero word as the end mark, so an empty text still takes two
    // bytes.
    ResourceBytes& Text(const std::u16string& text) {
        for (char16_t unit : text) {
            Word(unit);
        }
        return Word(0);
    }
    // Pads with zeros to a multiple of four, counted from the start of the template. Texts have
    // different lengths, so a control can end between boundaries: in the first binary test the
    // control "Yes" ends at byte 162 and the next one starts at 164.
    ResourceBytes& Align() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
        return *this;
    }
    // Writes the header in the fixed order of the extended form, so no field may be moved or left
    // out. The words 1 and 0xFFFF mark that form, and the font block at the end belongs there
    // because the style carries kShellFont.
    ResourceBytes& Dialog(int controls) {
        Word(1).Word(0xFFFF).Dword(0).Dword(0x40000).Dword(0x80C800C8 | resource::kShellFont);
        // The count is taken from the caller and not worked out, so it has to equal the number of
        // Control calls that follow. Position and size come last: 0, 0, 306, 210.
        Word(static_cast<std::uint32_t>(controls)).Word(0).Word(0).Word(306).Word(210);
        // The two zero words stand for no menu and no window class of its own; the caption follows
        // them.
        Word(0).Word(0).Text(u"Fernwick");
        return Word(8).Word(400).Word(0).Text(u"MS Shell Dlg");
    }
    // Appends one control entry after aligning it. A nonzero atom names the class by number and
    // className is ignored; with atom 0 the class is written as text.
    ResourceBytes& Control(std::uint16_t atom, const std::u16string& className, std::uint32_t style,
                           int id, const std::u16string& text) {
        // The bit 0x40000000 goes into each control's style, yet the expected styles below name no
        // flag for it: the reader has to leave it out.
        Align().Dword(0).Dword(0).Dword(0x40000000 | style);
        // The resource stores width and height, not right and bottom: 127 + 54 = 181 and 187 + 16
        // = 203, the rectangle that the reader should give back.
        Word(127).Word(187).Word(54).Word(16).Dword(static_cast<std::uint32_t>(id));
        if (atom != 0) {
            // 0xFFFF announces that a class number follows instead of a name, so the reader can
            // tell the two forms apart by the first word.
            Word(0xFFFF).Word(atom);
        } else {
            Text(className);
        }
        // The closing zero word is the length of the extra creation data, here none; a cut that
        // removes it has to be refused as well.
        return Text(text).Word(0);
    }
    // The template has to start at index 0, because Align counts its boundaries from there.
    std::vector<std::uint8_t> bytes;
};

TEST(DialogTemplateTest, TheBinaryTemplateReadsIntoTheLayersControls) {
    using namespace resource;
    ResourceBytes resource;
    // The six controls cover classes given by number and by name; "STATIC" by name has to give the
    // same kind as kStaticClass. The combo box lacks kVisible on purpose, and 1022 carries an
    // extra bit, 0x80, that must not show up in the result.
    resource.Dialog(6)
        .Control(kButtonClass, u"", kVisible | kTabStop | kPushButton, 1001, u"< Back")
        .Control(kButtonClass, u"", kVisible | kAutoRadioButton | kButtonMultiline, 1009, u"Yes")
        .Control(kStaticClass, u"", kVisible | kGroup | kStaticRight | 0x80, 1022, u"Version")
        .Control(kComboBoxClass, u"", kVerticalScroll | kComboDropDownList, 1008, u"")
        .Control(0, u"MSCTLS_PROGRESS32", kVisible | kDisabled | kProgressSmooth, 1021, u"")
        .Control(0, u"STATIC", kVisible, 1006, u"Title");
    std::string problem;
    // The id is not part of the bytes; the caller passes it in, and it comes back in the result
    // and at the start of each error message.
    const auto read = ParseDialogResource(resource.bytes, 185, &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->id, 185);
    EXPECT_EQ(read->rect, (Rect{0, 0, 306, 210}));
    EXPECT_EQ(read->caption, u"Fernwick");
    EXPECT_EQ(read->fontPoints, 8);
    EXPECT_EQ(read->fontFace, u"MS Shell Dlg");
    struct Expected {
        int id;
        ControlKind kind;
        std::uint32_t style;
        const char16_t* text;
    };
    // Bits that only choose the kind, such as kPushButton, end up in the ControlKind and not in
    // the style. An automatic radio button shows up in both, as RadioButton and as
    // kStyleAutoRadio.
    const Expected expected[] = {
        {1001, ControlKind::PushButton, kStyleVisible | kStyleTabStop, u"< Back"},
        {1009, ControlKind::RadioButton, kStyleVisible | kStyleAutoRadio | kStyleMultiline, u"Yes"},
        {1022, ControlKind::Static, kStyleVisible | kStyleGroup | kStyleRightAligned, u"Version"},
        {1008, ControlKind::ComboBox, kStyleVerticalScroll | kStyleDropDownList, u""},
        {1021, ControlKind::ProgressBar, kStyleVisible | kStyleDisabled | kStyleSmooth, u""},
        {1006, ControlKind::Static, kStyleVisible, u"Title"},
    };
    ASSERT_EQ(read->controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(read->controls[i].id, expected[i].id);
        EXPECT_EQ(read->controls[i].kind, expected[i].kind);
        EXPECT_EQ(read->controls[i].style, expected[i].style);
        EXPECT_EQ(read->controls[i].text, expected[i].text);
        // Each control has the same rectangle because Control writes fixed numbers for it.
        EXPECT_EQ(read->controls[i].rect, (Rect{127, 187, 181, 203}));
    }
}

TEST(DialogTemplateTest, ABrokenBinaryTemplateIsRefusedWithoutReadingPastIt) {
    using namespace resource;
    ResourceBytes whole;
    // Both controls are of kinds the reader accepts, so a refusal in the loop below comes from the
    // missing bytes alone.
    whole.Dialog(2)
        .Control(kButtonClass, u"", kVisible | kPushButton, 1001, u"< Back")
        .Control(kStaticClass, u"", kVisible, 1006, u"Title");
    // Every cut short of the whole is refused (the reader stops at the end of the
    // bytes it has, which the sanitizers would see otherwise).
    for (std::size_t length = 0; length < whole.bytes.size(); ++length) {
        // The cut is a vector of exactly that length, so a read past it leaves the allocation
        // instead of landing on the rest of the template.
        const std::vector<std::uint8_t> cut(whole.bytes.begin(), whole.bytes.begin() + length);
        std::string problem;
        EXPECT_FALSE(ParseDialogResource(cut, 185, &problem)) << "cut at " << length;
        // rfind with position 0 can match only at the very start, so this checks a prefix: the
        // message has to begin with the template's id.
        EXPECT_EQ(problem.rfind("dialog template 185: ", 0), 0u) << problem;
    }
    struct BadCase {
        ResourceBytes bytes;
        const char* problem;
    };
    ResourceBytes plain; // the old form, without the extended signature
    plain.Word(0).Word(0).Dword(0).Dword(0);
    ResourceBytes edit; // a control the dialog cannot make
    edit.Dialog(1).Control(0x0081, u"", kVisible, 1016, u"");
    ResourceBytes checkBox;
    // This is the button class again, which is accepted for 1001; the low style bits make it a
    // kind that is refused, so the class alone does not decide.
    checkBox.Dialog(1).Control(kButtonClass, u"", kVisible | 0x03, 1016, u"");
    ResourceBytes named;
    // A class name the reader does not know is refused with the same message as an unknown class
    // number.
    named.Dialog(1).Control(0, u"SysListView32", kVisible, 1016, u"");
    const BadCase cases[] = {
        {plain, "not an extended dialog template"},
        {edit, "control 1016 is of a kind the dialog cannot make"},
        {checkBox, "control 1016 is of a kind the dialog cannot make"},
        {named, "control 1016 is of a kind the dialog cannot make"},
    };
    for (const BadCase& c : cases) {
        std::string problem;
        EXPECT_FALSE(ParseDialogResource(c.bytes.bytes, 185, &problem)) << c.problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(DialogTemplateTest, DialogUnitsUseBaseUnitsOfSixByThirteenAt96Dpi) {
    // Horizontal units are multiplied by 6/4 and vertical ones by 13/8: 306 * 6 / 4 = 459, and 210
    // * 13 / 8 = 341.25, which rounds to 341.
    EXPECT_EQ(DialogUnitsToPixels({0, 0, 306, 210}, 96), (Rect{0, 0, 459, 341}));
    // Halves round up: 127 * 6 / 4 = 190.5 gives 191, and 181 * 6 / 4 = 271.5 gives 272. Each edge
    // is converted by itself, not the width.
    EXPECT_EQ(DialogUnitsToPixels({127, 187, 181, 203}, 96), (Rect{191, 304, 272, 330}));
    // The resolution is applied before rounding: 210 * 26 / 8 = 682.5 gives 683, while doubling
    // the rounded 341 would give 682.
    EXPECT_EQ(DialogUnitsToPixels({0, 0, 306, 210}, 192), (Rect{0, 0, 918, 683}));
    // At 144 dpi the base units are 9 by 19.5, so 4 becomes 9 and 8 becomes 19.5, rounded to 20.
    // An empty rectangle stays empty.
    EXPECT_EQ(DialogUnitsToPixels({4, 8, 4, 8}, 144), (Rect{9, 20, 9, 20}));
}

} // namespace
} // namespace fernwick::ui
