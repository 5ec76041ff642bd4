#pragma once

// Every user-visible text is a numbered string looked up in the current string
// language at the moment it is shown. A string the chosen table lacks is taken
// from the English table; only a string no table has reads "<Unknown string>".
// Plain C++ without a GUI toolkit: the machine link uses it for its step texts.

#include "platform/os/WideText.h"

#include <cstdint>
#include <memory>

namespace fernwick {

constexpr uint16_t kLanguageUserDefault = 0x0400;
constexpr uint16_t kLanguageGerman = 1031;
constexpr uint16_t kLanguageEnglish = 1033;
constexpr uint16_t kLanguageSpanish = 1034;
constexpr uint16_t kLanguageFrench = 1036;
constexpr uint16_t kLanguageItalian = 1040;
constexpr uint16_t kLanguageDutch = 1043;

// The text of `id` in the current language, else in English (zero-terminated),
// or none.
std::unique_ptr<char16_t[]> FindLocalizedString(unsigned id);
// The text of `id`, or "<Unknown string>".
WideString LoadLocalizedString(unsigned id);

void SetStringLanguage(uint16_t language);
uint16_t GetStringLanguage();

// The language the user's default (0x0400) stands for: from the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, when it names German, English,
// Spanish, French, Italian or Dutch; English otherwise.
uint16_t LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

} // namespace fernwick
