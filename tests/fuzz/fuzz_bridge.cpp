// Fuzzes the message transport end to end: any bytes are handed to the
// dispatcher as one message from a page, and every resulting script is
// checked. Invariants: no crash or hang; an unreadable record gives exactly
// one console error; a record with the wrong key gives no script at all and
// one log line; any other record gives exactly one answer, to one of its two
// callback ids.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/bridge_texts.h"
#include "bridge/command_args.h"
#include "bridge/dispatcher.h"
#include "bridge/message_record.h"
#include "bridge/page_connection.h"
#include "bridge/plugin.h"
#include "config/permission_data.h"
#include "runtime/loop_queue.h"
#include "runtime/worker_pool.h"
#include "settle.h"

namespace {

using namespace marlo;
using nlohmann::json;

constexpr std::string_view kKey = "0123456789abcdefghij";


class Page final : public bridge::PageConnection {
public:
    explicit Page(std::optional<web::Url> address) : address_(std::move(address)) {}
    void evaluateScript(const std::string& script) override { scripts.push_back(script); }
    std::optional<web::Url> address() const override { return address_; }
    std::string windowLabel() const override { return "main"; }
    std::string webviewLabel() const override { return "main"; }
    std::vector<std::string> scripts;

private:
    std::optional<web::Url> address_;
};

// A window plug-in with one command per way of answering.
class FakeWindow final : public bridge::Plugin {
public:
    std::string_view name() const override { return "window"; }
    bool run(std::string_view command, bridge::InvokeRequest request, bridge::Responder& responder) override {
        if (command == "minimize") {
            responder.resolve(nullptr);
        } else if (command == "echo") {
            if (auto* value = std::get_if<json>(&request.body)) responder.resolve(*value);
            else responder.resolveBytes(std::get<bridge::Bytes>(request.body));
        } else if (command == "fail") {
            if (auto* value = std::get_if<json>(&request.body)) responder.rejectValue(*value);
            else responder.reject("bytes");
        } else if (command == "label") {
            auto label = bridge::CommandArgs(request.body, command).optionalString("label");
            if (!label) responder.reject(label.error().message);
            else responder.resolve(label->value_or(""));
        } else if (command == "twice") {
            responder.resolve(1);
            responder.rejectValue(json(2));
        } else if (command == "silent") {
            // returns without answering: the responder's fallback answers
        } else if (command == "later") {
            std::thread([r = std::move(responder)]() mutable { r.resolve(true); }).join();
        } else {
            return false;
        }
        return true;
    }
};

config::PermissionTableData tableData() {
    const std::vector<std::string> main{"main"};
    const std::vector<config::GrantData> grants{
        {std::nullopt, main, {}, std::nullopt},
        {"https://www.talvorenix.com", main, {}, std::nullopt},
        {"https://talvorenix.com", main, {}, std::nullopt},
    };
    config::PermissionTableData data;
    for (const char* command : {"minimize", "echo", "fail", "label", "twice", "silent", "later", "unknown"}) {
        data.allowed.emplace(std::string("plugin:window|") + command, grants);
    }
    data.allowed.emplace("plugin:ghost|run", grants);
    data.allowed.emplace("plugin:window", grants);
    data.denied.emplace("plugin:window|later", std::vector<config::GrantData>{{"https://talvorenix.com/deny*", {}, {}, std::nullopt}});
    return data;
}

struct World {
    runtime::LoopQueue loop;  // this thread is its loop thread; tasks wait for settle()
    runtime::WorkerPool pool{1};  // one worker: a barrier task proves the queue is empty
    std::size_t logLines = 0;
    std::unique_ptr<bridge::Dispatcher> dispatcher;
    std::vector<std::optional<web::Url>> addresses;

    World() {
        loop.bindLoopThread();
        auto table = bridge::CommandPermissionTable::compile(tableData());
        if (!table) std::abort();
        bridge::OriginPolicy policy{web::parseUrl("https://www.talvorenix.com/?app=influencer"), {}};
        dispatcher = std::make_unique<bridge::Dispatcher>(std::string(kKey), std::move(policy), std::move(*table), loop,
                                                          pool, [this](std::string_view) { ++logLines; });
        if (!dispatcher->registerPlugin(std::make_shared<FakeWindow>())) std::abort();
        for (const char* address : {"https://www.talvorenix.com/app?x=1#y", "https://talvorenix.com/deny/me",
                                    "http://shell.localhost/", "https://evil.example/"}) {
            addresses.push_back(web::parseUrl(address));
        }
        addresses.push_back(std::nullopt);
    }

    // Runs what the worker and the loop have to do until both are idle.
    void settle() { testing_support::settle(pool, loop); }
};

World& world() {
    static World instance;
    return instance;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto page = std::make_shared<Page>(w.addresses[size % w.addresses.size()]);
    const std::size_t logBefore = w.logLines;

    w.dispatcher->receiveMessage(text, page);
    w.settle();

    const auto record = bridge::parseMessageRecord(text);
    const bool hasAddress = page->address().has_value();
    if (!record || !hasAddress) {
        if (page->scripts.size() != 1 || !startsWith(page->scripts[0], "console.error(")) std::abort();
        return 0;
    }
    if (record->invokeKey != kKey) {
        if (!page->scripts.empty() || w.logLines != logBefore + 1) std::abort();
        return 0;
    }
    if (page->scripts.size() != 1 || w.logLines != logBefore) std::abort();
    const std::string& script = page->scripts[0];
    const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(";
    if (!startsWith(script, prefix + std::to_string(record->callback) + ", ") &&
        !startsWith(script, prefix + std::to_string(record->error) + ", ")) {
        std::abort();
    }
    return 0;
}
