#pragma once

// Wide (UTF-16) text, the form every user-visible text and every value read from
// config.ini takes, and conversions to and from the 8-bit forms the platform uses.

#include <string>
#include <string_view>

namespace fernwick {

using WideString = std::u16string;

// UTF-8 to UTF-16. Bytes that are not valid UTF-8 are taken as single-byte
// Latin-1 characters, so any byte string converts without loss of length.
WideString WideFromUtf8(std::string_view text);

// Each byte becomes one code unit (Latin-1).
WideString WideFromLatin1(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::u16string_view text);

// A to Z lowered to a to z; every other byte as it is, whatever the locale, so that
// names compare the same way in every program.
std::string LowerAscii(std::string text);

} // namespace fernwick
