// What the program does when the engine under its page fails: reload at
// once where the user was, the program's page for a fault soon after a
// reload or a page that stopped answering, the engine made again when it
// ended; and the page and the log line that go with it.
#include "app/page_faults.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/offline_page.h"
#include "page_values.h"

namespace marlo::app {
namespace {

using namespace std::chrono_literals;
using runtime::PageFault;
using runtime::PageFaultKind;

web::Url product() { return *web::parseUrl("https://www.talvorenix.com/?app=influencer"); }
constexpr const char* kStart = "https://www.talvorenix.com/?app=influencer";
constexpr const char* kFeed = "https://www.talvorenix.com/feed?x=1";

PageFault fault(PageFaultKind kind, std::string lastAddress = kFeed) {
    PageFault out;
    out.kind = kind;
    out.lastAddress = std::move(lastAddress);
    return out;
}

using own_pages::pageValues;

TEST(FaultPolicy, ReloadsOnceThenShowsThePageForAFaultWithinTheWindowOfTheReload) {
    struct Step {
        std::chrono::seconds at;
        PageFaultKind kind;
        FaultStep expected;
    };
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        {"a crash, another just after the reload",
         {{0s, PageFaultKind::Crashed, FaultStep::Reload}, {1s, PageFaultKind::Killed, FaultStep::ShowPage}}},
        {"the window is counted from the reload, and a shown page does not open a new one",
         {{0s, PageFaultKind::OutOfMemory, FaultStep::Reload},
          {59s, PageFaultKind::Crashed, FaultStep::ShowPage},
          {60s, PageFaultKind::Crashed, FaultStep::Reload},
          {119s, PageFaultKind::Crashed, FaultStep::ShowPage}}},
        {"faults a minute apart are each reloaded",
         {{0s, PageFaultKind::Crashed, FaultStep::Reload},
          {61s, PageFaultKind::Crashed, FaultStep::Reload},
          {122s, PageFaultKind::Crashed, FaultStep::Reload}}},
        {"a page that stopped answering is never reloaded by itself, and opens no window",
         {{0s, PageFaultKind::Unresponsive, FaultStep::ShowPage},
          {1s, PageFaultKind::Unresponsive, FaultStep::ShowPage},
          {2s, PageFaultKind::Crashed, FaultStep::Reload},
          {3s, PageFaultKind::Unresponsive, FaultStep::ShowPage}}},
        {"a part of the page that failed is left alone, and counts for nothing",
         {{0s, PageFaultKind::PartFailed, FaultStep::Ignore},
          {1s, PageFaultKind::Crashed, FaultStep::Reload},
          {2s, PageFaultKind::PartFailed, FaultStep::Ignore},
          {3s, PageFaultKind::Crashed, FaultStep::ShowPage}}},
        {"the engine's end counts as a fault of the page",
         {{0s, PageFaultKind::EngineExited, FaultStep::Reload}, {5s, PageFaultKind::EngineExited, FaultStep::ShowPage}}},
    };
    for (const Scenario& scenario : scenarios) {
        FaultPolicy policy(product());
        const auto start = std::chrono::steady_clock::time_point{} + 1000s;
        for (const Step& step : scenario.steps) {
            const FaultDecision decision = policy.decide(fault(step.kind), start + step.at);
            EXPECT_EQ(decision.step, step.expected) << scenario.name << ", at " << step.at.count() << " s";
            EXPECT_EQ(decision.address, kFeed) << scenario.name;
            EXPECT_EQ(decision.recreate, step.kind == PageFaultKind::EngineExited) << scenario.name;
        }
    }
}

TEST(FaultPolicy, GoesBackToTheLastProductAddressElseToTheStart) {
    struct Case {
        std::string last;
        std::string expected;
    };
    const Case cases[] = {
        {kFeed, kFeed},
        {"https://www.talvorenix.com/a/b#part", "https://www.talvorenix.com/a/b#part"},
        {"", kStart},  // before the first commit
        {"https://evil.example/", kStart},
        {"http://www.talvorenix.com/feed", kStart},
        {"https://www.talvorenix.com:8443/feed", kStart},
        {"https://shell.invalid/offline", kStart},
        {"not an address", kStart},
    };
    for (const Case& c : cases) {
        FaultPolicy policy(product());
        EXPECT_EQ(policy.decide(fault(PageFaultKind::Crashed, c.last), {}).address, c.expected) << c.last;
    }
}

TEST(OfflinePages, AFaultReloadsThenShowsThePageThatStoppedWithItsReasonAndReload) {
    std::vector<std::string> lines;
    runtime::StandInPages pages = offlinePages(product(), [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(pages.onPageFault);
    EXPECT_EQ(pages.loadTimeout, kLoadTimeout);
    EXPECT_EQ(pages.unresponsiveAfter, kUnresponsiveAfter);

    const runtime::PageFaultResponse first = pages.onPageFault(fault(PageFaultKind::Crashed));
    EXPECT_EQ(first.address, kFeed);
    EXPECT_FALSE(first.page);
    EXPECT_FALSE(first.recreate);

    PageFault second = fault(PageFaultKind::OutOfMemory);
    second.detail = "WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT";
    const runtime::PageFaultResponse shown = pages.onPageFault(second);
    EXPECT_EQ(shown.address, kFeed);
    ASSERT_TRUE(shown.page);
    EXPECT_EQ(shown.page->address, offlinePageAddress());
    EXPECT_TRUE(shown.page->networkBackScript.empty()) << "the page waits for the user";
    const nlohmann::json values = pageValues(shown.page->html);
    EXPECT_EQ(values.value("headline", ""), "The page stopped unexpectedly");
    EXPECT_EQ(values.value("message", ""), "The page used more memory than it is allowed.");
    EXPECT_EQ(values.value("detail", ""), "WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT");
    EXPECT_EQ(values.value("tryAgain", ""), "Reload");
    EXPECT_EQ(values.value("address", ""), kFeed);
    EXPECT_EQ(values.value("automatic", true), false);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "page: The page's process crashed. Reloading https://www.talvorenix.com/feed?x=1");
    EXPECT_EQ(lines[1], "page: The page used more memory than it is allowed. Showing the program's page with "
                        "\"Reload\" for https://www.talvorenix.com/feed?x=1");
}

TEST(OfflinePages, APartOfThePageThatFailedChangesNothingAndIsLoggedOnce) {
    std::vector<std::string> lines;
    runtime::StandInPages pages = offlinePages(product(), [&](std::string_view line) { lines.emplace_back(line); });
    for (const char* detail : {"COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED",
                               "COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED"}) {
        PageFault part = fault(PageFaultKind::PartFailed);
        part.detail = detail;
        const runtime::PageFaultResponse response = pages.onPageFault(part);
        EXPECT_TRUE(response.address.empty()) << detail;
        EXPECT_FALSE(response.page) << detail;
        EXPECT_FALSE(response.recreate) << detail;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "page: A process serving part of the page stopped. "
                        "(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) The page goes on; later ones "
                        "are not logged");
}

TEST(OfflinePages, TheViewsOwnTimeOutShowsTheUnreachablePageAndSaysSo) {
    std::vector<std::string> lines;
    runtime::StandInPages pages = offlinePages(product(), [&](std::string_view line) { lines.emplace_back(line); });
    runtime::LoadFailure timedOut;
    timedOut.address = kFeed;
    timedOut.kind = runtime::LoadFailureKind::TimedOut;
    auto page = pages.onLoadFailed(timedOut);
    ASSERT_TRUE(page);
    const nlohmann::json values = pageValues(page->html);
    EXPECT_EQ(values.value("headline", ""), "Can't reach Marlocasters");
    EXPECT_EQ(values.value("detail", ""), "No answer within 15 s.");
    EXPECT_EQ(values.value("automatic", false), true);
    EXPECT_EQ(values.value("tryAgain", ""), "Try again");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "page: no answer from https://www.talvorenix.com/feed?x=1 within 15 s. Showing the program's page");
    // Another address times out as the engine lets it: no page, no line.
    timedOut.address = "https://evil.example/";
    EXPECT_FALSE(pages.onLoadFailed(timedOut));
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace marlo::app
