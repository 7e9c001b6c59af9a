// The page shown when the product cannot be reached: which failures it
// replaces, its retry schedule, and the values it is built with.
#include "app/offline_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/permissions.h"
#include "page_values.h"

namespace marlo::app {
namespace {

using namespace std::chrono_literals;
using runtime::LoadFailure;
using runtime::LoadFailureKind;

web::Url product() { return *web::parseUrl("https://www.talvorenix.com/?app=influencer"); }

LoadFailure failure(std::string address, LoadFailureKind kind, int status = 0, bool automatic = false) {
    LoadFailure out;
    out.address = std::move(address);
    out.kind = kind;
    out.status = status;
    out.automaticRetry = automatic;
    return out;
}

using own_pages::pageValues;

TEST(ReplacedFailure, WhichFailuresOfWhichAddressesThePageReplaces) {
    const char* const here = "https://www.talvorenix.com/feed?x=1";
    struct Case {
        const char* address;
        LoadFailureKind kind;
        int status;
        std::optional<OfflineVariant> expected;
    };
    const Case cases[] = {
        {here, LoadFailureKind::NameNotResolved, 0, OfflineVariant::Unreachable},
        {here, LoadFailureKind::CannotConnect, 0, OfflineVariant::Unreachable},
        {here, LoadFailureKind::ConnectionLost, 0, OfflineVariant::Unreachable},
        {here, LoadFailureKind::TimedOut, 0, OfflineVariant::Unreachable},
        {here, LoadFailureKind::NotSecure, 0, OfflineVariant::NotSecure},
        {here, LoadFailureKind::ServerAnswer, 502, OfflineVariant::Unavailable},
        {here, LoadFailureKind::ServerAnswer, 503, OfflineVariant::Unavailable},
        {here, LoadFailureKind::ServerAnswer, 504, OfflineVariant::Unavailable},
        // The product's own answers stay, error or not.
        {here, LoadFailureKind::ServerAnswer, 500, std::nullopt},
        {here, LoadFailureKind::ServerAnswer, 501, std::nullopt},
        {here, LoadFailureKind::ServerAnswer, 505, std::nullopt},
        {here, LoadFailureKind::ServerAnswer, 404, std::nullopt},
        {here, LoadFailureKind::ServerAnswer, 429, std::nullopt},
        // Stopped by the user or the page, or nothing the program can name.
        {here, LoadFailureKind::Cancelled, 0, std::nullopt},
        {here, LoadFailureKind::Other, 0, std::nullopt},
        // Only the product's own scheme, host and port.
        {"https://WWW.talvorenix.com:443/", LoadFailureKind::CannotConnect, 0, OfflineVariant::Unreachable},
        {"http://www.talvorenix.com/", LoadFailureKind::CannotConnect, 0, std::nullopt},
        {"https://www.talvorenix.com:8443/", LoadFailureKind::CannotConnect, 0, std::nullopt},
        {"https://talvorenix.com/", LoadFailureKind::CannotConnect, 0, std::nullopt},
        {"https://evil.example/", LoadFailureKind::NotSecure, 0, std::nullopt},
        {"https://evil.example/", LoadFailureKind::ServerAnswer, 503, std::nullopt},
        {"https://shell.invalid/offline", LoadFailureKind::NameNotResolved, 0, std::nullopt},
        {"not an address", LoadFailureKind::CannotConnect, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replacedFailure(failure(c.address, c.kind, c.status), product()), c.expected)
            << c.address << " kind " << static_cast<int>(c.kind) << " status " << c.status;
    }
}

TEST(RetrySchedule, DoublesFromTwoSecondsUpToAMinuteAndStartsAgainWhenReset) {
    RetrySchedule schedule;
    const std::chrono::milliseconds expected[] = {2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (auto wait : expected) EXPECT_EQ(schedule.next(), wait);
    schedule.reset();
    EXPECT_EQ(schedule.next(), 2s);
    EXPECT_EQ(schedule.next(), 4s);
}

TEST(OfflinePages, TheWaitGrowsWithAutomaticTriesAndStartsAgainAfterAnyOtherFailure) {
    runtime::StandInPages pages = offlinePages(product());
    EXPECT_EQ(pages.origin, bridge::kBuiltInPageOrigin);
    const std::string address = "https://www.talvorenix.com/?app=influencer";
    struct Step {
        bool automatic;
        int waitMs;
    };
    // A first failure, two automatic tries, the user's own try, one more
    // automatic try, then a failure after the product had loaded.
    const Step steps[] = {{false, 2000}, {true, 4000}, {true, 8000}, {false, 2000}, {true, 4000}, {false, 2000}};
    for (const Step& step : steps) {
        auto page = pages.onLoadFailed(failure(address, LoadFailureKind::CannotConnect, 0, step.automatic));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->address, offlinePageAddress());
        EXPECT_EQ(pageValues(page->html).value("retryInMs", -1), step.waitMs);
        EXPECT_FALSE(page->networkBackScript.empty());
    }
    // A failure the page does not replace leaves the schedule as it was.
    EXPECT_FALSE(pages.onLoadFailed(failure("https://evil.example/", LoadFailureKind::CannotConnect, 0, true)));
    auto next = pages.onLoadFailed(failure(address, LoadFailureKind::TimedOut, 0, true));
    ASSERT_TRUE(next);
    EXPECT_EQ(pageValues(next->html).value("retryInMs", -1), 4000);
}

TEST(OfflinePages, EachFaceSaysWhatHappenedAndKeepsTheTechnicalDetailOnItsOwnLine) {
    runtime::StandInPages pages = offlinePages(product());
    const std::string address = "https://www.talvorenix.com/?app=influencer";
    struct Case {
        LoadFailure failure;
        const char* headline;
        const char* detail;
        bool notSecure;
    };
    const Case cases[] = {
        {failure(address, LoadFailureKind::CannotConnect), "Can't reach Marlocasters",
         "Could not connect to www.talvorenix.com: Connection refused", false},
        {failure(address, LoadFailureKind::ServerAnswer, 503), "Marlocasters is not available right now",
         "The server answered HTTP 503.", false},
        {failure(address, LoadFailureKind::NotSecure), "Your connection is not secure",
         "The certificate of www.talvorenix.com was not accepted. Unacceptable TLS certificate", true},
    };
    for (Case c : cases) {
        if (c.failure.kind != LoadFailureKind::ServerAnswer)
            c.failure.detail = c.failure.kind == LoadFailureKind::NotSecure
                                   ? "Unacceptable TLS certificate"
                                   : "Could not connect to www.talvorenix.com: Connection refused";
        auto page = pages.onLoadFailed(c.failure);
        ASSERT_TRUE(page) << c.headline;
        const nlohmann::json values = pageValues(page->html);
        EXPECT_EQ(values.value("headline", ""), c.headline);
        EXPECT_EQ(values.value("detail", ""), c.detail);
        EXPECT_EQ(values.value("notSecure", !c.notSecure), c.notSecure);
        EXPECT_EQ(values.value("address", ""), address);
        EXPECT_EQ(values.value("name", ""), "Marlocasters");
    }
}

TEST(RenderOfflinePage, ValuesGoInAsTextThatCannotEndTheScript) {
    OfflinePageValues values;
    values.address = "https://www.talvorenix.com/a</script><script>alert(1)</script><!--";
    values.detail = "</SCRIPT><img src=x onerror=alert(2)> \u2028 \"quoted\"";
    values.retryIn = 2s;
    const std::string html = renderOfflinePage(values);
    EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    EXPECT_EQ(html.find("<!--icon-->"), std::string::npos) << "the icon goes in";
    EXPECT_NE(html.find("<svg"), std::string::npos);
    const nlohmann::json page = pageValues(html);
    ASSERT_TRUE(page.is_object()) << "the page's value is JSON";
    EXPECT_EQ(page.value("address", ""), values.address);
    EXPECT_EQ(page.value("detail", ""), values.detail);
}

}  // namespace
}  // namespace marlo::app
