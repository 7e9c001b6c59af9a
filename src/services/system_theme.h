// The desktop's light or dark setting, decided from what the system reports:
// the XDG desktop portal's `org.freedesktop.appearance` `color-scheme` where a
// portal answers with a preference, else the toolkit's own dark-theme
// preference and theme name; on Windows the system's app setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/geometry.h"

namespace marlo::services {

// What the system reports. `portalColorScheme` is the portal's value (0 no
// preference, 1 prefer dark, 2 prefer light), absent when no portal answered.
struct SystemThemeFacts {
    std::optional<std::uint32_t> portalColorScheme;
    bool toolkitPrefersDark = false;
    std::string_view toolkitThemeName;
};

// Dark when the portal prefers dark; light when it prefers light; otherwise
// (no portal, no preference, an unknown value) dark when the toolkit prefers a
// dark theme or its theme's name ends in "-dark" (any case).
runtime::Theme systemTheme(const SystemThemeFacts& facts);

// Windows' app setting: the `AppsUseLightTheme` value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize,
// absent when it cannot be read. Dark when it is 0; light otherwise (the
// system's own default when the value is missing).
runtime::Theme appsTheme(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace marlo::services
