// The single-instance guard against a scripted mechanism: the names, the
// hand-over message both ways, the endpoint's reading of a message, and the
// set-up decisions with what each leaves held at the end.
#include "services/single_instance.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "config/bundle.h"
#include "fake_platform.h"

namespace marlo::services {
namespace {

using namespace std::string_literals;
using Mechanism = SingleInstanceMechanism;

TEST(SingleInstanceNames, AreTheIdentifierWithTheThreeSuffixes) {
    EXPECT_EQ(singleInstanceNames("com.talvorenix.influencer.desktop"),
              (SingleInstanceNames{"com.talvorenix.influencer.desktop-sim", "com.talvorenix.influencer.desktop-sic",
                                   "com.talvorenix.influencer.desktop-siw"}));
}

TEST(HandoverMessage, EncodesTheWorkingDirectoryAndTheArgumentsAsOneNulEndedText) {
    struct Case {
        const char* name;
        std::optional<std::string> directory;
        std::vector<std::string> arguments;
        std::string block;
    };
    const Case cases[] = {
        {"the example", "C:\\Work", {"C:\\Apps\\app.exe", "--open"}, "C:\\Work|C:\\Apps\\app.exe|--open\0"s},
        {"a bar inside an argument goes unchanged", "/w", {"/app", "a|b"}, "/w|/app|a|b\0"s},
        {"no working directory", std::nullopt, {"/app"}, "|/app\0"s},
        {"a working directory that is not UTF-8", "/w\xff", {"/app"}, "|/app\0"s},
        // A truncated sequence, then an encoded surrogate (one U+FFFD each).
        {"an argument that is not UTF-8", "/w", {"/app", "x\xc3(y\xed\xa0\x80"}, "/w|/app|x\uFFFD(y\uFFFD\0"s},
        {"no arguments", "/w", {}, "/w|\0"s},
        {"empty arguments are kept", "/w", {"", ""}, "/w||\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = encodeHandover(c.directory, c.arguments);
        EXPECT_EQ(block, c.block);
    }
    EXPECT_EQ(encodeHandover("C:\\Work", std::vector<std::string>{"C:\\Apps\\app.exe", "--open"}).size(), 31u)
        << "30 characters and the NUL";
}

TEST(HandoverMessage, DecodesUpToTheFirstNulAndSplitsAtEveryBar) {
    struct Case {
        const char* name;
        std::string block;
        Handover expected;
    };
    const Case cases[] = {
        {"the example", "C:\\Work|C:\\Apps\\app.exe|--open\0"s, {"C:\\Work", {"C:\\Apps\\app.exe", "--open"}}},
        {"a bar inside an argument splits it", "/w|/app|a|b\0"s, {"/w", {"/app", "a", "b"}}},
        {"an empty working directory", "|/app\0"s, {"", {"/app"}}},
        {"no NUL: the whole block", "/w|/app", {"/w", {"/app"}}},
        {"what follows the NUL is not read", "/w|/app\0|more\0"s, {"/w", {"/app"}}},
        {"invalid UTF-8 becomes U+FFFD", "/w\xff|a\xe2\x82|b\0"s, {"/w\uFFFD", {"a\uFFFD", "b"}}},
        {"no bar: no arguments", "/w\0"s, {"/w", {}}},
        {"a trailing bar: one empty argument", "/w|\0"s, {"/w", {""}}},
        {"empty fields are kept", "||\0"s, {"", {"", ""}}},
        {"an empty block", "", {"", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeHandover(c.block), c.expected);
    }
}

TEST(HandoverMessage, DecodesAtMostTheBoundedNumberOfArguments) {
    std::string atBound = "/w";
    for (std::size_t i = 0; i < kMaxHandoverArguments; ++i) atBound += "|" + std::to_string(i);
    const std::vector<std::string> kept = decodeHandover(atBound).arguments;
    struct Case {
        const char* name;
        std::string block;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"exactly the bound", atBound, kept},
        {"past the bound: the rest is not decoded", atBound + "|more|and\xffmore", kept},
        {"a trailing bar past the bound", atBound + "|", kept},
        // A million empty arguments in a block within the size limit.
        {"a block of bars", std::string(1'000'000, '|') + '\0', std::vector<std::string>(kMaxHandoverArguments)},
    };
    ASSERT_EQ(kept.size(), kMaxHandoverArguments);
    EXPECT_EQ(kept.back(), std::to_string(kMaxHandoverArguments - 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.block.size(), kMaxHandoverBytes);
        const Handover got = decodeHandover(c.block);
        EXPECT_EQ(got.arguments.size(), kMaxHandoverArguments);
        EXPECT_TRUE(got.arguments == c.arguments);
    }
}

TEST(HandoverMessage, ReceivingReadsOnlyAHandoverTagWithinTheSizeLimit) {
    const std::string hand = "/w|/app\0"s;
    struct Case {
        const char* name;
        std::uint64_t tag;
        std::string block;
        MessageReply reply;
        bool handedOver;
    };
    const Case cases[] = {
        {"a hand-over", kHandoverTag, hand, MessageReply::Handled, true},
        {"another tag is answered and ignored", 1543, hand, MessageReply::Handled, false},
        {"the largest block read", kHandoverTag, std::string(kMaxHandoverBytes, 'a'), MessageReply::Handled, true},
        {"one byte more is refused", kHandoverTag, std::string(kMaxHandoverBytes + 1, 'a'), MessageReply::Refused,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Handover> seen;
        EXPECT_EQ(receiveMessage(c.tag, c.block, [&](const Handover& h) { seen.push_back(h); }), c.reply);
        EXPECT_EQ(seen.size(), c.handedOver ? 1u : 0u);
    }
}

TEST(HandoverMessage, AReceiverOfTheLaunchOnlyGetsTheSameChecks) {
    const std::string hand = "/w|/app\0"s;
    struct Case {
        const char* name;
        std::uint64_t tag;
        std::string block;
        MessageReply reply;
        bool launched;
    };
    const Case cases[] = {
        {"a hand-over", kHandoverTag, hand, MessageReply::Handled, true},
        {"another tag is answered and ignored", 1543, hand, MessageReply::Handled, false},
        {"the largest block read", kHandoverTag, std::string(kMaxHandoverBytes, '|'), MessageReply::Handled, true},
        {"one byte more is refused", kHandoverTag, std::string(kMaxHandoverBytes + 1, 'a'), MessageReply::Refused,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int launches = 0;
        EXPECT_EQ(receiveLaunch(c.tag, c.block, [&] { ++launches; }), c.reply);
        EXPECT_EQ(launches, c.launched ? 1 : 0);
    }
}

// A mechanism that answers as a test scripts it and records what it is asked.
struct ScriptedMechanism final : Mechanism {
    std::deque<Claim> claims;            // answered in turn; First once empty
    std::deque<Delivery> deliveries;     // answered in turn; Delivered once empty
    std::optional<std::string> directory = "/home/user";
    std::vector<std::string> journal;
    std::vector<std::string> blocks;
    MessageHandler handler;              // the endpoint's, while open

    Claim claim(const SingleInstanceNames& names, MessageHandler h) override {
        journal.push_back("claim " + names.lock);
        Claim answer = claims.empty() ? Claim{} : claims.front();
        if (!claims.empty()) claims.pop_front();
        if (answer.outcome == ClaimOutcome::First) handler = std::move(h);
        return answer;
    }
    Delivery deliver(const SingleInstanceNames& names, std::uint64_t tag, std::string_view block) override {
        journal.push_back("deliver " + names.endpointClass + " " + std::to_string(tag));
        blocks.emplace_back(block);
        Delivery answer = deliveries.empty() ? Delivery::Delivered : deliveries.front();
        if (!deliveries.empty()) deliveries.pop_front();
        return answer;
    }
    std::optional<std::string> workingDirectory() const override { return directory; }
    void release() override {
        journal.push_back("release");
        handler = nullptr;
    }
};

// One run of a shell with the guard first and a second service after it.
struct GuardRun {
    std::shared_ptr<ScriptedMechanism> mechanism = std::make_shared<ScriptedMechanism>();
    std::ostringstream diagnostics;
    std::vector<std::string> journal;
    struct Call {
        std::vector<std::string> arguments;
        std::string directory;
    };
    std::vector<Call> handovers;
    // Given a launch callback too, which then takes the hand-overs.
    bool launchOnly = false;
    int launches = 0;

    Result<std::unique_ptr<runtime::Shell>> build() {
        runtime::Builder builder;
        auto bundle = config::buildBundle();
        if (!bundle) return std::unexpected(bundle.error());
        builder.state().manage<const config::Bundle>(std::move(*bundle));
        builder.service(singleInstanceService({
            .mechanism = mechanism,
            .onHandover = [this](runtime::Shell&, const std::vector<std::string>& arguments,
                                 const std::string& directory) { handovers.push_back({arguments, directory}); },
            .onLaunch = launchOnly ? LaunchCallback([this](runtime::Shell&) { ++launches; }) : LaunchCallback(),
            .arguments = {"/usr/bin/Marlocasters", "--open", "a|b"},
            .diagnostics = &diagnostics,
        }));
        runtime::Service next;
        next.name = "next";
        next.setup = [this](runtime::Shell&) -> Result<void> {
            journal.push_back("next set-up");
            return {};
        };
        builder.service(std::move(next));
        return builder.build(std::make_unique<testing::FakePlatform>());
    }
};

TEST(SingleInstanceService, DecidesFromTheLockAndTheHandOver) {
    using CO = Mechanism::ClaimOutcome;
    using D = Mechanism::Delivery;
    struct Case {
        const char* name;
        std::deque<Mechanism::Claim> claims;
        std::deque<D> deliveries;
        bool ended;            // the process ends with 0 before the next service
        bool held;             // the lock and endpoint are held until the final exit event
        std::size_t deliveriesMade;
        std::string diagnostics;
    };
    const Case cases[] = {
        {"the first instance", {{CO::First, ""}}, {}, false, true, 0, ""},
        {"a second instance hands over", {{CO::Taken, ""}}, {D::Delivered}, true, false, 1, ""},
        {"a failed delivery still ends with 0", {{CO::Taken, ""}}, {D::Failed}, true, false, 1, ""},
        {"a lock without an endpoint: on our own", {{CO::Taken, ""}}, {D::NoEndpoint}, false, false, 1, ""},
        {"a holder that went away: claimed again", {{CO::Taken, ""}, {CO::First, ""}}, {D::LockFreed}, false, true,
         1, ""},
        {"a lock that keeps changing hands: on our own",
         {{CO::Taken, ""}, {CO::Taken, ""}, {CO::Taken, ""}},
         {D::LockFreed, D::LockFreed, D::LockFreed},
         false,
         false,
         3,
         ""},
        {"no per-login facility: on our own, said once",
         {{CO::Unavailable, "no bus"}},
         {},
         false,
         false,
         0,
         "single-instance: running without the one-instance guard: no bus\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardRun run;
        run.mechanism->claims = c.claims;
        run.mechanism->deliveries = c.deliveries;
        auto shell = run.build();
        ASSERT_TRUE(shell) << shell.error().message;
        EXPECT_EQ(run.journal.empty(), c.ended) << "the next service's set-up";
        EXPECT_EQ(run.mechanism->blocks.size(), c.deliveriesMade);
        for (const auto& block : run.mechanism->blocks) {
            EXPECT_EQ(block, "/home/user|/usr/bin/Marlocasters|--open|a|b\0"s);
        }
        EXPECT_EQ(run.diagnostics.str(), c.diagnostics);
        EXPECT_EQ(run.mechanism->handler != nullptr, c.held) << "the endpoint is open";

        (*shell)->requestExit(0);
        auto code = (*shell)->run();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
        const bool released = std::find(run.mechanism->journal.begin(), run.mechanism->journal.end(), "release") !=
                              run.mechanism->journal.end();
        EXPECT_EQ(released, c.held) << "released at the final exit event";
    }
}

TEST(SingleInstanceService, UsesTheConfiguredIdentifierAndTheHandoverTag) {
    GuardRun run;
    run.mechanism->claims = {{Mechanism::ClaimOutcome::Taken, ""}};
    auto shell = run.build();
    ASSERT_TRUE(shell);
    EXPECT_EQ(run.mechanism->journal,
              (std::vector<std::string>{"claim com.talvorenix.influencer.desktop-sim",
                                        "deliver com.talvorenix.influencer.desktop-sic 1542"}));
}

TEST(SingleInstanceService, TheEndpointHandsEachMessageToTheCallbackUntilTheEnd) {
    GuardRun run;
    auto shell = run.build();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run.mechanism->handler);
    auto handler = run.mechanism->handler;

    EXPECT_EQ(handler(kHandoverTag, "/tmp|/opt/app|x|y\0"s), MessageReply::Handled);
    EXPECT_EQ(handler(7, "/ignored|/opt/app\0"s), MessageReply::Handled);
    EXPECT_EQ(handler(kHandoverTag, std::string(kMaxHandoverBytes + 1, 'a')), MessageReply::Refused);
    ASSERT_EQ(run.handovers.size(), 1u);
    EXPECT_EQ(run.handovers[0].directory, "/tmp");
    EXPECT_EQ(run.handovers[0].arguments, (std::vector<std::string>{"/opt/app", "x", "y"}));

    (*shell)->requestExit(0);
    ASSERT_TRUE((*shell)->run());
    EXPECT_EQ(run.mechanism->handler, nullptr) << "the endpoint is closed at the final exit event";
}

TEST(SingleInstanceService, ALaunchCallbackTakesEachHandOverWithoutItsContent) {
    GuardRun run;
    run.launchOnly = true;
    auto shell = run.build();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run.mechanism->handler);
    auto handler = run.mechanism->handler;

    EXPECT_EQ(handler(kHandoverTag, "/tmp|/opt/app|x|y\0"s), MessageReply::Handled);
    EXPECT_EQ(handler(kHandoverTag, std::string(kMaxHandoverBytes, '|')), MessageReply::Handled);
    EXPECT_EQ(handler(7, "/ignored|/opt/app\0"s), MessageReply::Handled);
    EXPECT_EQ(handler(kHandoverTag, std::string(kMaxHandoverBytes + 1, 'a')), MessageReply::Refused);
    EXPECT_EQ(run.launches, 2);
    EXPECT_TRUE(run.handovers.empty()) << "the hand-over callback is not called beside the launch callback";
}

TEST(SingleInstanceService, ReleasesWithTheShellWhenNoExitEventCame) {
    GuardRun run;
    auto shell = run.build();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run.mechanism->handler);
    shell->reset();
    EXPECT_EQ(run.mechanism->handler, nullptr) << "no endpoint outlives the shell its handler refers to";
}

TEST(SingleInstanceService, FailsTheBuildWithoutAConfiguration) {
    runtime::Builder builder;
    SingleInstanceOptions options;
    options.mechanism = std::make_shared<ScriptedMechanism>();
    builder.service(singleInstanceService(std::move(options)));
    auto shell = builder.build(std::make_unique<testing::FakePlatform>());
    ASSERT_FALSE(shell);
    EXPECT_NE(shell.error().message.find("single-instance"), std::string::npos);
}

}  // namespace
}  // namespace marlo::services
