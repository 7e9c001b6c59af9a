// The web view on Windows: the requests the engine hands to
// WebResourceRequested for the program's schemes and its stand-in pages, and
// their answers. See win32_webview2.h.
#include "platform/win32/win32_webview2.h"

#include <shlwapi.h>

#include <algorithm>
#include <utility>

#include "platform/win32/win32_webview2_internal.h"

namespace marlo::win32 {

using webview2_internal::callFailed;
using webview2_internal::startsWithNoCase;

namespace {

// The body of one intercepted request, read only when the handler asks. The
// engine hands it over as a stream in memory, read here at once: no more
// than one byte past the limit.
class StreamBody final : public runtime::SchemeBody {
public:
    explicit StreamBody(ComRef<IStream> stream) : stream_(std::move(stream)) {}

    void read(std::size_t limit, Done done) override {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[64 * 1024];
        while (true) {
            const std::size_t room = limit - bytes.size();
            const ULONG want = room >= sizeof chunk ? ULONG{sizeof chunk} : static_cast<ULONG>(room + 1);
            ULONG got = 0;
            const HRESULT result = stream_->Read(chunk, want, &got);
            if (FAILED(result)) return done(Outcome::Failed, {});
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (bytes.size() > limit) return done(Outcome::TooLarge, {});
            if (got == 0 || result == S_FALSE) return done(Outcome::Read, std::move(bytes));
        }
    }

private:
    ComRef<IStream> stream_;
};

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

// Answers one WebResourceRequested event through its deferral, exactly once.
// A response is built with the environment and put on the event. The engine
// sends a request whose deferral completes without a response on to the
// network ("continues as normal"): to whatever answers at that address on
// the user's machine, with the page's headers and body. So every request of
// the program's hosts gets a response, and fail() and a reply dropped
// unanswered give the refusal.
class ResourceReply final : public runtime::SchemeReply {
public:
    ResourceReply(ComRef<ICoreWebView2Environment> environment, ComRef<ICoreWebView2WebResourceRequestedEventArgs> args,
                  ComRef<ICoreWebView2Deferral> deferral)
        : environment_(std::move(environment)), args_(std::move(args)), deferral_(std::move(deferral)) {}
    ~ResourceReply() override { respond(webview2_detail::refusal()); }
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

    void fail(const std::string&) override { respond(webview2_detail::refusal()); }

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

}  // namespace

namespace webview2_detail {

std::string pathOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t slash = address.find_first_of("/?#", start);
    if (slash == std::string_view::npos || address[slash] != '/') return "/";
    const std::size_t end = address.find_first_of("?#", slash);
    return std::string(address.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash));
}

runtime::SchemeResponse refusal() { return {403, {{"Content-Type", "text/plain"}}, {}}; }

bool incompleteRequest(const runtime::SchemeRequest& request, bool hasContent) {
    if (request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS") return false;
    const bool hasOrigin = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return header.first.size() == 6 && startsWithNoCase(header.first, "origin");
    });
    return !hasOrigin || !hasContent;
}

std::wstring rawHeaders(const runtime::HeaderList& headers) {
    std::wstring out;
    for (const auto& [name, value] : headers) {
        if (!out.empty()) out += L'\n';
        out += widen(name);
        out += L": ";
        out += widen(value);
    }
    return out;
}

}  // namespace webview2_detail

// The program's schemes and pages, served through WebResourceRequested (the
// last step of registerEvents).
Result<void> Win32WebView2::registerRequests() {
    EventRegistrationToken token{};
    // The program's schemes, and the origin of its own pages, through
    // WebResourceRequested. The plain filter sees the top-level document's
    // requests and those of frames in its process; the endpoint judges each
    // request by its Origin against the committed document, whoever sent it.
    std::vector<std::wstring> filters;
    for (const auto& scheme : schemes_) filters.push_back(widen(scheme->prefix + "*"));
    if (standIn_) {
        filters.push_back(widen(standIn_->origin + "/*"));
        if (!network_) network_ = NetworkWatch::start([this] { networkBack(); });
    }
    // The plain filter covers the main frame and its same-origin frames
    // only: requests of service and shared workers and of other frames would
    // pass by unanswered, to the network. Where the runtime can, the filter
    // covers every source, and each such request is answered here (refused
    // where nothing serves it).
    auto webview22 = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
    for (const auto& filter : filters) {
        if (webview22) {
            const HRESULT added = webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
            if (FAILED(added)) return fail(callFailed("AddWebResourceRequestedFilterWithRequestSourceKinds", added));
        } else {
            const HRESULT added =
                webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
            if (FAILED(added)) return fail(callFailed("AddWebResourceRequestedFilter", added));
        }
    }
    if (!filters.empty()) {
        auto requested = makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                onResourceRequested(args);
                return S_OK;
            });
        if (auto r = keep("add_WebResourceRequested", webview_->add_WebResourceRequested(requested.get(), &token),
                         token, &ICoreWebView2::remove_WebResourceRequested);
            !r)
            return r;
    }
    return {};
}

// Every request that reaches this handler is one of the program's hosts (the
// filters cover nothing else), and every one is answered: whatever is left
// unanswered here, the reply refuses when it goes.
void Win32WebView2::onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    auto reply = std::make_unique<ResourceReply>(environment_, ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(args),
                                                 std::move(deferral));
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    CoTaskText uri;
    if (FAILED(request->get_Uri(uri.put()))) return;
    const std::string address = narrow(uri.view());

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
    if (scheme == nullptr || !scheme->handler) return;  // refused

    runtime::SchemeRequest in;
    CoTaskText method;
    request->get_Method(method.put());
    in.method = method.view().empty() ? "GET" : narrow(method.view());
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
                    in.headers.emplace_back(narrow(name.view()), narrow(value.view()));
                BOOL next = FALSE;
                if (FAILED(it->MoveNext(&next)) || !next) break;
            }
        }
    }
    ComRef<IStream> body;
    if (FAILED(request->get_Content(body.put()))) body.reset();
    // The engine may hand over a request without headers its network stack
    // adds later, and a POST after a pre-flight without its body: such a
    // request is not the one the page sent. Its refusal reads as a network
    // error in the page, whose bridge then sends the call as a message.
    if (webview2_detail::incompleteRequest(in, body.get() != nullptr)) return;  // refused
    if (body) in.body = std::make_shared<StreamBody>(std::move(body));
    scheme->handler(std::move(in), std::move(reply));
}
}  // namespace marlo::win32
