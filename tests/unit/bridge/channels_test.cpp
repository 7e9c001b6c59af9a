// Channel delivery: the inline/parked threshold, the fetch and its errors,
// parked data owned by documents and capped, channel arguments, and which
// message-transport answers go through channel delivery.
#include "bridge/channels.h"

#include <string>
#include <set>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge_texts.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Every caller is on the loop thread: scripts run at once.
class InlineLoop final : public runtime::EventLoopGateway {
public:
    // Runs the task inside the call, so its scripts are already recorded when a delivery returns
    // and the tests need no waiting.
    bool post(std::function<void()> task) override {
        task();
        return true;
    }
    bool isLoopThread() const override { return true; }
};

// Records the scripts without running them. Parked data therefore stays parked until a test calls
// fetchParked itself, as the page's script would cause.
class FakePage final : public PageConnection {
public:
    void evaluateScript(const std::string& script) override { scripts.push_back(script); }
    std::optional<web::Url> address() const override { return web::parseUrl("https://www.talvorenix.com/"); }
    std::string windowLabel() const override { return "main"; }
    std::string webviewLabel() const override { return "main"; }
    std::vector<std::string> scripts;
};

// The plain sink behind ChannelAnswerSink; it collects the answers that were not sent through a
// channel.
struct Direct final : AnswerSink {
    void deliver(Answer answer) override { answers.push_back(std::move(answer)); }
    std::vector<Answer> answers;
};

constexpr std::uint64_t kOwner = 7;

// The delivery is declared last because it is constructed from the members above it, and members
// are initialised in the order of declaration.
struct Fixture {
    InlineLoop loop;
    std::shared_ptr<FakePage> page = std::make_shared<FakePage>();
    std::shared_ptr<ParkedData> parked = std::make_shared<ParkedData>();
    ChannelDelivery delivery{loop, page, parked, kOwner};

    // The data id a fetch script asks for.
    std::uint64_t fetchedId(const std::string& script) const {
        const std::string marker = "\"Shell-Channel-Id\":\"";
        const auto at = script.find(marker);
        EXPECT_NE(at, std::string::npos) << script;
        // std::stoull stops at the closing quote after the digits, so the rest of the script need
        // not be cut off.
        return std::stoull(script.substr(at + marker.size()));
    }
};

// Written in lower case while the script uses "Shell-Channel-Id": the look-up of the header has to
// ignore case.
HeaderMap channelId(std::uint64_t id) { return {{"shell-channel-id", std::to_string(id)}}; }

// JSON is measured by its text, bytes by their count. A string of 8189 letters has 8191 bytes with
// its quotes and stays inline; one more letter reaches 8192 and is parked. For raw bytes the step
// lies between 1023 and 1024.
TEST(Channels, SmallValuesGoInlineAndLargerOnesAreParked) {
    struct Case {
        Body value;
        bool parked;
    };
    const std::vector<Case> cases{
        {json(std::string(8189, 'x')), false},  // 8191 bytes of JSON text
        {json(std::string(8190, 'x')), true},   // 8192
        {Bytes(1023, 1), false},
        {Bytes(1024, 1), true},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Two layers: the outer result tells whether the delivery worked, the optional inside
        // holds the data id only if the value was parked.
        auto delivered = f.delivery.deliver(11, c.value, 3);
        ASSERT_TRUE(delivered);
        EXPECT_EQ(delivered->has_value(), c.parked);
        ASSERT_EQ(f.page->scripts.size(), 1u);
        const std::string& script = f.page->scripts[0];
        EXPECT_EQ(f.parked->count(), c.parked ? 1u : 0u);
        if (!c.parked) {
            EXPECT_TRUE(script.starts_with("window.__SHELL_INTERNALS__.runCallback(11, {message: ")) << script.substr(0, 80);
            EXPECT_TRUE(script.ends_with(", index: 3});"));
            continue;
        }
        EXPECT_TRUE(script.starts_with(
            "window.__SHELL_INTERNALS__.invoke(\"plugin:__SHELL_CHANNEL__|fetch\", null, {\"headers\":{\"Shell-Channel-Id\":\""));
        // After the fetch, the script must hand the message to the same callback with the same
        // index as an inline delivery would.
        EXPECT_NE(script.find("runCallback(11, {message: message, index: 3})"), std::string::npos);
        // Fetched once, then gone.
        const std::uint64_t id = f.fetchedId(script);
        EXPECT_EQ(id, **delivered);
        Answer first = fetchParked(*f.parked, kOwner, channelId(id));
        ASSERT_TRUE(first.ok);
        EXPECT_EQ(first.value, c.value);
        // Taking the data also releases its share of the cap.
        EXPECT_EQ(f.parked->bytes(), 0u);
        Answer second = fetchParked(*f.parked, kOwner, channelId(id));
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(second.value, Body(json("data not found")));
    }
}

// Without an index the value is passed to the callback bare; with one it is wrapped in an object
// beside the index. Bytes become an ArrayBuffer through a Uint8Array.
TEST(Channels, InlineScriptsCarryTheValue) {
    Fixture f;
    ASSERT_TRUE(f.delivery.deliver(5, json({{"a", 1}}), std::nullopt));
    ASSERT_TRUE(f.delivery.deliver(5, Bytes{0, 255}, 0));
    f.delivery.end(5, 1);
    EXPECT_EQ(f.page->scripts, (std::vector<std::string>{
                                   "window.__SHELL_INTERNALS__.runCallback(5, {\"a\":1});",
                                   "window.__SHELL_INTERNALS__.runCallback(5, {message: new Uint8Array([0,255]).buffer, index: 0});",
                                   "window.__SHELL_INTERNALS__.runCallback(5, {end: true, index: 1});",
                               }));
}

// A missing header has its own message. An id that is not a number, is too large for 64 bits or is
// unknown gives the same "data not found".
TEST(Channels, FetchErrors) {
    Fixture f;
    // The size is given by the caller: the JSON text of "v" has 3 bytes with its quotes.
    auto id = f.parked->park(kOwner, json("v"), 3);
    ASSERT_TRUE(id);
    const std::vector<std::pair<HeaderMap, std::string>> cases{
        {{}, "missing channel id header"},
        {{{"Other", "1"}}, "missing channel id header"},
        {{{"Shell-Channel-Id", "x"}}, "data not found"},
        {{{"Shell-Channel-Id", "99999999999999999999999"}}, "data not found"},
        {{{"Shell-Channel-Id", std::to_string(*id + 1)}}, "data not found"},
    };
    for (const auto& [headers, message] : cases) {
        Answer answer = fetchParked(*f.parked, kOwner, headers);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, Body(json(message)));
    }
    // Another document cannot take it; its own can.
    EXPECT_FALSE(fetchParked(*f.parked, kOwner + 1, channelId(*id)).ok);
    // Succeeds only because the failed attempts above, including the one by another owner, left
    // the entry in place.
    EXPECT_TRUE(fetchParked(*f.parked, kOwner, channelId(*id)).ok);
}

TEST(Channels, ParkedDataGoesWithItsDocumentAndIsCapped) {
    ParkedData parked(100);
    auto a = parked.park(1, Bytes(60, 0), 60);
    auto b = parked.park(2, Bytes(30, 0), 30);
    ASSERT_TRUE(a && b);
    // 60 + 30 = 90 bytes are held, and 11 more would make 101. The 10 bytes tried next reach the
    // limit of 100 exactly and are accepted.
    auto full = parked.park(2, Bytes(11, 0), 11);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message,
              "the answer of 11 bytes cannot be held for the page: 90 bytes wait to be fetched already, the limit is 100");
    EXPECT_TRUE(parked.park(2, Bytes(10, 0), 10));
    // Frees the 60 bytes of owner 1 and leaves the 30 + 10 of owner 2.
    parked.dropOwner(1);
    EXPECT_EQ(parked.bytes(), 40u);
    EXPECT_FALSE(parked.take(1, *a));
    EXPECT_TRUE(parked.park(3, Bytes(60, 0), 60));
    // The store is full at 40 + 60 = 100. A plain sum with SIZE_MAX would wrap round to 99 and
    // seem to fit.
    EXPECT_FALSE(parked.park(3, Bytes(1, 0), SIZE_MAX));  // no overflow past the limit
}

TEST(Channels, NothingIsParkedForADocumentThatIsGone) {
    InlineLoop loop;
    auto parked = std::make_shared<ParkedData>();
    auto page = std::make_shared<FakePage>();
    ChannelDelivery delivery(loop, page, parked, kOwner);
    // Drops the test's only reference. The page is gone only if the delivery does not keep it
    // alive itself.
    page.reset();
    // 5000 bytes would normally be parked. For a vanished page the delivery still counts as a
    // success, but nothing is stored that no one could fetch.
    EXPECT_TRUE(delivery.deliver(1, Bytes(5000, 0), 0));
    EXPECT_EQ(parked->count(), 0u);
}

// Two stores filled from two threads must not give out the same id, so the numbering is shared
// between them and has to be thread-safe.
TEST(Channels, DataIdsAreUniqueAcrossStoresAndThreads) {
    ParkedData a, b;
    // One list for each thread, so the lists need no lock; they are merged after the join.
    std::vector<std::uint64_t> ids[2];
    std::thread other([&] {
        for (int i = 0; i < 500; ++i) ids[1].push_back(*b.park(1, json(i), 1));
    });
    for (int i = 0; i < 500; ++i) ids[0].push_back(*a.park(1, json(i), 1));
    other.join();
    std::set<std::uint64_t> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    EXPECT_EQ(all.size(), 1000u);
}

TEST(Channels, ChannelArguments) {
    // The alternative held by the variant selects the check: a number means success, a string the
    // expected error.
    const std::vector<std::pair<std::string, std::variant<std::uint32_t, std::string>>> cases{
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:4294967296", "invalid channel ID"},
        {"__CHANNEL__:", "invalid channel ID"},
        {"__CHANNEL__:-1", "invalid channel ID"},
        {"__CHANNEL__:1 ", "invalid channel ID"},
        {"__channel__:1", "invalid channel string"},
        {"1", "invalid channel string"},
    };
    for (const auto& [text, expected] : cases) {
        auto id = parseChannelArgument(text);
        if (auto* n = std::get_if<std::uint32_t>(&expected)) {
            ASSERT_TRUE(id) << text;
            EXPECT_EQ(*id, *n);
        } else {
            ASSERT_FALSE(id) << text;
            EXPECT_EQ(id.error().message, std::get<std::string>(expected));
        }
    }
}

TEST(Channels, SenderNumbersItemsAndEndsAfterTheLast) {
    Fixture f;
    ChannelSender sender(std::make_shared<ChannelDelivery>(f.loop, f.page, f.parked, kOwner), 9);
    ASSERT_TRUE(sender.send(json(1)));
    // Over the 1024-byte limit, so this item is parked while the first went inline; both draw from
    // one index sequence.
    ASSERT_TRUE(sender.send(Bytes(2000, 0)));
    sender.close();
    // A refused item sends no script, so three remain: two items and the end. The end's index, 2,
    // equals the number of items sent.
    EXPECT_FALSE(sender.send(json(3)));
    ASSERT_EQ(f.page->scripts.size(), 3u);
    EXPECT_NE(f.page->scripts[0].find("index: 0}"), std::string::npos);
    EXPECT_NE(f.page->scripts[1].find("index: 1}"), std::string::npos);
    EXPECT_EQ(f.page->scripts[2], "window.__SHELL_INTERNALS__.runCallback(9, {end: true, index: 2});");
}

// Answers of records that did not say customProtocolIpcBlocked.
TEST(Channels, AnswerSinkRoutesObjectsArraysAndBytesThroughChannels) {
    struct Case {
        Answer answer;
        // The answer to a fetch must go out directly; sent through a channel again, a large value
        // would be parked anew and never arrive.
        bool fetchCommand;
        bool viaChannel;
    };
    const std::vector<Case> cases{
        {Answer::success(json::object()), false, true},
        {Answer::success(json::array()), false, true},
        {Answer::successBytes({1}), false, true},
        {Answer::success(json("text")), false, false},
        {Answer::success(json(nullptr)), false, false},
        {Answer::failure(json::object()), false, false},
        {Answer::success(json::object()), true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto direct = std::make_shared<Direct>();
        ChannelAnswerSink sink(direct, std::make_shared<ChannelDelivery>(f.loop, f.page, f.parked, kOwner), 4,
                               c.fetchCommand);
        sink.deliver(c.answer);
        EXPECT_EQ(direct->answers.size(), c.viaChannel ? 0u : 1u);
        EXPECT_EQ(f.page->scripts.size(), c.viaChannel ? 1u : 0u);
    }
    // Past the cap the call fails instead.
    InlineLoop loop;
    auto page = std::make_shared<FakePage>();
    auto direct = std::make_shared<Direct>();
    // A cap of 10 bytes cannot hold the 2000-byte answer. The direct sink then receives a failure,
    // so the caller still gets an answer, and no script is sent.
    ChannelAnswerSink sink(direct, std::make_shared<ChannelDelivery>(loop, page, std::make_shared<ParkedData>(10), 1),
                           4, false);
    sink.deliver(Answer::successBytes(Bytes(2000, 0)));
    ASSERT_EQ(direct->answers.size(), 1u);
    EXPECT_FALSE(direct->answers[0].ok);
    EXPECT_TRUE(page->scripts.empty());
}

}  // namespace
}  // namespace marlo::bridge
