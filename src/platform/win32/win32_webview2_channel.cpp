// The web view on Windows: the page channel (messages with their sender),
// the top-level documents as the engine commits them, the scripts run in
// them, and the stand-in pages shown for failed loads. See win32_webview2.h.
#include "platform/win32/win32_webview2.h"

#include <algorithm>
#include <utility>

#include "platform/win32/win32_webview2_internal.h"
#include "runtime/messages.h"

namespace marlo::win32 {

using webview2_internal::callFailed;
using webview2_internal::startsWithNoCase;

namespace {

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

namespace webview2_detail {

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
    return narrow(out);
}

}  // namespace webview2_detail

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
    message.sender = narrow(source.view());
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

void Win32WebView2::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    CoTaskText uri;
    args->get_Uri(uri.put());
    Navigation navigation{narrow(uri.view())};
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
    Navigation* navigation = nullptr;
    if (auto it = navigations_.find(id); it != navigations_.end()) {
        navigation = &it->second;
        navigation->committed = true;
    }
    if (!leaving()) KillTimer(parent_, kLoadTimer);
    answering();
    heldScripts_.clear();
    CoTaskText source;
    webview_->get_Source(source.put());
    const std::string address = narrow(source.view());
    if (standInLoading_ && address == standInLoading_->address) {
        standInShown_ = std::exchange(standInLoading_, std::nullopt);
        document_ = runtime::PageDocument{++commits_, address};
        return;
    }
    standInShown_.reset();
    // The engine's own error page for a failed load keeps the address that
    // failed as the view's Source: it is nobody's document, and nothing of
    // the address's grants or messages belongs to it. Neither is a server's
    // error answer that a stand-in page is to replace (a gateway's text, see
    // onResponseReceived). The document before it is gone all the same.
    BOOL errorPage = FALSE;
    if ((SUCCEEDED(args->get_IsErrorPage(&errorPage)) && errorPage) || (navigation && navigation->standIn)) {
        ++commits_;
        document_.reset();
        return;
    }
    document_ = runtime::PageDocument{++commits_, address};
    if (navigation) navigation->document = document_->id;
    lastPageAddress_ = address;
    if (onDocumentCommitted_) onDocumentCommitted_(*document_);
}

// The stand-in handler decides, as soon as the view hears of it, whether a
// top-level HTTP error answer is replaced; a replaced one's document is not
// the product's. The engine reports the answer at two points:
// WebResourceResponseReceived, where "there is no guarantee about the order
// in which the WebView processes the response and the host app's handler
// runs" and the handler "will not block the WebView from processing the
// response", and NavigationCompleted (HttpStatusCode), raised after the
// document has loaded. NavigationStarting comes before any answer, so it
// cannot tell, and nothing can hold the answer back: the engine may commit
// the document (ContentLoading) before or after the view hears of its
// status. So the document is judged instead of cancelled: heard before the
// commit, the document is nobody's from its start; heard after, it stops
// being the address's document then, and every call from it is refused from
// that moment; heard only at NavigationCompleted, the same happens there.
void Win32WebView2::onResponseReceived(ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
    if (!standIn_ || !standIn_->onLoadFailed) return;
    ComRef<ICoreWebView2WebResourceResponseView> response;
    int status = 0;
    if (FAILED(args->get_Response(response.put())) || !response || FAILED(response->get_StatusCode(&status)) ||
        status < 400)
        return;
    ComRef<ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return;
    const std::string address = narrow(uri.view());
    if (onStandInOrigin(address)) return;
    // The answer of the latest top-level navigation under way to that
    // address (the request carries no fragment; the navigation's address
    // may). The event does not say which of the page's requests it answers:
    // a load of the same address by the page itself, answered with an error
    // while the navigation is under way, is taken for the navigation's,
    // which can only take grants away and bring the stand-in page.
    auto withoutFragment = [](std::string_view text) { return text.substr(0, text.find('#')); };
    Navigation* navigation = nullptr;
    for (auto& [navigationId, candidate] : navigations_)
        if (!candidate.refused && withoutFragment(candidate.address) == withoutFragment(address))
            navigation = &candidate;
    if (navigation == nullptr || navigation->answerAsked) return;
    navigation->answerAsked = true;
    runtime::LoadFailure failure;
    failure.address = navigation->address;
    failure.kind = runtime::LoadFailureKind::ServerAnswer;
    failure.status = status;
    failure.automaticRetry = automaticRetry_;
    navigation->standIn = standIn_->onLoadFailed(failure);
    if (navigation->standIn) dropDocumentOf(*navigation);
}

void Win32WebView2::dropDocumentOf(const Navigation& navigation) {
    if (!navigation.document || !document_ || document_->id != *navigation.document) return;
    document_.reset();
    heldScripts_.clear();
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
    std::optional<runtime::StandInPage> page;
    if (navigation && !navigation->refused) page = replacementFor(*navigation, args);
    // A replaced document's held scripts go with it.
    if (page) dropDocumentOf(*navigation);
    flushHeldScripts();
    if (page) showStandIn(*page);
}

std::optional<runtime::StandInPage> Win32WebView2::replacementFor(const Navigation& navigation,
                                                                 ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (!success) args->get_WebErrorStatus(&error);
    runtime::LoadFailure failure;
    failure.address = navigation.address;
    if (!standIn_ || !standIn_->onLoadFailed || onStandInOrigin(failure.address)) {
        // A stand-in page that failed to load is left to the engine: asking
        // again would only fail again.
        if (!success) standInLoading_.reset();
        return std::nullopt;
    }
    if (navigation.standIn) {
        // Decided when its answer was heard; a load stopped for another one
        // is left alone, as any cancelled load is.
        if (!success && error == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return std::nullopt;
        return navigation.standIn;
    }
    if (success) {
        // An HTTP error answer not heard before: the engine reports it once
        // its page is shown.
        if (navigation.answerAsked) return std::nullopt;
        auto args2 = ComRef<ICoreWebView2NavigationCompletedEventArgs>::share(args)
                         .query<ICoreWebView2NavigationCompletedEventArgs2>(IID_ICoreWebView2NavigationCompletedEventArgs2);
        int status = 0;
        if (!args2 || FAILED(args2->get_HttpStatusCode(&status)) || status < 400) return std::nullopt;
        failure.kind = runtime::LoadFailureKind::ServerAnswer;
        failure.status = status;
    } else {
        failure.kind = kindOf(error);
        failure.detail = "COREWEBVIEW2_WEB_ERROR_STATUS " + std::to_string(static_cast<int>(error));
    }
    failure.automaticRetry = automaticRetry_;
    return standIn_->onLoadFailed(failure);
}

// A top-level navigation that has not committed in time (the latest) is
// stopped and answered like a failed load.
void Win32WebView2::onLoadTimer() {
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
    if (FAILED(webview_->Navigate(widen(page.address).c_str()))) standInLoading_.reset();
}

void Win32WebView2::networkBack() {
    if (webview_ && standInShown_ && !standInShown_->networkBackScript.empty())
        runScript(standInShown_->networkBackScript);
}

void Win32WebView2::runScript(const std::string& script) {
    auto done = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
    webview_->ExecuteScript(widen(script).c_str(), done.get());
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
    const HRESULT result = webview_->Navigate(widen(address).c_str());
    if (FAILED(result)) return fail(callFailed("Navigate", result));
    return {};
}
}  // namespace marlo::win32
