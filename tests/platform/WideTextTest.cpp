/*
 * Checks conversion between UTF-8 and UTF-16 both ways, and what each direction makes of malformed
 * text.
 */
#include "platform/os/WideText.h"

#include <gtest/gtest.h>

namespace fernwick {
namespace {

TEST(WideText, ConvertsBetweenUtf8AndUtf16) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"Espa\xC3\xB1ol", u"Español"},
        {"LORVANE\xC2\xAE MIRALO\xE2\x84\xA2", u"LORVANE® MIRALO™"},
        {"\xF0\x9F\xA7\xB5", u"\U0001F9F5"},
    };
    // The last row lies above U+FFFF, so its four UTF-8 bytes must match a surrogate pair.
    for (const auto& c : cases) {
        EXPECT_EQ(WideFromUtf8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf8FromWide(c.utf16), c.utf8) << c.utf8;
    }
}

// Each byte becomes the code unit of its own value: E9 gives U+00E9.
TEST(WideText, TakesInvalidUtf8AsLatin1) {
    EXPECT_EQ(WideFromUtf8("caf\xE9"), u"café");
    EXPECT_EQ(WideFromUtf8("\xC0\xAF"), u"\u00C0\u00AF") << "overlong forms are not decoded";
    EXPECT_EQ(WideFromUtf8("\xED\xA0\x80"), u"\u00ED\u00A0\u0080") << "no encoded surrogates";
    EXPECT_EQ(WideFromUtf8("\xE2\x84"), u"\u00E2\u0084") << "a cut sequence";
    // A lone surrogate has no UTF-8 form, so U+FFFD takes its place.
    EXPECT_EQ(Utf8FromWide(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

} // namespace
} // namespace fernwick
