/*
 * Checks how a signed configuration text is verified, loaded and turned into product, revisions
 * and switches. The helpers sign bodies on the spot: a CRC-16 over the body, carried on over the
 * signing text, goes into a last line of 13 bytes. Loading reads values only once that line fits,
 * first from the current section and otherwise from the older layout. The code table, the profile
 * rules and the path conversion underneath are also tested by themselves.
 */
#include "package/Configuration.h"
#include "package/Crc16.h"
#include "package/IniFile.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fernwick {
namespace {

// Signs exactly the given body, with the digits written as given by `format`.
std::string SignedWith(const std::string& body, const char* format = "Sign=0x%04X\r\n") {
    // The second call continues from the first result, so the CRC covers the body followed by the
    // signing text, though that text is never written to the file.
    uint16_t crc = Crc16Update(body.data(), body.size(), 0);
    crc = Crc16Update(SigningText().data(), SigningText().size(), crc);
    // The longest line written here is 13 characters and a NUL, well within 32.
    char line[32];
    std::snprintf(line, sizeof line, format, crc);
    return body + line;
}

// Gives a line of the right form whose CRC covers the body alone, to show that such a plain
// checksum is refused.
std::string WithoutSigningText(const std::string& body) {
    char line[32];
    std::snprintf(line, sizeof line, "Sign=0x%04X\r\n", Crc16Update(body.data(), body.size(), 0));
    return body + line;
}

// A failed load is reported but does not stop the test; the caller then gets the construction
// values.
Configuration Loaded(const std::string& body) {
    Configuration configuration;
    EXPECT_TRUE(configuration.LoadFromContents(SignedWith(body))) << body;
    return configuration;
}

// Holds no signature line, so tests can sign it as it stands or after a change. It must end in CR
// LF because SignedWith appends the signature line directly.
const std::string kCurrentLayout = "[UpdateInformation]\r\n"
                                   "Product=K61\r\n"
                                   "File=firmware\\main.ldf\r\n"
                                   "BootUpdateFile=boot.ldf\r\n"
                                   "SetMajorRevision=3\r\n"
                                   "SetMinorRevision=14\r\n"
                                   "UserDiskUpdate=required\r\n"
                                   "BootUpdate=required\r\n"
                                   "ProductionMode=yes\r\n";

TEST(ConfigurationSignature, AcceptsOnlyACorrectlySignedFileOfAtMost511Bytes) {
    const std::string body = "[UpdateInformation]\r\nProduct=K61\r\n";
    // 13 bytes are kept for the signature line and 2 for the padding's own CR LF. The body has 34
    // bytes, so 462 x's give 34 + 462 + 2 + 13 = 511.
    const std::string padTo511 = body + std::string(511 - 13 - body.size() - 2, 'x') + "\r\n";
    const std::string padTo512 = body + std::string(512 - 13 - body.size() - 2, 'x') + "\r\n";
    const std::string signedBody = SignedWith(body);
    // The last 13 bytes must be Sign=0x, four digits and CR LF. The case of the digits is free,
    // that of the prefix is not. An empty body is allowed, so the signature line alone passes at
    // 13 bytes, while the row with three digits is one byte short.
    const struct {
        const char* name;
        std::string contents;
        bool accepted;
    } cases[] = {
        {"signed", signedBody, true},
        {"exactly 511 bytes", SignedWith(padTo511), true},
        {"512 bytes, correctly signed", SignedWith(padTo512), false},
        {"lower-case digits", SignedWith(body, "Sign=0x%04x\r\n"), true},
        {"no final CR LF", signedBody.substr(0, signedBody.size() - 2), false},
        {"LF only", signedBody.substr(0, signedBody.size() - 2) + "\n", false},
        {"wrong prefix case", body + "sign=0x" + signedBody.substr(signedBody.size() - 6), false},
        {"no digits", body + "Sign=0xzzzz\r\n", false},
        {"signed without the signing text", WithoutSigningText(body), false},
        {"signature line alone", SignedWith(""), true},
        {"12 bytes", "Sign=0x000\r\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerifyConfigurationSignatureOf(c.contents), c.accepted) << c.name;
    }
}

TEST(ConfigurationSignature, ReadsDigitsWithLeadingBlanksAsAShorterNumber) {
    const std::string body = "[A]\r\nb=c\r\n";
    // Find a body whose CRC fits in three digits, then write it as blank + 3 digits.
    for (int i = 0; i < 100000; ++i) {
        // A new number changes the CRC; about one in sixteen is below 0x1000 and so starts with
        // the digit 0.
        const std::string candidate = body + "n=" + std::to_string(i) + "\r\n";
        const std::string signedText = SignedWith(candidate);
        // The last six characters are the four digits and CR LF, so this looks at the first digit.
        if (signedText.compare(signedText.size() - 6, 1, "0") == 0) {
            std::string blanked = signedText;
            // A blank in place of the leading 0 leaves the value as it was: 0ABC and blank ABC are
            // both 0xABC. The signature line is not part of the signed bytes, so the CRC still
            // fits.
            blanked[blanked.size() - 6] = ' ';
            EXPECT_TRUE(VerifyConfigurationSignatureOf(blanked));
            // The letter g is no hexadecimal digit, so no number can start here.
            blanked[blanked.size() - 6] = 'g';
            EXPECT_FALSE(VerifyConfigurationSignatureOf(blanked));
            return;
        }
    }
    // Keeps the test from passing when no candidate was ever checked.
    FAIL() << "no body with a three-digit signature found";
}

TEST(ConfigurationSignature, AnyChangedByteBeforeTheSignatureLineFails) {
    const std::string signedText = SignedWith(kCurrentLayout);
    // Stops before the 13 bytes of the signature line. Adding on the left avoids a subtraction
    // that could wrap around in size_t.
    for (size_t position = 0; position + 13 < signedText.size(); ++position) {
        std::string altered = signedText;
        // Flips one bit, a change that a CRC always notices, so no position can pass by chance.
        altered[position] = static_cast<char>(altered[position] ^ 0x01);
        EXPECT_FALSE(VerifyConfigurationSignatureOf(altered)) << "byte " << position;
    }
}

TEST(ConfigurationSignature, SigningReplacesAnExistingSignatureLine) {
    std::string once;
    ASSERT_TRUE(SignConfigurationText(kCurrentLayout, once));
    EXPECT_TRUE(VerifyConfigurationSignatureOf(once));
    std::string edited = once;
    // Same length as before, so the old signature line stays in place but no longer fits the body.
    edited.replace(edited.find("K61"), 3, "K53");
    EXPECT_FALSE(VerifyConfigurationSignatureOf(edited));
    std::string twice;
    // Signing the edited text must drop the old line first; otherwise it would become part of the
    // signed body.
    ASSERT_TRUE(SignConfigurationText(edited, twice));
    EXPECT_TRUE(VerifyConfigurationSignatureOf(twice));
    EXPECT_NE(twice.find("Sign=0x"), std::string::npos);
    EXPECT_EQ(twice.find("Sign=0x"), twice.rfind("Sign=0x")) << "exactly one signature line";

    std::string noFinalBreak;
    // The body lacks a final line break, so signing adds one. The body then takes 10 bytes, and
    // the S of the signature line is the eleventh.
    ASSERT_TRUE(SignConfigurationText("[A]\r\nb=c", noFinalBreak));
    EXPECT_EQ(noFinalBreak.substr(0, 11), "[A]\r\nb=c\r\nS");

    std::string tooLong;
    // 500 bytes and a 13-byte signature line already pass the limit of 511.
    EXPECT_FALSE(SignConfigurationText(std::string(500, 'x'), tooLong));

    // Inputs around the search for an old signature line: empty, shorter than such a line, nothing
    // but one, only its first letter, or one cut off after two digits.
    for (const std::string input : {"", "\n", "x", "Sign=0x1234\r\n", "S", "[A]\r\nSign=0x12"}) {
        std::string signedText;
        ASSERT_TRUE(SignConfigurationText(input, signedText)) << input;
        EXPECT_TRUE(VerifyConfigurationSignatureOf(signedText)) << input;
        // The first Sign= must be the one in the last 13 bytes, so neither the old line nor its
        // cut-off start is left in the body.
        EXPECT_EQ(signedText.find("Sign="), signedText.size() - 13) << input;
    }
}

TEST(ConfigurationLoad, ReadsTheCurrentLayout) {
    const Configuration configuration = Loaded(kCurrentLayout);
    EXPECT_EQ(configuration.GetProduct(), u"K61");
    EXPECT_EQ(configuration.GetProductIndex(), 9);
    EXPECT_EQ(configuration.GetUsbProductId(), u"pid_0e18");
    // The path is kept as written, backslash included; ConfigPathToNative does the conversion.
    EXPECT_EQ(configuration.GetFile(), u"firmware\\main.ldf");
    EXPECT_EQ(configuration.GetBootUpdateFile(), u"boot.ldf");
    EXPECT_EQ(configuration.GetMajorRevision(), 3);
    EXPECT_EQ(configuration.GetMinorRevision(), 14);
    EXPECT_TRUE(configuration.IsUserDiskUpdateRequired());
    EXPECT_TRUE(configuration.IsBootUpdateRequired());
    EXPECT_TRUE(configuration.IsProductionMode());
}

TEST(ConfigurationLoad, KeepsConstructionValuesWhenRefused) {
    Configuration configuration;
    std::string signedText = SignedWith(kCurrentLayout);
    // Alters the section name inside the signed body, so the text is refused before a value is
    // taken from it.
    signedText[3] = 'X';
    std::string problem;
    EXPECT_FALSE(configuration.LoadFromContents(signedText, &problem));
    EXPECT_FALSE(problem.empty());
    // Index 0 stands for no product and -1 for a revision that was not given.
    EXPECT_EQ(configuration.GetProductIndex(), 0);
    EXPECT_EQ(configuration.GetFile(), u"");
    EXPECT_EQ(configuration.GetMajorRevision(), -1);
    EXPECT_FALSE(configuration.IsProductionMode());
}

TEST(ConfigurationLoad, ReadsValuesWithTheProfileRules) {
    // A number may follow blanks and a sign and ends at the first other character; without a digit
    // the revision stays -1. Values too large stop at 2147483647. A switch is on only if its whole
    // value is yes, in any case, once blanks and a pair of single or double quotes around it are
    // dropped.
    const struct {
        const char* name;
        std::string line;
        int major;
        bool production;
    } cases[] = {
        {"digits then letters", "SetMajorRevision=12abc", 12, false},
        {"letters only", "SetMajorRevision=abc", -1, false},
        {"blank and sign", "SetMajorRevision=  -5", -5, false},
        {"sign alone", "SetMajorRevision=+", -1, false},
        {"quoted", "SetMajorRevision=\"7\"", 7, false},
        {"key in another case", "setmajorrevision=8", 8, false},
        {"huge value saturates", "SetMajorRevision=99999999999", 2147483647, false},
        {"switch in mixed case", "ProductionMode=YeS", -1, true},
        {"switch with trailing blanks", "ProductionMode=yes   ", -1, true},
        {"switch in single quotes", "ProductionMode='yes'", -1, true},
        {"switch with other text", "ProductionMode=yes please", -1, false},
    };
    for (const auto& c : cases) {
        // The section name and product code are in lower case on purpose: both are matched without
        // regard to case.
        const Configuration configuration =
            Loaded("[updateinformation]\r\nProduct=k53\r\n" + c.line + "\r\n");
        EXPECT_EQ(configuration.GetMajorRevision(), c.major) << c.name;
        EXPECT_EQ(configuration.IsProductionMode(), c.production) << c.name;
        // The code comes back in capitals although the file has k53.
        EXPECT_EQ(configuration.GetProduct(), u"K53") << c.name;
        EXPECT_EQ(configuration.GetProductIndex(), 8) << c.name;
    }
}

TEST(ConfigurationLoad, ReadsTheOlderLayoutWhenTheCurrentSectionHasNoKeys) {
    // A section header with no lines under it counts as absent, so the older sections are read.
    // Each of the two has its own File key, and the product is taken from the name in the first.
    const Configuration configuration = Loaded("[UpdateInformation]\r\n"
                                               "[UpgradeInformation]\r\n"
                                               "File=fw\\Model K61 v2.ldf\r\n"
                                               "SetMajorRevision=\r\n"
                                               "SetMinorRevision=4\r\n"
                                               "[BootUpdate]\r\n"
                                               "File=boot.ldf\r\n"
                                               "SetMajorRevision=9\r\n"
                                               "SetMinorRevision=9\r\n"
                                               "UserDiskUpdate=required\r\n");
    EXPECT_EQ(configuration.GetFile(), u"fw\\Model K61 v2.ldf");
    EXPECT_EQ(configuration.GetBootUpdateFile(), u"boot.ldf");
    EXPECT_EQ(configuration.GetProduct(), u"K61");
    EXPECT_EQ(configuration.GetProductIndex(), 9);
    // One non-empty value in the first section keeps both revisions there.
    EXPECT_EQ(configuration.GetMajorRevision(), -1);
    // The empty major revision above stays at -1; neither value is filled in from the 9s of
    // [BootUpdate].
    EXPECT_EQ(configuration.GetMinorRevision(), 4);
    // The switch stands only in [BootUpdate], where it is not read.
    EXPECT_FALSE(configuration.IsUserDiskUpdateRequired());
}

TEST(ConfigurationLoad, OlderLayoutTakesBothRevisionsFromTheBootSectionAsAPair) {
    // [UpgradeInformation] names neither revision here, so both are taken from [BootUpdate].
    const Configuration configuration = Loaded("[UpgradeInformation]\r\n"
                                               "File=k61.ldf\r\n"
                                               "[BootUpdate]\r\n"
                                               "SetMajorRevision=2\r\n"
                                               "SetMinorRevision=5\r\n");
    EXPECT_EQ(configuration.GetMajorRevision(), 2);
    EXPECT_EQ(configuration.GetMinorRevision(), 5);
    EXPECT_EQ(configuration.GetProduct(), u"") << "a lower-case k names no product";
    EXPECT_EQ(configuration.GetProductIndex(), 0);
}

TEST(ConfigurationLoad, OlderLayoutDerivesTheProductFromTheFirstCapitalK) {
    // The text after the K is read as a number and written back behind a K. That drops the blank
    // in K 53 and the zeros in K007 but keeps the sign in K-7, so the result need not be a known
    // code. KX61 has no number after the K and gives no product.
    const struct {
        std::u16string file;
        std::u16string product;
    } cases[] = {
        {u"K61.ldf", u"K61"}, {u"fw\\K 53.ldf", u"K53"}, {u"K-7", u"K-7"},     {u"aK61K53", u"K61"},
        {u"KX61", u""},       {u"none.ldf", u""},        {u"K007.ldf", u"K7"},
    };
    for (const auto& c : cases) {
        const Configuration configuration =
            Loaded("[UpgradeInformation]\r\nFile=" + Utf8FromWide(c.file) + "\r\n");
        EXPECT_EQ(configuration.GetProduct(), c.product) << Utf8FromWide(c.file);
    }
}

TEST(ConfigurationLoad, ReadsAFileFromDisk) {
    test::TemporaryFolder folder;
    // The disk tests use the same signed bytes as the tests from memory, so only the file access
    // differs.
    ASSERT_TRUE(WriteWholeFile(folder.File("config.ini"), SignedWith(kCurrentLayout)));
    Configuration configuration;
    EXPECT_TRUE(configuration.Load(folder.File("config.ini")));
    EXPECT_EQ(configuration.GetProductIndex(), 9);
    EXPECT_TRUE(VerifyConfigurationSignature(folder.File("config.ini")));

    Configuration missing;
    std::string problem;
    // The message has to name the file that could not be read.
    EXPECT_FALSE(missing.Load(folder.File("absent.ini"), &problem));
    EXPECT_NE(problem.find("absent.ini"), std::string::npos);
    EXPECT_FALSE(VerifyConfigurationSignature(folder.File("absent.ini")));
    EXPECT_FALSE(VerifyConfigurationSignature(folder.Path())) << "a folder is no file";
}

TEST(ProductCodes, MapToIndexAndUsbProductId) {
    // Each code has its own index, but several share a USB product id: K42, K62 and K77 all give
    // pid_0e13, so the id cannot be turned back into a product. Case is ignored, yet the whole
    // code must match, so K61 with a trailing blank is unknown.
    const struct {
        std::u16string code;
        int index;
        std::u16string usbProductId;
    } cases[] = {
        {u"K21", 1, u"pid_0e10"},
        {u"K34", 2, u"pid_0e11"},
        {u"K37", 3, u"pid_0e12"},
        {u"K42", 4, u"pid_0e13"},
        {u"K45_ES", 5, u"pid_0e14"},
        {u"K45_LORVANE", 6, u"pid_0e15"},
        {u"K48", 7, u"pid_0e16"},
        {u"K53", 8, u"pid_0e17"},
        {u"K61", 9, u"pid_0e18"},
        {u"K62", 10, u"pid_0e13"},
        {u"K70", 11, u"pid_0e16"},
        {u"K71", 12, u"pid_0e17"},
        {u"K76", 13, u"pid_0e18"},
        {u"K77", 14, u"pid_0e13"},
        {u"k45_lorvane", 6, u"pid_0e15"},
        {u"", 0, u""},
        {u"K99", 0, u""},
        {u"K61 ", 0, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProductIndexOf(c.code), c.index) << Utf8FromWide(c.code);
        // An unknown code goes through index 0 to an empty id, which DevicePathFinder would match
        // with either model.
        EXPECT_EQ(UsbProductIdOf(ProductIndexOf(c.code)), c.usbProductId) << Utf8FromWide(c.code);
    }
}

TEST(IniFile, FollowsTheProfileRules) {
    IniFile profile;
    // The text mixes forms a hand-edited file may have: a line before the first section, blanks
    // around names and values, a quote without its partner, repeated keys, and a last line ending
    // in LF alone.
    profile.SetContents("top=ignored\r\n"
                        "; a comment\r\n"
                        "  [ Main ]  \r\n"
                        "  Key  =  spaced value  \r\n"
                        "Quoted=\"  inside  \"\r\n"
                        "Half=\"open\r\n"
                        "Equals=a=b\r\n"
                        "Twice=first\r\n"
                        "twice=second\r\n"
                        "Long=" +
                        std::string(300, 'v') +
                        "\r\n"
                        "BareKey\r\n"
                        "[Empty]\r\n"
                        "[OnlyBare]\r\n"
                        "flag\n");
    // A value starts after the first =, so Equals gives a=b. Only a full pair of quotes is
    // removed, and the blanks inside it stay. The 300 characters of Long are cut to 254. A bare
    // key, a missing key and a missing section all give an empty string.
    const struct {
        std::u16string section;
        std::u16string key;
        std::u16string value;
    } cases[] = {
        {u"main", u"KEY", u"spaced value"}, {u"Main", u"Quoted", u"  inside  "},
        {u"Main", u"Half", u"\"open"},      {u"Main", u"Equals", u"a=b"},
        {u"Main", u"Twice", u"first"},      {u"Main", u"Long", std::u16string(254, u'v')},
        {u"Main", u"BareKey", u""},         {u"Main", u"Missing", u""},
        {u"Nowhere", u"Key", u""},          {u"Main", u"top", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile.GetString(c.section, c.key), c.value) << Utf8FromWide(c.key);
    }
    EXPECT_TRUE(profile.HasSection(u"MAIN"));
    // A header alone does not make a section, but one line without = does. This is the rule by
    // which an empty [UpdateInformation] gives way to the older layout.
    EXPECT_FALSE(profile.HasSection(u"Empty"));
    EXPECT_TRUE(profile.HasSection(u"OnlyBare"));
    EXPECT_FALSE(profile.HasSection(u"Nowhere"));
}

TEST(ConfigPaths, UseBackslashesAsSeparatorsRelativeToABaseFolder) {
    // One slash joins base and path whether or not the base ends in one. An absolute path ignores
    // the base, and an empty path stays empty instead of turning into the base folder.
    EXPECT_EQ(ConfigPathToNative(u"fw\\main.ldf"), "fw/main.ldf");
    EXPECT_EQ(ConfigPathToNative(u"fw\\main.ldf", "/pkg"), "/pkg/fw/main.ldf");
    EXPECT_EQ(ConfigPathToNative(u"main.ldf", "/pkg/"), "/pkg/main.ldf");
    EXPECT_EQ(ConfigPathToNative(u"/abs/main.ldf", "/pkg"), "/abs/main.ldf");
    EXPECT_EQ(ConfigPathToNative(u"", "/pkg"), "");
}

} // namespace
} // namespace fernwick
