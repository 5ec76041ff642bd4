#include "text/LocalizedStrings.h"

#include "text/StringTable.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace fernwick {

namespace {

// Written on the dialog's thread, read by the worker's step texts while no
// language change can happen; atomic so that the read is never torn.
std::atomic<uint16_t> g_stringLanguage{kLanguageUserDefault};

uint16_t UserDefaultLanguage() {
    static const uint16_t language =
        LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return language;
}

} // namespace

uint16_t LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* locale = nullptr;
    for (const char* candidate : {lcAll, lcMessages, lang}) {
        if (candidate != nullptr && *candidate != '\0') {
            locale = candidate;
            break;
        }
    }
    if (locale == nullptr) {
        return kLanguageEnglish;
    }
    const std::string_view name(locale);
    const std::string_view code = name.substr(0, 2);
    // The language code is the first two letters, standing alone or followed by a
    // territory, code set or modifier ("de", "de_DE.UTF-8", "de@euro").
    const bool wholeCode =
        name.size() == 2 ||
        (name.size() > 2 && (name[2] == '_' || name[2] == '.' || name[2] == '@' || name[2] == '-'));
    if (!wholeCode) {
        return kLanguageEnglish;
    }
    struct Entry {
        std::string_view code;
        uint16_t language;
    };
    static constexpr Entry kLanguages[] = {{"de", kLanguageGerman},  {"en", kLanguageEnglish},
                                           {"es", kLanguageSpanish}, {"fr", kLanguageFrench},
                                           {"it", kLanguageItalian}, {"nl", kLanguageDutch}};
    for (const Entry& entry : kLanguages) {
        if (entry.code == code) {
            return entry.language;
        }
    }
    return kLanguageEnglish;
}

void SetStringLanguage(uint16_t language) {
    g_stringLanguage = language;
}

uint16_t GetStringLanguage() {
    return g_stringLanguage;
}

std::unique_ptr<char16_t[]> FindLocalizedString(unsigned id) {
    uint16_t language = g_stringLanguage;
    if (language == kLanguageUserDefault) {
        language = UserDefaultLanguage();
    }
    auto text = FindStringInBlocks(BuiltInStringBlocks(), language, id);
    if (!text && language != kLanguageEnglish) {
        // Some texts exist only in English (those of production mode, which
        // never passes the language page): English beats "<Unknown string>".
        text = FindStringInBlocks(BuiltInStringBlocks(), kLanguageEnglish, id);
    }
    return text;
}

WideString LoadLocalizedString(unsigned id) {
    const auto text = FindLocalizedString(id);
    return text ? WideString(text.get()) : WideString(u"<Unknown string>");
}

} // namespace fernwick
