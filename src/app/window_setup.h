// From the configuration to what the platform builds: the window and web view
// values, the engine's profile folder, the switches of the engine argument
// text the platform can honour, and the engine's background colour. Pure
// functions (the folder helpers touch only the given paths), so the rules are
// tested without a window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/bundle.h"
#include "config/window_settings.h"
#include "runtime/error.h"
#include "runtime/window_options.h"

namespace marlo::app {

// The engine takes only a fully transparent or a fully opaque background:
// red, green and blue unchanged, alpha 255 when the configured alpha is
// non-zero and 0 when it is zero.
runtime::Rgba engineBackground(const config::Rgba& color);

// The parts of an engine argument text (made for a Chromium-based engine)
// that have a counterpart in the platform's engine. Everything else (such as
// "--disable-features=...") has none and is ignored.
struct EngineSwitches {
    bool autoplayWithoutGesture = false;  // "--autoplay-policy=no-user-gesture-required"
    std::optional<std::string> proxyServer;  // "--proxy-server=<scheme>://<host>:<port>"; the last one counts
    friend bool operator==(const EngineSwitches&, const EngineSwitches&) = default;
};
EngineSwitches readEngineSwitches(std::string_view arguments);

// `webviewDataFolder`: `dataDirectory` taken relative to the per-user local
// data folder when given, otherwise that folder joined with the identifier.
// nullopt when the per-user folder is unknown: the engine then uses its own
// default location.
std::optional<std::filesystem::path> webviewDataFolder(const std::optional<std::filesystem::path>& localDataFolder,
                                                       std::string_view identifier,
                                                       const std::optional<std::string>& dataDirectory);

// The window as the configuration describes it; the icon is the bundle's
// `defaultWindowIcon` (its pixels live as long as the process).
runtime::WindowOptions makeWindowOptions(const config::WindowSettings& settings, const config::IconImage& icon);

// The web view as the configuration describes it, with its profile folder
// (already created) and the effects of `buildEngineArguments`.
runtime::WebViewOptions makeWebViewOptions(const config::WindowSettings& settings,
                                     const std::optional<std::filesystem::path>& dataFolder);

}  // namespace marlo::app
