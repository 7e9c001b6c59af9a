// The spell-checking languages of a locale. See spell_languages.h.
#include "services/spell_languages.h"

#include <algorithm>

namespace marlo::services {

namespace {

// Turns the system's locale names into dictionary names in one pass: a name is cut at its encoding
// or modifier, must then have the shape of a language tag, and is kept if the list does not hold
// it yet.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "ll", "lll", "ll_CC" or "lll_CC" (ISO 639 language, optional ISO 3166 region).
bool isLanguageTag(std::string_view name) {
    const auto underscore = name.find('_');
    // For "de" the search gives npos, and a substr of that length takes the whole name as the
    // language.
    const std::string_view language = name.substr(0, underscore);
    if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), isAsciiLetter))
        return false;
    if (underscore == std::string_view::npos) return true;
    const std::string_view region = name.substr(underscore + 1);
    return region.size() >= 2 && region.size() <= 3 && std::all_of(region.begin(), region.end(), [](char c) {
               return isAsciiLetter(c) || (c >= '0' && c <= '9');
           });
}

}  // namespace

std::vector<std::string> spellLanguagesOfLocale(const std::vector<std::string>& localeNames) {
    std::vector<std::string> languages;
    for (const std::string& name : localeNames) {
        if (languages.size() == kMaxSpellLanguages) break;
        std::string_view bare(name);
        bare = bare.substr(0, bare.find_first_of(".@"));
        if (bare == "C" || bare == "POSIX" || !isLanguageTag(bare)) continue;
        // Compared after the cut, so "de_DE.UTF-8" followed by "de_DE" gives one entry, at the
        // place of the first.
        if (std::find(languages.begin(), languages.end(), bare) != languages.end()) continue;
        languages.emplace_back(bare);
    }
    return languages;
}

}  // namespace marlo::services
