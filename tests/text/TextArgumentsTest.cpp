#include "text/TextArguments.h"

#include <gtest/gtest.h>

namespace fernwick {
namespace {

TEST(FillArguments, PutsEachValueWhereTheTextHasItsPlace) {
    const struct {
        const char16_t* pattern;
        std::vector<WideString> values;
        const char16_t* expected;
    } cases[] = {
        {u"The file %1 was written to %2.",
         {u"main.clo", u"FWSTICK (7.5 GB)"},
         u"The file main.clo was written to FWSTICK (7.5 GB)."},
        // A language may need the values the other way round, or one twice.
        {u"Auf %2 steht jetzt %1.",
         {u"main.clo", u"FWSTICK"},
         u"Auf FWSTICK steht jetzt main.clo."},
        {u"%1 / %1", {u"3"}, u"3 / 3"},
        // A value is put in as it is, even when it looks like a place itself.
        {u"The file %1 was written to %2.",
         {u"%2", u"100%1"},
         u"The file %2 was written to 100%1."},
        // A "%" that is no place, and a place without a value, stay.
        {u"100% of %3", {u"x"}, u"100% of %3"},
        {u"ends with %", {}, u"ends with %"},
        {u"%0 and %a", {u"x"}, u"%0 and %a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FillArguments(c.pattern, c.values), c.expected) << Utf8FromWide(c.pattern);
    }
}

} // namespace
} // namespace fernwick
