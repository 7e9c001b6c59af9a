// The languages text fields are spell-checked in: those of the user's locale,
// as the system lists them (most preferred first, e.g. "de_DE.UTF-8",
// "de_DE", "de", "C"), turned into dictionary names ("de_DE", "de"), with
// English as the fallback when the locale names none or none has a
// dictionary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlo::services {

// The dictionary used when the locale gives no language with a dictionary.
inline constexpr std::string_view kFallbackSpellLanguage = "en_US";
// At most this many languages are asked for (a locale list is short; this
// bounds what a strange environment can make the engine load).
inline constexpr std::size_t kMaxSpellLanguages = 8;

// The locale's names without encoding ("."...) and modifier ("@"...), the
// "C" and "POSIX" locales and anything that is not a language tag dropped,
// duplicates removed, in the order given; at most kMaxSpellLanguages. Empty
// when none is left: the caller falls back to kFallbackSpellLanguage.
std::vector<std::string> spellLanguagesOfLocale(const std::vector<std::string>& localeNames);

}  // namespace marlo::services
