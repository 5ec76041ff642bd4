/*
 * Runs small configuration texts through LintConfiguration and compares the findings word for
 * word, line numbers included. The texts need no valid signature: rows without a Sign line get no
 * finding for it.
 */
#include "package/ConfigurationLint.h"

#include <gtest/gtest.h>

namespace fernwick {
namespace {

TEST(ConfigurationLint, NamesWhatTheReaderIgnores) {
    const struct {
        const char* name;
        std::string contents;
        // In line order. The quoted \"required\" in the switches row gives no finding, because the
        // quotes do not count as part of the value.
        std::vector<std::string> findings;
    } cases[] = {
        {"a clean file",
         "[UpdateInformation]\r\nProduct=K61\r\nUserDiskUpdate=required\r\nProductionMode=no\r\n"
         "Sign=0x1234\r\n",
         {}},
        {"a repeated key",
         "[UpdateInformation]\r\nFile=a.ldf\r\nfile=b.ldf\r\n",
         {"line 3: file appeared on line 2; only the first one is read"}},
        {"a repeated section",
         "[UpdateInformation]\r\nFile=a.ldf\r\n[updateinformation]\r\nProduct=K61\r\n",
         {"line 3: section [updateinformation] appeared on line 1; only the first one is read"}},
        {"switches that are not their words",
         "[UpdateInformation]\r\nProductionMode=Ja\r\nBootUpdate=yes\r\nUserDiskUpdate="
         "\"required\"\r\n",
         {"line 2: ProductionMode=Ja is not \"yes\": it reads as switched off",
          "line 3: BootUpdate=yes is not \"required\": it reads as switched off"}},
        {"a control character",
         std::string("[UpdateInformation]\r\nProduct=K6\x1b[31m1\r\n"),
         {"line 2: the value of Product holds a control character (a NUL ends it for the reader)"}},
        {"Latin-1 text",
         "[UpdateInformation]\r\nProduct=K\xe9"
         "61\r\n",
         {"config.ini is not UTF-8 text; it is read as Latin-1"}},
        {"bytes that are no text",
         "[UpdateInformation]\r\nProduct=K\x85\x61\r\n",
         {"config.ini is neither UTF-8 nor Latin-1 text; its odd bytes are read as Latin-1 "
          "control characters"}},
        {"a line before any section",
         "Product=K61\r\n[UpdateInformation]\r\nFile=a\r\n",
         {"line 1: a line before the first section is not read"}},
    };
    for (const auto& c : cases) {
        // Compares whole lists, so an extra finding fails as a missing one does.
        EXPECT_EQ(LintConfiguration(c.contents), c.findings) << c.name;
    }
}

} // namespace
} // namespace fernwick
