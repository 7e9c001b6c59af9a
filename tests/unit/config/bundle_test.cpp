#include "config/bundle.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/page_scripts.h"
#include "config/start_url.h"

namespace marlo::config {
namespace {

TEST(BundleTest, BuildsTheProgramsBundle) {
    const auto bundle = buildBundleFrom("www.talvorenix.com", "1.0.0");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;

    const AppConfiguration& config = bundle->configuration();
    ASSERT_TRUE(config.build.startAddress.has_value());
    const web::Url& start = *config.build.startAddress;
    EXPECT_EQ(start.href(), "https://www.talvorenix.com/?app=influencer");
    EXPECT_EQ(start.scheme(), "https");
    EXPECT_EQ(start.hostname(), "www.talvorenix.com");
    EXPECT_EQ(start.pathname(), "/");
    EXPECT_EQ(start.search(), "?app=influencer");
    ASSERT_EQ(config.app.windows.size(), 1u);
    EXPECT_EQ(config.app.windows[0].label, "main");
    EXPECT_EQ(config.version, "1.0.0");

    const PackageMetadata expected{"Marlocasters", SemanticVersion{1, 0, 0, {}, {}}, "Talvorenix LLC",
                                   "Quibra - Social Media AI (Talvorenix)", "quibra-desktop"};
    EXPECT_EQ(bundle->packageMetadata(), expected);

    EXPECT_EQ(bundle->defaultWindowIcon().width, 32u);
    EXPECT_EQ(bundle->defaultWindowIcon().height, 32u);
    EXPECT_EQ(bundle->defaultWindowIcon().rgba.size(), 4096u);
    // The global API: `__SHELL__`, then its window-state member.
    ASSERT_EQ(bundle->globalScripts().size(), 2u);
    EXPECT_EQ(bundle->globalScripts(), bridge::globalApiScripts());
    EXPECT_NE(bundle->globalScripts()[0].find("window.__SHELL__ = {"), std::string::npos);
    EXPECT_NE(bundle->globalScripts()[1].find("'windowState'"), std::string::npos);

    EXPECT_EQ(bundle->permissions(), makePermissionTableData(start));
    EXPECT_EQ(bundle->permissions().allowed.at("plugin:window|close")[1].remotePattern,
              "https://www.talvorenix.com");
}

TEST(BundleTest, TheMainWindowLoadsTheStartAddressItself) {
    const auto bundle = buildBundle();
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
    const AppConfiguration& config = bundle->configuration();
    const auto loaded = resolveStartUrl(config.app.windows.at(0).url, config.build.startAddress);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, *config.build.startAddress);
    EXPECT_TRUE(loaded->href().ends_with("/?app=influencer"));
    EXPECT_EQ(loaded->href().find("index.html"), std::string::npos);
}

TEST(BundleTest, TheCompiledInBuildUsesTheConfiguredHost) {
    const auto bundle = buildBundle();
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
    const auto expected = buildBundleFrom(productHost(), "1.0.0");
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(bundle->configuration(), expected->configuration());
    EXPECT_EQ(bundle->configuration().build.startAddress->href(),
              "https://" + std::string(productHost()) + "/?app=influencer");
}

TEST(BundleTest, IsTheSameOnRepeat) {
    const auto first = buildBundle();
    const auto second = buildBundle();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->configuration(), second->configuration());
    EXPECT_EQ(first->packageMetadata(), second->packageMetadata());
    EXPECT_EQ(first->permissions(), second->permissions());
    EXPECT_EQ(first->globalScripts(), second->globalScripts());
    // Both view the same compiled-in pixels.
    EXPECT_EQ(first->defaultWindowIcon().rgba.data(), second->defaultWindowIcon().rgba.data());
    EXPECT_EQ(first->defaultWindowIcon().rgba.size(), second->defaultWindowIcon().rgba.size());
}

TEST(BundleTest, HostsThatDoNotGiveExactlyTheStartAddressAreErrors) {
    const char* hosts[] = {
        "",
        "exa mple.com",
        "www.example.com/evil",
        "www.example.com?x=1",
        "www.example.com#frag",
        "user@www.example.com",
        "user:pass@www.example.com",
        "[::1",
        "www.example.com:99999",
        "www.example.com:port",
        "example.com\\path",
        "%",
    };
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        const auto bundle = buildBundleFrom(host, "1.0.0");
        ASSERT_FALSE(bundle.has_value());
        EXPECT_EQ(bundle.error().message.rfind("invalid start address", 0), 0u) << bundle.error().message;
    }
}

TEST(BundleTest, OtherWellFormedHostsAreAccepted) {
    struct Case {
        const char* host;
        const char* startAddress;
    };
    const Case cases[] = {
        {"example.com", "https://example.com/?app=influencer"},
        {"WWW.Example.COM", "https://www.example.com/?app=influencer"},
        {"localhost:8443", "https://localhost:8443/?app=influencer"},
        {"www.example.com:443", "https://www.example.com/?app=influencer"},
        {"127.0.0.1", "https://127.0.0.1/?app=influencer"},
        {"[::1]:8443", "https://[::1]:8443/?app=influencer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto bundle = buildBundleFrom(c.host, "1.0.0");
        ASSERT_TRUE(bundle.has_value()) << bundle.error().message;
        EXPECT_EQ(bundle->configuration().build.startAddress->href(), c.startAddress);
    }
}

TEST(BundleTest, AVersionThatDoesNotParseIsAnError) {
    for (const char* version : {"", "1.0", "01.0.0", "1.0.0-", "v1.0.0"}) {
        SCOPED_TRACE(version);
        const auto bundle = buildBundleFrom("www.talvorenix.com", version);
        ASSERT_FALSE(bundle.has_value());
        EXPECT_EQ(bundle.error().message.rfind("invalid version", 0), 0u) << bundle.error().message;
    }
    const auto prerelease = buildBundleFrom("www.talvorenix.com", "2.1.0-rc.1+build.5");
    ASSERT_TRUE(prerelease.has_value());
    EXPECT_EQ(prerelease->packageMetadata().version,
              (SemanticVersion{2, 1, 0, {"rc", "1"}, {"build", "5"}}));
}

}  // namespace
}  // namespace marlo::config
