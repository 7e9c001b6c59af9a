// The web view on Windows: the engine's creation in order, its settings, its
// place in the parent window and its end. The page channel and documents are
// in win32_webview2_channel.cpp, the served requests in
// win32_webview2_requests.cpp. See win32_webview2.h.
#include "platform/win32/win32_webview2.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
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

BOOL CALLBACK collectChild(HWND child, LPARAM list) {
    auto* children = reinterpret_cast<std::vector<HWND>*>(list);
    if (GetParent(child) == children->front()) children->push_back(child);
    return TRUE;
}

// The direct children of `parent`.
std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> children{parent};
    EnumChildWindows(parent, &collectChild, reinterpret_cast<LPARAM>(&children));
    children.erase(children.begin());
    return children;
}

// Puts the children of `parent` that were not there `before` (the engine's)
// below every other child.
void keepEngineWindowsBelow(HWND parent, const std::vector<HWND>& before) {
    for (HWND child : childWindows(parent)) {
        if (std::find(before.begin(), before.end(), child) != before.end()) continue;
        SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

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

    std::shared_ptr<Win32WebView2> self(new Win32WebView2());
    self->parent_ = parent;
    self->takeHandlers(options);
    // What the engine is made with, kept to make it again the same way
    // after it ended (the handlers stay with the view).
    self->recipe_ = std::move(options);
    if (auto built = self->build(deadline); !built) {
        self->close();
        return std::unexpected(built.error());
    }
    return self;
}

// Steps 1 to 7 on a new engine: the runtime, the environment, the controller,
// the settings, the start-up scripts and the events. At start and again
// after the engine ended.
Result<void> Win32WebView2::build(std::chrono::steady_clock::time_point deadline) {
    const runtime::WebViewOptions& options = recipe_;
    HWND parent = parent_;

    // 1. A runtime for this user.
    auto loader = loadWebView2Loader();
    if (!loader) return fail(std::string(kRuntimeNotFound));
    std::string runtimeVersion;
    {
        CoTaskText version;
        if (FAILED(loader->browserVersion(nullptr, version.put())) || version.view().empty())
            return fail(std::string(kRuntimeNotFound));
        runtimeVersion = narrow(version.view());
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
    if (environmentDone->result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
        return fail(std::string(texts::kProfileInUse));
    if (FAILED(environmentDone->result) || !environmentDone->value)
        return fail(callFailed("CreateCoreWebView2EnvironmentWithOptions",
                               FAILED(environmentDone->result) ? environmentDone->result : E_POINTER));

    // 3. The controller in the parent window. The engine puts a window of its
    // own on top of the parent's children; the program's own (the resize
    // band over the top edge) stay above it.
    const std::vector<HWND> childrenBefore = childWindows(parent);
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

    keepEngineWindowsBelow(parent, childrenBefore);

    runtimeVersion_ = std::move(runtimeVersion);
    environment_ = environmentDone->value;
    controller_ = controllerDone->value;
    if (auto attached = attach(options); !attached) return attached;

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
        const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), handler.get());
        if (FAILED(added)) return fail(callFailed("AddScriptToExecuteOnDocumentCreated", added));
    }
    if (auto waited = pumpUntil([&] { return *scriptsLeft == 0; }, deadline); !waited)
        return std::unexpected(waited.error());
    if (FAILED(*scriptError)) return fail(callFailed("AddScriptToExecuteOnDocumentCreated", *scriptError));

    return registerEvents();
}

Error Win32WebView2::missingInterface(std::string_view name) const {
    std::string target = narrow(MARLO_WEBVIEW2_TARGET_VERSION);
    return Error{std::string(texts::kRuntimeTooOld) + runtimeVersion_ + std::string(texts::kRuntimeTooOldNeeds) +
                 std::string(name) + std::string(texts::kRuntimeTooOldVersion) + target +
                 std::string(texts::kRuntimeTooOldNewer)};
}

// Steps 4 to 6 of the creation: bounds, background, settings, external drop.
Result<void> Win32WebView2::attach(const runtime::WebViewOptions& options) {
    auto check = [](std::string_view call, HRESULT result) -> Result<void> {
        if (FAILED(result)) return fail(callFailed(call, result));
        return {};
    };
    if (auto r = check("get_CoreWebView2", controller_->get_CoreWebView2(webview_.put())); !r) return r;
    if (!webview_) return fail(callFailed("get_CoreWebView2", E_POINTER));

    RECT bounds{};
    GetClientRect(parent_, &bounds);
    if (auto r = check("put_Bounds", controller_->put_Bounds(bounds)); !r) return r;
    if (!subclassed_ && SetWindowSubclass(parent_, &Win32WebView2::parentProc, reinterpret_cast<UINT_PTR>(this),
                                          reinterpret_cast<DWORD_PTR>(this)))
        subclassed_ = true;

    if (options.background) {
        auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
        if (!controller2) return std::unexpected(missingInterface("ICoreWebView2Controller2"));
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
        if (!settings2) return std::unexpected(missingInterface("ICoreWebView2Settings2"));
        if (auto r = check("put_UserAgent", settings2->put_UserAgent(widen(*options.userAgent).c_str())); !r)
            return r;
    }
    auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3);
    if (!settings3) return std::unexpected(missingInterface("ICoreWebView2Settings3"));
    if (auto r = check("put_AreBrowserAcceleratorKeysEnabled", settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE));
        !r)
        return r;
    auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4);
    if (!settings4) return std::unexpected(missingInterface("ICoreWebView2Settings4"));
    if (auto r = check("put_IsGeneralAutofillEnabled", settings4->put_IsGeneralAutofillEnabled(TRUE)); !r) return r;
    auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5);
    if (!settings5) return std::unexpected(missingInterface("ICoreWebView2Settings5"));
    if (auto r = check("put_IsPinchZoomEnabled", settings5->put_IsPinchZoomEnabled(options.zoomHotkeys)); !r)
        return r;
    auto settings6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6);
    if (!settings6) return std::unexpected(missingInterface("ICoreWebView2Settings6"));
    if (auto r = check("put_IsSwipeNavigationEnabled", settings6->put_IsSwipeNavigationEnabled(FALSE)); !r) return r;
    auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9);
    if (!settings9) return std::unexpected(missingInterface("ICoreWebView2Settings9"));
    if (auto r = check("put_IsNonClientRegionSupportEnabled", settings9->put_IsNonClientRegionSupportEnabled(TRUE));
        !r)
        return r;

    // The shell takes file drops itself: the engine is no drop target.
    auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4);
    if (!controller4) return std::unexpected(missingInterface("ICoreWebView2Controller4"));
    if (auto r = check("put_AllowExternalDrop", controller4->put_AllowExternalDrop(options.engineFileDrop)); !r)
        return r;
    return {};
}

// The page's ways in, kept by the view for every engine it makes.
void Win32WebView2::takeHandlers(runtime::WebViewOptions& options) {
    onMessage_ = std::move(options.onMessage);
    maxMessageBytes_ = options.maxMessageBytes;
    onDocumentCommitted_ = std::move(options.onDocumentCommitted);
    standIn_ = std::move(options.standInPages);
    options.standInPages.reset();
    for (auto& scheme : options.schemes)
        schemes_.push_back(
            std::make_shared<Scheme>(Scheme{"http://" + scheme.name + ".localhost/", std::move(scheme.handler)}));
    options.schemes.clear();
}

// Step 7's message channel, new-window requests, document tracking, the
// engine's faults and the served addresses.
Result<void> Win32WebView2::registerEvents() {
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
    if (standIn_ && standIn_->onLoadFailed) {
        // The answers of top-level loads, for the stand-in pages
        // (onResponseReceived).
        auto webview2 = webview_.query<ICoreWebView2_2>(IID_ICoreWebView2_2);
        if (!webview2) return std::unexpected(missingInterface("ICoreWebView2_2"));
        auto received = makeHandler<ICoreWebView2WebResourceResponseReceivedEventHandler>(
            IID_ICoreWebView2WebResourceResponseReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceResponseReceivedEventArgs* args) -> HRESULT {
                onResponseReceived(args);
                return S_OK;
            });
        const HRESULT added = webview2->add_WebResourceResponseReceived(received.get(), &token);
        if (FAILED(added)) return fail(callFailed("add_WebResourceResponseReceived", added));
        responseReceived_ = token;
    }
    if (standIn_ && standIn_->onPageFault) {
        auto failed = makeHandler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                onProcessFailed(args);
                return S_OK;
            });
        if (auto r = keep("add_ProcessFailed", webview_->add_ProcessFailed(failed.get(), &token), token,
                         &ICoreWebView2::remove_ProcessFailed);
            !r)
            return r;
    }
    // A page's element full screen takes the window's (win32_page_fullscreen).
    auto fullscreen = pageFullscreenHandler(parent_);
    if (auto r = keep("add_ContainsFullScreenElementChanged",
                      webview_->add_ContainsFullScreenElementChanged(fullscreen.get(), &token), token,
                      &ICoreWebView2::remove_ContainsFullScreenElementChanged);
        !r)
        return r;
    return registerRequests();
}

Result<void> Win32WebView2::keep(std::string_view call, HRESULT result, EventRegistrationToken token,
                                 HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken)) {
    if (FAILED(result)) return fail(callFailed(call, result));
    registrations_.push_back({remove, token});
    return {};
}

Win32WebView2::~Win32WebView2() { close(); }

// WebView2 names the failed process and, from the second version of the
// arguments on, why it failed.
void Win32WebView2::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (auto args2 = ComRef<ICoreWebView2ProcessFailedEventArgs>::share(args).query<ICoreWebView2ProcessFailedEventArgs2>(
            IID_ICoreWebView2ProcessFailedEventArgs2))
        args2->get_Reason(&reason);
    runtime::PageFault fault;
    fault.detail = "COREWEBVIEW2_PROCESS_FAILED_KIND " + std::to_string(static_cast<int>(kind)) +
                   ", COREWEBVIEW2_PROCESS_FAILED_REASON " + std::to_string(static_cast<int>(reason));
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            fault.kind = runtime::PageFaultKind::EngineExited;
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            fault.kind = reason == COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED       ? runtime::PageFaultKind::Killed
                         : reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY ? runtime::PageFaultKind::OutOfMemory
                                                                                      : runtime::PageFaultKind::Crashed;
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // The engine found the page hung; it gets the handler's time to
            // come back (a message or a new document) before it is given up.
            if (!unresponsive_) {
                unresponsive_ = true;
                SetTimer(parent_, kUnresponsiveTimer, static_cast<UINT>(standIn_->unresponsiveAfter.count()), nullptr);
            }
            return;
        default:
            fault.kind = runtime::PageFaultKind::PartFailed;
            break;
    }
    reportFault(std::move(fault));
}

// The page answered (a message or a new document): it is no longer hung.
void Win32WebView2::answering() {
    if (!unresponsive_) return;
    unresponsive_ = false;
    KillTimer(parent_, kUnresponsiveTimer);
}

void Win32WebView2::onUnresponsiveTimer() {
    if (!unresponsive_) return;
    unresponsive_ = false;
    runtime::PageFault fault;
    fault.kind = runtime::PageFaultKind::Unresponsive;
    fault.detail = "COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE";
    reportFault(std::move(fault));
}

// The handler decides at once; what it asks for is done from the parent's
// messages, outside the engine's event.
void Win32WebView2::reportFault(runtime::PageFault fault) {
    if (!standIn_ || !standIn_->onPageFault) return;
    fault.lastAddress = lastPageAddress_;
    runtime::PageFaultResponse response = standIn_->onPageFault(fault);
    if (!response.recreate && !response.page && response.address.empty()) return;
    recovery_ = std::move(response);
    PostMessageW(parent_, recoverMessage(), 0, 0);
}

UINT Win32WebView2::recoverMessage() {
    static const UINT message = RegisterWindowMessageW(L"com.talvorenix.marlocasters.webview2.recover");
    return message;
}

void Win32WebView2::recover() {
    std::optional<runtime::PageFaultResponse> response = std::exchange(recovery_, std::nullopt);
    if (!response || !standIn_) return;
    answering();
    // The dead document is gone, as when the view leaves a document.
    standInShown_.reset();
    automaticRetry_ = false;
    document_ = runtime::PageDocument{++commits_, ""};
    if (onDocumentCommitted_) onDocumentCommitted_(*document_);
    if (response->recreate) {
        // The dead engine's controller goes; a new environment and controller
        // are made the way start-up made them, or the program ends as it
        // would at start.
        closeEngine();
        Result<void> built = requireWebViewRuntime(parent_);
        if (built) built = build(std::chrono::steady_clock::now() + kCreationTimeout);
        if (!built) {
            closeEngine();
            if (standIn_->onEngineLost) standIn_->onEngineLost(built.error());
            return;
        }
    }
    if (!webview_) return;
    if (response->page) {
        showStandIn(*response->page);
    } else {
        webview_->Navigate(widen(response->address).c_str());
    }
}

void Win32WebView2::fitToParent() {
    if (!controller_ || parent_ == nullptr) return;
    RECT bounds{};
    GetClientRect(parent_, &bounds);
    controller_->put_Bounds(bounds);
}

LRESULT CALLBACK Win32WebView2::parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR raw) {
    auto* self = reinterpret_cast<Win32WebView2*>(raw);
    if (message == recoverMessage()) {
        self->recover();
        return 0;
    }
    if (message == WM_TIMER && (wParam == kLoadTimer || wParam == kUnresponsiveTimer)) {
        KillTimer(window, wParam);
        if (wParam == kUnresponsiveTimer) {
            self->onUnresponsiveTimer();
        } else {
            self->onLoadTimer();
        }
        return 0;
    }
    switch (message) {
        case WM_SIZE:
            self->fitToParent();
            break;
        case WM_MOVE:
            // The engine places its pop-ups (menus, pickers) by the window.
            if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_ACTIVATE:
        case WM_SETFOCUS: {
            // The system gives the keyboard focus to the window itself (on
            // activation, DefWindowProc focuses it); the engine's window, a
            // child of another process's making, gets it only when asked.
            // Without this, typing goes nowhere after launch and after every
            // switch back to the window until the user clicks the page.
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            const bool activated = message == WM_SETFOCUS || (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0);
            if (activated && self->controller_ && GetFocus() == window)
                self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return result;
        }
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// The engine's objects go; the page's handlers stay with the view.
void Win32WebView2::closeEngine() {
    if (parent_ != nullptr) {
        KillTimer(parent_, kLoadTimer);
        KillTimer(parent_, kUnresponsiveTimer);
    }
    unresponsive_ = false;
    if (webview_) {
        for (const auto& registration : registrations_) (webview_.get()->*registration.remove)(registration.token);
        if (responseReceived_) {
            if (auto webview2 = webview_.query<ICoreWebView2_2>(IID_ICoreWebView2_2))
                webview2->remove_WebResourceResponseReceived(*responseReceived_);
        }
    }
    registrations_.clear();
    responseReceived_.reset();
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
    navigations_.clear();
    heldScripts_.clear();
    standInLoading_.reset();
}

void Win32WebView2::close() {
    network_.reset();
    if (subclassed_) {
        RemoveWindowSubclass(parent_, &Win32WebView2::parentProc, reinterpret_cast<UINT_PTR>(this));
        subclassed_ = false;
    }
    closeEngine();
    schemes_.clear();
    recovery_.reset();
    onMessage_ = nullptr;
    onDocumentCommitted_ = nullptr;
    standIn_.reset();
    document_.reset();
    heldScripts_.clear();
    navigations_.clear();
}

}  // namespace marlo::win32
