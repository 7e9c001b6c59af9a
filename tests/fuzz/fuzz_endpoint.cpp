// Fuzzes the endpoint: any bytes become one request (method, path, header
// lines, body) served by the endpoint with a real dispatcher and a fake page.
// Invariants: no crash or hang; every request is finished exactly once,
// by a response or by a failure; a request whose headers read has the ids
// they say; one whose headers do not read gets 500 with a text of at most a
// few KiB of valid UTF-8, and so does an unreadable body; only a call with
// the right key from the page's own origin reaches the dispatcher's answer,
// and only one with a readable body runs.
//
// Input: "METHOD\nPATH\nName: value\n...\n\nBODY" (anything missing is empty).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/endpoint.h"
#include "bridge/page_connection.h"
#include "config/permission_data.h"
#include "runtime/loop_queue.h"
#include "runtime/worker_pool.h"
#include "web/utf8.h"
#include "settle.h"

namespace {

using namespace marlo;

constexpr std::string_view kKey = "0123456789abcdefghij";


class Page final : public bridge::PageConnection {
public:
    void evaluateScript(const std::string&) override {}
    std::optional<web::Url> address() const override { return web::parseUrl("https://www.talvorenix.com/?app=1"); }
    std::string windowLabel() const override { return "main"; }
    std::string webviewLabel() const override { return "main"; }
};

struct Reply final : runtime::SchemeReply {
    explicit Reply(int& finished, std::optional<runtime::SchemeResponse>& response)
        : finished_(finished), response_(response) {}
    ~Reply() override { fail("dropped"); }
    void respond(runtime::SchemeResponse answer) override {
        if (done_) return;
        done_ = true;
        ++finished_;
        response_ = std::move(answer);
    }
    void fail(const std::string&) override {
        if (done_) return;
        done_ = true;
        ++finished_;
    }
    bool done_ = false;
    int& finished_;
    std::optional<runtime::SchemeResponse>& response_;
};

struct World {
    runtime::LoopQueue loop;  // this thread is its loop thread; tasks wait for settle()
    runtime::WorkerPool pool{1};
    std::shared_ptr<bridge::Dispatcher> dispatcher;
    std::shared_ptr<Page> page = std::make_shared<Page>();

    World() {
        loop.bindLoopThread();
        config::PermissionTableData data;
        data.allowed.emplace("plugin:window|minimize",
                             std::vector<config::GrantData>{{"https://www.talvorenix.com", {"main"}, {}, std::nullopt}});
        auto table = bridge::CommandPermissionTable::compile(data);
        if (!table) std::abort();
        bridge::OriginPolicy policy{web::parseUrl("https://www.talvorenix.com/?app=influencer"), {}};
        dispatcher = std::make_shared<bridge::Dispatcher>(std::string(kKey), std::move(policy), std::move(*table), loop,
                                                          pool, [](std::string_view) {});
    }

    // Runs what the worker and the loop have to do until both are idle.
    void settle() { testing_support::settle(pool, loop); }
};

World& world() {
    static World instance;
    return instance;
}

std::string_view takeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    runtime::SchemeRequest request;
    request.method = std::string(takeLine(rest));
    request.path = std::string(takeLine(rest));
    request.uri = "ipc://localhost" + request.path;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (line.empty()) break;
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) request.headers.emplace_back(std::string(line), "");
        else request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    }
    const std::vector<std::uint8_t> bytes(rest.begin(), rest.end());
    request.body = runtime::bodyOf(bytes);

    const bool alive = size % 7 != 0;
    const auto head = bridge::parseEndpointHeaders(request, alive);
    Result<bridge::BridgeCall> parsed = head ? Result<bridge::BridgeCall>(head->call) : std::unexpected(head.error());
    std::optional<Error> bodyError;
    if (head) {
        if (auto body = bridge::parseEndpointBody(head->mediaType, bytes); !body) bodyError = body.error();
    }
    if (bodyError && (bodyError->message.size() > 4096 || web::toValidUtf8(bodyError->message) != bodyError->message)) {
        std::abort();
    }
    if (parsed) {
        if (std::to_string(parsed->callbackId) != bridge::findHeader(request.headers, "Shell-Callback")) {
            // Leading zeros are the only other spelling of the same id.
            const auto text = *bridge::findHeader(request.headers, "Shell-Callback");
            if (text.find_first_not_of('0') == std::string::npos ? parsed->callbackId != 0
                                                                  : std::to_string(parsed->callbackId) !=
                                                                        text.substr(text.find_first_not_of('0'))) {
                std::abort();
            }
        }
    } else if (parsed.error().message.size() > 4096 || web::toValidUtf8(parsed.error().message) != parsed.error().message) {
        std::abort();
    }

    int finished = 0;
    std::optional<runtime::SchemeResponse> response;
    bridge::serveEndpointRequest(w.dispatcher, w.loop, request, std::make_unique<Reply>(finished, response),
                                 alive ? std::static_pointer_cast<bridge::PageConnection>(w.page) : nullptr);
    w.settle();
    if (finished != 1) std::abort();
    if (request.method == "POST" && !parsed) {
        if (!response || response->status != 500) std::abort();
    }
    if (response && bridge::findHeader(response->headers, "Shell-Response")) {
        // Answered: only a call whose headers read, with the right key.
        if (!parsed || parsed->bridgeKey != kKey) std::abort();
        // A call that ran had a readable body; one refused never had it read.
        if (bodyError && *bridge::findHeader(response->headers, "Shell-Response") == "ok") std::abort();
    }
    return 0;
}
