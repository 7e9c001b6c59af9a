// The web view on Windows: Microsoft Edge WebView2 in a window's client area,
// built from a WebViewOptions.
//
// Creation follows the engine's own order: the runtime check, the
// environment (profile folder, browser arguments), the controller sized to
// the client area (and resized with it), the default background, every
// setting, external drop, the start-up scripts, the message channel
// (chrome.webview), new-window requests swallowed, and the program's
// schemes and pages served through WebResourceRequested. Any engine error
// on the way ends the creation with that error. The engine creates
// asynchronously; create() pumps the calling thread's messages until its
// completions ran (see kCreationTimeout).
//
// Faults: ProcessFailed goes to the program's handler (a hung page after the
// handler's time), which answers with a reload, a page of its own, or a new
// engine made with the same calls and settings as at start; a top-level
// navigation that has not committed within the handler's time is stopped
// and answered like a failed load.
//
// Documents: the view counts top-level documents at ContentLoading (raised
// for every new document, before any of its scripts, never for same-document
// navigations) and reads the address the engine committed there. Neither the
// engine's error page nor a document whose HTTP error answer a stand-in page
// replaces is the address's document (see onResponseReceived). A message
// belongs to the document committed when it arrives; its sender is the
// engine's Source of the message. Scripts aimed at a document run only while
// it is the committed one and no navigation away from it is under way: the
// engine runs a script given after NavigationStarting in the next document,
// so such scripts wait until the navigation ends, and are dropped if it
// commits another document.
//
// Loop thread only.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_network_watch.h"
#include "runtime/webview.h"
#include "runtime/window_options.h"

namespace marlo::win32 {

// How long create() waits for the engine's asynchronous steps (environment,
// controller, start-up scripts), in all. The runtime starts its browser
// process during the first step: seconds on a slow machine.
inline constexpr std::chrono::milliseconds kCreationTimeout{60'000};

namespace webview2_texts {
inline constexpr std::string_view kNoParentWindow = "the web view has no window to live in";
inline constexpr std::string_view kInPrivateUnsupported = "the web view has no in-private mode on this engine";
inline constexpr std::string_view kTimedOut = "the web engine did not finish creating the web view in time";
inline constexpr std::string_view kQuit = "the event loop was asked to quit while the web view was being created";
// "<engine call> failed: HRESULT 0x80004005"
inline constexpr std::string_view kCallFailed = " failed: HRESULT 0x";
// The environment cannot be created because a browser process of the same
// profile runs with other options (HRESULT_FROM_WIN32(ERROR_INVALID_STATE)).
inline constexpr std::string_view kProfileInUse =
    "the web engine's profile folder is in use by another browser process started with different options; "
    "close every window of this program and start it again";
// "the WebView2 runtime <found> is too old: <interface> needs <target> or newer"
inline constexpr std::string_view kRuntimeTooOld = "the WebView2 runtime ";
inline constexpr std::string_view kRuntimeTooOldNeeds = " is too old: ";
inline constexpr std::string_view kRuntimeTooOldVersion = " needs ";
inline constexpr std::string_view kRuntimeTooOldNewer = " or newer";
}  // namespace webview2_texts

class Win32WebView2 final : public runtime::WebView {
public:
    // Builds the web view in `parent`'s client area, waiting at most
    // `timeout` for the engine. Does not navigate.
    static Result<std::shared_ptr<Win32WebView2>> create(HWND parent, runtime::WebViewOptions options,
                                                         std::chrono::milliseconds timeout = kCreationTimeout);

    ~Win32WebView2() override;
    Win32WebView2(const Win32WebView2&) = delete;
    Win32WebView2& operator=(const Win32WebView2&) = delete;

    Result<void> evaluateScript(const std::string& script) override;
    Result<void> evaluateScriptIn(std::uint64_t documentId, const std::string& script) override;
    std::optional<runtime::PageDocument> currentDocument() const override;
    Result<void> navigate(const std::string& address) override;
    void close() override;

    // Fits the view to the parent's client area again (the view also follows
    // WM_SIZE by itself).
    void fitToParent();

    // The system reports the internet back: a stand-in page shown now runs
    // its script for that. Called by the view's own network watch.
    void networkBack();

    struct Scheme;

private:
    Win32WebView2() = default;

    Result<void> build(std::chrono::steady_clock::time_point deadline);
    Result<void> attach(const runtime::WebViewOptions& options);
    // The error for an interface `name` the runtime lacks.
    Error missingInterface(std::string_view name) const;
    void takeHandlers(runtime::WebViewOptions& options);
    Result<void> registerEvents();
    Result<void> registerRequests();
    void closeEngine();
    // Keeps an event registration for close(), or fails with the call's error.
    Result<void> keep(std::string_view call, HRESULT result, EventRegistrationToken token,
                      HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken));
    void onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
    void onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
    void onContentLoading(ICoreWebView2ContentLoadingEventArgs* args);
    void onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
    void onResponseReceived(ICoreWebView2WebResourceResponseReceivedEventArgs* args);
    // Engine faults (ProcessFailed) and the load time-out.
    void onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);
    void reportFault(runtime::PageFault fault);
    void recover();
    void answering();
    void onUnresponsiveTimer();
    void onLoadTimer();
    static UINT recoverMessage();
    static constexpr UINT_PTR kLoadTimer = 0x4d4c5431;
    static constexpr UINT_PTR kUnresponsiveTimer = 0x4d4c5432;
    void runScript(const std::string& script);
    void flushHeldScripts();
    void showStandIn(const runtime::StandInPage& page);
    bool onStandInOrigin(std::string_view address) const;
    static LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);

    HWND parent_ = nullptr;
    std::string runtimeVersion_;  // as the loader reported it
    bool subclassed_ = false;
    ComRef<ICoreWebView2Environment> environment_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> webview_;  // null once closed
    struct Registration {
        HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken);
        EventRegistrationToken token;
    };
    std::vector<Registration> registrations_;
    // WebResourceResponseReceived, an event of ICoreWebView2_2.
    std::optional<EventRegistrationToken> responseReceived_;

    runtime::PageMessageHandler onMessage_;
    std::size_t maxMessageBytes_ = SIZE_MAX;
    std::function<void(const runtime::PageDocument&)> onDocumentCommitted_;
    std::vector<std::shared_ptr<Scheme>> schemes_;
    std::optional<runtime::StandInPages> standIn_;

    // The committed top-level document; ids count commits from 1.
    std::optional<runtime::PageDocument> document_;
    std::uint64_t commits_ = 0;
    // Top-level navigations started and not yet ended, by navigation id.
    struct Navigation {
        std::string address;
        bool committed = false;  // its document has commited (ContentLoading)
        bool refused = false;    // cancelled here at its start
        // The document it committed, while it was taken for the address's.
        std::optional<std::uint64_t> document{};
        // The stand-in handler was asked about its HTTP error answer, and
        // the page it gave to show in its place.
        bool answerAsked = false;
        std::optional<runtime::StandInPage> standIn{};
    };
    std::map<UINT64, Navigation> navigations_;
    // Whether a navigation away from the committed document is under way.
    bool leaving() const;
    // The document `navigation` committed is no longer the address's: no
    // call from it is delivered, nothing waits to run in it.
    void dropDocumentOf(const Navigation& navigation);
    // The page to show in place of a navigation that has ended, if any.
    std::optional<runtime::StandInPage> replacementFor(const Navigation& navigation,
                                                       ICoreWebView2NavigationCompletedEventArgs* args);
    // Scripts for the committed document given while a navigation was under way.
    std::vector<std::string> heldScripts_;

    // The stand-in page being navigated to, and the one shown.
    std::optional<runtime::StandInPage> standInLoading_;
    std::optional<runtime::StandInPage> standInShown_;
    // The latest navigation started from a shown stand-in page without a user gesture.
    bool automaticRetry_ = false;
    std::unique_ptr<NetworkWatch> network_;  // while there are stand-in pages

    // What the engine is made with (settings, profile, arguments, scripts),
    // to make it again the same way after it ended.
    runtime::WebViewOptions recipe_;
    // The address of the last committed document, stand-in pages aside.
    std::string lastPageAddress_;
    // The engine reported the page unresponsive and it has not answered since.
    bool unresponsive_ = false;
    // What the fault handler asked for, done from the parent's messages.
    std::optional<runtime::PageFaultResponse> recovery_;
};

// The entry point the window factory calls, after the runtime check.
Result<std::shared_ptr<runtime::WebView>> createWebView2(HWND parent, runtime::WebViewOptions options);

// Pieces of the engine's requests and responses, kept pure for tests.
namespace webview2_detail {
// "scheme://host[:port]/path?query#fragment" -> "/path", still
// percent-encoded ("/" when there is none).
std::string pathOf(std::string_view address);
// The body of a JSON string literal ("..." with escapes), or nullopt when
// `json` is not exactly one string literal.
std::optional<std::string> decodeJsonString(std::wstring_view json);
// The answer to a request of the program's hosts that nothing else answers:
// without CORS headers, so that a page's fetch reads it as a network error.
runtime::SchemeResponse refusal();
// Whether the engine handed over a request without what the page's request
// had: a request with a body (not GET, HEAD or OPTIONS) without its Origin
// header or without its content.
bool incompleteRequest(const runtime::SchemeRequest& request, bool hasContent);
// The engine's raw response header text: "Name: value" lines joined by "\n".
std::wstring rawHeaders(const runtime::HeaderList& headers);
// The start-up script run only in the top-level document: frames get nothing.
std::string topFrameOnly(std::string_view script);
}  // namespace webview2_detail

}  // namespace marlo::win32
