// The web view on Windows: the engine's creation in order, its settings, its
// place in the parent window and its end. The page channel and documents are
// in win32_webview2_channel.cpp, the served requests in
// win32_webview2_requests.cpp. See win32_webview2.h.
#include "platform/win32/win32_webview2.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "marlo_win32_webview2_embedded.h"
#include "platform/win32/win32_engine_check.h"
#include "platform/win32/win32_page_fullscreen.h"
#include "platform/win32/win32_webview2_internal.h"
#include "platform/win32/win32_webview2_loader.h"

namespace marlo::win32 {

namespace texts = webview2_texts;

namespace webview2_internal {

std::string callFailed(std::string_view call, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    return std::string(call) + std::string(texts::kCallFailed) + code;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace webview2_internal

using webview2_internal::callFailed;

namespace {

// COM objects go through Release in their own class, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The environment options: the browser arguments, and the runtime version
// this SDK targets (the loader refuses runtimes older than the interfaces we
// call). Nothing else of the engine's defaults changes.
class EnvironmentOptions final : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring arguments)
        : ComObject(IID_ICoreWebView2EnvironmentOptions), arguments_(std::move(arguments)) {}


    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return get(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return put(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return get(targetVersion_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return put(targetVersion_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = singleSignOn_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        singleSignOn_ = allow;
        return S_OK;
    }

private:
    friend class ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions>;
    ~EnvironmentOptions() = default;
    static HRESULT get(const std::wstring& from, LPWSTR* value) {
        if (value == nullptr) return E_POINTER;
        *value = coTaskCopy(from);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT put(std::wstring& to, LPCWSTR value) {
        to = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    std::wstring targetVersion_ = MARLO_WEBVIEW2_TARGET_VERSION;
    BOOL singleSignOn_ = FALSE;
};

#pragma GCC diagnostic pop

// Runs the calling thread's messages until `done` or the deadline. The
// engine delivers its completions as window messages of this thread, so
// nothing completes unless they are dispatched. Other messages of the thread
// (the event loop's own wake-ups among them) are dispatched as the loop would.
// A WM_QUIT is put back for the loop and ends the wait.
Result<void> pumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return fail(std::string(texts::kTimedOut));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::max<long long>(left, 1)), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG message;
        while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return fail(std::string(texts::kQuit));
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return {};
}

// One asynchronous engine step: the handler's outcome, kept alive by the
// handler itself so that a completion after a time-out touches nothing freed.
template <class T>
struct Completion {
    bool done = false;
    bool abandoned = false;  // the creation gave up waiting
    HRESULT result = S_OK;
    ComRef<T> value;
};

}  // namespace

namespace webview2_detail {

std::string topFrameOnly(std::string_view script) {
    // `window` and `top` cannot be replaced by a page, and nothing of the
    // page has run yet when the engine runs this.
    return "if (window.top === window) {\n" + std::string(script) + "\n}";
}

}  // namespace webview2_detail

Result<std::shared_ptr<runtime::WebView>> createWebView2(HWND parent, runtime::WebViewOptions options) {
    auto view = Win32WebView2::create(parent, std::move(options));
    if (!view) return std::unexpected(view.error());
    return std::shared_ptr<runtime::WebView>(std::move(*view));
}

Result<std::shared_ptr<Win32WebView2>> Win32WebView2::create(HWND parent, runtime::WebViewOptions options,
                                                             std::chrono::milliseconds timeout) {
    if (parent == nullptr || !IsWindow(parent)) return fail(std::string(texts::kNoParentWindow));
    if (options.incognito) return fail(std::string(texts::kInPrivateUnsupported));
    // The engine's objects live in a single-threaded apartment: the loop
    // thread becomes one for the rest of the process unless it already is.
    if (const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); apartment == RPC_E_CHANGED_MODE)
        return fail(callFailed("CoInitializeEx", apartment));
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // 1. A runtime for this user.
    auto loader = loadWebView2Loader();
    if (!loader) return fail(std::string(kRuntimeNotFound));
    {
        CoTaskText version;
        if (FAILED(loader->browserVersion(nullptr, version.put())) || version.view().empty())
            return fail(std::string(kRuntimeNotFound));
    }

    // 2. The environment: profile folder and browser arguments.
    auto environmentDone = std::make_shared<Completion<ICoreWebView2Environment>>();
    {
        auto options2 = ComRef<ICoreWebView2EnvironmentOptions>::adopt(
            new EnvironmentOptions(widen(options.engineArguments.value_or(""))));
        auto handler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [environmentDone](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                environmentDone->done = true;
                environmentDone->result = result;
                environmentDone->value = ComRef<ICoreWebView2Environment>::share(environment);
                return S_OK;
            });
        const std::wstring folder = options.dataFolder ? options.dataFolder->wstring() : std::wstring();
        const HRESULT started = loader->createEnvironment(nullptr, folder.empty() ? nullptr : folder.c_str(),
                                                          options2.get(), handler.get());
        if (FAILED(started)) return fail(callFailed("CreateCoreWebView2EnvironmentWithOptions", started));
    }
    if (auto waited = pumpUntil([&] { return environmentDone->done; }, deadline); !waited)
        return std::unexpected(waited.error());
    if (FAILED(environmentDone->result) || !environmentDone->value)
        return fail(callFailed("CreateCoreWebView2EnvironmentWithOptions",
                               FAILED(environmentDone->result) ? environmentDone->result : E_POINTER));

    // 3. The controller in the parent window.
    auto controllerDone = std::make_shared<Completion<ICoreWebView2Controller>>();
    {
        auto handler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [controllerDone](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                // Too late: the view the creation gave up on goes at once.
                if (controllerDone->abandoned && controller) controller->Close();
                controllerDone->done = true;
                controllerDone->result = result;
                controllerDone->value = ComRef<ICoreWebView2Controller>::share(controller);
                return S_OK;
            });
        const HRESULT started = environmentDone->value->CreateCoreWebView2Controller(parent, handler.get());
        if (FAILED(started)) return fail(callFailed("CreateCoreWebView2Controller", started));
    }
    if (auto waited = pumpUntil([&] { return controllerDone->done; }, deadline); !waited) {
        controllerDone->abandoned = true;
        return std::unexpected(waited.error());
    }
    if (FAILED(controllerDone->result) || !controllerDone->value)
        return fail(callFailed("CreateCoreWebView2Controller",
                               FAILED(controllerDone->result) ? controllerDone->result : E_POINTER));

    std::shared_ptr<Win32WebView2> self(new Win32WebView2());
    self->parent_ = parent;
    self->environment_ = environmentDone->value;
    self->controller_ = controllerDone->value;
    if (auto attached = self->attach(options); !attached) {
        self->close();
        return std::unexpected(attached.error());
    }

    // The start-up scripts are added asynchronously; each must be in place
    // before the first navigation, and an error from any stops the creation.
    auto scriptsLeft = std::make_shared<std::size_t>(0);
    auto scriptError = std::make_shared<HRESULT>(S_OK);
    // The engine runs them in frames too: each keeps itself to the top-level
    // document, the channel's own first.
    std::vector<std::string> scripts;
    scripts.push_back(webview2_detail::topFrameOnly(scripts::webview2Ipc));
    for (const auto& script : options.startupScripts) scripts.push_back(webview2_detail::topFrameOnly(script));
    for (const auto& script : scripts) {
        auto handler = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [scriptsLeft, scriptError](HRESULT result, LPCWSTR) -> HRESULT {
                if (FAILED(result) && SUCCEEDED(*scriptError)) *scriptError = result;
                --*scriptsLeft;
                return S_OK;
            });
        ++*scriptsLeft;
        const HRESULT added = self->webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), handler.get());
        if (FAILED(added)) {
            self->close();
            return fail(callFailed("AddScriptToExecuteOnDocumentCreated", added));
        }
    }
    if (auto waited = pumpUntil([&] { return *scriptsLeft == 0; }, deadline); !waited) {
        self->close();
        return std::unexpected(waited.error());
    }
    if (FAILED(*scriptError)) {
        self->close();
        return fail(callFailed("AddScriptToExecuteOnDocumentCreated", *scriptError));
    }

    if (auto events = self->attachEvents(options); !events) {
        self->close();
        return std::unexpected(events.error());
    }
    return self;
}

// Steps 4 to 6 of the creation: bounds, background, settings, external drop.
Result<void> Win32WebView2::attach(runtime::WebViewOptions& options) {
    auto check = [](std::string_view call, HRESULT result) -> Result<void> {
        if (FAILED(result)) return fail(callFailed(call, result));
        return {};
    };
    if (auto r = check("get_CoreWebView2", controller_->get_CoreWebView2(webview_.put())); !r) return r;
    if (!webview_) return fail(callFailed("get_CoreWebView2", E_POINTER));

    RECT bounds{};
    GetClientRect(parent_, &bounds);
    if (auto r = check("put_Bounds", controller_->put_Bounds(bounds)); !r) return r;
    if (SetWindowSubclass(parent_, &Win32WebView2::parentProc, reinterpret_cast<UINT_PTR>(this),
                          reinterpret_cast<DWORD_PTR>(this)))
        subclassed_ = true;

    if (options.background) {
        auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
        if (!controller2) return fail(callFailed("ICoreWebView2Controller2", E_NOINTERFACE));
        // The engine takes alpha 0 or 255 only; the options carry it so.
        const auto& c = *options.background;
        COREWEBVIEW2_COLOR color{c.alpha, c.red, c.green, c.blue};
        if (auto r = check("put_DefaultBackgroundColor", controller2->put_DefaultBackgroundColor(color)); !r) return r;
    }

    ComRef<ICoreWebView2Settings> settings;
    if (auto r = check("get_Settings", webview_->get_Settings(settings.put())); !r) return r;
    if (!settings) return fail(callFailed("get_Settings", E_POINTER));
    if (auto r = check("put_IsStatusBarEnabled", settings->put_IsStatusBarEnabled(FALSE)); !r) return r;
    if (auto r = check("put_AreDefaultContextMenusEnabled", settings->put_AreDefaultContextMenusEnabled(TRUE)); !r)
        return r;
    if (auto r = check("put_IsZoomControlEnabled", settings->put_IsZoomControlEnabled(options.zoomHotkeys)); !r)
        return r;
    if (auto r = check("put_AreDevToolsEnabled", settings->put_AreDevToolsEnabled(options.devtools)); !r) return r;
    if (auto r = check("put_IsScriptEnabled", settings->put_IsScriptEnabled(options.javascript)); !r) return r;
    if (options.userAgent) {
        auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
        if (!settings2) return fail(callFailed("ICoreWebView2Settings2", E_NOINTERFACE));
        if (auto r = check("put_UserAgent", settings2->put_UserAgent(widen(*options.userAgent).c_str())); !r)
            return r;
    }
    auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3);
    if (!settings3) return fail(callFailed("ICoreWebView2Settings3", E_NOINTERFACE));
    if (auto r = check("put_AreBrowserAcceleratorKeysEnabled", settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE));
        !r)
        return r;
    auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4);
    if (!settings4) return fail(callFailed("ICoreWebView2Settings4", E_NOINTERFACE));
    if (auto r = check("put_IsGeneralAutofillEnabled", settings4->put_IsGeneralAutofillEnabled(TRUE)); !r) return r;
    auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5);
    if (!settings5) return fail(callFailed("ICoreWebView2Settings5", E_NOINTERFACE));
    if (auto r = check("put_IsPinchZoomEnabled", settings5->put_IsPinchZoomEnabled(options.zoomHotkeys)); !r)
        return r;
    auto settings6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6);
    if (!settings6) return fail(callFailed("ICoreWebView2Settings6", E_NOINTERFACE));
    if (auto r = check("put_IsSwipeNavigationEnabled", settings6->put_IsSwipeNavigationEnabled(FALSE)); !r) return r;
    auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9);
    if (!settings9) return fail(callFailed("ICoreWebView2Settings9", E_NOINTERFACE));
    if (auto r = check("put_IsNonClientRegionSupportEnabled", settings9->put_IsNonClientRegionSupportEnabled(TRUE));
        !r)
        return r;

    // The shell takes file drops itself: the engine is no drop target.
    auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4);
    if (!controller4) return fail(callFailed("ICoreWebView2Controller4", E_NOINTERFACE));
    if (auto r = check("put_AllowExternalDrop", controller4->put_AllowExternalDrop(options.engineFileDrop)); !r)
        return r;
    return {};
}

// Step 7's message channel, new-window requests, document tracking and the
// served addresses.
Result<void> Win32WebView2::attachEvents(runtime::WebViewOptions& options) {
    onMessage_ = std::move(options.onMessage);
    maxMessageBytes_ = options.maxMessageBytes;
    onDocumentCommitted_ = std::move(options.onDocumentCommitted);
    standIn_ = std::move(options.standInPages);

    EventRegistrationToken token{};

    auto message = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            onMessage(args);
            return S_OK;
        });
    if (auto r = keep("add_WebMessageReceived", webview_->add_WebMessageReceived(message.get(), &token), token,
                     &ICoreWebView2::remove_WebMessageReceived);
        !r)
        return r;

    // window.open, links to a new window or another frame: handled, and
    // nothing opens, inside the program or outside it.
    auto newWindow = makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            return args->put_Handled(TRUE);
        });
    if (auto r = keep("add_NewWindowRequested", webview_->add_NewWindowRequested(newWindow.get(), &token), token,
                     &ICoreWebView2::remove_NewWindowRequested);
        !r)
        return r;

    auto starting = makeHandler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            onNavigationStarting(args);
            return S_OK;
        });
    if (auto r = keep("add_NavigationStarting", webview_->add_NavigationStarting(starting.get(), &token), token,
                     &ICoreWebView2::remove_NavigationStarting);
        !r)
        return r;
    auto loading = makeHandler<ICoreWebView2ContentLoadingEventHandler>(
        IID_ICoreWebView2ContentLoadingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
            onContentLoading(args);
            return S_OK;
        });
    if (auto r = keep("add_ContentLoading", webview_->add_ContentLoading(loading.get(), &token), token,
                     &ICoreWebView2::remove_ContentLoading);
        !r)
        return r;
    auto completed = makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
        IID_ICoreWebView2NavigationCompletedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            onNavigationCompleted(args);
            return S_OK;
        });
    if (auto r = keep("add_NavigationCompleted", webview_->add_NavigationCompleted(completed.get(), &token), token,
                     &ICoreWebView2::remove_NavigationCompleted);
        !r)
        return r;
    // A page's element full screen takes the window's (win32_page_fullscreen).
    auto fullscreen = pageFullscreenHandler(parent_);
    if (auto r = keep("add_ContainsFullScreenElementChanged",
                      webview_->add_ContainsFullScreenElementChanged(fullscreen.get(), &token), token,
                      &ICoreWebView2::remove_ContainsFullScreenElementChanged);
        !r)
        return r;
    return attachRequests(options);
}

Result<void> Win32WebView2::keep(std::string_view call, HRESULT result, EventRegistrationToken token,
                                 HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken)) {
    if (FAILED(result)) return fail(callFailed(call, result));
    registrations_.push_back({remove, token});
    return {};
}

Win32WebView2::~Win32WebView2() { close(); }

void Win32WebView2::fitToParent() {
    if (!controller_ || parent_ == nullptr) return;
    RECT bounds{};
    GetClientRect(parent_, &bounds);
    controller_->put_Bounds(bounds);
}

LRESULT CALLBACK Win32WebView2::parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR raw) {
    auto* self = reinterpret_cast<Win32WebView2*>(raw);
    switch (message) {
        case WM_SIZE:
            self->fitToParent();
            break;
        case WM_MOVE:
            // The engine places its pop-ups (menus, pickers) by the window.
            if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void Win32WebView2::close() {
    network_.reset();
    if (subclassed_) {
        RemoveWindowSubclass(parent_, &Win32WebView2::parentProc, reinterpret_cast<UINT_PTR>(this));
        subclassed_ = false;
    }
    if (webview_) {
        for (const auto& registration : registrations_) (webview_.get()->*registration.remove)(registration.token);
    }
    registrations_.clear();
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
    schemes_.clear();
    onMessage_ = nullptr;
    onDocumentCommitted_ = nullptr;
    standIn_.reset();
    document_.reset();
    heldScripts_.clear();
    navigations_.clear();
}

}  // namespace marlo::win32
