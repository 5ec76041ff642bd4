// Model profiles: every product index's values, the font faces and their
// fall-backs, and the pictures they name.

#include "wizard/ModelProfile.h"
#include "platform/ui/Dialog.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <array>

namespace fernwick {
namespace {

// One row holds what CreateModelProfile should give for one index. The colours are written as
// 0xRRGGBB and converted with RgbFromHex before they are compared.
struct ProfileCase {
    int index;
    std::array<int, 4> bitmaps;
    int caption;
    int turnOn;
    int stickReady;
    std::uint32_t button;
    std::uint32_t option; // also the aux brush
    std::uint32_t version;
};

// Rows 15 and -1 repeat row 0: an index without a model of its own falls back to those values
// instead of failing. Rows 1, 5 and 6 differ from row 0 in the caption alone, as row 7 does from
// row 2. In each row the first two pictures are equal, and so are the last two.
const ProfileCase kProfiles[] = {
    {0, {507, 507, 508, 508}, 206, 143, 176, 0x45545E, 0xFFFFFF, 0x454545},
    {1, {507, 507, 508, 508}, 141, 143, 176, 0x45545E, 0xFFFFFF, 0x454545},
    {2, {509, 509, 512, 512}, 179, 143, 176, 0xD40028, 0xFFFFFF, 0x454545},
    {3, {510, 510, 511, 511}, 180, 143, 176, 0xD10862, 0xFFFFFF, 0x454545},
    {4, {501, 501, 500, 500}, 203, 214, 216, 0xD40028, 0xFFFFFF, 0x454545},
    {5, {507, 507, 508, 508}, 204, 143, 176, 0x45545E, 0xFFFFFF, 0x454545},
    {6, {507, 507, 508, 508}, 171, 143, 176, 0x45545E, 0xFFFFFF, 0x454545},
    {7, {509, 509, 512, 512}, 213, 143, 176, 0xD40028, 0xFFFFFF, 0x454545},
    {8, {502, 502, 217, 217}, 170, 219, 218, 0x000000, 0xD0C7D3, 0x454545},
    {9, {503, 503, 504, 504}, 220, 143, 176, 0x000000, 0xCAC5CD, 0x454545},
    {10, {505, 505, 506, 506}, 221, 224, 222, 0xD40028, 0xFFFFFF, 0x454545},
    {11, {228, 228, 230, 230}, 229, 143, 218, 0x000000, 0xD0C7D3, 0x454545},
    {12, {223, 223, 225, 225}, 227, 219, 218, 0x000000, 0xD1D1D1, 0x39373D},
    {13, {231, 231, 232, 232}, 226, 143, 176, 0x000000, 0xCAC5CD, 0x454545},
    {14, {233, 233, 234, 234}, 235, 237, 236, 0x000000, 0xCBB4BE, 0x454545},
    {15, {507, 507, 508, 508}, 206, 143, 176, 0x45545E, 0xFFFFFF, 0x454545},
    {-1, {507, 507, 508, 508}, 206, 143, 176, 0x45545E, 0xFFFFFF, 0x454545},
};

TEST(ModelProfileTest, EveryProductIndexGetsItsModelsValues) {
    for (const ProfileCase& c : kProfiles) {
        SCOPED_TRACE(::testing::Message() << "product index " << c.index);
        const auto profile = CreateModelProfile(c.index);
        // Asserted, because the rest of the loop dereferences the profile.
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->BitmapIds, c.bitmaps);
        EXPECT_EQ(profile->CaptionTextId, c.caption);
        EXPECT_EQ(profile->TurnOnTextId, c.turnOn);
        EXPECT_EQ(profile->StickReadyTextId, c.stickReady);
        EXPECT_EQ(profile->ButtonBrush.GetColor(), ui::RgbFromHex(c.button));
        EXPECT_EQ(profile->OptionBrush.GetColor(), ui::RgbFromHex(c.option));
        EXPECT_EQ(profile->AuxBrush.GetColor(), ui::RgbFromHex(c.option));
        // The colour alone would not tell a filled brush from a hollow one, which matters for the
        // rows whose button colour is 0x000000.
        EXPECT_FALSE(profile->ButtonBrush.IsHollow());
        EXPECT_EQ(profile->VersionTextColor, ui::RgbFromHex(c.version));
        // Template and content origin do not depend on the product: the same values are expected
        // for each row.
        EXPECT_EQ(profile->DialogTemplateId, kWizardDialogTemplateId);
        EXPECT_EQ(profile->ContentOrigin, (ui::Point{118, 7}));
    }
}

TEST(ModelProfileTest, EveryPictureIsThereAtTheDialogsSize) {
    for (int id : kModelBitmapIds) {
        int width = 0, height = 0;
        EXPECT_TRUE(ui::GetBitmapSize(id, width, height)) << "bitmap " << id;
        EXPECT_EQ(width, 459) << "bitmap " << id;
        // The dialog is 210 * 13 / 8 = 341.25, so 341 pixels high at 96 dpi; a picture of 342 rows
        // covers it with one row to spare.
        EXPECT_EQ(height, 342) << "bitmap " << id;
    }
    int width = 0, height = 0;
    // For an unknown id only the result is checked; the two sizes should not be relied on then.
    EXPECT_FALSE(ui::GetBitmapSize(999, width, height));
}

TEST(ModelProfileTest, FontsUseTheFirstFaceWhenInstalled) {
    // The list of hidden faces outlives a single test, so it is emptied before asking what is
    // installed.
    ui::SetUnavailableFontFaces({});
    // Without the face the profile would choose its second faces, which the next test covers, so
    // the checks below would not apply.
    if (!ui::IsFontFaceInstalled(u"Verdana")) {
        GTEST_SKIP() << "this system has neither Verdana nor its stand-in";
    }
    const auto profile = CreateModelProfile(1);
    ASSERT_TRUE(profile->BodyFont && profile->TitleFont && profile->QuestionFont &&
                profile->UnderlineFont && profile->VersionFont);
    EXPECT_DOUBLE_EQ(profile->BodyFont->GetPointSize(), 8.0);
    EXPECT_DOUBLE_EQ(profile->VersionFont->GetPointSize(), 7.0);
    EXPECT_TRUE(profile->QuestionFont->IsBold());
    EXPECT_FALSE(profile->BodyFont->IsBold());
    EXPECT_TRUE(profile->TitleFont->IsBold());
    // The title font is made from a height and not from a point size, so a positive pixel size is
    // all that is checked.
    EXPECT_GT(profile->TitleFont->GetPixelSize(), 0) << "the title font has a cell height";
    EXPECT_TRUE(profile->UnderlineFont->IsUnderline());
    EXPECT_EQ(profile->BodyFont->GetFamily(), profile->TitleFont->GetFamily());
}

TEST(ModelProfileTest, WithoutVerdanaTheSecondFacesAreUsed) {
    // The face is hidden before the profile is made, because the profile chooses its fonts while
    // it is being created.
    ui::SetUnavailableFontFaces({u"Verdana"});
    const auto profile = CreateModelProfile(12);
    // The list is reset before the first assertion, so a failure below cannot leave Verdana hidden
    // for later tests.
    ui::SetUnavailableFontFaces({});
    ASSERT_NE(profile->BodyFont, nullptr) << "the dialog font always exists";
    // Sizes are given in tenths of a point: 80 makes a font of 8 points, as the check on BodyFont
    // confirms.
    auto dialogFont = ui::CreatePointFont(80, u"MS Shell Dlg");
    EXPECT_EQ(profile->BodyFont->GetFamily(), dialogFont->GetFamily());
    EXPECT_DOUBLE_EQ(profile->BodyFont->GetPointSize(), 8.0);
    // Whether Arial exists depends on the system, so both outcomes are covered: a bold Arial title
    // font, or none. Code that uses TitleFont has to expect null.
    if (ui::IsFontFaceInstalled(u"Arial")) {
        ASSERT_NE(profile->TitleFont, nullptr);
        EXPECT_EQ(profile->TitleFont->GetFamily(), ui::CreatePointFont(80, u"Arial")->GetFamily());
        EXPECT_TRUE(profile->TitleFont->IsBold());
    } else {
        EXPECT_EQ(profile->TitleFont, nullptr) << "neither title face: no font";
    }
}

TEST(ModelProfileTest, AFaceThatIsNotInstalledMakesNoFont) {
    EXPECT_EQ(ui::CreatePointFont(80, u"No Such Face Anywhere"), nullptr);
    // An empty face name gives null like an unknown one and does not fall back to some default
    // face.
    EXPECT_EQ(ui::CreatePointFont(80, u""), nullptr);
    EXPECT_NE(ui::CreatePointFont(80, u"ms shell dlg"), nullptr) << "faces ignore case";
    // Even the dialog font can be hidden this way, so the list is checked before the face is
    // looked up.
    ui::SetUnavailableFontFaces({u"MS Shell Dlg"});
    EXPECT_EQ(ui::CreatePointFont(80, u"MS Shell Dlg"), nullptr);
    // Reset for the tests that follow; most of the wizard needs this face.
    ui::SetUnavailableFontFaces({});
}

} // namespace
} // namespace fernwick
