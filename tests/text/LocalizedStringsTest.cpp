/*
 * Checks how a string is found from a language and an id, first on hand-made blocks and then on
 * the built-in tables. The hand-made blocks go straight to FindStringInBlocks, which reports a
 * missing string; the built-in ones are mostly read through LoadLocalizedString, which falls back
 * to English. The language stays set between calls, so the fixture puts the user default back
 * after each test. The last test gives locale values to LanguageFromLocale and needs no table.
 */
#include "text/LocalizedStrings.h"
#include "text/StringTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace fernwick {
namespace {

// Builds one block from (position, text) pairs; the other positions stay empty.
std::vector<uint16_t> Block(const std::map<unsigned, std::u16string>& entries) {
    // An entry is its length in UTF-16 units, then that many units with no terminator. {0,
    // "first"} alone gives 5, the five letters and fifteen zeros.
    std::vector<uint16_t> units;
    for (unsigned position = 0; position < 16; ++position) {
        const auto found = entries.find(position);
        if (found == entries.end()) {
            // Entries carry no number of their own, so an empty position still needs its zero
            // length; without it each later text would move one position down.
            units.push_back(0);
            continue;
        }
        units.push_back(static_cast<uint16_t>(found->second.size()));
        units.insert(units.end(), found->second.begin(), found->second.end());
    }
    return units;
}

std::u16string Text(const std::unique_ptr<char16_t[]>& text) {
    return text ? std::u16string(text.get()) : u"<none>";
}

// An id splits into block id / 16 + 1 and position id % 16: id 34 is position 2 of block 3. Id 50
// lies in block 4, whose first entry claims five units where two follow, so the walk has to stop
// there. Languages 1034 and 2058 both have 10 in their low ten bits and reach the Spanish block,
// while 1031 gives 7, which has none.
TEST(StringBlocks, WalkEntriesByPositionAndResolveThePrimaryLanguage) {
    const std::u16string longest(65535, u'w');
    const auto english = Block({{0, u"first"}, {1, u"x"}, {3, u"after a gap"}, {15, u"last"}});
    const auto spanish = Block({{0, u"primero"}});
    const auto large = Block({{2, longest}});
    const auto truncated = std::vector<uint16_t>{5, u'a', u'b'};
    const StringBlock blocks[] = {
        {1033, 2, english.data(), english.size()},
        {10, 2, spanish.data(), spanish.size()},
        {1033, 3, large.data(), large.size()},
        {1033, 4, truncated.data(), truncated.size()},
    };
    const struct {
        uint16_t language;
        unsigned id;
        std::u16string expected;
    } cases[] = {
        {1033, 16, u"first"},           {1033, 17, u"x"},      {1033, 18, u"<none>"},
        {1033, 19, u"after a gap"},     {1033, 31, u"last"},   {1033, 30, u"<none>"},
        {1033, 15, u"<none>"},          {1033, 50, u"<none>"}, {1033, 34, longest},
        {1034, 16, u"primero"},         {10, 16, u"primero"},  {1034, 31, u"<none>"},
        {2058, 16, u"primero"},         {1031, 16, u"<none>"}, {1033, 64, u"<none>"},
        {1033, 0xFFFFFFFFu, u"<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(FindStringInBlocks(blocks, c.language, c.id)), c.expected)
            << "language " << c.language << " id " << c.id;
    }
}

class BuiltInStrings : public ::testing::Test {
protected:
    void TearDown() override { SetStringLanguage(kLanguageUserDefault); }
    static std::u16string In(uint16_t language, unsigned id) {
        SetStringLanguage(language);
        return LoadLocalizedString(id);
    }
};

constexpr uint16_t kAllLanguages[] = {kLanguageGerman, kLanguageEnglish, kLanguageSpanish,
                                      kLanguageFrench, kLanguageItalian, kLanguageDutch};
// The other tables must have no entry for these ids; translating one means taking it out of this
// set.
const std::set<unsigned> kEnglishOnly = {134, 210, 211, 212};
// Here a translation must equal the English text exactly. An id in both sets would be tested as
// English-only.
const std::set<unsigned> kSameInAll = {133, 135, 136, 141, 170, 171, 179, 180, 201, 203, 204,
                                       206, 207, 208, 209, 213, 220, 221, 226, 227, 229, 235};

// The ids the English table must hold, 104 in all. A new string has to be added here to be covered
// by the two tests that walk this list.
std::vector<unsigned> EnglishIds() {
    std::vector<unsigned> ids;
    for (unsigned id = 130; id <= 216; ++id) {
        ids.push_back(id);
    }
    for (unsigned id : {218, 219, 220, 221, 222, 224, 226, 227, 229, 235, 236, 237}) {
        ids.push_back(id);
    }
    // The production start page's batch lines and the stick page's file line.
    for (unsigned id = 330; id <= 334; ++id) {
        ids.push_back(id);
    }
    return ids;
}

TEST_F(BuiltInStrings, EveryTableHoldsItsIds) {
    for (unsigned id : EnglishIds()) {
        const std::u16string english = In(kLanguageEnglish, id);
        ASSERT_NE(english, u"<Unknown string>") << id;
        for (uint16_t language : kAllLanguages) {
            const std::u16string text = In(language, id);
            if (language == kLanguageEnglish) {
                continue;
            }
            if (kEnglishOnly.count(id)) {
                // Asks the blocks directly, as LoadLocalizedString would hide the gap behind the
                // English text.
                EXPECT_FALSE(FindStringInBlocks(BuiltInStringBlocks(), language, id))
                    << "language " << language << " id " << id;
                EXPECT_EQ(text, english)
                    << "falls back to English: language " << language << " id " << id;
            } else if (kSameInAll.count(id)) {
                EXPECT_EQ(text, english) << "language " << language << " id " << id;
            } else {
                EXPECT_NE(text, u"<Unknown string>") << "language " << language << " id " << id;
                // "No" and the stick's name are the same words in some languages.
                if (id != 168 && id != 184) {
                    // Catches a missing entry too: the fallback would return the English text.
                    EXPECT_NE(text, english)
                        << "untranslated: language " << language << " id " << id;
                }
            }
        }
    }
    // Ids at the edges and in the gaps of the list, so that a string added at one of them without
    // extending EnglishIds fails.
    for (unsigned id : {129u, 217u, 223u, 225u, 228u, 230u, 234u, 238u}) {
        EXPECT_EQ(In(kLanguageEnglish, id), u"<Unknown string>") << id;
    }
}

// A translation that loses or renumbers a place ("%1") would drop or swap the
// value the sentence is about.
TEST_F(BuiltInStrings, EveryTranslationKeepsThePlacesOfItsValues) {
    // A multiset counts repeats but ignores order: "%2 ... %1" matches "%1 ... %2", while "%1 /
    // %1" does not match a single "%1".
    const auto places = [](const std::u16string& text) {
        std::multiset<char16_t> found;
        // Written as i + 1 < size because size() - 1 would wrap round on an empty text.
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'%' && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
                found.insert(text[i + 1]);
            }
        }
        return found;
    };
    for (unsigned id : EnglishIds()) {
        const auto english = places(In(kLanguageEnglish, id));
        for (uint16_t language : kAllLanguages) {
            EXPECT_EQ(places(In(language, id)), english) << "language " << language << " id " << id;
        }
    }
}

TEST_F(BuiltInStrings, ButtonsLabelsAndOptionsReadAsGiven) {
    const struct {
        unsigned id;
        std::u16string texts[6]; // en, de, es, fr, it, nl
    } rows[] = {
        {130,
         {u"Welcome!", u"Willkommen!", u"¡Bienvenido!", u"Bienvenue !", u"Benvenuti!", u"Welkom!"}},
        {132, {u"Language:", u"Sprache:", u"Idioma:", u"Langue :", u"Lingua:", u"Taal:"}},
        {137, {u"< Back", u"< Zurück", u"< Volver", u"< Précédent", u"< Indietro", u"< Terug"}},
        {138, {u"Next >", u"Weiter >", u"Siguiente >", u"Suivant >", u"Avanti >", u"Volgende >"}},
        {139, {u"Cancel", u"Abbrechen", u"Cancelar", u"Annuler", u"Annulla", u"Annuleren"}},
        {140, {u"Done!", u"Fertig!", u"Hecho", u"Terminé !", u"Fatto!", u"Klaar!"}},
        {166, {u"Drive:", u"Einheit:", u"Unidad:", u"Unité :", u"Unità:", u"Eenheid:"}},
        {167, {u"Yes", u"Ja", u"Sí", u"Oui", u"Sì", u"Ja"}},
        {168, {u"No", u"Nein", u"No", u"Non", u"No", u"Nee"}},
        {183, {u"USB cable", u"USB-Kabel", u"Cable USB", u"Câble USB", u"Cavo USB", u"USB-kabel"}},
        {184,
         {u"USB embroidery stick", u"USB Embroidery Stick",
          u"Dispositivo extraíble de memoria de bordado USB", u"Clé de broderie USB",
          u"USB embroidery stick", u"USB embroidery stick"}},
        {193, {u"Step: ", u"Schritt: ", u"Paso: ", u"Étape : ", u"Passo: ", u"Stap: "}},
    };
    // Must follow the column order of `texts`; kAllLanguages starts with German and would not fit.
    const uint16_t languages[] = {kLanguageEnglish, kLanguageGerman,  kLanguageSpanish,
                                  kLanguageFrench,  kLanguageItalian, kLanguageDutch};
    for (const auto& row : rows) {
        for (size_t column = 0; column < 6; ++column) {
            EXPECT_EQ(In(languages[column], row.id), row.texts[column])
                << "language " << languages[column] << " id " << row.id;
        }
    }
}

// 1034 & 0x3FF is 10, the language the Spanish table is stored under, so both numbers find it. For
// English the same step gives 9, which no block has, and the text comes from the fallback.
TEST_F(BuiltInStrings, SpanishIsStoredUnderItsPrimaryLanguage) {
    EXPECT_EQ(In(10, 139), u"Cancelar");
    EXPECT_EQ(In(kLanguageSpanish, 139), u"Cancelar");
    EXPECT_FALSE(FindStringInBlocks(BuiltInStringBlocks(), 0x0409 & 0x3FF, 139))
        << "no neutral English table";
    // A language without a table of its own reads English.
    EXPECT_EQ(In(0x0409 & 0x3FF, 139), In(kLanguageEnglish, 139));
    SetStringLanguage(2055); // German (Switzerland): no table of its own, none for 7 either
    ASSERT_TRUE(FindLocalizedString(139));
    EXPECT_EQ(std::u16string(FindLocalizedString(139).get()), In(kLanguageEnglish, 139));
    EXPECT_EQ(In(kLanguageGerman, 9999), u"<Unknown string>") << "in no table at all";
}

TEST_F(BuiltInStrings, TheUserDefaultFollowsTheLocale) {
    SetStringLanguage(kLanguageUserDefault);
    EXPECT_EQ(GetStringLanguage(), kLanguageUserDefault);
    // Worked out from the environment of the run, so the expected language follows whatever locale
    // the tests are started in.
    const uint16_t resolved =
        LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    EXPECT_EQ(LoadLocalizedString(215), In(resolved, 215));
}

// The first variable that is neither null nor empty decides alone: "C" gives English although LANG
// says German. Only a whole two-letter code counts, so "deu" is English, while the rest of
// "de_DE.UTF-8" or "es_ES@euro" does not matter.
TEST(LocaleLanguage, TakesTheFirstSetVariable) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t language;
    } cases[] = {
        {nullptr, nullptr, nullptr, kLanguageEnglish},
        {nullptr, nullptr, "de_DE.UTF-8", kLanguageGerman},
        {"", "", "nl_BE", kLanguageDutch},
        {"fr_CA.UTF-8", "de_DE", "it_IT", kLanguageFrench},
        {nullptr, "es_ES@euro", "de_DE", kLanguageSpanish},
        {"it", nullptr, nullptr, kLanguageItalian},
        {"C", nullptr, "de_DE", kLanguageEnglish},
        {"POSIX", nullptr, nullptr, kLanguageEnglish},
        {"pt_BR", nullptr, nullptr, kLanguageEnglish},
        {"deu", nullptr, nullptr, kLanguageEnglish},
        {"en_GB", nullptr, nullptr, kLanguageEnglish},
    };
    for (const auto& c : cases) {
        // Streaming a null const char* is undefined, hence the "-" in its place.
        EXPECT_EQ(LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.language)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

} // namespace
} // namespace fernwick
