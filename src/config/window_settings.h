// The record that describes one window and its web view (61 fields), the forms
// a window's address can take, and the main window's settings. Sizes and
// positions are logical pixels: the window layer multiplies them by the
// monitor's scale factor (DPI / 96).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/values.h"
#include "runtime/geometry.h"
#include "web/url.h"

namespace marlo::config {

// Colours, sizes, positions and the theme are the window layer's own types
// (header only): one type per concept across the program.
using runtime::LogicalPosition;
using runtime::PhysicalSize;
using runtime::Rgba;
using runtime::Theme;

// Keeping the window inside its monitor's work area: a flag, or a margin (in
// physical pixels) to keep clear of the work area's edges.
using PreventOverflow = std::variant<bool, PhysicalSize>;

enum class BackgroundThrottling : std::uint8_t { Disabled, Suspend, Throttle };
enum class ScrollBarStyle : std::uint8_t { Default, FluentOverlay };
// Title-bar styles of the macOS shell; carried, not used on Windows or Linux.
enum class TitleBarStyle : std::uint8_t { Visible, Transparent, Overlay };

// Platform window effects (blur, acrylic, mica...), named as text.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Rgba> color;
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// Where a window's web view goes first.
struct WindowAddress {
    // An absolute address, loaded unchanged.
    struct External {
        web::Url url;
        friend bool operator==(const External&, const External&) = default;
    };
    // A path relative to the start address ("index.html" stands for the start
    // address itself).
    struct AppPath {
        std::string path;
        friend bool operator==(const AppPath&, const AppPath&) = default;
    };
    // An address on a scheme the shell serves itself; loaded unchanged.
    struct ShellScheme {
        web::Url url;
        friend bool operator==(const ShellScheme&, const ShellScheme&) = default;
    };

    std::variant<External, AppPath, ShellScheme> form = AppPath{std::string(kMainWindowUrl)};

    static WindowAddress external(web::Url url) { return {External{std::move(url)}}; }
    static WindowAddress appPath(std::string path) { return {AppPath{std::move(path)}}; }
    static WindowAddress shellScheme(web::Url url) { return {ShellScheme{std::move(url)}}; }

    friend bool operator==(const WindowAddress&, const WindowAddress&) = default;
};

// A default-constructed record holds every field's default; the program's
// window differs only where mainWindowSettings() says so.
struct WindowSettings {
    // --- Set by this program (defaults beside them) ---
    std::string label{kMainWindowLabel};
    WindowAddress url;  // path "index.html" relative to the start address
    std::string title{kDefaultWindowTitle};
    double width = 800.0;
    double height = 600.0;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    bool center = false;
    bool decorations = true;
    std::optional<std::string> userAgent;  // absent: the engine's own
    std::optional<Rgba> backgroundColor;

    // --- Defaults the shell honours ---
    bool create = true;  // created at start-up
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool transparent = false;
    bool shadow = true;  // a borderless window keeps the system drop shadow
    bool alwaysOnTop = false;
    bool alwaysOnBottom = false;
    bool skipTaskbar = false;
    bool contentProtected = false;
    bool visibleOnAllWorkspaces = false;
    std::optional<Theme> theme;  // absent: follow the system
    std::optional<std::string> windowClassname;
    std::optional<std::string> parent;  // a window label
    bool dragDropEnabled = true;
    std::optional<std::string> additionalBrowserArgs;  // absent: buildEngineArguments composes them
    std::optional<web::Url> proxyUrl;
    std::optional<std::string> dataDirectory;  // relative to the per-user local data folder
    bool incognito = false;
    std::optional<bool> devtools;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    bool javascriptDisabled = false;
    bool generalAutofillEnabled = true;
    std::optional<BackgroundThrottling> backgroundThrottling;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    std::optional<WindowEffects> windowEffects;

    // --- Carried for other operating systems, never read here ---
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;

    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// The program's one window, "main": borderless 1280 x 820, never smaller than
// 900 x 600, centred, crimson, under the product's user agent.
WindowSettings mainWindowSettings();

}  // namespace marlo::config
