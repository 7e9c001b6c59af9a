// The web view on Windows. See win32_webview2.h.
#include "platform/win32/win32_webview2.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cwctype>
#include <utility>

#include "marlo_win32_webview2_embedded.h"
#include "platform/win32/win32_engine_check.h"
#include "platform/win32/win32_webview2_loader.h"
#include "runtime/messages.h"

namespace marlo::win32 {

namespace texts = webview2_texts;

namespace {

std::string callFailed(std::string_view call, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    return std::string(call) + std::string(texts::kCallFailed) + code;
}

// COM objects go through Release in their own class, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The environment options: the browser arguments, and the runtime version
// this SDK targets (the loader refuses runtimes older than the interfaces we
// call). Nothing else of the engine's defaults changes.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
public:
    explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions) || IsEqualIID(riid, IID_IUnknown)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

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

    std::atomic<ULONG> refs_{1};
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

// Reads the request body up to the limit; false when it is larger or
// unreadable.
bool readBody(IStream* stream, std::vector<std::uint8_t>& body) {
    if (stream == nullptr) return true;
    std::uint8_t chunk[64 * 1024];
    while (true) {
        ULONG got = 0;
        const HRESULT result = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(result)) return false;
        if (body.size() + got > kMaxResourceRequestBody) return false;
        body.insert(body.end(), chunk, chunk + got);
        if (got == 0 || result == S_FALSE) return true;
    }
}

std::wstring reasonPhrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 204: return L"No Content";
        case 400: return L"Bad Request";
        case 403: return L"Forbidden";
        case 404: return L"Not Found";
        case 405: return L"Method Not Allowed";
        case 413: return L"Payload Too Large";
        case 500: return L"Internal Server Error";
        default: return L"";
    }
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Answers one WebResourceRequested event through its deferral, exactly once.
// A response is built with the environment and put on the event; fail() and
// a reply dropped unanswered complete the deferral without one, as the engine
// documents for a request the host does not answer.
class ResourceReply final : public runtime::SchemeReply {
public:
    ResourceReply(ComRef<ICoreWebView2Environment> environment, ComRef<ICoreWebView2WebResourceRequestedEventArgs> args,
                  ComRef<ICoreWebView2Deferral> deferral)
        : environment_(std::move(environment)), args_(std::move(args)), deferral_(std::move(deferral)) {}
    ~ResourceReply() override { finish(); }
    ResourceReply(const ResourceReply&) = delete;
    ResourceReply& operator=(const ResourceReply&) = delete;

    void respond(runtime::SchemeResponse answer) override {
        if (answered_) return;
        ComRef<IStream> content = ComRef<IStream>::adopt(
            SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(), static_cast<UINT>(answer.body.size())));
        ComRef<ICoreWebView2WebResourceResponse> response;
        if (content && environment_) {
            const std::wstring headers = webview2_detail::rawHeaders(answer.headers);
            environment_->CreateWebResourceResponse(content.get(), answer.status, reasonPhrase(answer.status).c_str(),
                                                    headers.c_str(), response.put());
        }
        if (response) args_->put_Response(response.get());
        finish();
    }

    void fail(const std::string&) override { finish(); }

private:
    void finish() {
        if (answered_) return;
        answered_ = true;
        if (deferral_) deferral_->Complete();
    }

    ComRef<ICoreWebView2Environment> environment_;
    ComRef<ICoreWebView2WebResourceRequestedEventArgs> args_;
    ComRef<ICoreWebView2Deferral> deferral_;
    bool answered_ = false;
};

runtime::LoadFailureKind kindOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    using Kind = runtime::LoadFailureKind;
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return Kind::NameNotResolved;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return Kind::CannotConnect;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return Kind::ConnectionLost;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return Kind::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return Kind::NotSecure;
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return Kind::Cancelled;
        default:
            return Kind::Other;
    }
}

}  // namespace

// One of the program's schemes, served at "http://<name>.localhost/": the
// engine hands requests to such addresses to WebResourceRequested, and page
// scripts reach them by convertFileSrc's Windows form.
struct Win32WebView2::Scheme {
    std::string prefix;  // "http://ipc.localhost/"
    runtime::SchemeHandler handler;
};

namespace webview2_detail {

std::string pathOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t slash = address.find_first_of("/?#", start);
    if (slash == std::string_view::npos || address[slash] != '/') return "/";
    const std::size_t end = address.find_first_of("?#", slash);
    return std::string(address.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash));
}

std::optional<std::string> decodeJsonString(std::wstring_view json) {
    if (json.size() < 2 || json.front() != L'"' || json.back() != L'"') return std::nullopt;
    const std::wstring_view body = json.substr(1, json.size() - 2);
    std::wstring out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const wchar_t c = body[i];
        if (c == L'"' || c < 0x20) return std::nullopt;
        if (c != L'\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= body.size()) return std::nullopt;
        switch (body[i]) {
            case L'"': out.push_back(L'"'); break;
            case L'\\': out.push_back(L'\\'); break;
            case L'/': out.push_back(L'/'); break;
            case L'b': out.push_back(L'\b'); break;
            case L'f': out.push_back(L'\f'); break;
            case L'n': out.push_back(L'\n'); break;
            case L'r': out.push_back(L'\r'); break;
            case L't': out.push_back(L'\t'); break;
            case L'u': {
                if (i + 4 >= body.size()) return std::nullopt;
                unsigned value = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    const wchar_t h = body[i + k];
                    value <<= 4;
                    if (h >= L'0' && h <= L'9') value |= static_cast<unsigned>(h - L'0');
                    else if (h >= L'a' && h <= L'f') value |= static_cast<unsigned>(h - L'a' + 10);
                    else if (h >= L'A' && h <= L'F') value |= static_cast<unsigned>(h - L'A' + 10);
                    else return std::nullopt;
                }
                out.push_back(static_cast<wchar_t>(value));
                i += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Lone surrogates become U+FFFD in the conversion.
    return toUtf8(out);
}

std::wstring rawHeaders(const runtime::HeaderList& headers) {
    std::wstring out;
    for (const auto& [name, value] : headers) {
        if (!out.empty()) out += L'\n';
        out += toUtf16(name);
        out += L": ";
        out += toUtf16(value);
    }
    return out;
}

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
    {
        CoTaskText version;
        if (FAILED(loader->browserVersion(nullptr, version.put())) || version.view().empty())
            return fail(std::string(kRuntimeNotFound));
    }

    // 2. The environment: profile folder and browser arguments.
    auto environmentDone = std::make_shared<Completion<ICoreWebView2Environment>>();
    {
        auto options2 = ComRef<ICoreWebView2EnvironmentOptions>::adopt(
            new EnvironmentOptions(toUtf16(options.engineArguments.value_or(""))));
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
        const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(toUtf16(script).c_str(), handler.get());
        if (FAILED(added)) return fail(callFailed("AddScriptToExecuteOnDocumentCreated", added));
    }
    if (auto waited = pumpUntil([&] { return *scriptsLeft == 0; }, deadline); !waited)
        return std::unexpected(waited.error());
    if (FAILED(*scriptError)) return fail(callFailed("AddScriptToExecuteOnDocumentCreated", *scriptError));

    return registerEvents();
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
        if (auto r = check("put_UserAgent", settings2->put_UserAgent(toUtf16(*options.userAgent).c_str())); !r)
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
// served addresses and the engine's faults.
Result<void> Win32WebView2::registerEvents() {
    auto add = [this](std::string_view call, HRESULT result, EventRegistrationToken token,
                      HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken)) -> Result<void> {
        if (FAILED(result)) return fail(callFailed(call, result));
        registrations_.push_back({remove, token});
        return {};
    };
    EventRegistrationToken token{};

    auto message = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            onMessage(args);
            return S_OK;
        });
    if (auto r = add("add_WebMessageReceived", webview_->add_WebMessageReceived(message.get(), &token), token,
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
    if (auto r = add("add_NewWindowRequested", webview_->add_NewWindowRequested(newWindow.get(), &token), token,
                     &ICoreWebView2::remove_NewWindowRequested);
        !r)
        return r;

    auto starting = makeHandler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            onNavigationStarting(args);
            return S_OK;
        });
    if (auto r = add("add_NavigationStarting", webview_->add_NavigationStarting(starting.get(), &token), token,
                     &ICoreWebView2::remove_NavigationStarting);
        !r)
        return r;
    auto loading = makeHandler<ICoreWebView2ContentLoadingEventHandler>(
        IID_ICoreWebView2ContentLoadingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) -> HRESULT {
            onContentLoading(args);
            return S_OK;
        });
    if (auto r = add("add_ContentLoading", webview_->add_ContentLoading(loading.get(), &token), token,
                     &ICoreWebView2::remove_ContentLoading);
        !r)
        return r;
    auto completed = makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
        IID_ICoreWebView2NavigationCompletedEventHandler,
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            onNavigationCompleted(args);
            return S_OK;
        });
    if (auto r = add("add_NavigationCompleted", webview_->add_NavigationCompleted(completed.get(), &token), token,
                     &ICoreWebView2::remove_NavigationCompleted);
        !r)
        return r;

    // The program's schemes, and the origin of its own pages, through
    // WebResourceRequested. The plain filter sees the top-level document's
    // requests and those of frames in its process; the endpoint judges each
    // request by its Origin against the committed document, whoever sent it.
    std::vector<std::wstring> filters;
    for (const auto& scheme : schemes_) filters.push_back(toUtf16(scheme->prefix + "*"));
    if (standIn_) {
        filters.push_back(toUtf16(standIn_->origin + "/*"));
        if (!network_) network_ = NetworkWatch::start([this] { networkBack(); });
    }
    for (const auto& filter : filters) {
        const HRESULT added = webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(added)) return fail(callFailed("AddWebResourceRequestedFilter", added));
    }
    if (!filters.empty()) {
        auto requested = makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                onResourceRequested(args);
                return S_OK;
            });
        if (auto r = add("add_WebResourceRequested", webview_->add_WebResourceRequested(requested.get(), &token),
                         token, &ICoreWebView2::remove_WebResourceRequested);
            !r)
            return r;
    }
    if (standIn_ && standIn_->onPageFault) {
        auto failed = makeHandler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                onProcessFailed(args);
                return S_OK;
            });
        if (auto r = add("add_ProcessFailed", webview_->add_ProcessFailed(failed.get(), &token), token,
                         &ICoreWebView2::remove_ProcessFailed);
            !r)
            return r;
    }
    return {};
}

Win32WebView2::~Win32WebView2() { close(); }

void Win32WebView2::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    answering();
    if (!onMessage_ || !document_) return;
    CoTaskText source;
    CoTaskText json;
    if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(json.put()))) return;
    // The JSON form keeps a text's NUL characters; a message that is no
    // string is not the channel's.
    runtime::PageMessage message;
    message.document = *document_;
    message.sender = toUtf8(source.view());
    // A text is at least a sixth as long as its JSON form: one whose JSON is
    // that far over the limit is not decoded at all, and its length given is
    // the JSON form's.
    if (maxMessageBytes_ != SIZE_MAX && json.view().size() > maxMessageBytes_ * 6 + 2) {
        message.oversize = json.view().size();
    } else {
        auto text = webview2_detail::decodeJsonString(json.view());
        if (!text) return;
        if (text->size() > maxMessageBytes_) {
            message.oversize = text->size();
        } else {
            message.text = std::move(*text);
        }
    }
    onMessage_(std::move(message));
}

bool Win32WebView2::onStandInOrigin(std::string_view address) const {
    return standIn_ && startsWithNoCase(address, standIn_->origin + "/");
}

void Win32WebView2::onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    CoTaskText uri;
    if (FAILED(request->get_Uri(uri.put()))) return;
    const std::string address = toUtf8(uri.view());

    ComRef<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    auto reply = std::make_unique<ResourceReply>(environment_, ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(args),
                                                 std::move(deferral));

    if (onStandInOrigin(address)) {
        // Only the page the program is showing; anything else there is not found.
        const runtime::StandInPage* page =
            standInLoading_ ? &*standInLoading_ : standInShown_ ? &*standInShown_ : nullptr;
        if (page && webview2_detail::pathOf(address) == webview2_detail::pathOf(page->address)) {
            reply->respond({200, {{"Content-Type", "text/html; charset=utf-8"}},
                            std::vector<std::uint8_t>(page->html.begin(), page->html.end())});
        } else {
            reply->respond({404, {{"Content-Type", "text/plain"}}, {}});
        }
        return;
    }

    const Scheme* scheme = nullptr;
    for (const auto& entry : schemes_) {
        if (startsWithNoCase(address, entry->prefix)) scheme = entry.get();
    }
    if (scheme == nullptr || !scheme->handler) return;  // the reply completes without a response

    runtime::SchemeRequest in;
    CoTaskText method;
    request->get_Method(method.put());
    in.method = method.view().empty() ? "GET" : toUtf8(method.view());
    in.uri = address;
    in.path = webview2_detail::pathOf(address);
    ComRef<ICoreWebView2HttpRequestHeaders> headers;
    if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
        ComRef<ICoreWebView2HttpHeadersCollectionIterator> it;
        if (SUCCEEDED(headers->GetIterator(it.put())) && it) {
            BOOL has = FALSE;
            while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
                CoTaskText name;
                CoTaskText value;
                if (SUCCEEDED(it->GetCurrentHeader(name.put(), value.put())))
                    in.headers.emplace_back(toUtf8(name.view()), toUtf8(value.view()));
                BOOL next = FALSE;
                if (FAILED(it->MoveNext(&next)) || !next) break;
            }
        }
    }
    ComRef<IStream> body;
    if (SUCCEEDED(request->get_Content(body.put())) && !readBody(body.get(), in.body)) {
        reply->respond({413, {{"Content-Type", "text/plain"}}, {}});
        return;
    }
    scheme->handler(std::move(in), std::move(reply));
}

void Win32WebView2::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    CoTaskText uri;
    args->get_Uri(uri.put());
    Navigation navigation{toUtf8(uri.view())};
    // Only the program's own load reaches the stand-in origin; a page that
    // goes there itself gets nothing.
    if (onStandInOrigin(navigation.address) &&
        !(standInLoading_ && navigation.address == standInLoading_->address)) {
        args->put_Cancel(TRUE);
        navigation.refused = true;
    } else if (!onStandInOrigin(navigation.address)) {
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        automaticRetry_ = standInShown_.has_value() && !user;
    }
    if (!navigation.refused && standIn_ && standIn_->loadTimeout.count() > 0)
        SetTimer(parent_, kLoadTimer, static_cast<UINT>(standIn_->loadTimeout.count()), nullptr);
    navigations_.insert_or_assign(id, std::move(navigation));
}

bool Win32WebView2::leaving() const {
    return std::any_of(navigations_.begin(), navigations_.end(),
                       [](const auto& entry) { return !entry.second.committed && !entry.second.refused; });
}

// A new top-level document: the one shown before is gone, and with it every
// script held for it. The address is read here, where the engine has
// committed it (it moves on with history.pushState later).
void Win32WebView2::onContentLoading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    if (auto it = navigations_.find(id); it != navigations_.end()) it->second.committed = true;
    if (!leaving()) KillTimer(parent_, kLoadTimer);
    answering();
    heldScripts_.clear();
    CoTaskText source;
    webview_->get_Source(source.put());
    const std::string address = toUtf8(source.view());
    if (standInLoading_ && address == standInLoading_->address) {
        standInShown_ = std::exchange(standInLoading_, std::nullopt);
        document_ = runtime::PageDocument{++commits_, address};
        return;
    }
    standInShown_.reset();
    document_ = runtime::PageDocument{++commits_, address};
    lastPageAddress_ = address;
    if (onDocumentCommitted_) onDocumentCommitted_(*document_);
}

void Win32WebView2::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    std::optional<Navigation> navigation;
    if (auto it = navigations_.find(id); it != navigations_.end()) {
        navigation = std::move(it->second);
        navigations_.erase(it);
    }
    if (!leaving()) KillTimer(parent_, kLoadTimer);
    flushHeldScripts();

    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    if (!navigation || navigation->refused) return;
    runtime::LoadFailure failure;
    failure.address = navigation->address;
    if (!standIn_ || !standIn_->onLoadFailed || onStandInOrigin(failure.address)) {
        // A stand-in page that failed to load is left to the engine: asking
        // again would only fail again.
        if (!success) standInLoading_.reset();
        return;
    }
    if (success) {
        // An HTTP error answer: the engine reports it once its page is shown.
        auto args2 = ComRef<ICoreWebView2NavigationCompletedEventArgs>::share(args)
                         .query<ICoreWebView2NavigationCompletedEventArgs2>(IID_ICoreWebView2NavigationCompletedEventArgs2);
        int status = 0;
        if (!args2 || FAILED(args2->get_HttpStatusCode(&status)) || status < 400) return;
        failure.kind = runtime::LoadFailureKind::ServerAnswer;
        failure.status = status;
    } else {
        COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_WebErrorStatus(&error);
        failure.kind = kindOf(error);
        failure.detail = "COREWEBVIEW2_WEB_ERROR_STATUS " + std::to_string(static_cast<int>(error));
    }
    failure.automaticRetry = automaticRetry_;
    if (auto page = standIn_->onLoadFailed(failure)) showStandIn(*page);
}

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

void Win32WebView2::answering() {
    if (!unresponsive_) return;
    unresponsive_ = false;
    KillTimer(parent_, kUnresponsiveTimer);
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
        webview_->Navigate(toUtf16(response->address).c_str());
    }
}

void Win32WebView2::onTimer(UINT_PTR id) {
    KillTimer(parent_, id);
    if (id == kUnresponsiveTimer) {
        if (!unresponsive_) return;
        unresponsive_ = false;
        runtime::PageFault fault;
        fault.kind = runtime::PageFaultKind::Unresponsive;
        fault.detail = "COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE";
        reportFault(std::move(fault));
        return;
    }
    // A top-level navigation that has not committed in time: the latest.
    if (!webview_ || !standIn_ || !standIn_->onLoadFailed) return;
    Navigation* latest = nullptr;
    for (auto& [navigationId, navigation] : navigations_)
        if (!navigation.committed && !navigation.refused) latest = &navigation;
    if (latest == nullptr || onStandInOrigin(latest->address)) return;
    runtime::LoadFailure failure;
    failure.address = latest->address;
    failure.kind = runtime::LoadFailureKind::TimedOut;
    failure.automaticRetry = automaticRetry_;
    auto page = standIn_->onLoadFailed(failure);
    if (!page) return;
    // Its completion (cancelled) asks for nothing more.
    latest->refused = true;
    webview_->Stop();
    showStandIn(*page);
}

void Win32WebView2::showStandIn(const runtime::StandInPage& page) {
    standInLoading_ = page;
    if (FAILED(webview_->Navigate(toUtf16(page.address).c_str()))) standInLoading_.reset();
}

void Win32WebView2::networkBack() {
    if (webview_ && standInShown_ && !standInShown_->networkBackScript.empty())
        runScript(standInShown_->networkBackScript);
}

void Win32WebView2::runScript(const std::string& script) {
    auto done = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    webview_->ExecuteScript(toUtf16(script).c_str(), done.get());
}

void Win32WebView2::flushHeldScripts() {
    if (!webview_ || leaving()) return;
    for (const auto& script : std::exchange(heldScripts_, {})) runScript(script);
}

Result<void> Win32WebView2::evaluateScript(const std::string& script) {
    if (!webview_) return fail(std::string(runtime::messages::kWebViewClosed));
    runScript(script);
    return {};
}

Result<void> Win32WebView2::evaluateScriptIn(std::uint64_t documentId, const std::string& script) {
    if (!webview_) return fail(std::string(runtime::messages::kWebViewClosed));
    if (!document_ || document_->id != documentId) return fail(std::string(runtime::messages::kDocumentGone));
    // The engine would run it in the document the navigation brings.
    if (leaving()) {
        heldScripts_.push_back(script);
        return {};
    }
    runScript(script);
    return {};
}

std::optional<runtime::PageDocument> Win32WebView2::currentDocument() const {
    if (!webview_) return std::nullopt;
    return document_;
}

Result<void> Win32WebView2::navigate(const std::string& address) {
    if (!webview_) return fail(std::string(runtime::messages::kWebViewClosed));
    const HRESULT result = webview_->Navigate(toUtf16(address).c_str());
    if (FAILED(result)) return fail(callFailed("Navigate", result));
    return {};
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
        self->onTimer(wParam);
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
    }
    registrations_.clear();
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
