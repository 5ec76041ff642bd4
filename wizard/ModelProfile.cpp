/*
 * Builds the look of one machine model from a table of builder rows. A product index selects an
 * entry, the entry points at a builder row, and Build lays that row over the defaults set by
 * BuildBase, so a row spells out only what differs. An entry may then replace the caption, which
 * lets several products share one row. Every call creates its own fonts and returns a new profile
 * that the caller owns.
 */
#include "wizard/ModelProfile.h"

#include "text/StringIds.h"

namespace fernwick {
namespace {

using ui::Brush;
using ui::RgbFromHex;

// Falls back to the second face only when the first gives null. The result is null when both fail,
// so a profile can hold an empty font pointer.
std::unique_ptr<ui::Font> PointFont(int tenthsOfPoint, const char16_t* first,
                                    const char16_t* second) {
    auto font = ui::CreatePointFont(tenthsOfPoint, first);
    return font ? std::move(font) : ui::CreatePointFont(tenthsOfPoint, second);
}

// The description is taken by value, so setting the face here leaves the caller's copy alone.
// Weight, underline and the other attributes are the same in both attempts.
std::unique_ptr<ui::Font> PointFontFromDescription(ui::FontDescription description,
                                                   const char16_t* first, const char16_t* second) {
    description.face = first;
    if (auto font = ui::CreatePointFontIndirect(description)) {
        return font;
    }
    description.face = second;
    return ui::CreatePointFontIndirect(description);
}

std::unique_ptr<ModelProfile> BuildBase() {
    auto profile = std::make_unique<ModelProfile>();
    profile->BodyFont = PointFont(80, u"Verdana", u"MS Shell Dlg");
    profile->VersionFont = PointFont(70, u"Verdana", u"MS Shell Dlg");

    ui::FontDescription question;
    question.height = 80;
    question.weight = ui::kWeightBold;
    profile->QuestionFont = PointFontFromDescription(question, u"Verdana", u"MS Shell Dlg");

    ui::FontDescription title;
    // Unlike the other fonts, the title goes through CreateFontIndirect and not a point font call,
    // so this 16 is not on the same scale as the 80 used for the body text.
    title.height = 16;
    title.weight = ui::kWeightBold;
    title.antialiased = true;
    title.face = u"Verdana";
    profile->TitleFont = ui::CreateFontIndirect(title);
    if (!profile->TitleFont) {
        title.face = u"Arial";
        profile->TitleFont = ui::CreateFontIndirect(title);
    }

    ui::FontDescription underline;
    underline.height = 80;
    underline.underline = true;
    profile->UnderlineFont = PointFontFromDescription(underline, u"Verdana", u"MS Shell Dlg");

    profile->DialogTemplateId = 185;
    profile->ContentOrigin = {118, 7};
    // White holds unless a row has an option colour; Build then replaces both brushes together.
    // The button brush, pictures and caption are not set here because Build takes them from the
    // row in every case.
    profile->OptionBrush = Brush::Solid(RgbFromHex(0xFFFFFF));
    profile->AuxBrush = Brush::Solid(RgbFromHex(0xFFFFFF));
    profile->VersionTextColor = RgbFromHex(0x454545); // readable on every start picture
    profile->TurnOnTextId = kStrTurnOnDescription;
    profile->StickReadyTextId = kStrStickPreparedDescription;
    return profile;
}

// One row of the model builders; 0 keeps the base value.
struct Builder {
    // Same order as ModelProfile::BitmapIds. Copied as they are, so a 0 here would not keep a base
    // value.
    std::array<int, 4> bitmapIds;
    int captionTextId;
    int turnOnTextId;
    int stickReadyTextId;
    // Applied even when it is 0: the 0x000000 in kE really gives a black button brush.
    std::uint32_t buttonColor;
    std::uint32_t optionColor; // 0 keeps the white option and aux brushes
    // Since 0 means the base colour 0x454545, a row cannot ask for a pure black version line.
    std::uint32_t versionColor;
};

// Used by indices 0, 1, 5 and 6, so a change here shows in all four; the entries for 0, 5 and 6
// bring their own captions.
constexpr Builder kA{{507, 507, 508, 508}, kStrCaptionProduct1, 0, 0, 0x45545E, 0, 0};
// Used by index 2 and, with another caption, by index 7.
constexpr Builder kB{{509, 509, 512, 512}, kStrCaptionProduct2, 0, 0, 0xD40028, 0, 0};
constexpr Builder kC{{510, 510, 511, 511}, kStrCaptionProduct3, 0, 0, 0xD10862, 0, 0};
constexpr Builder kD{{501, 501, 500, 500},
                     kStrCaptionProduct4,
                     kStrTurnOnDescriptionProduct4,
                     kStrStickPreparedDescriptionProduct4,
                     0xD40028,
                     0,
                     0};
constexpr Builder kE{{502, 502, 217, 217},
                     kStrCaptionProduct8,
                     kStrTurnOnDescriptionProduct8,
                     kStrStickPreparedDescriptionProduct8,
                     0x000000,
                     0xD0C7D3,
                     0};
constexpr Builder kF{{503, 503, 504, 504}, kStrCaptionProduct9, 0, 0, 0x000000, 0xCAC5CD, 0};
constexpr Builder kG{{228, 228, 230, 230},
                     kStrCaptionProduct11,
                     0,
                     kStrStickPreparedDescriptionProduct8,
                     0x000000,
                     0xD0C7D3,
                     0};
// The one row with its own version colour: 0x39373D replaces the base 0x454545.
constexpr Builder kH{{223, 223, 225, 225},
                     kStrCaptionProduct12,
                     kStrTurnOnDescriptionProduct8,
                     kStrStickPreparedDescriptionProduct8,
                     0x000000,
                     0xD1D1D1,
                     0x39373D};
constexpr Builder kI{{231, 231, 232, 232}, kStrCaptionProduct13, 0, 0, 0x000000, 0xCAC5CD, 0};
constexpr Builder kJ{{505, 505, 506, 506},
                     kStrCaptionProduct10,
                     kStrTurnOnDescriptionProduct10,
                     kStrStickPreparedDescriptionProduct10,
                     0xD40028,
                     0,
                     0};
constexpr Builder kK{{233, 233, 234, 234},
                     kStrCaptionProduct14,
                     kStrTurnOnDescriptionProduct14,
                     kStrStickPreparedDescriptionProduct14,
                     0x000000,
                     0xCBB4BE,
                     0};

// The base must come first, since the tests below only overwrite. For kG the turn-on text stays
// the base one because its id is 0, while the stick-ready text is replaced.
std::unique_ptr<ModelProfile> Build(const Builder& builder) {
    auto profile = BuildBase();
    profile->BitmapIds = builder.bitmapIds;
    profile->CaptionTextId = builder.captionTextId;
    if (builder.turnOnTextId != 0) {
        profile->TurnOnTextId = builder.turnOnTextId;
    }
    if (builder.stickReadyTextId != 0) {
        profile->StickReadyTextId = builder.stickReadyTextId;
    }
    profile->ButtonBrush = Brush::Solid(RgbFromHex(builder.buttonColor));
    if (builder.optionColor != 0) {
        profile->OptionBrush = Brush::Solid(RgbFromHex(builder.optionColor));
        profile->AuxBrush = Brush::Solid(RgbFromHex(builder.optionColor));
    }
    if (builder.versionColor != 0) {
        profile->VersionTextColor = RgbFromHex(builder.versionColor);
    }
    return profile;
}

} // namespace

// Releases the fonts in this order, before the implicit destruction of the members, which would
// run in reverse order of declaration. Raw pointers taken from these members with get() dangle
// from here on.
ModelProfile::~ModelProfile() {
    BodyFont.reset();
    VersionFont.reset();
    QuestionFont.reset();
    TitleFont.reset();
    UnderlineFont.reset();
}

std::unique_ptr<ModelProfile> CreateModelProfile(int productIndex) {
    struct Entry {
        const Builder* builder;
        int captionTextId; // 0 keeps the builder's caption
    };
    // The position in the array is the product index, so entries must not be reordered. A new
    // product needs a larger array and a higher upper bound in the check below.
    static const Entry kEntries[15] = {
        {&kA, kStrCaptionUnknownProduct},
        {&kA, 0},
        {&kB, 0},
        {&kC, 0},
        {&kD, 0},
        {&kA, kStrCaptionProduct5},
        {&kA, kStrCaptionProduct6},
        {&kB, kStrCaptionProduct7},
        {&kE, 0},
        {&kF, 0},
        {&kJ, 0},
        {&kG, 0},
        {&kH, 0},
        {&kI, 0},
        {&kK, 0},
    };
    // Keeps the array access in range: 14 picks kK, while 0, 15 and -1 all pick entry 0, which is
    // kA with the caption for an unknown product.
    const Entry& entry =
        productIndex >= 1 && productIndex <= 14 ? kEntries[productIndex] : kEntries[0];
    auto profile = Build(*entry.builder);
    if (entry.captionTextId != 0) {
        profile->CaptionTextId = entry.captionTextId;
    }
    return profile;
}

} // namespace fernwick
