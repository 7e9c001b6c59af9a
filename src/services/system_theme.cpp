// The desktop's light or dark setting. See system_theme.h.
#include "services/system_theme.h"

namespace marlo::services {

namespace {

// Settles light or dark from values already read from the system: a clear portal preference wins
// over the toolkit's hints, and a separate rule maps the Windows app setting.
bool endsWithDark(std::string_view name) {
    constexpr std::string_view kSuffix = "-dark";
    if (name.size() < kSuffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    for (std::size_t i = 0; i < kSuffix.size(); ++i) {
        char c = tail[i];
        // Only the theme's letter is lowered, as the suffix is lower case already: the tail
        // "-Dark" matches.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

}  // namespace

runtime::Theme systemTheme(const SystemThemeFacts& facts) {
    constexpr std::uint32_t kPreferDark = 1;
    constexpr std::uint32_t kPreferLight = 2;
    if (facts.portalColorScheme == kPreferDark) return runtime::Theme::Dark;
    if (facts.portalColorScheme == kPreferLight) return runtime::Theme::Light;
    return facts.toolkitPrefersDark || endsWithDark(facts.toolkitThemeName) ? runtime::Theme::Dark
                                                                            : runtime::Theme::Light;
}

runtime::Theme appsTheme(std::optional<std::uint32_t> appsUseLightTheme) {
    // An absent value never equals 0u, so a missing setting gives light without a test of its own.
    return appsUseLightTheme == 0u ? runtime::Theme::Dark : runtime::Theme::Light;
}

}  // namespace marlo::services
