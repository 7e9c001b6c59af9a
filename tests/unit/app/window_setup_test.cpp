// From the configuration to the platform's window and web view values.
#include "app/window_setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/window_settings.h"
#include "runtime/platform.h"
#include "web/url.h"

namespace marlo::app {
namespace {

namespace fs = std::filesystem;

// Any alpha above zero becomes fully opaque and zero stays fully transparent: 128 and 1 both give
// 255. Red, green and blue pass through unchanged.
TEST(EngineBackground, KeepsTheColourAndMakesAlphaAllOrNothing) {
    struct Case {
        std::uint8_t alpha;
        std::uint8_t expected;
    };
    for (Case c : {Case{255, 255}, Case{128, 255}, Case{1, 255}, Case{0, 0}}) {
        auto out = engineBackground({225, 29, 72, c.alpha});
        // The cast makes the failure text show a number; a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(out, (runtime::Rgba{225, 29, 72, c.expected})) << int(c.alpha);
    }
}

// Switches are separated by white space, tabs and newlines included, and must match from the start
// of a word, so "x--autoplay-policy=..." does not count. Of two proxy switches the last wins, and
// one with an empty value counts as none.
TEST(ReadEngineSwitches, FindsTheSwitchesTheEngineCanHonour) {
    struct Case {
        const char* text;
        // The first value tells whether playback may start without a gesture, the second is the
        // proxy text, taken over as written.
        EngineSwitches expected;
    };
    const Case cases[] = {
        {"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required",
         {true, std::nullopt}},
        {"--disable-features=msWebOOUI --autoplay-policy=no-user-gesture-required --proxy-server=http://proxy:3128",
         {true, "http://proxy:3128"}},
        {"--proxy-server=socks5://[::1]:1080", {false, "socks5://[::1]:1080"}},
        {"--proxy-server=http://a:1 --proxy-server=http://b:2", {false, "http://b:2"}},
        {"\t--autoplay-policy=no-user-gesture-required\n", {true, std::nullopt}},
        {"--autoplay-policy=user-gesture-required", {false, std::nullopt}},
        {"x--autoplay-policy=no-user-gesture-required --proxy-server=", {false, std::nullopt}},
        {"--some-other-switch", {false, std::nullopt}},
        {"", {false, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(readEngineSwitches(c.text), c.expected) << c.text;
}

// A data directory replaces the identifier as the last part of the path; it is not placed beneath
// it. Without a base folder there is no result.
TEST(WebviewDataFolder, JoinsTheIdentifierOrTheDataDirectoryToThePerUserFolder) {
    const fs::path base = "/home/user/.local/share";
    EXPECT_EQ(webviewDataFolder(base, "com.talvorenix.influencer.desktop", std::nullopt),
              fs::path("/home/user/.local/share/com.talvorenix.influencer.desktop"));
    EXPECT_EQ(webviewDataFolder(base, "com.talvorenix.influencer.desktop", std::string("profiles/one")),
              fs::path("/home/user/.local/share/profiles/one"));
    EXPECT_EQ(webviewDataFolder(std::nullopt, "com.talvorenix.influencer.desktop", std::nullopt), std::nullopt);
    // An empty base counts as no base. Joined as it is, it would give a relative path, and the
    // profile would land in whatever the current directory is.
    EXPECT_EQ(webviewDataFolder(fs::path(), "com.talvorenix.influencer.desktop", std::nullopt), std::nullopt);
}

// Gives each test its own real folder under the system's temporary directory, since ensureFolder
// is tested on the file system itself.
class EnsureFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so the tests of this fixture do not share a folder.
        root = fs::temp_directory_path() / ("marlo-ensure-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left. A leftover "data" directory, for
        // example, would keep the failure test from creating its file of that name.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// Two levels, "data" and the folder in it, are missing at first. The second call must succeed on
// the existing folder without emptying it, which the marker file shows.
TEST_F(EnsureFolder, CreatesMissingParentsAndReusesAnExistingFolder) {
    auto folder = root / "data" / "com.talvorenix.influencer.desktop";
    ASSERT_TRUE(runtime::ensureFolder(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the next call.
    std::ofstream(folder / "kept") << "profile data";
    ASSERT_TRUE(runtime::ensureFolder(folder));
    EXPECT_TRUE(fs::exists(folder / "kept"));
}

// Covers two obstacles: a file at the wanted path itself, and a file where a parent folder should
// be.
TEST_F(EnsureFolder, FailsWhenAFileIsInTheWay) {
    std::ofstream(root / "profile") << "not a folder";
    auto atFile = runtime::ensureFolder(root / "profile");
    ASSERT_FALSE(atFile);
    // The message must name the path, so that a user can tell which file is in the way.
    EXPECT_NE(atFile.error().message.find((root / "profile").string()), std::string::npos) << atFile.error().message;

    std::ofstream(root / "data") << "not a folder";
    auto underFile = runtime::ensureFolder(root / "data" / "com.talvorenix.influencer.desktop");
    ASSERT_FALSE(underFile);
    // Here the system's own reason has to survive in the message.
    EXPECT_NE(underFile.error().message.find("Not a directory"), std::string::npos) << underFile.error().message;
}

TEST(MakeWindowOptions, TurnsTheMainWindowSettingsIntoWhatThePlatformBuilds) {
    auto settings = config::mainWindowSettings();
    // Four bytes per pixel: 32 * 32 * 4 = 4096, the size expected of the accepted icon further
    // down.
    const std::vector<std::uint8_t> pixels(32 * 32 * 4, 7);
    auto options = makeWindowOptions(settings, {32, 32, pixels});
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.title, "Marlocasters");
    EXPECT_EQ(options.innerSize, (runtime::LogicalSize{1280, 820}));
    ASSERT_TRUE(options.minInnerSize);
    EXPECT_EQ(*options.minInnerSize, (runtime::LogicalSize{900, 600}));
    EXPECT_FALSE(options.maxInnerSize);
    // Centring applies because the main window's settings hold no position; the last part of this
    // test sets one.
    EXPECT_TRUE(options.centre);
    EXPECT_FALSE(options.position);
    EXPECT_FALSE(options.decorated);
    EXPECT_TRUE(options.resizable);
    EXPECT_TRUE(options.visible);
    EXPECT_TRUE(options.focus);
    EXPECT_FALSE(options.maximized || options.fullscreen || options.alwaysOnTop || options.skipTaskbar);
    EXPECT_EQ(options.background, (runtime::Rgba{225, 29, 72, 255}));
    ASSERT_TRUE(options.icon);
    EXPECT_EQ(options.icon->rgba.size(), 4096u);

    // An icon whose byte count does not match its size is not used.
    auto bad = makeWindowOptions(settings, {32, 32, std::span<const std::uint8_t>(pixels).first(100)});
    // Only the icon is dropped: 100 bytes instead of 4096 do not make the whole call fail.
    EXPECT_FALSE(bad.icon);
    // A given position wins over centring.
    settings.x = 10;
    settings.y = 20;
    // The settings object is changed in place, so these options differ from the first ones by the
    // position and the empty icon.
    auto placed = makeWindowOptions(settings, {});
    EXPECT_FALSE(placed.centre);
    EXPECT_EQ(placed.position, (runtime::LogicalPosition{10, 20}));
}

TEST(MakeWebViewOptions, CarriesTheUserAgentTheProfileAndTheEngineArgumentsEffects) {
    auto settings = config::mainWindowSettings();
    auto options = makeWebViewOptions(settings, fs::path("/data/com.talvorenix.influencer.desktop"));
    ASSERT_TRUE(options.userAgent);
    // Only the ending is compared, which leaves the part in front of it free to change.
    EXPECT_TRUE(options.userAgent->ends_with("TalvorenixApp/influencer TalvorenixDesktop/1.0"));
    EXPECT_EQ(options.dataFolder, fs::path("/data/com.talvorenix.influencer.desktop"));
    EXPECT_EQ(options.background, (runtime::Rgba{225, 29, 72, 255}));
    EXPECT_FALSE(options.devtools);
    EXPECT_TRUE(options.javascript);
    EXPECT_FALSE(options.zoomHotkeys);
    EXPECT_FALSE(options.incognito);
    EXPECT_FALSE(options.engineFileDrop);
    // Follows from the autoplay switch in the engine arguments checked below, not from a setting
    // of its own.
    EXPECT_TRUE(options.autoplayWithoutGesture);
    EXPECT_FALSE(options.proxy);
    EXPECT_EQ(options.engineArguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");

    // The same all-or-nothing alpha rule as in engineBackground: 128 becomes 255.
    settings.backgroundColor = config::Rgba{225, 29, 72, 128};
    EXPECT_EQ(makeWebViewOptions(settings, std::nullopt).background, (runtime::Rgba{225, 29, 72, 255}));

    settings.proxyUrl = web::parseUrl("http://proxy.example:3128/");
    // The trailing slash of the parsed address is gone: scheme, host and port are what remains.
    EXPECT_EQ(makeWebViewOptions(settings, std::nullopt).proxy, "http://proxy.example:3128");
    settings.proxyUrl = web::parseUrl("https://proxy.example:3128/");
    // A proxy with the https scheme is left out of the options without an error.
    EXPECT_FALSE(makeWebViewOptions(settings, std::nullopt).proxy);

    // Explicit engine arguments replace the composed ones: no autoplay switch.
    settings.additionalBrowserArgs = "--disable-gpu";
    EXPECT_FALSE(makeWebViewOptions(settings, std::nullopt).autoplayWithoutGesture);
    EXPECT_EQ(makeWebViewOptions(settings, std::nullopt).engineArguments, "--disable-gpu");
}

}  // namespace
}  // namespace marlo::app
