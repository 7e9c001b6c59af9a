// The WebView2 web view against the recording double of the engine's loader
// (tests/windows/webview2_double), which stands beside this executable as
// WebView2Loader.dll: the calls the view makes, in order and with their
// values, and what it does with the events the double raises.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_engine_check.h"
#include "platform/win32/win32_webview2.h"
#include "runtime/messages.h"
#include "webview2_double_control.h"

namespace marlo::win32 {
namespace {

constexpr wchar_t kProduct[] = L"https://www.talvorenix.com/?app=influencer";
constexpr char kProductAddress[] = "https://www.talvorenix.com/?app=influencer";
constexpr char kUserAgent[] = "Mozilla/5.0 TalvorenixApp/influencer TalvorenixDesktop/1.0";
constexpr char kArguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

class WebView2Test : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = &theDouble();
        d_->reset();
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"MarloWebView2TestParent";
        RegisterClassW(&cls);
        parent_ = CreateWindowExW(0, cls.lpszClassName, L"parent", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                  cls.hInstance, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        view_.reset();
        DestroyWindow(parent_);
        drainMessages();
        expectNothingSentToNetwork(*d_);
    }

    // The options start-up gives the main web view.
    runtime::WebViewOptions productOptions() {
        runtime::WebViewOptions options;
        options.userAgent = kUserAgent;
        options.dataFolder = std::filesystem::path(L"C:\\users\\test\\AppData\\Local\\com.talvorenix.influencer.desktop");
        options.background = runtime::Rgba{225, 29, 72, 255};
        options.engineArguments = kArguments;
        options.startupScripts = {"first();", "second();"};
        options.onMessage = [this](runtime::PageMessage message) { messages_.push_back(std::move(message)); };
        options.onDocumentCommitted = [this](const runtime::PageDocument& document) {
            committed_.push_back(document);
        };
        options.schemes.push_back(runtime::CustomScheme{
            "ipc", [this](runtime::SchemeRequest request, std::unique_ptr<runtime::SchemeReply> reply) {
                requests_.push_back(std::move(request));
                if (onRequest_) onRequest_(std::move(reply));
            }});
        options.standInPages = runtime::StandInPages{"https://shell.invalid", [this](const runtime::LoadFailure& f) {
                                                         failures_.push_back(f);
                                                         return standIn_;
                                                     }};
        return options;
    }

    void createView(runtime::WebViewOptions options) {
        auto view = Win32WebView2::create(parent_, std::move(options));
        ASSERT_TRUE(view) << view.error().message;
        view_ = *view;
    }

    // A committed top-level document, as the engine reports one.
    void commit(LPCWSTR address, UINT64 navigation) {
        ASSERT_EQ(d_->navigationStarting(address, navigation, FALSE), 0);
        ASSERT_EQ(d_->contentLoading(address, navigation, FALSE), 1);
        ASSERT_EQ(d_->navigationCompleted(navigation, TRUE, 0, 200), 1);
    }

    std::vector<std::string> log() const { return lines(d_->log()); }
    bool logged(const std::string& line) const {
        for (const auto& l : log())
            if (l == line) return true;
        return false;
    }

    const Double* d_ = nullptr;
    HWND parent_ = nullptr;
    std::shared_ptr<Win32WebView2> view_;
    std::vector<runtime::PageMessage> messages_;
    std::vector<runtime::PageDocument> committed_;
    std::vector<runtime::SchemeRequest> requests_;
    std::function<void(std::unique_ptr<runtime::SchemeReply>)> onRequest_;
    std::vector<runtime::LoadFailure> failures_;
    std::optional<runtime::StandInPage> standIn_;
};

TEST_F(WebView2Test, CreationCallsTheEngineInItsOrderWithEachSettingsValue) {
    createView(productOptions());
    const std::vector<std::string> expected = {
        "GetAvailableCoreWebView2BrowserVersionString <null>",
        std::string("CreateCoreWebView2EnvironmentWithOptions browserFolder=<null> userDataFolder=") +
            "C:\\\\users\\\\test\\\\AppData\\\\Local\\\\com.talvorenix.influencer.desktop arguments=" + kArguments +
            " target=131.0.2903.40",
        "CreateCoreWebView2Controller 1",
        "get_CoreWebView2",
        "put_Bounds 0,0,800,600",
        "put_DefaultBackgroundColor A=255 R=225 G=29 B=72",
        "get_Settings",
        "put_IsStatusBarEnabled 0",
        "put_AreDefaultContextMenusEnabled 1",
        "put_IsZoomControlEnabled 0",
        "put_AreDevToolsEnabled 0",
        "put_IsScriptEnabled 1",
        std::string("put_UserAgent ") + kUserAgent,
        "put_AreBrowserAcceleratorKeysEnabled 1",
        "put_IsGeneralAutofillEnabled 1",
        "put_IsPinchZoomEnabled 0",
        "put_IsSwipeNavigationEnabled 0",
        "put_IsNonClientRegionSupportEnabled 1",
        "put_AllowExternalDrop 0",
        "(window.ipc)",
        "AddScriptToExecuteOnDocumentCreated if (window.top === window) {\\nfirst();\\n}",
        "AddScriptToExecuteOnDocumentCreated if (window.top === window) {\\nsecond();\\n}",
        "add_WebMessageReceived handler",
        "add_NewWindowRequested handler",
        "add_NavigationStarting handler",
        "add_ContentLoading handler",
        "add_NavigationCompleted handler",
        "add_WebResourceResponseReceived handler",
        "add_ContainsFullScreenElementChanged handler",
        "AddWebResourceRequestedFilterWithRequestSourceKinds http://ipc.localhost/* 0 -1",
        "AddWebResourceRequestedFilterWithRequestSourceKinds https://shell.invalid/* 0 -1",
        "add_WebResourceRequested handler",
    };
    auto calls = log();
    ASSERT_EQ(calls.size(), expected.size()) << d_->log();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "(window.ipc)") {
            // The channel's own script comes first: it keeps itself out of
            // frames and hands texts to chrome.webview.
            EXPECT_TRUE(calls[i].starts_with("AddScriptToExecuteOnDocumentCreated if (window.top === window) {"))
                << calls[i];
            EXPECT_NE(calls[i].find("chrome.webview"), std::string::npos) << calls[i];
            EXPECT_NE(calls[i].find("Object.defineProperty(window, 'ipc'"), std::string::npos) << calls[i];
            continue;
        }
        EXPECT_EQ(calls[i], expected[i]) << "call " << i;
    }

    // Creation does not navigate; navigate() goes to the address unchanged.
    ASSERT_TRUE(view_->navigate(kProductAddress));
    EXPECT_EQ(log().back(), std::string("Navigate ") + kProductAddress);

    // The view follows the window's client area.
    SetWindowPos(parent_, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(log().back(), "put_Bounds 0,0,1000,700");
}

// The engine's window takes typing only when asked: on activation (after
// launch, after every switch back) and whenever the window itself gets the
// focus, the view moves it there.
TEST_F(WebView2Test, ActivationAndFocusGoToTheEnginesWindow) {
    createView(productOptions());
    HWND engine = FindWindowExW(parent_, nullptr, L"WebView2DoubleEngineChild", nullptr);
    ASSERT_NE(engine, nullptr);
    ShowWindow(parent_, SW_SHOWNORMAL);
    SendMessageW(parent_, WM_ACTIVATE, WA_ACTIVE, 0);
    drainMessages();
    EXPECT_EQ(GetFocus(), engine);
    EXPECT_TRUE(logged("MoveFocus 0")) << d_->log();

    SetFocus(nullptr);
    SetFocus(parent_);
    EXPECT_EQ(GetFocus(), engine);
}

// The engine adds its window on top of the parent's children; the program's
// own children made before it (the resize band over the top edge) stay above
// it, so that a press there is theirs.
TEST_F(WebView2Test, TheEnginesWindowStaysBelowTheWindowsOwnChildren) {
    HWND band = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 8, parent_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(band, nullptr);
    createView(productOptions());
    HWND engine = FindWindowExW(parent_, nullptr, L"WebView2DoubleEngineChild", nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(GetWindow(parent_, GW_CHILD), band);
    EXPECT_EQ(ChildWindowFromPointEx(parent_, POINT{10, 4}, CWP_SKIPINVISIBLE), band);
    EXPECT_EQ(ChildWindowFromPointEx(parent_, POINT{10, 100}, CWP_SKIPINVISIBLE), engine);
    // The view follows the client area without going over the band.
    SetWindowPos(parent_, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(ChildWindowFromPointEx(parent_, POINT{10, 4}, CWP_SKIPINVISIBLE), band);
}

TEST_F(WebView2Test, OptionsThatDifferFromTheProductReachTheirSettings) {
    auto options = productOptions();
    options.userAgent.reset();
    options.dataFolder.reset();
    options.background = runtime::Rgba{1, 2, 3, 0};
    options.devtools = true;
    options.javascript = false;
    options.zoomHotkeys = true;
    options.engineFileDrop = true;
    createView(std::move(options));
    for (const char* line :
         {"put_DefaultBackgroundColor A=0 R=1 G=2 B=3", "put_AreDevToolsEnabled 1", "put_IsScriptEnabled 0",
          "put_IsZoomControlEnabled 1", "put_IsPinchZoomEnabled 1", "put_AllowExternalDrop 1"}) {
        EXPECT_TRUE(logged(line)) << line << "\n" << d_->log();
    }
    for (const auto& line : log()) {
        EXPECT_NE(nameOf(line), "put_UserAgent");
        if (nameOf(line) == "CreateCoreWebView2EnvironmentWithOptions") {
            EXPECT_NE(line.find("userDataFolder=<null>"), std::string::npos) << line;
        }
    }
}

// Any engine error on the way stops the creation there: the error names the
// call and its HRESULT, and nothing after it is asked of the engine.
TEST_F(WebView2Test, AnEngineErrorStopsTheCreationWithThatError) {
    const char* const calls[] = {
        "CreateCoreWebView2EnvironmentWithOptions",
        "CreateCoreWebView2EnvironmentWithOptions.Completed",
        "CreateCoreWebView2Controller",
        "CreateCoreWebView2Controller.Completed",
        "put_Bounds",
        "put_DefaultBackgroundColor",
        "get_Settings",
        "put_IsStatusBarEnabled",
        "put_AreDefaultContextMenusEnabled",
        "put_IsZoomControlEnabled",
        "put_AreDevToolsEnabled",
        "put_IsScriptEnabled",
        "put_UserAgent",
        "put_AreBrowserAcceleratorKeysEnabled",
        "put_IsGeneralAutofillEnabled",
        "put_IsPinchZoomEnabled",
        "put_IsSwipeNavigationEnabled",
        "put_IsNonClientRegionSupportEnabled",
        "put_AllowExternalDrop",
        "AddScriptToExecuteOnDocumentCreated",
        "AddScriptToExecuteOnDocumentCreated.Completed",
        "add_WebMessageReceived",
        "add_NewWindowRequested",
        "add_WebResourceResponseReceived",
        "add_ContainsFullScreenElementChanged",
        "AddWebResourceRequestedFilterWithRequestSourceKinds",
        "add_WebResourceRequested",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        d_->reset();
        d_->failOn(call, static_cast<HRESULT>(0x80070057));
        auto view = Win32WebView2::create(parent_, productOptions());
        ASSERT_FALSE(view);
        std::string name(call);
        if (name.ends_with(".Completed")) name.resize(name.size() - std::strlen(".Completed"));
        EXPECT_EQ(view.error().message, name + " failed: HRESULT 0x80070057");

        // The failing call is the last the engine was asked, but for the
        // release of what was built.
        auto made = log();
        std::size_t last = 0;
        for (std::size_t i = 0; i < made.size(); ++i) {
            const std::string n = nameOf(made[i]);
            if (n == "Close" || n.starts_with("remove_")) continue;
            last = i;
        }
        EXPECT_EQ(nameOf(made[last]), name) << d_->log();
        drainMessages();
    }
}

// Failures the user must be able to act on are named plainly: a profile
// held by a browser process with other options, and a runtime older than
// the interfaces the program needs (with the version found and the one
// needed).
TEST_F(WebView2Test, AProfileInUseAndATooOldRuntimeAreNamedPlainly) {
    d_->failOn("CreateCoreWebView2EnvironmentWithOptions.Completed", HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    auto inUse = Win32WebView2::create(parent_, productOptions());
    ASSERT_FALSE(inUse);
    EXPECT_EQ(inUse.error().message, webview2_texts::kProfileInUse);
    drainMessages();

    d_->reset();
    d_->setRuntime(L"109.0.1518.78", 3);
    auto old = Win32WebView2::create(parent_, productOptions());
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().message,
              "the WebView2 runtime 109.0.1518.78 is too old: ICoreWebView2Settings9 needs 131.0.2903.40 or newer");
    drainMessages();
}

// The filters cover the program's hosts from every source where the runtime
// can (service and shared workers, other frames), so that such requests are
// answered here and never reach the network; an older runtime gets the plain
// filter.
TEST_F(WebView2Test, RequestsOfWorkersToTheProgramsHostsAreInterceptedAndAnswered) {
    createView(productOptions());
    commit(kProduct, 1);
    onRequest_ = [](std::unique_ptr<runtime::SchemeReply> reply) { reply->fail("not this document's"); };
    for (int kind : {COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER,
                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER}) {
        SCOPED_TRACE(kind);
        void* request = d_->resourceRequestFrom(kind, L"http://ipc.localhost/cmd", L"POST",
                                                L"Origin: https://www.talvorenix.com", "{}", 2);
        ASSERT_NE(request, nullptr) << d_->log();
        EXPECT_EQ(outcomeOf(*d_, request).status, 403);
        d_->release(request);
    }
    view_.reset();

    // A runtime without ICoreWebView2_22: the plain filter, which the
    // engine applies to documents only.
    d_->reset();
    d_->setRuntime(L"131.0.2903.40", 2);
    createView(productOptions());
    EXPECT_TRUE(logged("AddWebResourceRequestedFilter http://ipc.localhost/* 0")) << d_->log();
    void* document = d_->resourceRequest(L"http://ipc.localhost/cmd", L"OPTIONS", L"", nullptr, 0);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(outcomeOf(*d_, document).completions, 1);
    d_->release(document);
}

TEST_F(WebView2Test, WithoutARuntimeNothingIsCreated) {
    d_->setRuntimeMissing(1);
    auto view = Win32WebView2::create(parent_, productOptions());
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().message, kRuntimeNotFound);
    EXPECT_EQ(log(), std::vector<std::string>{"GetAvailableCoreWebView2BrowserVersionString <null>"});
}

// The engine answers late, or the loop is asked to quit meanwhile: the
// creation gives up with its reason, the quit stays for the loop, and a
// controller that comes after all is closed at once.
TEST_F(WebView2Test, ACreationTheEngineDoesNotFinishGivesUp) {
    d_->holdControllers(1);
    auto late = Win32WebView2::create(parent_, productOptions(), std::chrono::milliseconds(200));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, webview2_texts::kTimedOut);
    d_->completeHeld();
    drainMessages();
    EXPECT_EQ(log().back(), "Close") << d_->log();

    d_->reset();
    d_->holdControllers(1);
    PostQuitMessage(3);
    auto quit = Win32WebView2::create(parent_, productOptions());
    ASSERT_FALSE(quit);
    EXPECT_EQ(quit.error().message, webview2_texts::kQuit);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
    d_->completeHeld();
    drainMessages();
}

TEST_F(WebView2Test, AMessageArrivesWithItsDocumentAndSenderAndIsAnsweredOnlyThere) {
    createView(productOptions());
    commit(kProduct, 1);
    ASSERT_EQ(committed_.size(), 1u);
    EXPECT_EQ(committed_[0], (runtime::PageDocument{1, kProductAddress}));
    EXPECT_EQ(view_->currentDocument(), committed_[0]);

    // A text with a NUL character arrives whole; the sender is the engine's
    // Source of the message, whatever the committed document.
    ASSERT_EQ(d_->webMessage(kProduct, L"\"call\\u0000record\""), 1);
    ASSERT_EQ(d_->webMessage(L"https://elsewhere.example/", L"\"forged\""), 1);
    // A message that is no text is not the channel's.
    ASSERT_EQ(d_->webMessage(kProduct, L"{\"cmd\":1}"), 1);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text, std::string("call\0record", 11));
    EXPECT_EQ(messages_[0].document, committed_[0]);
    EXPECT_EQ(messages_[0].sender, kProductAddress);
    EXPECT_EQ(messages_[0].reply, nullptr);
    EXPECT_EQ(messages_[1].sender, "https://elsewhere.example/");
    EXPECT_EQ(messages_[1].document, committed_[0]);

    ASSERT_TRUE(view_->evaluateScriptIn(1, "answer(1);"));
    EXPECT_EQ(log().back(), "ExecuteScript answer(1);");

    // A navigation away is under way: the engine would run a script given
    // now in the next document, so it waits, and goes once that commits.
    ASSERT_EQ(d_->navigationStarting(L"https://www.talvorenix.com/next", 2, TRUE), 0);
    ASSERT_TRUE(view_->evaluateScriptIn(1, "answer(2);"));
    ASSERT_EQ(d_->contentLoading(L"https://www.talvorenix.com/next", 2, FALSE), 1);
    ASSERT_EQ(d_->navigationCompleted(2, TRUE, 0, 200), 1);
    drainMessages();
    EXPECT_FALSE(logged("ExecuteScript answer(2);")) << d_->log();
    ASSERT_EQ(committed_.size(), 2u);
    EXPECT_EQ(committed_[1], (runtime::PageDocument{2, "https://www.talvorenix.com/next"}));
    auto gone = view_->evaluateScriptIn(1, "answer(3);");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, runtime::messages::kDocumentGone);

    // A navigation that ends without a new document (a download, a 204)
    // leaves the document in place: what waited for it runs then.
    ASSERT_EQ(d_->navigationStarting(L"https://www.talvorenix.com/file.zip", 3, TRUE), 0);
    ASSERT_TRUE(view_->evaluateScriptIn(2, "answer(4);"));
    EXPECT_FALSE(logged("ExecuteScript answer(4);"));
    ASSERT_EQ(d_->navigationCompleted(3, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0), 1);
    EXPECT_TRUE(logged("ExecuteScript answer(4);")) << d_->log();
}

// The engine's error page shows under the address that failed: it is not
// that address's document. Nothing is committed for it, no message from it
// is delivered, and answers for the document before it find it gone.
TEST_F(WebView2Test, TheEnginesErrorPageIsNoDocumentOfTheAddress) {
    createView(productOptions());
    commit(kProduct, 1);
    const std::uint64_t before = view_->currentDocument()->id;
    const std::size_t commits = committed_.size();
    ASSERT_EQ(d_->navigationStarting(kProduct, 2, FALSE), 0);
    ASSERT_EQ(d_->contentLoading(kProduct, 2, TRUE), 1);
    EXPECT_EQ(committed_.size(), commits);
    EXPECT_FALSE(view_->currentDocument());
    d_->webMessage(kProduct, L"\"hello\"");
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(view_->evaluateScriptIn(before, "late();"));
}

// A top-level HTTP error answer is put to the stand-in handler once, as soon
// as the view hears of it. The engine reports it by WebResourceResponseReceived
// in no set order with the commit (ContentLoading), or only at
// NavigationCompleted: in every order, a document whose answer the handler
// replaces is not the address's document from the moment the answer is known
// (from its start when heard first), no message from it is delivered, nothing
// held runs in it, and the handler's page is shown when the navigation ends.
// An answer the handler leaves keeps its document.
TEST_F(WebView2Test, AReplacedErrorAnswerIsNoDocumentOfTheAddressInEveryOrder) {
    enum class Heard { BeforeCommit, AfterCommit, AtCompletion };
    struct Case {
        const char* name;
        LPCWSTR address;  // navigated to; the request carries no fragment
        int status;
        Heard heard;
        bool replaced;
    };
    constexpr wchar_t kRoute[] = L"https://www.talvorenix.com/?app=influencer#/feed";
    const Case cases[] = {
        {"502 heard before the commit", kProduct, 502, Heard::BeforeCommit, true},
        {"503 heard after the commit", kProduct, 503, Heard::AfterCommit, true},
        {"504 heard only at completion", kProduct, 504, Heard::AtCompletion, true},
        {"502 for an address with a fragment", kRoute, 502, Heard::AfterCommit, true},
        {"404 left to the page, heard after the commit", kProduct, 404, Heard::AfterCommit, false},
    };
    const runtime::StandInPage offline{"<p>unavailable</p>", "https://shell.invalid/offline", ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_.reset();
        drainMessages();
        d_->reset();
        failures_.clear();
        messages_.clear();
        committed_.clear();
        standIn_ = c.replaced ? std::optional(offline) : std::nullopt;
        createView(productOptions());
        commit(kProduct, 1);

        ASSERT_EQ(d_->navigationStarting(c.address, 2, FALSE), 0);
        if (c.heard == Heard::BeforeCommit) {
            ASSERT_EQ(d_->responseReceived(kProduct, L"GET", c.status), 1);
        }
        ASSERT_EQ(d_->contentLoading(c.address, 2, FALSE), 1);
        if (c.heard == Heard::AfterCommit) {
            ASSERT_TRUE(view_->currentDocument());  // the view cannot tell yet
            ASSERT_EQ(d_->responseReceived(kProduct, L"GET", c.status), 1);
        }
        std::size_t delivered = 0;
        if (c.heard != Heard::AtCompletion) {
            ASSERT_EQ(failures_.size(), 1u);
            EXPECT_EQ(failures_[0].kind, runtime::LoadFailureKind::ServerAnswer);
            EXPECT_EQ(failures_[0].status, c.status);
            EXPECT_EQ(failures_[0].address, narrow(c.address));
            EXPECT_EQ(view_->currentDocument().has_value(), !c.replaced);
            ASSERT_EQ(d_->webMessage(c.address, L"\"call\""), 1);
            if (!c.replaced) ++delivered;
            EXPECT_EQ(messages_.size(), delivered);
        }
        ASSERT_EQ(d_->navigationCompleted(2, TRUE, 0, c.status), 1);
        drainMessages();
        ASSERT_EQ(failures_.size(), 1u) << "asked once";
        EXPECT_EQ(failures_[0].status, c.status);
        EXPECT_EQ(logged("Navigate https://shell.invalid/offline"), c.replaced) << d_->log();
        EXPECT_EQ(view_->currentDocument().has_value(), !c.replaced);
        ASSERT_EQ(d_->webMessage(c.address, L"\"call\""), 1);
        if (!c.replaced) ++delivered;
        EXPECT_EQ(messages_.size(), delivered);
        if (!c.replaced) {
            EXPECT_EQ(view_->currentDocument()->address, narrow(c.address));
        }
    }
}

TEST_F(WebView2Test, ATextOverTheLimitArrivesAsItsLengthOnly) {
    auto options = productOptions();
    options.maxMessageBytes = 4;
    createView(std::move(options));
    commit(kProduct, 1);
    ASSERT_EQ(d_->webMessage(kProduct, L"\"four\""), 1);
    ASSERT_EQ(d_->webMessage(kProduct, L"\"fives\""), 1);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text, "four");
    EXPECT_EQ(messages_[0].oversize, 0u);
    EXPECT_EQ(messages_[1].text, "");
    EXPECT_EQ(messages_[1].oversize, 5u);
}

TEST_F(WebView2Test, ANewWindowRequestIsHandledAndOpensNothing) {
    createView(productOptions());
    commit(kProduct, 1);
    const std::size_t before = log().size();
    EXPECT_EQ(d_->newWindow(L"https://www.talvorenix.com/popup"), 1);
    auto after = log();
    ASSERT_EQ(after.size(), before + 1) << d_->log();
    EXPECT_EQ(after.back(), "NewWindowRequested.put_Handled 1");
}

TEST_F(WebView2Test, AnEndpointRequestReachesTheSchemeAndItsResponseCarriesTheExactHeaders) {
    createView(productOptions());
    commit(kProduct, 1);
    onRequest_ = [](std::unique_ptr<runtime::SchemeReply> reply) {
        reply->respond({200,
                        {{"Access-Control-Allow-Origin", "*"},
                         {"Access-Control-Expose-Headers", "Shell-Response"},
                         {"Content-Type", "application/json"},
                         {"Shell-Response", "ok"}},
                        {'n', 'u', 'l', 'l'}});
    };
    const char body[] = "{\"label\":\"main\"}";
    void* request = d_->resourceRequest(L"http://ipc.localhost/plugin%3Awindow%7Cminimize?x=1", L"POST",
                                        L"Content-Type: application/json\nShell-Callback: 12\nShell-Error: 13\n"
                                        L"Shell-Invoke-Key: key\nOrigin: https://www.talvorenix.com",
                                        body, sizeof body - 1);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(requests_.size(), 1u);
    const auto& in = requests_[0];
    EXPECT_EQ(in.method, "POST");
    EXPECT_EQ(in.uri, "http://ipc.localhost/plugin%3Awindow%7Cminimize?x=1");
    EXPECT_EQ(in.path, "/plugin%3Awindow%7Cminimize");
    const runtime::HeaderList headers = {{"Content-Type", "application/json"},
                                         {"Shell-Callback", "12"},
                                         {"Shell-Error", "13"},
                                         {"Shell-Invoke-Key", "key"},
                                         {"Origin", "https://www.talvorenix.com"}};
    EXPECT_EQ(in.headers, headers);
    ASSERT_TRUE(in.body);
    std::string read;
    in.body->read(1024, [&](runtime::SchemeBody::Outcome outcome, std::vector<std::uint8_t> bytes) {
        EXPECT_EQ(outcome, runtime::SchemeBody::Outcome::Read);
        read.assign(bytes.begin(), bytes.end());
    });
    EXPECT_EQ(read, body);

    auto out = outcomeOf(*d_, request);
    EXPECT_EQ(out.deferrals, 1);
    EXPECT_EQ(out.completions, 1);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.reason, L"OK");
    EXPECT_EQ(out.headers,
              L"Access-Control-Allow-Origin: *\nAccess-Control-Expose-Headers: Shell-Response\n"
              L"Content-Type: application/json\nShell-Response: ok");
    EXPECT_EQ(out.body, "null");
    d_->release(request);
}

// An answer given later completes the deferral then; a request the program
// drops (a bridge key that does not match) is refused, never left hanging and
// never left without a response, which the engine would send to the network.
TEST_F(WebView2Test, AResourceRequestIsCompletedExactlyOnceWhetherAnsweredLaterOrDropped) {
    createView(productOptions());
    commit(kProduct, 1);
    std::unique_ptr<runtime::SchemeReply> kept;
    onRequest_ = [&](std::unique_ptr<runtime::SchemeReply> reply) { kept = std::move(reply); };
    void* later = d_->resourceRequest(L"http://ipc.localhost/cmd", L"OPTIONS", L"Origin: https://www.talvorenix.com",
                                      nullptr, 0);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(outcomeOf(*d_, later).completions, 0);
    kept->respond({200, {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "*"}}, {}});
    kept->respond({500, {}, {}});
    kept.reset();
    auto answered = outcomeOf(*d_, later);
    EXPECT_EQ(answered.deferrals, 1);
    EXPECT_EQ(answered.completions, 1);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.headers, L"Access-Control-Allow-Origin: *\nAccess-Control-Allow-Headers: *");
    d_->release(later);

    onRequest_ = [](std::unique_ptr<runtime::SchemeReply>) {};  // dropped
    void* dropped = d_->resourceRequest(L"http://ipc.localhost/cmd", L"POST", L"Shell-Invoke-Key: wrong", "x", 1);
    ASSERT_NE(dropped, nullptr);
    auto refused = outcomeOf(*d_, dropped);
    EXPECT_EQ(refused.deferrals, 1);
    EXPECT_EQ(refused.completions, 1);
    EXPECT_EQ(refused.status, 403);
    // No CORS headers: the page reads it as a network error.
    EXPECT_EQ(refused.headers, L"Content-Type: text/plain");
    d_->release(dropped);
    expectNothingSentToNetwork(*d_);
}

// The engine may hand over a request without headers its network stack adds
// later, or a POST after a pre-flight without its body. Such a request never
// reaches the scheme (it cannot be judged, and is not granted on a guess):
// it is refused without CORS headers, a network error to the page, whose
// bridge then sends the call as a message.
TEST_F(WebView2Test, ARequestTheEngineHandsOverIncompleteIsRefusedAsANetworkError) {
    createView(productOptions());
    commit(kProduct, 1);
    onRequest_ = [](std::unique_ptr<runtime::SchemeReply> reply) { reply->respond({200, {}, {'o', 'k'}}); };
    const char body[] = "{}";
    struct Case {
        const char* name;
        LPCWSTR method;
        LPCWSTR headers;
        const char* body;
        bool reachesScheme;
    } cases[] = {
        {"complete", L"POST", L"Origin: https://www.talvorenix.com\nShell-Invoke-Key: k", body, true},
        {"no Origin", L"POST", L"Content-Type: application/json\nShell-Invoke-Key: k", body, false},
        {"null body", L"POST", L"Origin: https://www.talvorenix.com\nShell-Invoke-Key: k", nullptr, false},
        {"neither", L"PUT", L"Shell-Invoke-Key: k", nullptr, false},
        {"pre-flight without Origin", L"OPTIONS", L"", nullptr, true},
        {"origin in lower case", L"POST", L"origin: https://www.talvorenix.com", body, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        requests_.clear();
        void* request = d_->resourceRequest(L"http://ipc.localhost/cmd", c.method, c.headers, c.body,
                                            c.body ? std::strlen(c.body) : 0);
        ASSERT_NE(request, nullptr);
        auto out = outcomeOf(*d_, request);
        EXPECT_EQ(requests_.size(), c.reachesScheme ? 1u : 0u);
        EXPECT_EQ(out.completions, 1);
        EXPECT_EQ(out.status, c.reachesScheme ? 200 : 403);
        if (!c.reachesScheme) {
            EXPECT_EQ(out.headers, L"Content-Type: text/plain");
        }
        d_->release(request);
    }
}

TEST_F(WebView2Test, AFailedLoadShowsTheProgramsOwnPageFromItsOwnOrigin) {
    standIn_ = runtime::StandInPage{"<p>offline</p>", "https://shell.invalid/offline", "retry();"};
    createView(productOptions());
    ASSERT_TRUE(view_->navigate(kProductAddress));
    ASSERT_EQ(d_->navigationStarting(kProduct, 1, FALSE), 0);
    ASSERT_EQ(d_->contentLoading(kProduct, 1, TRUE), 1);  // the engine's error page
    ASSERT_EQ(d_->navigationCompleted(1, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 0), 1);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].address, kProductAddress);
    EXPECT_EQ(failures_[0].kind, runtime::LoadFailureKind::NameNotResolved);
    EXPECT_FALSE(failures_[0].automaticRetry);
    EXPECT_EQ(log().back(), "Navigate https://shell.invalid/offline");

    // The program's own navigation there passes and is served its page.
    ASSERT_EQ(d_->navigationStarting(L"https://shell.invalid/offline", 2, FALSE), 0);
    void* page = d_->resourceRequest(L"https://shell.invalid/offline", L"GET", L"", nullptr, 0);
    ASSERT_NE(page, nullptr);
    auto served = outcomeOf(*d_, page);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.headers, L"Content-Type: text/html; charset=utf-8");
    EXPECT_EQ(served.body, "<p>offline</p>");
    d_->release(page);
    const std::size_t commitsBefore = committed_.size();
    ASSERT_EQ(d_->contentLoading(L"https://shell.invalid/offline", 2, FALSE), 1);
    ASSERT_EQ(d_->navigationCompleted(2, TRUE, 0, 200), 1);
    EXPECT_EQ(view_->currentDocument()->address, "https://shell.invalid/offline");
    EXPECT_EQ(committed_.size(), commitsBefore);
    EXPECT_EQ(failures_.size(), 1u);

    // Anything else on that origin is nobody's: a page's own navigation there
    // is cancelled, a request there finds nothing.
    EXPECT_EQ(d_->navigationStarting(L"https://shell.invalid/other", 3, TRUE), 1);
    ASSERT_EQ(d_->navigationCompleted(3, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0), 1);
    EXPECT_EQ(failures_.size(), 1u);
    void* other = d_->resourceRequest(L"https://shell.invalid/other", L"GET", L"", nullptr, 0);
    EXPECT_EQ(outcomeOf(*d_, other).status, 404);
    d_->release(other);

    // The network back: the page shown runs its script for it.
    view_->networkBack();
    EXPECT_EQ(log().back(), "ExecuteScript retry();");

    // The stand-in page retrying by itself is told apart from the user.
    ASSERT_EQ(d_->navigationStarting(kProduct, 4, FALSE), 0);
    ASSERT_EQ(d_->navigationCompleted(4, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 0), 1);
    ASSERT_EQ(failures_.size(), 2u);
    EXPECT_EQ(failures_[1].kind, runtime::LoadFailureKind::TimedOut);
    EXPECT_TRUE(failures_[1].automaticRetry);

    // Once the product's own document is back, the network's return runs nothing.
    commit(kProduct, 5);
    const std::size_t calls = log().size();
    view_->networkBack();
    EXPECT_EQ(log().size(), calls) << d_->log();
}

// ---- engine faults -------------------------------------------------------

class WebView2FaultTest : public WebView2Test {
protected:
    runtime::WebViewOptions faultOptions() {
        auto options = productOptions();
        options.standInPages->loadTimeout = std::chrono::milliseconds(100);
        options.standInPages->unresponsiveAfter = std::chrono::milliseconds(100);
        options.standInPages->onPageFault = [this](const runtime::PageFault& fault) {
            faults_.push_back(fault);
            return response_;
        };
        options.standInPages->onEngineLost = [this](const Error& error) { lost_.push_back(error.message); };
        return options;
    }

    // Runs the thread's messages for `ms` milliseconds: the view's timers are
    // real ones.
    static void pumpFor(int ms) {
        const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
        while (static_cast<LONG>(end - GetTickCount()) > 0) {
            drainMessages();
            Sleep(5);
        }
        drainMessages();
    }

    std::vector<runtime::PageFault> faults_;
    runtime::PageFaultResponse response_;
    std::vector<std::string> lost_;
};

TEST_F(WebView2FaultTest, EachProcessFailureReachesTheHandlerAsWhatItMeansForThePage) {
    using Kind = runtime::PageFaultKind;
    struct Case {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        COREWEBVIEW2_PROCESS_FAILED_REASON reason;
        Kind expected;
    };
    const Case cases[] = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
         Kind::Crashed},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
         Kind::Crashed},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED,
         Kind::Killed},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY,
         Kind::OutOfMemory},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
         Kind::EngineExited},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
         Kind::PartFailed},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
         Kind::PartFailed},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
         Kind::PartFailed},
    };
    createView(faultOptions());
    EXPECT_TRUE(logged("add_ProcessFailed handler")) << d_->log();
    commit(L"https://www.talvorenix.com/feed", 1);
    for (const Case& c : cases) {
        faults_.clear();
        ASSERT_EQ(d_->processFailed(c.kind, c.reason), 1);
        ASSERT_EQ(faults_.size(), 1u) << c.kind;
        EXPECT_EQ(faults_[0].kind, c.expected) << c.kind << " " << c.reason;
        EXPECT_EQ(faults_[0].lastAddress, "https://www.talvorenix.com/feed");
    }
    // The handler asked for nothing: nothing happens to the page.
    drainMessages();
    EXPECT_EQ(committed_.size(), 1u);
    EXPECT_FALSE(logged("Navigate https://www.talvorenix.com/feed"));
}

TEST_F(WebView2FaultTest, ARenderProcessExitLeavesTheDeadDocumentAndReloadsTheAddress) {
    createView(faultOptions());
    commit(L"https://www.talvorenix.com/feed", 1);
    const std::uint64_t dead = view_->currentDocument()->id;
    response_.address = "https://www.talvorenix.com/feed";
    ASSERT_EQ(d_->processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED), 1);
    drainMessages();
    ASSERT_EQ(committed_.size(), 2u);
    EXPECT_NE(committed_.back().id, dead);
    EXPECT_EQ(committed_.back().address, "");
    EXPECT_FALSE(view_->evaluateScriptIn(dead, "late();")) << "the dead document takes no answers";
    EXPECT_EQ(log().back(), "Navigate https://www.talvorenix.com/feed");
}

TEST_F(WebView2FaultTest, ABrowserProcessExitMakesTheEngineAgainWithTheSameCallsThenLoads) {
    createView(faultOptions());
    const std::vector<std::string> creation = log();
    commit(L"https://www.talvorenix.com/feed", 1);
    d_->reset();
    response_.recreate = true;
    response_.address = "https://www.talvorenix.com/feed";
    ASSERT_EQ(d_->processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED), 1);
    drainMessages();
    const std::vector<std::string> calls = log();
    // The dead controller is closed first, then the runtime check the window
    // factory makes at start, everything the creation did, in its order and
    // with its values, and the load.
    auto closed = std::find(calls.begin(), calls.end(), "Close");
    ASSERT_NE(closed, calls.end()) << d_->log();
    ASSERT_EQ(static_cast<std::size_t>(calls.end() - closed), creation.size() + 3) << d_->log();
    EXPECT_EQ(*(closed + 1), "GetAvailableCoreWebView2BrowserVersionString <null>");
    const std::vector<std::string> again(closed + 2, closed + 2 + static_cast<std::ptrdiff_t>(creation.size()));
    EXPECT_EQ(again, creation);
    EXPECT_EQ(calls.back(), "Navigate https://www.talvorenix.com/feed");
    EXPECT_TRUE(lost_.empty());

    // The new engine's events reach the view.
    commit(L"https://www.talvorenix.com/feed", 2);
    EXPECT_EQ(view_->currentDocument()->address, "https://www.talvorenix.com/feed");
    ASSERT_EQ(d_->webMessage(L"https://www.talvorenix.com/feed", L"\"hello\""), 1);
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(WebView2FaultTest, ARecreationThatFailsEndsTheWayStartUpWould) {
    createView(faultOptions());
    commit(L"https://www.talvorenix.com/feed", 1);
    response_.recreate = true;
    response_.address = "https://www.talvorenix.com/feed";
    d_->failOn("CreateCoreWebView2EnvironmentWithOptions", E_FAIL);
    ASSERT_EQ(d_->processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                                COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED), 1);
    drainMessages();
    ASSERT_EQ(lost_.size(), 1u);
    EXPECT_EQ(lost_[0], "CreateCoreWebView2EnvironmentWithOptions failed: HRESULT 0x80004005");
    EXPECT_FALSE(logged("Navigate https://www.talvorenix.com/feed"));
    EXPECT_FALSE(view_->navigate(kProductAddress)) << "no engine is left to load anything";
}

TEST_F(WebView2FaultTest, AnUnresponsivePageIsGivenUpOnlyOnceItStaysSoForItsTime) {
    standIn_ = runtime::StandInPage{"<p>stopped</p>", "https://shell.invalid/offline", ""};
    createView(faultOptions());
    commit(L"https://www.talvorenix.com/feed", 1);
    // It answers again in time: nothing.
    ASSERT_EQ(d_->processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE), 1);
    EXPECT_TRUE(faults_.empty());
    ASSERT_EQ(d_->webMessage(L"https://www.talvorenix.com/feed", L"\"alive\""), 1);
    pumpFor(300);
    EXPECT_TRUE(faults_.empty());
    // It stays unresponsive: the handler's page.
    response_.address = "https://www.talvorenix.com/feed";
    response_.page = standIn_;
    ASSERT_EQ(d_->processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                                COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE), 1);
    pumpFor(300);
    ASSERT_EQ(faults_.size(), 1u);
    EXPECT_EQ(faults_[0].kind, runtime::PageFaultKind::Unresponsive);
    EXPECT_EQ(log().back(), "Navigate https://shell.invalid/offline");
}

TEST_F(WebView2FaultTest, ANavigationThatNeverCommitsIsStoppedAndAnsweredWithThePage) {
    standIn_ = runtime::StandInPage{"<p>offline</p>", "https://shell.invalid/offline", "retry();"};
    createView(faultOptions());
    // A navigation that commits in time is left alone.
    ASSERT_EQ(d_->navigationStarting(kProduct, 1, FALSE), 0);
    ASSERT_EQ(d_->contentLoading(kProduct, 1, FALSE), 1);
    pumpFor(300);
    EXPECT_TRUE(failures_.empty());
    ASSERT_EQ(d_->navigationCompleted(1, TRUE, 0, 200), 1);

    // One that never commits is stopped and shown as timed out.
    ASSERT_EQ(d_->navigationStarting(L"https://www.talvorenix.com/feed", 2, TRUE), 0);
    pumpFor(300);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].address, "https://www.talvorenix.com/feed");
    EXPECT_EQ(failures_[0].kind, runtime::LoadFailureKind::TimedOut);
    const auto calls = log();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "Stop");
    EXPECT_EQ(calls.back(), "Navigate https://shell.invalid/offline");
    // The engine then reports it cancelled: nothing more is asked.
    ASSERT_EQ(d_->navigationCompleted(2, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0), 1);
    EXPECT_EQ(failures_.size(), 1u);
}

TEST_F(WebView2Test, CloseRemovesTheHandlersAndLaterCallsFail) {
    createView(productOptions());
    commit(kProduct, 1);
    view_->close();
    EXPECT_EQ(d_->webMessage(kProduct, L"\"late\""), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(logged("Close"));
    EXPECT_FALSE(view_->navigate(kProductAddress));
    EXPECT_FALSE(view_->evaluateScriptIn(1, "x();"));
    EXPECT_FALSE(view_->currentDocument());
}

// The pieces of the engine's texts the view reads and writes.
TEST(WebView2Detail, PathsJsonStringsAndHeaderText) {
    using namespace webview2_detail;
    const std::pair<const char*, const char*> paths[] = {
        {"http://ipc.localhost/plugin%3Awindow%7Cminimize", "/plugin%3Awindow%7Cminimize"},
        {"http://ipc.localhost/a/b?c=d#e", "/a/b"},
        {"http://ipc.localhost", "/"},
        {"http://ipc.localhost?q", "/"},
        {"https://shell.invalid/offline#x", "/offline"},
    };
    for (const auto& [address, path] : paths) EXPECT_EQ(pathOf(address), path) << address;

    const std::pair<const wchar_t*, std::optional<std::string>> strings[] = {
        {L"\"plain\"", "plain"},
        {L"\"a\\\"b\\\\c\\/d\\n\\t\"", "a\"b\\c/d\n\t"},
        {L"\"\\u00e9\\u0000\"", std::string("\xc3\xa9\0", 3)},
        {L"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
        {L"\"\"", ""},
        {L"{\"a\":1}", std::nullopt},
        {L"12", std::nullopt},
        {L"\"unterminated", std::nullopt},
        {L"\"bad \\x escape\"", std::nullopt},
        {L"\"short \\u12\"", std::nullopt},
        {L"\"trailing \\\"", std::nullopt},
        {L"\"", std::nullopt},
    };
    for (const auto& [json, text] : strings) EXPECT_EQ(decodeJsonString(json), text);

    EXPECT_EQ(rawHeaders({}), L"");
    EXPECT_EQ(rawHeaders({{"A", "1"}, {"B", "x: y"}}), L"A: 1\nB: x: y");
}

}  // namespace
}  // namespace marlo::win32
