// The spell-checking languages taken from the locale's names.
#include "services/spell_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlo::services {
namespace {

using Names = std::vector<std::string>;

TEST(SpellLanguagesTest, TakesTheLocaleLanguagesInOrder) {
    const struct {
        Names locale;
        Names languages;
    } cases[] = {
        // GLib's list for LANG=de_DE.UTF-8.
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
        // LANGUAGE with two languages and a modifier.
        {{"fr_FR@euro", "fr_FR", "fr", "en_GB.UTF-8", "en_GB", "en", "C"}, {"fr_FR", "fr", "en_GB", "en"}},
        {{"ast_ES.UTF-8", "ast"}, {"ast_ES", "ast"}},
        // Only the "C" locale: nothing, the caller falls back to English.
        {{"C.UTF-8", "C", "POSIX"}, {}},
        {{}, {}},
        // Names that are no language: dropped.
        {{"../../etc/passwd", "e", "english_US", "de_DE/x", "", "en_US"}, {"en_US"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spellLanguagesOfLocale(c.locale), c.languages) << ::testing::PrintToString(c.locale);
    }
}

TEST(SpellLanguagesTest, AsksForABoundedNumber) {
    Names many;
    for (char a = 'a'; a <= 'z'; ++a) many.push_back(std::string{a, a});
    const Names languages = spellLanguagesOfLocale(many);
    ASSERT_EQ(languages.size(), kMaxSpellLanguages);
    EXPECT_EQ(languages.front(), "aa");
}

}  // namespace
}  // namespace marlo::services
