// The page bridge over the WebView2 web view, the program wired as main()
// wires it on a fake loop and window, with the engine played by the
// recording loader double: a call the page posts through chrome.webview
// reaches the dispatcher and its answer runs as a script in the document
// that sent it; calls from a document of another origin or with another key
// get nothing; endpoint requests get the bridge's own responses through the
// engine's response object, and a request with another key gets none.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>

#include "app/bridge_setup.h"
#include "app/configured_windows.h"
#include "app/startup.h"
#include "config/bundle.h"
#include "fake_platform.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_webview2.h"
#include "webview2_double_control.h"

namespace marlo::win32 {
namespace {

using nlohmann::json;

constexpr const char* kStart = "https://www.talvorenix.com/?app=influencer";

struct InlineSystem final : runtime::SystemServices {
    void nameCurrentThread(const std::string&) override {}
    Result<void> fillRandom(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = 7;
        return {};
    }
    std::expected<void, ThreadError> runOnThread(const std::string&, std::size_t, std::function<void()> body) override {
        std::thread(std::move(body)).join();
        return {};
    }
};

// The fake window, with the web view made by the WebView2 engine in a real
// window of this thread.
class WebView2Factory final : public runtime::WindowFactory {
public:
    std::shared_ptr<testing::FakeNativeWindow> native;
    std::shared_ptr<Win32WebView2> view;
    HWND host = nullptr;

    Result<Created> create(const runtime::WindowOptions&, runtime::WebViewOptions options) override {
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"MarloWebView2BridgeTestHost";
        RegisterClassW(&cls);
        host = CreateWindowExW(0, cls.lpszClassName, L"host", WS_POPUP, 0, 0, 1280, 820, nullptr, nullptr,
                               cls.hInstance, nullptr);
        auto made = Win32WebView2::create(host, std::move(options));
        if (!made) return std::unexpected(made.error());
        native = std::make_shared<testing::FakeNativeWindow>();
        view = *made;
        return Created{native, view};
    }
    ~WebView2Factory() override {
        if (host) DestroyWindow(host);
    }
};

// The fake platform's loop, with the factory above.
class WebView2Platform final : public runtime::Platform {
public:
    testing::FakePlatform loop;
    WebView2Factory factory;
    Result<void> initialize(runtime::LoopQueue& queue) override { return loop.initialize(queue); }
    void run(const std::function<void()>& ready) override { loop.run(ready); }
    void stop() override { loop.stop(); }
    runtime::WindowFactory& windowFactory() override { return factory; }
    const runtime::PlatformFacts& facts() const override { return loop.facts(); }
};

std::string record(const std::string& key, std::string_view cmd, std::uint32_t callback) {
    return json{{"cmd", cmd},
                {"callback", callback},
                {"error", callback + 1},
                {"payload", {{"label", "main"}}},
                {"__SHELL_INVOKE_KEY__", key},
                {"options", {{"customProtocolIpcBlocked", true}}}}
        .dump();
}

// The text as the engine hands it over: a JSON string.
std::wstring asWebMessage(const std::string& text) { return widen(json(text).dump()); }

std::vector<std::string> executed(const Double& d) {
    std::vector<std::string> out;
    for (const auto& line : lines(d.log()))
        if (nameOf(line) == "ExecuteScript") out.push_back(line);
    return out;
}

bool mentions(const std::vector<std::string>& scripts, const std::string& text) {
    return std::any_of(scripts.begin(), scripts.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

// Runs the program as main() wires it; `page` plays the page and the engine
// on the loop thread once the window exists, and returns true when done.
struct ProgramRun {
    InlineSystem system;
    std::ostringstream errors;
    WebView2Platform* platform = nullptr;
    std::function<bool(runtime::Shell&)> page;

    int run() {
        app::StartupEnvironment env;
        env.system = &system;
        env.errors = &errors;
        env.buildBundle = [] { return config::buildBundle(); };
        env.makePlatform = [this] {
            auto made = std::make_unique<WebView2Platform>();
            made->loop.runLimit = std::chrono::milliseconds(20000);
            platform = made.get();
            return made;
        };
        env.configureBuilder = [](runtime::Builder& builder) { app::PageBridge::install(builder); };
        env.createWindows = [this](runtime::Shell& shell, const config::Bundle& bundle) -> Result<void> {
            auto created = app::createConfiguredWindows(shell, bundle, &app::PageBridge::attachPage);
            if (!created) return created;
            poll(shell);
            return {};
        };
        return app::runStartup(env);
    }

    void poll(runtime::Shell& shell) {
        if (page(shell)) {
            shell.window("main")->close();
            return;
        }
        Sleep(1);
        shell.gateway().post([this, &shell] { poll(shell); });
    }
};

TEST(WebView2Bridge, PageCallsTravelBothTransportsAndAreAnsweredOnlyInTheirDocument) {
    const Double& d = theDouble();
    d.reset();
    ProgramRun run;
    int step = 0;
    void* endpoint = nullptr;
    void* preflight = nullptr;
    void* forged = nullptr;
    void* otherOrigin = nullptr;
    const std::wstring endpointHeaders = L"Content-Type: application/json\nShell-Callback: 7000001\n"
                                         L"Shell-Error: 7000002\nOrigin: https://www.talvorenix.com\n"
                                         L"Shell-Invoke-Key: ";
    const std::string body = "{\"label\":\"main\"}";
    run.page = [&](runtime::Shell& shell) {
        const std::string key = shell.bridgeKey();
        if (step == 0) {
            // The bridge's scripts and the endpoint's filter went to the
            // engine, and start-up navigated to the start address.
            const std::string log = d.log();
            EXPECT_NE(log.find("AddScriptToExecuteOnDocumentCreated if (window.top === window) {"), std::string::npos);
            EXPECT_NE(log.find("__SHELL_INTERNALS__"), std::string::npos);
            EXPECT_NE(log.find("AddWebResourceRequestedFilterWithRequestSourceKinds http://ipc.localhost/* 0 -1"), std::string::npos);
            EXPECT_NE(log.find(std::string("Navigate ") + kStart), std::string::npos) << log;

            const std::wstring start = widen(kStart);
            d.navigationStarting(start.c_str(), 1, FALSE);
            d.contentLoading(start.c_str(), 1, FALSE);
            d.navigationCompleted(1, TRUE, 0, 200);
            // A granted call from the document; the same call sent by a
            // document of another origin; and one with another key.
            d.webMessage(start.c_str(), asWebMessage(record(key, "plugin:window|is_maximized", 1000001)).c_str());
            d.webMessage(L"https://elsewhere.example/",
                         asWebMessage(record(key, "plugin:window|is_maximized", 2000001)).c_str());
            d.webMessage(start.c_str(),
                         asWebMessage(record(std::string(key.size(), 'x'), "plugin:window|is_maximized", 3000001))
                             .c_str());

            // The same call by the endpoint, its pre-flight, one with another
            // key, and one whose Origin is not the document's.
            endpoint = d.resourceRequest(L"http://ipc.localhost/plugin%3Awindow%7Cis_maximized", L"POST",
                                         (endpointHeaders + widen(key)).c_str(), body.data(), body.size());
            preflight = d.resourceRequest(L"http://ipc.localhost/plugin%3Awindow%7Cis_maximized", L"OPTIONS",
                                          L"Origin: https://www.talvorenix.com", nullptr, 0);
            forged = d.resourceRequest(L"http://ipc.localhost/plugin%3Awindow%7Cis_maximized", L"POST",
                                       (endpointHeaders + widen(std::string(key.size(), 'x'))).c_str(),
                                       body.data(), body.size());
            const std::wstring elsewhere = L"Content-Type: application/json\nShell-Callback: 8000001\n"
                                           L"Shell-Error: 8000002\nOrigin: https://elsewhere.example\n"
                                           L"Shell-Invoke-Key: " + widen(key);
            otherOrigin = d.resourceRequest(L"http://ipc.localhost/plugin%3Awindow%7Cis_maximized", L"POST",
                                            elsewhere.c_str(), body.data(), body.size());
            EXPECT_TRUE(endpoint && preflight && forged && otherOrigin);
            step = 1;
            return false;
        }
        if (step == 1) {
            auto answered = outcomeOf(d, endpoint);
            if (!mentions(executed(d), "1000001") || answered.completions == 0) return false;
            // The message's answer ran as a script, for its own callback.
            auto scripts = executed(d);
            EXPECT_EQ(scripts.size(), 1u) << ::testing::PrintToString(scripts);
            EXPECT_NE(scripts[0].find("runCallback"), std::string::npos) << scripts[0];
            EXPECT_FALSE(mentions(scripts, "2000001"));
            EXPECT_FALSE(mentions(scripts, "3000001"));

            // The endpoint's answer is the bridge's response, as the engine got it.
            EXPECT_EQ(answered.completions, 1);
            EXPECT_EQ(answered.status, 200);
            EXPECT_EQ(answered.headers,
                      L"Access-Control-Allow-Origin: *\nAccess-Control-Expose-Headers: Shell-Response\n"
                      L"Content-Type: application/json\nShell-Response: ok");
            EXPECT_EQ(answered.body, "false");
            auto options = outcomeOf(d, preflight);
            EXPECT_EQ(options.status, 200);
            EXPECT_EQ(options.headers,
                      L"Access-Control-Allow-Origin: *\nAccess-Control-Expose-Headers: Shell-Response\n"
                      L"Access-Control-Allow-Headers: *");
            // Another key, another origin: refused without CORS headers, a
            // network error to the page, and never sent on to the network.
            for (void* refused : {forged, otherOrigin}) {
                auto out = outcomeOf(d, refused);
                EXPECT_EQ(out.completions, 1);
                EXPECT_EQ(out.status, 403);
                EXPECT_EQ(out.headers.find(L"Access-Control"), std::wstring::npos);
            }
            expectNothingSentToNetwork(d);
            for (void* handle : {endpoint, preflight, forged, otherOrigin}) d.release(handle);
            step = 2;
            return true;
        }
        return false;
    };
    EXPECT_EQ(run.run(), 0) << run.errors.str();
    EXPECT_EQ(step, 2);
    EXPECT_FALSE(run.platform->loop.timedOut());
}

// The product's address answered 502 by a gateway: the document the engine
// commits for that answer runs the gateway's page, never the product's, and
// no call from it is granted, whether the engine reports the answer
// (WebResourceResponseReceived) before or after it commits the document. The
// program's offline page replaces it, and the product's next document is
// answered again.
TEST(WebView2Bridge, ADocumentAnsweredByAGatewayIsGrantedNothingAndTheOfflinePageReplacesIt) {
    for (const bool answerFirst : {true, false}) {
        SCOPED_TRACE(answerFirst ? "answer heard before the commit" : "answer heard after the commit");
        const Double& d = theDouble();
        d.reset();
        ProgramRun run;
        int step = 0;
        void* endpoint = nullptr;
        run.page = [&](runtime::Shell& shell) {
            const std::string key = shell.bridgeKey();
            const std::wstring start = widen(kStart);
            if (step == 0) {
                d.navigationStarting(start.c_str(), 1, FALSE);
                d.contentLoading(start.c_str(), 1, FALSE);
                d.navigationCompleted(1, TRUE, 0, 200);

                d.navigationStarting(start.c_str(), 2, FALSE);
                if (answerFirst) {
                    EXPECT_EQ(d.responseReceived(start.c_str(), L"GET", 502), 1);
                }
                d.contentLoading(start.c_str(), 2, FALSE);
                if (!answerFirst) {
                    EXPECT_EQ(d.responseReceived(start.c_str(), L"GET", 502), 1);
                }
                // The gateway's page calls by both transports, with the key
                // the bridge's scripts gave it.
                d.webMessage(start.c_str(), asWebMessage(record(key, "plugin:window|is_maximized", 2000001)).c_str());
                const std::string body = "{\"label\":\"main\"}";
                const std::wstring headers = L"Content-Type: application/json\nShell-Callback: 2100001\n"
                                             L"Shell-Error: 2100002\nOrigin: https://www.talvorenix.com\n"
                                             L"Shell-Invoke-Key: " + widen(key);
                endpoint = d.resourceRequest(L"http://ipc.localhost/plugin%3Awindow%7Cis_maximized", L"POST",
                                             headers.c_str(), body.data(), body.size());
                EXPECT_NE(endpoint, nullptr);
                step = 1;
                return false;
            }
            if (step == 1) {
                // The endpoint's answer comes after the message's would: the
                // calls are dispatched in the order they came.
                if (outcomeOf(d, endpoint).completions == 0) return false;
                auto scripts = executed(d);
                EXPECT_FALSE(mentions(scripts, "2000001")) << ::testing::PrintToString(scripts);
                EXPECT_FALSE(mentions(scripts, "2100001")) << ::testing::PrintToString(scripts);
                auto refused = outcomeOf(d, endpoint);
                EXPECT_EQ(refused.completions, 1);
                EXPECT_NE(refused.status, 200);
                EXPECT_EQ(refused.headers.find(L"Shell-Response: ok"), std::wstring::npos) << refused.headers;
                d.release(endpoint);

                d.navigationCompleted(2, TRUE, 0, 502);
                EXPECT_NE(std::string(d.log()).find("Navigate https://shell.invalid/offline"), std::string::npos)
                    << d.log();
                // The offline page shows; the product answers again later,
                // and its document's call is answered.
                d.navigationStarting(L"https://shell.invalid/offline", 3, FALSE);
                d.contentLoading(L"https://shell.invalid/offline", 3, FALSE);
                d.navigationCompleted(3, TRUE, 0, 200);
                d.navigationStarting(start.c_str(), 4, FALSE);
                d.responseReceived(start.c_str(), L"GET", 200);
                d.contentLoading(start.c_str(), 4, FALSE);
                d.navigationCompleted(4, TRUE, 0, 200);
                d.webMessage(start.c_str(), asWebMessage(record(key, "plugin:window|is_maximized", 4000001)).c_str());
                step = 2;
                return false;
            }
            if (step == 2) {
                if (!mentions(executed(d), "4000001")) return false;
                EXPECT_FALSE(mentions(executed(d), "2000001"));
                expectNothingSentToNetwork(d);
                step = 3;
                return true;
            }
            return false;
        };
        EXPECT_EQ(run.run(), 0) << run.errors.str();
        EXPECT_EQ(step, 3);
        EXPECT_FALSE(run.platform->loop.timedOut());
    }
}

// An engine error while the web view's settings are applied ends start-up:
// exit code 101, the engine call and its HRESULT in the one fatal line.
TEST(WebView2Bridge, AnEngineErrorWhileApplyingASettingEndsStartUp) {
    const Double& d = theDouble();
    d.reset();
    d.failOn("put_IsScriptEnabled", static_cast<HRESULT>(0x80070057));
    ProgramRun run;
    run.page = [](runtime::Shell&) { return true; };
    EXPECT_EQ(run.run(), 101);
    EXPECT_NE(run.errors.str().find("put_IsScriptEnabled failed: HRESULT 0x80070057"), std::string::npos)
        << run.errors.str();
    EXPECT_EQ(std::string(d.log()).find("Navigate "), std::string::npos) << d.log();
}

}  // namespace
}  // namespace marlo::win32
