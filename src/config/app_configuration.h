// The compiled-in application configuration: identity, the window list and
// page-facing switches, security settings, the start address, the packaged
// icons and the (empty) plug-in settings. Built once by buildBundle() and
// read-only afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/window_settings.h"
#include "web/url.h"

namespace marlo::config {

// How page calls reach the native side: straight to it ("brownfield"), or
// through an isolation frame that sees every message first.
enum class BridgePattern : std::uint8_t { Brownfield, Isolation };

// The protocol that would serve local files to the page.
struct LocalFileProtocol {
    bool enabled = false;
    std::vector<std::string> allowedPaths;
    friend bool operator==(const LocalFileProtocol&, const LocalFileProtocol&) = default;
};

struct SecuritySettings {
    std::optional<std::string> contentSecurityPolicy;             // for local pages
    std::optional<std::string> developmentContentSecurityPolicy;  // for development builds
    bool freezePrototype = false;           // freeze Object.prototype before page scripts run
    bool keepLocalPolicyUnchanged = false;  // stop the shell from rewriting local pages' policy
    LocalFileProtocol localFileProtocol;
    BridgePattern bridgePattern = BridgePattern::Brownfield;
    // The grants in force are the compiled permission table (permission_data.h),
    // not a list of capability names.
    std::vector<std::string> capabilities;
    std::map<std::string, std::string> localResponseHeaders;
    friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

// A notification-area icon; this program has none.
struct TrayIconSettings {
    std::string id;
    std::string iconPath;
    std::optional<std::string> tooltip;
    friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

struct ApplicationSettings {
    std::vector<WindowSettings> windows;
    bool globalScriptApi = false;  // every page gets the global script API
    std::optional<TrayIconSettings> trayIcon;
    // Switches that only the macOS and Linux builds of the original product
    // read; carried off.
    bool macosPrivateApi = false;
    bool linuxToolkitGlobals = false;
    SecuritySettings security;
    friend bool operator==(const ApplicationSettings&, const ApplicationSettings&) = default;
};

// Build-time settings; only startAddress is read while the program runs.
struct BuildSettings {
    // Base of relative window addresses and of the "Local" origin class.
    std::optional<web::Url> startAddress;
    std::optional<web::Url> developmentAddress;
    std::optional<std::string> beforeDevelopmentCommand;
    std::optional<std::string> beforeBuildCommand;
    std::optional<std::string> beforePackagingCommand;
    std::vector<std::string> watchedFolders;
    std::vector<std::string> features;
    std::optional<std::string> runner;
    friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

// Packaging settings; the running program reads none of them. Installer
// settings per operating system live with the packaging scripts, not here.
struct PackagingSettings {
    std::vector<std::string> icons;
    std::optional<std::string> publisher;
    std::optional<std::string> category;
    std::optional<std::string> shortDescription;
    std::optional<std::string> longDescription;
    friend bool operator==(const PackagingSettings&, const PackagingSettings&) = default;
};

struct AppConfiguration {
    // --- Identity ---
    std::optional<std::string> productName;
    std::optional<std::string> mainExecutableName;
    std::optional<std::string> version;
    std::string identifier;  // key of every per-user location
    std::optional<std::string> schemaReference;

    ApplicationSettings app;
    BuildSettings build;
    PackagingSettings packaging;
    // Plug-in name to its settings as JSON text; empty: the plug-ins take their
    // settings from start-up code.
    std::map<std::string, std::string> plugins;

    friend bool operator==(const AppConfiguration&, const AppConfiguration&) = default;
};

// The program's configuration around an already parsed start address.
AppConfiguration makeAppConfiguration(web::Url startAddress);

}  // namespace marlo::config
