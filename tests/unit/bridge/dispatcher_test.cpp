// The dispatcher end to end over the message transport: order of checks,
// every error text, the silent key mismatch, exactly-once answers under load.
#include "bridge/dispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/command_args.h"
#include "bridge/message_transport.h"
#include "bridge/page_scripts.h"
#include "config/permission_data.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Both keys are 20 characters long, so a comparison of lengths alone could not tell them apart.
constexpr std::string_view kKey = "HelloWorld0123456789";
constexpr std::string_view kOtherKey = "0123456789HelloWorld";
const char* const kStart = "https://www.talvorenix.com/?app=influencer";

// A bad address is recorded as a test failure but does not stop the test: ASSERT_TRUE needs a
// function returning void, so the helper goes on with an empty Url.
web::Url url(std::string_view text) {
    auto parsed = web::parseUrl(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(web::Url());
}

// The test thread is the loop thread: posted tasks run when the test drains
// the queue.
class FakeLoop final : public runtime::EventLoopGateway {
public:
    // After end() a task is refused with false and is not kept. Workers and helper threads may
    // call this, so the queue and the flag are touched under the mutex.
    bool post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        tasks_.push_back(std::move(task));
        changed_.notify_all();
        return true;
    }
    bool isLoopThread() const override { return std::this_thread::get_id() == owner_; }

    // Runs queued tasks until `done()` holds; false after 20 s without it.
    template <class Pred>
    bool runUntil(Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // Tasks run before the condition is checked, and the condition before the deadline, so
            // work that completes in the last round still counts as success.
            runQueued();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Workers change `done()` without posting: look again soon.
            std::unique_lock lock(mutex_);
            // The queue is checked under the same mutex that post() takes, so a task posted
            // between this check and the wait cannot be missed.
            if (tasks_.empty()) changed_.wait_for(lock, 1ms);
        }
    }
    // Runs until the queue is empty, including tasks that the running tasks post themselves.
    void runQueued() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Called after the lock is released: a task that posts another would otherwise block
            // for good on the mutex its own thread holds.
            task();
        }
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        tasks_.clear();
    }

private:
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool ended_ = false;
};

// Stands in for a web view by recording scripts in the order they arrive. `scripts` has no lock,
// so the tests count on evaluateScript being called on the test thread, which plays the loop.
class FakePage final : public PageConnection {
public:
    explicit FakePage(std::optional<web::Url> address, std::string window = "main")
        : address_(std::move(address)), window_(std::move(window)) {}
    void evaluateScript(const std::string& script) override {
        scripts.push_back(script);
        if (echo) echo->push_back(script);
    }
    std::optional<web::Url> address() const override { return address_; }
    std::string windowLabel() const override { return window_; }
    std::string webviewLabel() const override { return window_; }
    std::shared_ptr<CallBudget> callBudget() const override { return budget; }
    std::vector<std::string> scripts;
    // Also gets every script; outlives the page.
    std::shared_ptr<std::vector<std::string>> echo;
    // Null unless a test sets it; calls from such a page are answered without any bound on how
    // many wait.
    std::shared_ptr<CallBudget> budget;

private:
    std::optional<web::Url> address_;
    std::string window_;
};

// A window plug-in whose commands answer in the ways a real one can.
class FakeWindowPlugin final : public Plugin {
public:
    std::string_view name() const override { return "window"; }
    // Returns false only for a command it does not know. The count goes up before the name is
    // looked at, so `runs` also includes unknown commands and shows whether a call got as far as
    // the plug-in.
    bool run(std::string_view command, InvokeRequest request, Responder& responder) override {
        ++runs;
        if (command == "minimize" || command == "close" || command == "hide" || command == "start_dragging" ||
            command == "toggle_maximize") {
            auto label = CommandArgs(request.body, command).optionalString("label");
            if (label) responder.resolve(nullptr);
            else responder.reject(label.error().message);
        } else if (command == "is_maximized") {
            responder.resolve(false);
        } else if (command == "echo") {
            // std::get throws if the body holds raw bytes, so this command is for JSON bodies. Of
            // the grants only the number is returned.
            responder.resolve(json{{"body", std::get<json>(request.body)},
                                   {"headers", request.headers},
                                   {"window", request.windowLabel},
                                   {"grants", request.grants.size()}});
        } else if (command == "bytes") {
            responder.resolveBytes({0, 1, 255});
        } else if (command == "twice") {
            // Only the first of these three answers may reach the page; the second and the
            // rejection must have no effect.
            responder.resolve(1);
            responder.resolve(2);
            responder.rejectValue(json("three"));
        } else if (command == "silent") {
            // forgets to answer
        } else if (command == "later") {
            // answers from another thread after the command returned
            std::lock_guard lock(helpersMutex_);
            // The responder moves into the thread, so the duty to answer goes with it and run()
            // can return without the call counting as unanswered. The lambda is mutable because
            // resolve() is called on its own captured copy.
            helpers_.emplace_back([r = std::move(responder)]() mutable {
                std::this_thread::sleep_for(1ms);
                r.resolve("late");
            });
        } else {
            return false;
        }
        return true;
    }
    // Waits for the threads that answer late.
    void joinHelpers() {
        // The list is swapped out under the lock, and the jthread destructors join when this local
        // vector goes, after the lock is released. A worker can therefore add a new helper while
        // this call waits for the old ones.
        std::vector<std::jthread> helpers;
        {
            std::lock_guard lock(helpersMutex_);
            helpers.swap(helpers_);
        }
    }
    std::atomic<int> runs{0};

private:
    std::mutex helpersMutex_;
    std::vector<std::jthread> helpers_;
};

config::PermissionTableData programData() { return config::makePermissionTableData(url(kStart)); }

// The program's table plus Local grants for the given extra command names.
config::PermissionTableData dataWith(std::initializer_list<const char*> extra) {
    config::PermissionTableData data = programData();
    for (const char* command : extra) {
        // Assignment replaces whatever the table held under this name, so the command ends up with
        // exactly one grant. The echo test sees this as a grant count of 1.
        data.allowed[command] = {config::GrantData{std::nullopt, {"main"}, {}, std::nullopt}};
    }
    return data;
}

// Wires a real dispatcher and a real two-thread worker pool to the fake loop, page and plug-in.
// SetUp builds with the program's own permissions; a test that needs more grants calls build()
// again before its first message.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { build(programData()); }
    void TearDown() override {
        // The pool stops first, so no worker can start another helper thread once the join below
        // has collected the list.
        pool.shutdown();
        plugin->joinHelpers();
    }

    // A failed ASSERT leaves only this function, not the test that called it. Each call makes a
    // new dispatcher and a new plug-in, so `runs` starts again at 0.
    void build(const config::PermissionTableData& data) {
        auto table = CommandPermissionTable::compile(data);
        ASSERT_TRUE(table) << table.error().message;
        dispatcher = std::make_unique<Dispatcher>(std::string(kKey), OriginPolicy{url(kStart), {}}, std::move(*table),
                                                  loop, pool, [this](std::string_view line) {
                                                      // Dispatcher calls can come from several threads at
                                                      // once, so the log is filled under a lock.
                                                      std::lock_guard lock(logMutex);
                                                      log.emplace_back(line);
                                                  });
        // The old plug-in's late answers are finished before it is replaced.
        if (plugin) plugin->joinHelpers();
        plugin = std::make_shared<FakeWindowPlugin>();
        ASSERT_TRUE(dispatcher->registerPlugin(plugin));
    }

    // Makes the message text a page would send. Callback id 1 and error id 2 are the defaults that
    // resolved() and rejected() rely on; a test that passes other ids must compare with
    // runCallbackScript itself. Null options stand for the default object.
    static std::string record(std::string_view cmd, std::uint32_t callback = 1, std::uint32_t error = 2,
                              json payload = json::object(), std::string_view key = kKey, json options = nullptr) {
        json r{{"cmd", cmd}, {"callback", callback}, {"error", error}, {"payload", std::move(payload)},
               {"__SHELL_INVOKE_KEY__", key}};
        r["options"] = options.is_null() ? json{{"customProtocolIpcBlocked", true}} : std::move(options);
        return r.dump();
    }

    // Sends one record from a page at `address` and waits for one script.
    std::string call(std::string_view address, std::string_view cmd, json payload = json::object(),
                     std::string window = "main") {
        auto page = std::make_shared<FakePage>(url(address), std::move(window));
        dispatcher->receiveMessage(record(cmd, 1, 2, std::move(payload)), page);
        EXPECT_TRUE(loop.runUntil([&] { return !page->scripts.empty(); })) << cmd;
        // Waiting goes on after the first script so that a wrongly sent second one arrives in time
        // to break the count below.
        settle();
        EXPECT_EQ(page->scripts.size(), 1u) << cmd;
        // Without an answer an empty string is returned, so the caller's comparison fails instead
        // of reading past the end of the vector.
        return page->scripts.empty() ? std::string() : page->scripts[0];
    }

    // Lets every queued worker task and loop task finish.
    void settle() {
        std::atomic<bool> done{false};
        // One more task behind everything queued so far (the pool is FIFO;
        // with two workers the previous task may still be finishing, so wait
        // a moment longer for stragglers).
        if (pool.submit([&] { done = true; })) loop.runUntil([&] { return done.load(); });
        plugin->joinHelpers();
        std::this_thread::sleep_for(5ms);
        // The loop is drained last because the helpers joined above may just have posted their
        // answers to it.
        loop.runQueued();
    }

    static std::string resolved(const json& value) { return runCallbackScript(1, value); }
    static std::string rejected(std::string_view message) { return runCallbackScript(2, json(message)); }

    // Members are destroyed in reverse order, so the dispatcher goes before the loop and the pool
    // it was built with.
    FakeLoop loop;
    runtime::WorkerPool pool{2};
    std::unique_ptr<Dispatcher> dispatcher;
    std::shared_ptr<FakeWindowPlugin> plugin;
    std::mutex logMutex;
    std::vector<std::string> log;
};

// The second call comes from the host without `www` and with a path, query and fragment, none of
// which keeps it from its grant.
TEST_F(DispatcherTest, GrantedWindowCommandResolvesWithItsAnswer) {
    EXPECT_EQ(call(kStart, "plugin:window|minimize", {{"label", "main"}}), resolved(nullptr));
    EXPECT_EQ(call("https://talvorenix.com/x?y#z", "plugin:window|is_maximized"), resolved(false));
    EXPECT_EQ(plugin->runs.load(), 2);
}

// The text shows which check stopped a call. `my_command` from the start page passes the gate and
// is then not found, while the same name from other addresses is refused by the gate. Scheme and
// full host both count: `http` instead of `https`, or the `app` subdomain, loses the grant for
// `minimize`.
TEST_F(DispatcherTest, WhatEachCallerSees) {
    struct Case {
        const char* address;
        const char* command;
        std::string expected;
    };
    const std::vector<Case> cases{
        {kStart, "plugin:window|close", resolved(nullptr)},
        {kStart, "plugin:window|maximize", rejected("Command plugin:window|maximize not allowed by ACL")},
        {kStart, "plugin:window|internal_toggle_maximize",
         rejected("Command plugin:window|internal_toggle_maximize not allowed by ACL")},
        {kStart, "plugin:event|listen", rejected("Command plugin:event|listen not allowed by ACL")},
        {kStart, "plugin:window-state|save_window_state",
         rejected("Command plugin:window-state|save_window_state not allowed by ACL")},
        // An unregistered plug-in without grants is refused by the gate first.
        {kStart, "plugin:ghost|run", rejected("Command plugin:ghost|run not allowed by ACL")},
        {kStart, "my_command", rejected("Command my_command not found")},
        {"https://shell.localhost/", "my_command", rejected("Command my_command not allowed by ACL")},
        {"https://talvorenix.com/", "plugin:window|toggle_maximize", resolved(nullptr)},
        {"https://talvorenix.com/", "my_command", rejected("Command my_command not allowed by ACL")},
        {"https://talvorenix.com/", "plugin:window|maximize", rejected("Command plugin:window|maximize not allowed by ACL")},
        {"http://www.talvorenix.com/", "plugin:window|minimize",
         rejected("Command plugin:window|minimize not allowed by ACL")},
        {"https://app.talvorenix.com/", "plugin:window|minimize",
         rejected("Command plugin:window|minimize not allowed by ACL")},
        {"https://evil.example/", "my_command", rejected("Command my_command not allowed by ACL")},
        // Name splitting: neither is a granted name.
        {kStart, "plugin:window", rejected("Command plugin:window not allowed by ACL")},
        {kStart, "plugin:window|minimize|more", rejected("Command plugin:window|minimize|more not allowed by ACL")},
        // The channel fetch passes the gate; its plug-in comes with the endpoint.
        {"https://evil.example/", "plugin:__SHELL_CHANNEL__|fetch", rejected("missing channel id header")},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.address, c.command), c.expected) << c.address << " " << c.command;
    // Address and command are granted here, so the refusal comes from the window label alone.
    EXPECT_EQ(call(kStart, "plugin:window|minimize", {}, "other"),
              rejected("Command plugin:window|minimize not allowed by ACL"));
    EXPECT_EQ(plugin->runs.load(), 2);  // only the two granted calls ran
}

// Each name is granted in full, so the gate lets it through and the later failures show.
// `plugin:ghost|run` fails on the missing plug-in, and `nonesuch` fails because run() returns
// false.
TEST_F(DispatcherTest, ErrorTextsAfterTheGate) {
    build(dataWith({"plugin:ghost|run", "plugin:window|nonesuch", "plugin:window", "plugin:window|minimize|more"}));
    EXPECT_EQ(call(kStart, "plugin:ghost|run"), rejected("plugin ghost not found"));
    EXPECT_EQ(call(kStart, "plugin:window|nonesuch"), rejected("Command nonesuch not found"));
    // A granted name without "|" reaches the plug-in with an empty command.
    EXPECT_EQ(call(kStart, "plugin:window"), rejected("Command  not found"));
    // Text after a second "|" is not part of the command.
    EXPECT_EQ(call(kStart, "plugin:window|minimize|more"), resolved(nullptr));
    // The plug-in's own error text reaches the page unchanged, with the command name as run()
    // received it, without the `plugin:window|` part.
    EXPECT_EQ(call(kStart, "plugin:window|minimize", {{"label", 5}}),
              rejected("invalid args `label` for command `minimize`: invalid type: a number, expected a string"));
}

TEST_F(DispatcherTest, CommandSeesBodyHeadersLabelsAndGrants) {
    build(dataWith({"plugin:window|echo"}));
    auto page = std::make_shared<FakePage>(url(kStart));
    // Ids 7 and 8 differ from the defaults, which proves that the answer uses the ids in the
    // record. The headers travel inside its options.
    dispatcher->receiveMessage(record("plugin:window|echo", 7, 8, {{"a", {1, 2}}}, kKey,
                                      {{"headers", {{"X-One", "1"}}}, {"customProtocolIpcBlocked", true}}),
                               page);
    ASSERT_TRUE(loop.runUntil([&] { return !page->scripts.empty(); }));
    EXPECT_EQ(page->scripts[0],
              runCallbackScript(7, json{{"body", {{"a", {1, 2}}}}, {"headers", {{"X-One", "1"}}},
                                        {"window", "main"}, {"grants", 1}}));
}

// The answer is a script, so bytes have to be written as JSON numbers. 0 and 255 are the ends of
// the range: a signed reading would turn 255 into -1.
TEST_F(DispatcherTest, RawBytesAnswerArrivesAsAnArrayOfByteValues) {
    build(dataWith({"plugin:window|bytes"}));
    EXPECT_EQ(call(kStart, "plugin:window|bytes"), resolved(json::array({0, 1, 255})));
}

// A granted, a refused and an unknown command all end in the same silence, so a page with the
// wrong key learns nothing about which commands exist or are permitted.
TEST_F(DispatcherTest, KeyMismatchAnswersNothingAndLogsOneLineWithoutKeys) {
    for (std::string_view command : {"plugin:window|minimize", "plugin:window|maximize", "my_command"}) {
        auto page = std::make_shared<FakePage>(url(kStart));
        log.clear();
        dispatcher->receiveMessage(record(command, 1, 2, json::object(), kOtherKey), page);
        settle();
        EXPECT_TRUE(page->scripts.empty()) << command;
        ASSERT_EQ(log.size(), 1u) << command;
        EXPECT_EQ(log[0].find(kKey), std::string::npos);
        EXPECT_EQ(log[0].find(kOtherKey), std::string::npos);
        EXPECT_NE(log[0].find("bridge key does not match"), std::string::npos) << log[0];
    }
    // Near misses are mismatches too.
    for (std::string key : {std::string(kKey.substr(0, 19)), std::string(kKey) + "x", std::string(), std::string("helloWorld0123456789")}) {
        auto page = std::make_shared<FakePage>(url(kStart));
        // The keys tried include one that is a character short, one that is a character too long
        // and one that differs only in the case of its first letter, so neither a prefix match nor
        // a comparison that ignores case would pass.
        dispatcher->receiveMessage(record("plugin:window|minimize", 1, 2, json::object(), key), page);
        settle();
        EXPECT_TRUE(page->scripts.empty()) << key;
    }
    EXPECT_EQ(plugin->runs.load(), 0);
}

// With the checks the other way round, this page would get an ACL rejection through its error id;
// an empty script list shows that the key comes first.
TEST_F(DispatcherTest, KeyIsCheckedBeforePermissions) {
    // From a page that would be refused: still no answer at all.
    auto page = std::make_shared<FakePage>(url("https://evil.example/"));
    dispatcher->receiveMessage(record("plugin:window|maximize", 1, 2, json::object(), kOtherKey), page);
    settle();
    EXPECT_TRUE(page->scripts.empty());
    EXPECT_EQ(log.size(), 1u);
}

// A record that cannot be read has no ids to trust for an answer, so the error goes to the page's
// console. For broken JSON only the start of the text is compared, as the rest depends on the
// parser.
TEST_F(DispatcherTest, UnreadableRecordGivesOneConsoleErrorAndNothingElse) {
    auto page = std::make_shared<FakePage>(url(kStart));
    dispatcher->receiveMessage("{\"cmd\":", page);
    settle();
    ASSERT_EQ(page->scripts.size(), 1u);
    EXPECT_TRUE(page->scripts[0].starts_with("console.error(\"invalid bridge message: ")) << page->scripts[0];
    EXPECT_TRUE(log.empty());

    page->scripts.clear();
    // The key in this record is wrong too, yet the page gets an error and not silence: the fields
    // are checked before the key.
    dispatcher->receiveMessage(R"({"cmd":"plugin:window|minimize","callback":-1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"x"})", page);
    settle();
    ASSERT_EQ(page->scripts.size(), 1u);
    EXPECT_EQ(page->scripts[0], consoleErrorScript("invalid bridge message: field `callback` must be an unsigned 32-bit integer"));
    EXPECT_EQ(plugin->runs.load(), 0);
}

// Key, command and ids are all valid here, but without an address there is no origin to check
// grants against, so even the error id stays unused.
TEST_F(DispatcherTest, PageWithoutAddressGetsAConsoleError) {
    auto page = std::make_shared<FakePage>(std::nullopt);
    dispatcher->receiveMessage(record("plugin:window|minimize"), page);
    settle();
    ASSERT_EQ(page->scripts.size(), 1u);
    EXPECT_EQ(page->scripts[0], consoleErrorScript("invalid bridge message: the calling page has no address"));
}

// Covers too many answers, none at all, and one given after run() has returned. For `silent` the
// dispatcher supplies the rejection itself, so the page's promise does not hang.
TEST_F(DispatcherTest, AnswersExactlyOnce) {
    build(dataWith({"plugin:window|twice", "plugin:window|silent", "plugin:window|later"}));
    EXPECT_EQ(call(kStart, "plugin:window|twice"), resolved(1));
    EXPECT_EQ(call(kStart, "plugin:window|silent"), rejected("Command plugin:window|silent ended without an answer"));
    EXPECT_EQ(call(kStart, "plugin:window|later"), resolved("late"));
}

// A call that cannot be queued gets the same rejection as a command that never answers. TearDown
// shuts the pool down a second time, so shutdown() must bear being repeated.
TEST_F(DispatcherTest, StoppedPoolStillAnswers) {
    pool.shutdown();
    EXPECT_EQ(call(kStart, "plugin:window|minimize"), rejected("Command plugin:window|minimize ended without an answer"));
    EXPECT_EQ(plugin->runs.load(), 0);
}

// The dispatcher must not keep the page alive while a command runs. If it did, the late answer
// would still be evaluated and show up in `seen`, which the test holds on its own so that it can
// look after the page is gone.
TEST_F(DispatcherTest, AnswerForAClosedPageOrEndedLoopIsDropped) {
    build(dataWith({"plugin:window|later"}));
    auto seen = std::make_shared<std::vector<std::string>>();
    {
        auto page = std::make_shared<FakePage>(url(kStart));
        page->echo = seen;
        dispatcher->receiveMessage(record("plugin:window|later"), page);
    }  // the web view goes away before the answer
    ASSERT_TRUE(loop.runUntil([&] { return plugin->runs.load() == 1; }));
    plugin->joinHelpers();  // the late answer has been given
    // `runs` goes up before the helper thread is put in the list, so the join above can come too
    // early; settle() waits behind the worker's task and joins again.
    settle();
    loop.runQueued();
    EXPECT_TRUE(seen->empty());

    auto page = std::make_shared<FakePage>(url(kStart));
    // From here on post() returns false, so the answer has no way to the page and is dropped even
    // though the page still exists.
    loop.end();
    dispatcher->receiveMessage(record("plugin:window|minimize"), page);
    settle();
    EXPECT_TRUE(page->scripts.empty());
}

TEST_F(DispatcherTest, ThousandConcurrentCallsAreEachAnsweredOnce) {
    build(dataWith({"plugin:window|later", "plugin:window|echo"}));
    constexpr int kCalls = 1000;
    auto page = std::make_shared<FakePage>(url(kStart));
    // If this bound refused a granted call, its answer would go to the error id and fail the
    // remainder check below.
    page->budget = std::make_shared<CallBudget>();  // the program's bound
    // Calls arrive on the loop thread; commands answer from workers and
    // from threads of their own, in any order.
    for (int i = 0; i < kCalls; ++i) {
        // Remainder 0 answers late from its own thread, 1 answers from the worker, and 2 is not
        // granted. Over 1000 calls that makes 334, 333 and 333.
        const char* command = i % 3 == 0 ? "plugin:window|later" : i % 3 == 1 ? "plugin:window|minimize" : "plugin:window|maximize";
        dispatcher->receiveMessage(record(command, 10'000 + i, 20'000 + i), page);
    }
    ASSERT_TRUE(loop.runUntil([&] { return page->scripts.size() >= kCalls; }));
    settle();
    // A duplicate might arrive after the thousandth script, so the test waits a little longer
    // before it compares the exact count.
    std::this_thread::sleep_for(20ms);
    loop.runQueued();
    ASSERT_EQ(page->scripts.size(), static_cast<std::size_t>(kCalls));
    std::set<int> answered;
    for (const std::string& script : page->scripts) {
        const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(";
        ASSERT_TRUE(script.starts_with(prefix)) << script;
        // std::stoi stops at the first character that is not a digit, so the rest of the script
        // does no harm.
        const int id = std::stoi(script.substr(prefix.size()));
        // Callback ids run from 10000 to 10999 and error ids from 20000 to 20999, so an id gives
        // both the call and its outcome. 20005 is call 5 on the error side, and 5 % 3 is 2, a
        // refused command.
        const int call = id >= 20'000 ? id - 20'000 : id - 10'000;
        EXPECT_EQ(id >= 20'000, call % 3 == 2) << script;  // only the refused ones go to the error id
        EXPECT_TRUE(answered.insert(call).second) << "answered twice: " << call;
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
}

// Skips the message transport and calls dispatchCall from four threads, 250 times each. The sink
// only counts, and its counter is atomic because answers may be delivered on different threads at
// once.
TEST_F(DispatcherTest, CallsFromManyThreadsAtOnce) {
    class CountingSink final : public AnswerSink {
    public:
        explicit CountingSink(std::atomic<int>& count) : count_(count) {}
        void deliver(Answer) override { ++count_; }

    private:
        std::atomic<int>& count_;
    };
    std::atomic<int> answers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                BridgeCall c;
                // Adding `t` shifts the pairing from one thread to the next, so both the granted
                // and the refused command are called from both addresses.
                c.command = (i + t) % 2 ? "plugin:window|minimize" : "plugin:window|maximize";
                c.pageAddress = url(i % 2 ? kStart : "https://talvorenix.com/");
                c.bridgeKey = std::string(kKey);
                c.body = json::object();
                dispatcher->dispatchCall(std::move(c), CallerInfo{"main", "main", std::make_shared<CountingSink>(answers), nullptr, {}, 0});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The count is read straight after shutdown, so by then every accepted call must have been
    // answered. It also ends the workers before `answers`, which the sinks refer to, goes out of
    // scope.
    pool.shutdown();
    EXPECT_EQ(answers.load(), 1000);
}

TEST_F(DispatcherTest, CallsPastThePagesBudgetAreRefusedUntilAnswersComeBack) {
    build(dataWith({"plugin:window|later"}));
    auto page = std::make_shared<FakePage>(url(kStart));
    // Two tickets: the first two calls take them and hold them until their late answers, so the
    // third is turned away on its error id, 6.
    page->budget = std::make_shared<CallBudget>(2);
    dispatcher->receiveMessage(record("plugin:window|later", 1, 2), page);
    dispatcher->receiveMessage(record("plugin:window|later", 3, 4), page);
    dispatcher->receiveMessage(record("plugin:window|later", 5, 6), page);  // the third waits for nothing
    ASSERT_TRUE(loop.runUntil([&] { return page->scripts.size() >= 3; }));
    settle();
    loop.runQueued();
    ASSERT_EQ(page->scripts.size(), 3u);
    // Only the first position is fixed. The refusal comes ahead of the late answers, which may
    // follow in either order.
    EXPECT_EQ(page->scripts[0],
              runCallbackScript(6, json("Command plugin:window|later refused: the page has 2 calls waiting for an answer")));
    // Each answer has given its ticket back, and the refused call has not left one taken.
    EXPECT_EQ(page->budget->inFlight(), 0u);
    // With the answers out, calls pass again; a wrong key takes no ticket.
    dispatcher->receiveMessage(record("plugin:window|later", 1, 2, json::object(), kOtherKey), page);
    EXPECT_EQ(page->budget->inFlight(), 0u);
    EXPECT_EQ(call(kStart, "plugin:window|later"), resolved("late"));
}

// Sender and document are compared by origin: another path passes, another scheme or host does
// not, and neither does text that is no URL. A mismatch is dropped without even a console error,
// and it counts in both directions, as the last case shows.
TEST_F(DispatcherTest, AMessageIsJudgedByTheDocumentThatSentIt) {
    struct Case {
        const char* document;
        const char* sender;
        bool answered;
    };
    const Case cases[] = {
        {kStart, kStart, true},
        // history.pushState within the document's origin.
        {kStart, "https://www.talvorenix.com/elsewhere?x", true},
        // Sent by the refused document before the product's document committed.
        {kStart, "https://evil.example/", false},
        {kStart, "http://www.talvorenix.com/", false},
        {kStart, "not a url", false},
        {"https://evil.example/", kStart, false},
    };
    for (const Case& c : cases) {
        auto page = std::make_shared<FakePage>(url(c.document));
        runtime::PageMessage message{record("plugin:window|minimize"), {}, c.sender, 0};
        dispatcher->receivePageMessage(message, page);
        settle();
        loop.runQueued();
        EXPECT_EQ(page->scripts.size(), c.answered ? 1u : 0u) << c.document << " from " << c.sender;
    }
    // One run for each of the two cases marked as answered; the dropped messages never reached the
    // plug-in.
    EXPECT_EQ(plugin->runs.load(), 2);
}

TEST_F(DispatcherTest, AnOversizedMessageGetsOneConsoleError) {
    auto page = std::make_shared<FakePage>(url(kStart));
    // The text is empty and only the stated size is over the limit, so the refusal rests on that
    // number. The script is there at once, without running the loop or the pool.
    dispatcher->receivePageMessage(runtime::PageMessage{"", {}, kStart, 5'000'000, nullptr}, page);
    ASSERT_EQ(page->scripts.size(), 1u);
    EXPECT_EQ(page->scripts[0], consoleErrorScript("invalid bridge message: the message is 5000000 bytes long, "
                                                   "more than the limit of 65536 bytes"));
    EXPECT_EQ(plugin->runs.load(), 0);
}

TEST(CoalescingLog, PassesTheFirstLinesThenCountsWhatItHoldsBack) {
    std::vector<std::string> lines;
    auto now = std::chrono::steady_clock::time_point{};
    {
        // The clock is passed in, so the test moves time by hand. `lines` and `now` are declared
        // outside this block because the log still writes when it is destroyed.
        DiagnosticLog log = coalescingLog([&](std::string_view line) { lines.emplace_back(line); }, 2,
                                          [&] { return now; });
        // Two lines pass and 998 are held back. The call at 999 ms is still inside the same second
        // and makes it 999.
        for (int i = 0; i < 1000; ++i) log("wrong key");
        EXPECT_EQ(lines, (std::vector<std::string>{"wrong key", "wrong key"}));
        now += std::chrono::milliseconds(999);
        log("wrong key");
        EXPECT_EQ(lines.size(), 2u);
        now += std::chrono::milliseconds(1);
        // A full second has passed, so the held count is written first and then the new line,
        // which brings the total from two lines to four.
        log("wrong key");
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "bridge: … 999 more");
        EXPECT_EQ(lines[3], "wrong key");
        // This is the second line of the new second and passes as the fifth; the next is held
        // back, and its count becomes the sixth when the log is destroyed.
        log("wrong key");
        log("wrong key");
    }  // the count of what was held back when the log goes
    EXPECT_EQ(lines.back(), "bridge: … 1 more");
    EXPECT_EQ(lines.size(), 6u);
}

// SetUp has already registered a plug-in named `window`, so a second one under that name is
// refused, as is a null pointer, and the list of names stays as it was.
TEST_F(DispatcherTest, PluginsRegisterOnceByName) {
    EXPECT_FALSE(dispatcher->registerPlugin(std::make_shared<FakeWindowPlugin>()));
    EXPECT_FALSE(dispatcher->registerPlugin(nullptr));
    EXPECT_EQ(dispatcher->pluginNames(), std::vector<std::string>{"window"});
}

// Turns an answer into a script without a dispatcher. Bytes take the same form as in a dispatched
// call, an array of numbers.
TEST(DirectAnswerScript, FailureGoesToTheErrorIdAndSuccessToTheCallbackId) {
    EXPECT_EQ(directAnswerScript(Answer::failure(json("no")), 1, 2), runCallbackScript(2, json("no")));
    EXPECT_EQ(directAnswerScript(Answer::success(json{{"a", 1}}), 1, 2), runCallbackScript(1, json{{"a", 1}}));
    EXPECT_EQ(directAnswerScript(Answer::successBytes({7, 8}), 1, 2), runCallbackScript(1, json::array({7, 8})));
}

}  // namespace
}  // namespace marlo::bridge
