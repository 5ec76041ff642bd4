/*
 * Checks the signature of config.ini text, reads the update settings out of it and produces signed
 * text of the same shape. Load hands the bytes it has read to LoadFromContents, which verifies
 * them before an IniFile sees them and fills the fields after that, so a refused text leaves the
 * object as it was. Verifying and signing share SignatureCrc, the line prefix and the size limit,
 * so a change on one side has to suit the other. The product code stored by loading is turned into
 * a table index on request, and from there into a USB id.
 */
#include "package/Configuration.h"

#include "package/Crc16.h"
#include "package/IniFile.h"
#include "platform/os/BinaryFile.h"
#include "platform/os/PathText.h"

#include <algorithm>
#include <array>
#include <limits>

namespace fernwick {

namespace {

constexpr size_t kMaximumFileSize = 511;
constexpr size_t kSignatureLineLength = 13; // "Sign=0x" + 4 digits + CR LF
constexpr std::string_view kSignaturePrefix = "Sign=0x";

struct ProductEntry {
    std::u16string_view code;
    std::u16string_view usbProductId;
};

// The position in this table is the product index, so reordering or inserting entries changes what
// ProductIndexOf returns. Entry 0 stands for an unknown product and has an empty id. Ids repeat:
// K42 (index 4), K62 (10) and K77 (14) share pid_0e13, so an id cannot be turned back into one
// product.
constexpr std::array<ProductEntry, 15> kProducts{{
    {u"", u""},
    {u"K21", u"pid_0e10"},
    {u"K34", u"pid_0e11"},
    {u"K37", u"pid_0e12"},
    {u"K42", u"pid_0e13"},
    {u"K45_ES", u"pid_0e14"},
    {u"K45_LORVANE", u"pid_0e15"},
    {u"K48", u"pid_0e16"},
    {u"K53", u"pid_0e17"},
    {u"K61", u"pid_0e18"},
    {u"K62", u"pid_0e13"},
    {u"K70", u"pid_0e16"},
    {u"K71", u"pid_0e17"},
    {u"K76", u"pid_0e18"},
    {u"K77", u"pid_0e13"},
}};

// Folds a to z and leaves other characters, accented letters included, as they are, so comparisons
// do not depend on the locale.
char16_t ToUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

WideString ToUpper(std::u16string_view text) {
    WideString result(text);
    for (char16_t& c : result) {
        c = ToUpper(c);
    }
    return result;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && ToUpper(a) == ToUpper(b);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The signature's number: at most four characters, leading blanks skipped,
// stopping at the first character that is not a hexadecimal digit.
bool ParseSignatureDigits(std::string_view digits, unsigned& value) {
    size_t position = 0;
    while (position < digits.size() && (digits[position] == ' ' || digits[position] == '\t')) {
        ++position;
    }
    // The caller passes four characters, so the value stays within 16 bits and compares directly
    // with the CRC: "00A7" runs through 0, 0, 10 and ends at 167.
    value = 0;
    bool any = false;
    for (; position < digits.size() && HexDigit(digits[position]) >= 0; ++position) {
        value = value * 16 + static_cast<unsigned>(HexDigit(digits[position]));
        any = true;
    }
    return any;
}

// The result for the body seeds the second call, so the signing text is taken in as if it followed
// the body. Swapping the two calls would change the signatures.
uint16_t SignatureCrc(std::string_view body) {
    const uint16_t crc = Crc16Update(body.data(), body.size(), 0);
    const std::string_view text = SigningText();
    return Crc16Update(text.data(), text.size(), crc);
}

// Leaves the field untouched when the text holds no number, which on a fresh object means it stays
// -1. "12abc" gives 12.
bool ParseRevision(const WideString& text, int& field) {
    int value = 0;
    if (text.empty() || !ParseLeadingInteger(text, value)) {
        return false;
    }
    field = value;
    return true;
}

// Older layout: the product code is "K" and the number after the first capital K
// of the main load file's name.
WideString ProductFromFileName(const WideString& file) {
    // Just the first capital K is tried: "K61.bin" gives "K61", while a name whose first K is not
    // followed by a number gives an empty code. Going through an int drops leading zeros, so
    // "K061" gives "K61" too.
    const size_t letter = file.find(u'K');
    int number = 0;
    if (letter == WideString::npos ||
        !ParseLeadingInteger(std::u16string_view(file).substr(letter + 1), number)) {
        return {};
    }
    const std::string digits = std::to_string(number);
    return u"K" + WideString(digits.begin(), digits.end());
}

} // namespace

std::string_view SigningText() {
    return FERNWICK_SIGNING_TEXT;
}

bool ParseLeadingInteger(std::u16string_view text, int& value) {
    size_t position = 0;
    while (position < text.size() &&
           (text[position] == u' ' || (text[position] >= u'\t' && text[position] <= u'\r'))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }
    // The cap is one above the largest int so that -2147483648 can still be reached exactly; the
    // clamp below then brings a positive 2147483648 down to 2147483647. Capping at each digit also
    // keeps the multiplication by 10 far within a long long, however long the text is.
    long long magnitude = 0;
    bool any = false;
    for (; position < text.size() && text[position] >= u'0' && text[position] <= u'9'; ++position) {
        // Values beyond the range of an int saturate instead of wrapping.
        magnitude =
            std::min<long long>(magnitude * 10 + (text[position] - u'0'),
                                static_cast<long long>(std::numeric_limits<int>::max()) + 1);
        any = true;
    }
    if (!any) {
        return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(signedValue, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    return true;
}

int ProductIndexOf(std::u16string_view productCode) {
    // The search starts at 1, so an empty code falls through to 0 like an unknown one instead of
    // matching the placeholder.
    for (size_t index = 1; index < kProducts.size(); ++index) {
        if (EqualNoCase(productCode, kProducts[index].code)) {
            return static_cast<int>(index);
        }
    }
    return 0;
}

WideString UsbProductIdOf(int productIndex) {
    if (productIndex < 0 || productIndex >= static_cast<int>(kProducts.size())) {
        return {};
    }
    return WideString(kProducts[productIndex].usbProductId);
}

bool VerifyConfigurationSignatureOf(std::string_view contents, std::string* problem) {
    const auto refuse = [problem](const char* reason) {
        if (problem != nullptr) {
            *problem = reason;
        }
        return false;
    };
    if (contents.size() > kMaximumFileSize) {
        return refuse("config.ini is longer than 511 bytes");
    }
    // This has to come before the subtraction below, which is unsigned and would wrap for a
    // shorter text.
    if (contents.size() < kSignatureLineLength) {
        return refuse("config.ini is too short to hold a signature line");
    }
    // The line is located by counting back from the end. In a text of 100 bytes it starts at 87,
    // its digits are bytes 94 to 97, CR LF are 98 and 99, and the CRC covers bytes 0 to 86.
    const size_t lineStart = contents.size() - kSignatureLineLength;
    if (contents.substr(lineStart, kSignaturePrefix.size()) != kSignaturePrefix ||
        contents.substr(contents.size() - 2) != "\r\n") {
        return refuse("config.ini does not end with a signature line \"Sign=0xXXXX\" and CR LF");
    }
    unsigned expected = 0;
    if (!ParseSignatureDigits(contents.substr(lineStart + kSignaturePrefix.size(), 4), expected)) {
        return refuse("the signature line of config.ini holds no hexadecimal number");
    }
    if (expected != SignatureCrc(contents.substr(0, lineStart))) {
        return refuse("the signature of config.ini does not match its contents");
    }
    return true;
}

bool VerifyConfigurationSignature(const std::string& path) {
    std::string contents;
    return ReadWholeFile(path, contents, kMaximumFileSize) &&
           VerifyConfigurationSignatureOf(contents);
}

bool SignConfigurationText(std::string_view contents, std::string& signedText) {
    std::string body(contents);
    // Drop an existing signature line (the last line, starting with "Sign=").
    size_t lastLine = 0;
    // The search starts before the last byte, so a line break that ends the text is not taken for
    // the start of the last line. In "A=1\r\nSign=0x1234\r\n" it finds the break at 4, and the
    // signature line starts at 5.
    if (body.size() >= 2) {
        const size_t previousBreak = body.rfind('\n', body.size() - 2);
        lastLine = previousBreak == std::string::npos ? 0 : previousBreak + 1;
    }
    if (body.compare(lastLine, 5, "Sign=") == 0) {
        body.erase(lastLine);
    }
    // The signature must start a line of its own. An empty body needs no break, and one that
    // already ends in a bare LF is kept as it is.
    if (!body.empty() && body.back() != '\n') {
        body += "\r\n";
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Computed before the prefix is appended but after the line break, because verification covers
    // exactly the bytes in front of "Sign=".
    const uint16_t crc = SignatureCrc(body);
    body += kSignaturePrefix;
    // Writes the high digit first and keeps leading zeros, so 0xA7 becomes "00A7" and the line
    // keeps the fixed length that verification counts back by.
    for (int shift = 12; shift >= 0; shift -= 4) {
        body.push_back(kHex[(crc >> shift) & 0xF]);
    }
    body += "\r\n";
    // With 13 bytes for the line, a body of up to 498 bytes fits. On refusal the caller's
    // signedText is not changed.
    if (body.size() > kMaximumFileSize) {
        return false;
    }
    signedText = std::move(body);
    return true;
}

std::string ConfigPathToNative(const WideString& name, const std::string& baseFolder) {
    std::string path = Utf8FromWide(name);
    // Separators are converted before the tests below, so a name written as "\abs" is recognised
    // as starting from the root. With the folder "pkg", "load\main.bin" becomes
    // "pkg/load/main.bin"; an empty name stays empty.
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // A name from the root ("/abs", "C:/abs") is not taken relative to the folder.
    if (!baseFolder.empty() && !path.empty() && !IsPathSeparator(path.front()) &&
        !IsAbsolutePath(path)) {
        path = baseFolder + (IsPathSeparator(baseFolder.back()) ? "" : "/") + path;
    }
    return path;
}

bool Configuration::Load(const std::string& path, std::string* problem) {
    std::string contents;
    // More than allowed is read, so that the refusal of a long file says so.
    if (!ReadWholeFile(path, contents, 64 * 1024, problem)) {
        return false;
    }
    return LoadFromContents(contents, problem);
}

bool Configuration::LoadFromContents(std::string_view contents, std::string* problem) {
    if (!VerifyConfigurationSignatureOf(contents, problem)) {
        return false;
    }
    IniFile profile;
    profile.SetContents(contents);

    WideString product;
    WideString file;
    WideString bootUpdateFile;
    WideString majorText;
    WideString minorText;
    bool userDiskUpdate = false;
    bool bootUpdate = false;
    bool productionMode = false;

    // The presence of this section alone selects the current layout; values missing from it are
    // not looked up in the older sections. In the older layout the three switches stay false.
    if (profile.HasSection(u"UpdateInformation")) {
        const WideString section = u"UpdateInformation";
        product = profile.GetString(section, u"Product");
        file = profile.GetString(section, u"File");
        majorText = profile.GetString(section, u"SetMajorRevision");
        minorText = profile.GetString(section, u"SetMinorRevision");
        bootUpdateFile = profile.GetString(section, u"BootUpdateFile");
        // The switches compare the whole value: "Required" turns this one on, while "yes" leaves
        // it off.
        userDiskUpdate = EqualNoCase(profile.GetString(section, u"UserDiskUpdate"), u"required");
        bootUpdate = EqualNoCase(profile.GetString(section, u"BootUpdate"), u"required");
        productionMode = EqualNoCase(profile.GetString(section, u"ProductionMode"), u"yes");
    } else {
        file = profile.GetString(u"UpgradeInformation", u"File");
        majorText = profile.GetString(u"UpgradeInformation", u"SetMajorRevision");
        minorText = profile.GetString(u"UpgradeInformation", u"SetMinorRevision");
        // The fallback applies when both texts are empty, so a major and a minor number from
        // different sections are not mixed.
        if (majorText.empty() && minorText.empty()) {
            majorText = profile.GetString(u"BootUpdate", u"SetMajorRevision");
            minorText = profile.GetString(u"BootUpdate", u"SetMinorRevision");
        }
        bootUpdateFile = profile.GetString(u"BootUpdate", u"File");
        product = ProductFromFileName(file);
    }

    Product = ToUpper(product);
    BootUpdateFile = bootUpdateFile;
    File = file;
    UserDiskUpdateRequired = userDiskUpdate;
    // The results can be ignored because a missing override is a normal case and leaves the field
    // alone.
    ParseRevision(majorText, MajorRevision);
    ParseRevision(minorText, MinorRevision);
    BootUpdateRequired = bootUpdate;
    ProductionMode = productionMode;
    return true;
}

int Configuration::GetProductIndex() const {
    return ProductIndexOf(Product);
}

WideString Configuration::GetUsbProductId() const {
    return UsbProductIdOf(GetProductIndex());
}

} // namespace fernwick
