// The compiled-in values against the product's decisions, and every default of
// the window record.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "config/app_configuration.h"
#include "config/permission_data.h"
#include "config/window_settings.h"
#include "web/url.h"

namespace marlo::config {
namespace {

// --- Printing field values as text, so that a row reads like the settings table ---

std::string show(bool v) { return v ? "on" : "off"; }
std::string show(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}
std::string show(const std::string& v) { return '"' + v + '"'; }
std::string show(const Rgba& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha);
}
std::string show(const web::Url& u) { return u.href(); }
std::string show(const LogicalPosition& p) { return show(p.x) + "," + show(p.y); }
std::string show(Theme t) { return t == Theme::Light ? "light" : "dark"; }
std::string show(BackgroundThrottling b) {
    switch (b) {
        case BackgroundThrottling::Disabled: return "disabled";
        case BackgroundThrottling::Suspend: return "suspend";
        case BackgroundThrottling::Throttle: return "throttle";
    }
    return "?";
}
std::string show(ScrollBarStyle s) { return s == ScrollBarStyle::Default ? "default" : "fluentOverlay"; }
std::string show(TitleBarStyle s) {
    switch (s) {
        case TitleBarStyle::Visible: return "visible";
        case TitleBarStyle::Transparent: return "transparent";
        case TitleBarStyle::Overlay: return "overlay";
    }
    return "?";
}
std::string show(const PreventOverflow& p) {
    if (const bool* flag = std::get_if<bool>(&p)) return show(*flag);
    const auto& margin = std::get<PhysicalSize>(p);
    return std::to_string(margin.width) + "x" + std::to_string(margin.height);
}
std::string show(const WindowEffects& e) { return "effects(" + std::to_string(e.effects.size()) + ")"; }
std::string show(const std::array<std::uint8_t, 16>&) { return "identifier"; }
std::string show(const WindowAddress& a) {
    if (const auto* p = std::get_if<WindowAddress::AppPath>(&a.form)) return "relative " + show(p->path);
    if (const auto* e = std::get_if<WindowAddress::External>(&a.form)) return "absolute " + e->url.href();
    return "shell " + std::get<WindowAddress::ShellScheme>(a.form).url.href();
}
template <class T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : "absent";
}

struct FieldRow {
    const char* field;
    std::function<std::string(const WindowSettings&)> read;
    std::string program;   // the main window's value
    std::string fallback;  // a default-constructed record's value
};

#define FIELD(name) #name, [](const WindowSettings& w) { return show(w.name); }

const std::string kUserAgentText =
    "\"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36 TalvorenixApp/influencer TalvorenixDesktop/1.0\"";

TEST(WindowSettingsTest, MainWindowValuesAndRecordDefaults) {
    const FieldRow rows[] = {
        // Set by the program.
        {FIELD(label), "\"main\"", "\"main\""},
        {FIELD(url), "relative \"index.html\"", "relative \"index.html\""},
        {FIELD(title), "\"Marlocasters\"", "\"Untitled window\""},
        {FIELD(width), "1280", "800"},
        {FIELD(height), "820", "600"},
        {FIELD(minWidth), "900", "absent"},
        {FIELD(minHeight), "600", "absent"},
        {FIELD(center), "on", "off"},
        {FIELD(decorations), "off", "on"},
        {FIELD(userAgent), kUserAgentText, "absent"},
        {FIELD(backgroundColor), "225,29,72,255", "absent"},
        // Defaults the shell honours.
        {FIELD(create), "on", "on"},
        {FIELD(x), "absent", "absent"},
        {FIELD(y), "absent", "absent"},
        {FIELD(maxWidth), "absent", "absent"},
        {FIELD(maxHeight), "absent", "absent"},
        {FIELD(preventOverflow), "absent", "absent"},
        {FIELD(resizable), "on", "on"},
        {FIELD(maximizable), "on", "on"},
        {FIELD(minimizable), "on", "on"},
        {FIELD(closable), "on", "on"},
        {FIELD(fullscreen), "off", "off"},
        {FIELD(maximized), "off", "off"},
        {FIELD(focus), "on", "on"},
        {FIELD(focusable), "on", "on"},
        {FIELD(visible), "on", "on"},
        {FIELD(transparent), "off", "off"},
        {FIELD(shadow), "on", "on"},
        {FIELD(alwaysOnTop), "off", "off"},
        {FIELD(alwaysOnBottom), "off", "off"},
        {FIELD(skipTaskbar), "off", "off"},
        {FIELD(contentProtected), "off", "off"},
        {FIELD(visibleOnAllWorkspaces), "off", "off"},
        {FIELD(theme), "absent", "absent"},
        {FIELD(windowClassname), "absent", "absent"},
        {FIELD(parent), "absent", "absent"},
        {FIELD(dragDropEnabled), "on", "on"},
        {FIELD(additionalBrowserArgs), "absent", "absent"},
        {FIELD(proxyUrl), "absent", "absent"},
        {FIELD(dataDirectory), "absent", "absent"},
        {FIELD(incognito), "off", "off"},
        {FIELD(devtools), "absent", "absent"},
        {FIELD(zoomHotkeysEnabled), "off", "off"},
        {FIELD(browserExtensionsEnabled), "off", "off"},
        {FIELD(useHttpsScheme), "off", "off"},
        {FIELD(javascriptDisabled), "off", "off"},
        {FIELD(generalAutofillEnabled), "on", "on"},
        {FIELD(backgroundThrottling), "absent", "absent"},
        {FIELD(scrollBarStyle), "default", "default"},
        {FIELD(windowEffects), "absent", "absent"},
        // Carried for other operating systems.
        {FIELD(titleBarStyle), "visible", "visible"},
        {FIELD(trafficLightPosition), "absent", "absent"},
        {FIELD(hiddenTitle), "off", "off"},
        {FIELD(acceptFirstMouse), "off", "off"},
        {FIELD(tabbingIdentifier), "absent", "absent"},
        {FIELD(allowLinkPreview), "on", "on"},
        {FIELD(disableInputAccessoryView), "off", "off"},
        {FIELD(dataStoreIdentifier), "absent", "absent"},
        {FIELD(activityName), "absent", "absent"},
        {FIELD(createdByActivityName), "absent", "absent"},
        {FIELD(requestedBySceneIdentifier), "absent", "absent"},
    };
    const WindowSettings program = mainWindowSettings();
    const WindowSettings defaults;
    for (const auto& row : rows) {
        EXPECT_EQ(row.read(program), row.program) << "main window, field " << row.field;
        EXPECT_EQ(row.read(defaults), row.fallback) << "default record, field " << row.field;
    }
}
#undef FIELD

TEST(WindowSettingsTest, UserAgentIsTheProductsOwn) {
    const auto agent = mainWindowSettings().userAgent;
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(agent->size(), 158u);
    EXPECT_TRUE(agent->ends_with("TalvorenixApp/influencer TalvorenixDesktop/1.0"));
}

TEST(WindowSettingsTest, AddressFormsAreDistinct) {
    const auto url = web::parseUrl("https://example.com/a");
    ASSERT_TRUE(url);
    EXPECT_NE(WindowAddress::external(*url), WindowAddress::shellScheme(*url));
    EXPECT_NE(WindowAddress::appPath("index.html"), WindowAddress::appPath("./index.html"));
    EXPECT_EQ(WindowAddress{}, WindowAddress::appPath("index.html"));
}

TEST(AppConfigurationTest, ProgramValues) {
    const auto start = web::parseUrl("https://www.talvorenix.com/?app=influencer");
    ASSERT_TRUE(start);
    const AppConfiguration config = makeAppConfiguration(*start);

    EXPECT_EQ(config.productName, "Marlocasters");
    EXPECT_EQ(config.mainExecutableName, "Marlocasters");
    EXPECT_EQ(config.version, "1.0.0");
    EXPECT_EQ(config.identifier, "com.talvorenix.influencer.desktop");
    EXPECT_FALSE(config.schemaReference.has_value());

    ASSERT_EQ(config.app.windows.size(), 1u);
    EXPECT_EQ(config.app.windows[0], mainWindowSettings());
    EXPECT_TRUE(config.app.windows[0].create);
    EXPECT_TRUE(config.app.globalScriptApi);
    EXPECT_FALSE(config.app.trayIcon.has_value());
    EXPECT_FALSE(config.app.macosPrivateApi);
    EXPECT_FALSE(config.app.linuxToolkitGlobals);

    const SecuritySettings& security = config.app.security;
    EXPECT_FALSE(security.contentSecurityPolicy.has_value());
    EXPECT_FALSE(security.developmentContentSecurityPolicy.has_value());
    EXPECT_FALSE(security.freezePrototype);
    EXPECT_FALSE(security.keepLocalPolicyUnchanged);
    EXPECT_FALSE(security.localFileProtocol.enabled);
    EXPECT_TRUE(security.localFileProtocol.allowedPaths.empty());
    EXPECT_EQ(security.bridgePattern, BridgePattern::Brownfield);
    EXPECT_TRUE(security.capabilities.empty());
    EXPECT_TRUE(security.localResponseHeaders.empty());

    ASSERT_TRUE(config.build.startAddress.has_value());
    EXPECT_EQ(config.build.startAddress->href(), "https://www.talvorenix.com/?app=influencer");
    BuildSettings expectedBuild;
    expectedBuild.startAddress = *start;
    EXPECT_EQ(config.build, expectedBuild);

    PackagingSettings expectedPackaging;
    expectedPackaging.icons = {
        "icons-influencer/32x32.png",
        "icons-influencer/128x128.png",
        "icons-influencer/128x128@2x.png",
        "icons-influencer/icon.ico",
    };
    EXPECT_EQ(config.packaging, expectedPackaging);
    EXPECT_TRUE(config.plugins.empty());
}

// --- The permission table's data ---

const char* const kWindowCommands[] = {
    "plugin:window|close",          "plugin:window|hide",          "plugin:window|is_maximized",
    "plugin:window|minimize",       "plugin:window|start_dragging", "plugin:window|toggle_maximize",
};

PermissionTableData tableFor(const char* startAddress) {
    const auto url = web::parseUrl(startAddress);
    EXPECT_TRUE(url) << startAddress;
    return makePermissionTableData(*url);
}

TEST(PermissionTableDataTest, SixWindowCommandsWithThreeGrantsEach) {
    const PermissionTableData table = tableFor("https://www.talvorenix.com/?app=influencer");
    const std::vector<GrantData> expected{
        {std::nullopt, {"main"}, {}, std::nullopt},
        {"https://www.talvorenix.com", {"main"}, {}, std::nullopt},
        {"https://talvorenix.com", {"main"}, {}, std::nullopt},
    };
    ASSERT_EQ(table.allowed.size(), std::size(kWindowCommands));
    for (const char* command : kWindowCommands) {
        const auto entry = table.allowed.find(command);
        ASSERT_NE(entry, table.allowed.end()) << command;
        EXPECT_EQ(entry->second, expected) << command;
    }
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.commandScopes.empty());
    EXPECT_TRUE(table.globalScopes.empty());
    EXPECT_FALSE(table.hasAppPermissions);
    // Commands outside the six are absent, among them the double-click toggle.
    EXPECT_FALSE(table.allowed.contains("plugin:window|internal_toggle_maximize"));
    EXPECT_FALSE(table.allowed.contains("plugin:window|maximize"));
}

TEST(PermissionTableDataTest, RemotePatternsFollowTheStartHost) {
    struct Case {
        const char* startAddress;
        const char* withLabel;
        const char* withoutLabel;
    };
    const Case cases[] = {
        // Without a "www." label both texts are the same host.
        {"https://example.com/?app=influencer", "https://example.com", "https://example.com"},
        // Only a leading "www." label is dropped.
        {"https://www.www.example.com/?app=influencer", "https://www.www.example.com", "https://www.example.com"},
        {"https://wwwexample.com/?app=influencer", "https://wwwexample.com", "https://wwwexample.com"},
        {"https://app.www.example.com/?app=influencer", "https://app.www.example.com",
         "https://app.www.example.com"},
        // The parsed host is already lowercase; a non-default port stays, the default does not.
        {"https://WWW.Example.COM/?app=influencer", "https://www.example.com", "https://example.com"},
        {"https://www.example.com:8443/?app=influencer", "https://www.example.com:8443",
         "https://example.com:8443"},
        {"https://www.example.com:443/?app=influencer", "https://www.example.com", "https://example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startAddress);
        const PermissionTableData table = tableFor(c.startAddress);
        const auto& grants = table.allowed.at("plugin:window|minimize");
        ASSERT_EQ(grants.size(), 3u);
        EXPECT_FALSE(grants[0].remotePattern.has_value());
        EXPECT_EQ(grants[1].remotePattern, c.withLabel);
        EXPECT_EQ(grants[2].remotePattern, c.withoutLabel);
    }
}

}  // namespace
}  // namespace marlo::config
