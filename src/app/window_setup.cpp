// From the configuration to the platform's window and web view values.
#include "app/window_setup.h"

#include <system_error>

#include "config/engine_arguments.h"
#include "runtime/path_text.h"

namespace marlo::app {

runtime::Rgba engineBackground(const config::Rgba& color) {
    return {color.red, color.green, color.blue, static_cast<std::uint8_t>(color.alpha == 0 ? 0 : 255)};
}

namespace {

// readEngineSwitches compares this with a whole word, so the same switch with another policy value
// does not count.
constexpr std::string_view kAutoplaySwitch = "--autoplay-policy=no-user-gesture-required";
constexpr std::string_view kProxyPrefix = "--proxy-server=";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Splits the text at whitespace only and knows no quoting: a quoted value with a space inside
// becomes two words. Words that match neither switch are skipped.
EngineSwitches readEngineSwitches(std::string_view arguments) {
    EngineSwitches out;
    std::size_t i = 0;
    while (i < arguments.size()) {
        while (i < arguments.size() && isSpace(arguments[i])) ++i;
        std::size_t start = i;
        while (i < arguments.size() && !isSpace(arguments[i])) ++i;
        std::string_view word = arguments.substr(start, i - start);
        // An empty word occurs only when whitespace ends the text; `i` is then at the end, so the
        // loop stops.
        if (word.empty()) continue;
        if (word == kAutoplaySwitch) {
            out.autoplayWithoutGesture = true;
        } else if (word.starts_with(kProxyPrefix) && word.size() > kProxyPrefix.size()) {
            // Each match overwrites the one before. A bare "--proxy-server=" fails the size test
            // above and leaves an earlier value in place.
            out.proxyServer = std::string(word.substr(kProxyPrefix.size()));
        }
    }
    return out;
}

std::optional<std::filesystem::path> webviewDataFolder(const std::optional<std::filesystem::path>& localDataFolder,
                                                       std::string_view identifier,
                                                       const std::optional<std::string>& dataDirectory) {
    // An empty folder counts as unknown, because joining onto it would give a path relative to the
    // working directory.
    if (!localDataFolder || localDataFolder->empty()) return std::nullopt;
    if (dataDirectory) return *localDataFolder / runtime::pathFromUtf8(*dataDirectory);
    return *localDataFolder / runtime::pathFromUtf8(identifier);
}

runtime::WindowOptions makeWindowOptions(const config::WindowSettings& settings, const config::IconImage& icon) {
    runtime::WindowOptions options;
    options.label = settings.label;
    options.title = settings.title;
    options.innerSize = {settings.width, settings.height};
    // One configured side is enough to set the pair, and the missing side is passed as 0: a
    // minWidth of 400 alone gives {400, 0}.
    if (settings.minWidth || settings.minHeight)
        options.minInnerSize = runtime::LogicalSize{settings.minWidth.value_or(0), settings.minHeight.value_or(0)};
    if (settings.maxWidth || settings.maxHeight)
        options.maxInnerSize = runtime::LogicalSize{settings.maxWidth.value_or(0), settings.maxHeight.value_or(0)};
    // Centring applies when no position is given; a given position wins.
    if (settings.x && settings.y) {
        options.position = runtime::LogicalPosition{*settings.x, *settings.y};
    } else {
        // Also reached when only one of x and y is set: the lone coordinate is dropped and this
        // setting decides.
        options.centre = settings.center;
    }
    options.decorated = settings.decorations;
    options.resizable = settings.resizable;
    options.visible = settings.visible;
    options.focus = settings.focus;
    options.maximized = settings.maximized;
    options.fullscreen = settings.fullscreen;
    options.alwaysOnTop = settings.alwaysOnTop;
    options.skipTaskbar = settings.skipTaskbar;
    if (settings.backgroundColor) {
        const auto& c = *settings.backgroundColor;
        // The window keeps the configured alpha, unlike the web view: an alpha of 128 stays 128
        // here, while engineBackground turns it into 255.
        options.background = runtime::Rgba{c.red, c.green, c.blue, c.alpha};
    }
    // The icon is set only when the pixel buffer has four bytes for each pixel, so 32 by 32 needs
    // exactly 4096. Otherwise the option stays unset and the window is still made. Starting with
    // size_t keeps the product from being computed in a narrower type.
    if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4)
        options.icon = runtime::IconPixels{icon.width, icon.height, icon.rgba};
    return options;
}

runtime::WebViewOptions makeWebViewOptions(const config::WindowSettings& settings,
                                     const std::optional<std::filesystem::path>& dataFolder) {
    runtime::WebViewOptions options;
    options.userAgent = settings.userAgent;
    options.dataFolder = dataFolder;
    if (settings.backgroundColor) options.background = engineBackground(*settings.backgroundColor);
    // Developer tools stay off unless the configuration turns them on explicitly.
    options.devtools = settings.devtools.value_or(false);
    options.javascript = !settings.javascriptDisabled;
    options.zoomHotkeys = settings.zoomHotkeysEnabled;
    options.incognito = settings.incognito;
    options.engineArguments = config::buildEngineArguments(settings.additionalBrowserArgs, settings.proxyUrl);
    // Must follow the assignment above, because it reads that finished text. The switches and the
    // raw arguments thus come from one string and cannot disagree.
    auto switches = readEngineSwitches(*options.engineArguments);
    options.autoplayWithoutGesture = switches.autoplayWithoutGesture;
    options.proxy = switches.proxyServer;
    // The shell takes file drops itself; the engine's own drop stays off.
    options.engineFileDrop = false;
    return options;
}

}  // namespace marlo::app
