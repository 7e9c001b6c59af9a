// The configuration's own texts, spelled once: product identity, the main
// window's values, the packaged icon paths, the engine argument switches and
// the window commands the page may call. Everything else in this module reads
// them from here.
#pragma once

#include <array>
#include <string_view>

namespace marlo::config {

// --- Identity ---
inline constexpr std::string_view kProductName = "Marlocasters";
inline constexpr std::string_view kMainExecutableName = "Marlocasters";
inline constexpr std::string_view kVersionText = "1.0.0";
// Key of every per-user location and of the single-instance names.
inline constexpr std::string_view kIdentifier = "com.talvorenix.influencer.desktop";

// --- Start address: "https://" + product host + this path and query ---
inline constexpr std::string_view kStartScheme = "https";
inline constexpr std::string_view kStartPathAndQuery = "/?app=influencer";
inline constexpr std::string_view kStartPath = "/";
inline constexpr std::string_view kStartQuery = "app=influencer";

// The shell's own local-content address: the base of relative window
// addresses when no start address is configured (this program always has one).
// It lives on the shell's own scheme, which the platform layer serves itself.
inline constexpr std::string_view kShellScheme = "shell";
inline constexpr std::string_view kLocalContentAddress = "shell://localhost/";

// --- The main window ---
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Marlocasters";
inline constexpr std::string_view kMainWindowUrl = "index.html";
// The relative window address that stands for the start address itself.
inline constexpr std::string_view kIndexPage = "index.html";
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36 TalvorenixApp/influencer TalvorenixDesktop/1.0";
// Title of a window record that sets none.
inline constexpr std::string_view kDefaultWindowTitle = "Untitled window";

// --- Packaging: the icon list, in this order ---
inline constexpr std::array<std::string_view, 4> kPackagingIcons = {
    "icons-influencer/32x32.png",
    "icons-influencer/128x128.png",
    "icons-influencer/128x128@2x.png",
    "icons-influencer/icon.ico",
};

// --- Package metadata ---
inline constexpr std::string_view kPackageName = "Marlocasters";
inline constexpr std::string_view kPackageAuthor = "Talvorenix LLC";
inline constexpr std::string_view kPackageDescription = "Quibra - Social Media AI (Talvorenix)";
inline constexpr std::string_view kPackageShortName = "quibra-desktop";

// --- Web engine arguments ---
inline constexpr std::string_view kEngineFeatureSwitch =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::string_view kEngineAutoplaySwitch = " --autoplay-policy=no-user-gesture-required";
inline constexpr std::string_view kEngineProxySwitch = " --proxy-server=";
// SOCKS has no port in the URL Standard's table; 1080 is its registered port (RFC 1928).
inline constexpr unsigned kSocksDefaultPort = 1080;

// --- Commands the page may call: granted in the window "main" only ---
inline constexpr std::array<std::string_view, 6> kGrantedWindowCommands = {
    "plugin:window|close",
    "plugin:window|hide",
    "plugin:window|is_maximized",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};
inline constexpr std::string_view kWwwLabel = "www.";

}  // namespace marlo::config
