#include "config/engine_arguments.h"

#include <gtest/gtest.h>

namespace marlo::config {
namespace {

constexpr std::string_view kDefault =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

std::optional<web::Url> proxy(const char* text) {
    auto parsed = web::parseUrl(text);
    EXPECT_TRUE(parsed) << text;
    return parsed;
}

TEST(BuildEngineArgumentsTest, DefaultText) {
    const std::string arguments = buildEngineArguments(std::nullopt, std::nullopt);
    EXPECT_EQ(arguments, kDefault);
    EXPECT_EQ(arguments.size(), 105u);
}

TEST(BuildEngineArgumentsTest, ExplicitTextIsUsedUnchanged) {
    for (const std::string text : {"--foo", "", "  --a --b  ", "--autoplay-policy=user-gesture-required"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(buildEngineArguments(text, std::nullopt), text);
        // Not even a proxy is added to an explicit text.
        EXPECT_EQ(buildEngineArguments(text, proxy("http://proxy.example:3128")), text);
    }
}

TEST(BuildEngineArgumentsTest, ProxySwitch) {
    struct Case {
        const char* proxy;
        const char* suffix;  // appended to the default text
    };
    const Case cases[] = {
        {"http://proxy.example:3128", " --proxy-server=http://proxy.example:3128"},
        {"http://proxy.example", " --proxy-server=http://proxy.example:80"},
        {"http://proxy.example:80/", " --proxy-server=http://proxy.example:80"},
        {"http://user:secret@10.0.0.1:8080/path?q", " --proxy-server=http://10.0.0.1:8080"},
        {"http://[::1]:3128", " --proxy-server=http://[::1]:3128"},
        {"socks5://127.0.0.1:9050", " --proxy-server=socks5://127.0.0.1:9050"},
        {"socks5://proxy.example", " --proxy-server=socks5://proxy.example:1080"},
        // A parsed scheme is lowercase, whatever the text said.
        {"SOCKS5://proxy.example:1080", " --proxy-server=socks5://proxy.example:1080"},
        // Any other scheme, or a proxy without a host, adds nothing.
        {"https://proxy.example:3128", ""},
        {"socks4://proxy.example:1080", ""},
        {"socks5h://proxy.example:1080", ""},
        {"ftp://proxy.example", ""},
        {"socks5:proxy.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        std::string expected(kDefault);
        expected += c.suffix;
        EXPECT_EQ(buildEngineArguments(std::nullopt, proxy(c.proxy)), expected);
    }
}

}  // namespace
}  // namespace marlo::config
