// The desktop's light or dark setting from the portal's and the toolkit's facts.
#include "services/system_theme.h"

#include <gtest/gtest.h>

namespace marlo::services {
namespace {

using runtime::Theme;

// Of the portal values here only 1 and 2 are a preference, and they beat both toolkit facts: 2
// stays light even with "Adwaita-dark". Otherwise prefersDark, or a theme name ending in "-dark"
// in upper or lower case, gives dark. "Arc-Dark" does, while "dark" without the hyphen and
// "Darkness" do not.
TEST(SystemThemeTest, ThePortalDecidesWhenItHasAPreference) {
    const struct {
        std::optional<std::uint32_t> portal;
        bool prefersDark;
        std::string_view themeName;
        Theme theme;
    } cases[] = {
        {1, false, "Adwaita", Theme::Dark},
        {2, true, "Adwaita", Theme::Light},
        {2, false, "Adwaita-dark", Theme::Light},
        // No preference, an unknown value or no portal: the toolkit's setting.
        {0, false, "Adwaita", Theme::Light},
        {0, true, "Adwaita", Theme::Dark},
        {7, false, "Adwaita-dark", Theme::Dark},
        {std::nullopt, false, "Adwaita", Theme::Light},
        {std::nullopt, true, "", Theme::Dark},
        {std::nullopt, false, "Arc-Dark", Theme::Dark},
        {std::nullopt, false, "HighContrast", Theme::Light},
        {std::nullopt, false, "dark", Theme::Light},
        {std::nullopt, false, "Darkness", Theme::Light},
    };
    for (const auto& c : cases) {
        // The portal value is printed only when present, since dereferencing an empty optional is
        // undefined.
        EXPECT_EQ(systemTheme({c.portal, c.prefersDark, c.themeName}), c.theme)
            << (c.portal ? std::to_string(*c.portal) : "no portal") << " " << c.prefersDark << " " << c.themeName;
    }
}

// A missing value is light too, so an absent setting does not turn the theme dark.
TEST(SystemThemeTest, WindowsAppSettingIsDarkOnlyAtZero) {
    EXPECT_EQ(appsTheme(0u), Theme::Dark);
    EXPECT_EQ(appsTheme(1u), Theme::Light);
    EXPECT_EQ(appsTheme(2u), Theme::Light);
    EXPECT_EQ(appsTheme(std::nullopt), Theme::Light);
}

}  // namespace
}  // namespace marlo::services
