#pragma once

// The signed update configuration, config.ini: which machine family the package is
// for, the two load files, optional version-word overrides and three switches.
// Loaded once at start-up after its signature line has been checked; read-only
// afterwards. Reads the current one-section layout and the older two-section one.

#include "platform/os/WideText.h"

#include <string>
#include <string_view>

namespace fernwick {

class Configuration {
public:
    virtual ~Configuration() = default;

    // Reads the file once, checks its signature and reads the values from the same
    // bytes, so that a file changed in between can never pass with other values.
    // When `problem` is given, a refusal puts one line of English there saying why.
    bool Load(const std::string& path, std::string* problem = nullptr);
    bool LoadFromContents(std::string_view contents, std::string* problem = nullptr);

    WideString GetFile() const { return File; }
    WideString GetBootUpdateFile() const { return BootUpdateFile; }
    WideString GetProduct() const { return Product; }
    int GetMajorRevision() const { return MajorRevision; }
    int GetMinorRevision() const { return MinorRevision; }
    bool IsUserDiskUpdateRequired() const { return UserDiskUpdateRequired; }
    bool IsBootUpdateRequired() const { return BootUpdateRequired; }
    bool IsProductionMode() const { return ProductionMode; }
    int GetProductIndex() const;
    WideString GetUsbProductId() const;

private:
    int MajorRevision = -1;
    int MinorRevision = -1;
    WideString Product;
    bool UserDiskUpdateRequired = false;
    WideString BootUpdateFile;
    WideString File;
    bool BootUpdateRequired = false;
    bool ProductionMode = false;
};

// The product code table: index 1..14 for a known code (any case), 0 otherwise.
int ProductIndexOf(std::u16string_view productCode);
// The USB product id text of an index ("pid_0e18"), empty for 0 or out of range.
WideString UsbProductIdOf(int productIndex);

// A decimal integer read from the start of a text: leading blanks and a sign
// allowed, reading stops at the first non-digit. False when no digit is there.
bool ParseLeadingInteger(std::u16string_view text, int& value);

// The 30-character text that signs configurations, fixed when the program is built.
std::string_view SigningText();

// True when the file exists, is at most 511 bytes long and its last line is a
// signature line whose CRC matches the bytes before it and the signing text.
bool VerifyConfigurationSignature(const std::string& path);
bool VerifyConfigurationSignatureOf(std::string_view contents, std::string* problem = nullptr);

// Signs configuration text: a last line starting with "Sign=" is replaced, a line
// break is added after the body when it lacks one, and "Sign=0xXXXX" with CR LF is
// appended. False when the signed text would not fit the 511-byte limit.
bool SignConfigurationText(std::string_view contents, std::string& signedText);

// Turns a load file name as written in config.ini (backslashes as separators,
// relative to the working directory) into a path for this platform, relative to
// `baseFolder` when one is given and the name is relative.
std::string ConfigPathToNative(const WideString& name, const std::string& baseFolder = {});

} // namespace fernwick
