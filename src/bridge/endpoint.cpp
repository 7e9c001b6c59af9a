// The endpoint transport: request reading, responses, the answer sink.
#include "bridge/endpoint.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "bridge/bounded_json.h"
#include "bridge/bridge_texts.h"
#include "bridge/dispatcher.h"
#include "bridge/message_record.h"
#include "bridge/page_connection.h"
#include "bridge/utf8_text.h"
#include "web/url.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// A parser's message quotes the input it stopped at; keep it short.
constexpr std::size_t kMaxErrorBytes = 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

bool isHttpWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// RFC 9110 token characters.
bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// Tab and printable ASCII only: anything else is not a text value.
bool isVisibleText(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::unexpected<Error> refuse(std::string_view pattern, std::string_view value) {
    return fail(texts::fillText(pattern, {value}));
}

// A header the request must carry as text.
Result<std::string> requiredText(const runtime::HeaderList& list, std::string_view name) {
    std::optional<std::string> value = findHeader(list, name);
    if (!value) return refuse(texts::kEndpointMissingHeader, name);
    if (!isVisibleText(*value)) return refuse(texts::kEndpointHeaderNotString, name);
    return std::move(*value);
}

// Decimal digits only, at most 2^32-1; no sign, no space.
std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Result<std::uint32_t> requiredId(const runtime::HeaderList& list, std::string_view name) {
    auto text = requiredText(list, name);
    if (!text) return std::unexpected(text.error());
    auto id = parseDecimalU32(*text);
    if (!id) return refuse(texts::kEndpointHeaderNotNumeric, name);
    return *id;
}

runtime::HeaderList corsHeaders() {
    return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", std::string(headers::kResponse)}};
}

runtime::SchemeResponse typedResponse(int status, std::string_view contentType, std::vector<std::uint8_t> body) {
    runtime::SchemeResponse response{status, corsHeaders(), std::move(body)};
    response.headers.emplace_back(headers::kContentType, contentType);
    return response;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// JSON text for the page; invalid UTF-8 in strings becomes U+FFFD, so
// serialising never throws on a command's value.
std::string jsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::optional<std::string> mediaTypeEssence(std::string_view value) {
    while (!value.empty() && isHttpWhitespace(value.front())) value.remove_prefix(1);
    while (!value.empty() && isHttpWhitespace(value.back())) value.remove_suffix(1);
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view type = value.substr(0, slash);
    std::string_view subtype = value.substr(slash + 1);
    subtype = subtype.substr(0, subtype.find(';'));
    while (!subtype.empty() && isHttpWhitespace(subtype.back())) subtype.remove_suffix(1);
    if (!isToken(type) || !isToken(subtype)) return std::nullopt;
    std::string essence;
    essence.reserve(type.size() + 1 + subtype.size());
    for (char c : type) essence.push_back(lower(c));
    essence.push_back('/');
    for (char c : subtype) essence.push_back(lower(c));
    return essence;  // parameters do not change what the body is
}

std::optional<std::string> findHeader(const runtime::HeaderList& list, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& [field, text] : list) {
        if (!equalsIgnoringCase(field, name)) continue;
        if (value) value->append(", ").append(text);
        else value = text;
    }
    return value;
}

Result<EndpointHead> parseEndpointHeaders(const runtime::SchemeRequest& request, bool webViewAlive) {
    // 1. The web view the endpoint belongs to.
    if (!webViewAlive) return fail(std::string(texts::kEndpointNoWebView));

    EndpointHead head{BridgeCall{}, std::string(kOctetStream)};
    BridgeCall& call = head.call;
    // 2. The command: the path without its leading "/", percent-decoded.
    std::string_view path = request.path;
    if (path.starts_with('/')) path.remove_prefix(1);
    call.command = toValidUtf8(web::percentDecode(path));

    // 3. The media type of the body.
    if (auto contentType = findHeader(request.headers, headers::kContentType)) {
        auto parsed = mediaTypeEssence(*contentType);
        if (!parsed) return fail(std::string(texts::kEndpointUnknownContentType));
        head.mediaType = std::move(*parsed);
    }

    // 4. The bridge key, as text; it is compared when the call is dispatched.
    auto key = requiredText(request.headers, headers::kInvokeKey);
    if (!key) return std::unexpected(key.error());
    call.bridgeKey = std::move(*key);

    // 5. The calling page's origin, set by the engine.
    auto origin = requiredText(request.headers, headers::kOrigin);
    if (!origin) return std::unexpected(origin.error());
    auto address = web::parseUrl(*origin);
    if (!address) return fail(std::string(texts::kEndpointOriginNotUrl));
    call.pageAddress = std::move(*address);

    // 6. The two callback ids.
    auto callback = requiredId(request.headers, headers::kCallback);
    if (!callback) return std::unexpected(callback.error());
    auto error = requiredId(request.headers, headers::kError);
    if (!error) return std::unexpected(error.error());
    call.callbackId = *callback;
    call.errorId = *error;

    for (const auto& [name, value] : request.headers) {
        // The key is the bridge's business, not a command's.
        if (equalsIgnoringCase(name, headers::kInvokeKey)) continue;
        // Names and values reach commands as text; ill-formed bytes become U+FFFD.
        auto field = call.headers.try_emplace(toValidUtf8(name), toValidUtf8(value));
        if (!field.second) field.first->second.append(", ").append(toValidUtf8(value));
    }
    return head;
}

Result<Body> parseEndpointBody(std::string_view mediaType, std::vector<std::uint8_t> bytes) {
    // 7. The body.
    if (mediaType == kOctetStream) return Body{std::move(bytes)};
    if (mediaType == kJson) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        auto value = parseBoundedJson(text, JsonBounds{kMaxMessageValues, kMaxMessageDepth});
        if (!value) return fail(truncateUtf8(toValidUtf8(value.error().message), kMaxErrorBytes));
        return Body{std::move(*value)};
    }
    return refuse(texts::kEndpointContentTypeNotImplemented, mediaType);
}

runtime::SchemeResponse preflightResponse() {
    runtime::SchemeResponse response{200, corsHeaders(), {}};
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return response;
}

runtime::SchemeResponse plainTextResponse(int status, std::string_view text) {
    return typedResponse(status, "text/plain", bytesOf(text));
}

runtime::SchemeResponse answerResponse(Answer answer) {
    runtime::SchemeResponse response;
    if (auto* bytes = std::get_if<Bytes>(&answer.value); bytes && answer.ok) {
        response = typedResponse(200, kOctetStream, std::move(*bytes));  // raw, as they are
    } else if (bytes) {
        // No command fails with bytes; the page gets them as a JSON array.
        response = typedResponse(200, kJson, bytesOf(jsonText(json(*bytes))));
    } else {
        response = typedResponse(200, kJson, bytesOf(jsonText(std::get<json>(answer.value))));
    }
    response.headers.emplace_back(headers::kResponse, answer.ok ? "ok" : "error");
    return response;
}

EndpointAnswerSink::EndpointAnswerSink(runtime::EventLoopGateway& gateway, std::unique_ptr<runtime::SchemeReply> reply)
    : gateway_(gateway), reply_(std::move(reply)) {}

void EndpointAnswerSink::deliver(Answer answer) {
    auto response = std::make_shared<runtime::SchemeResponse>(answerResponse(std::move(answer)));
    std::shared_ptr<runtime::SchemeReply> reply;
    {
        std::lock_guard lock(mutex_);
        reply = std::move(reply_);
    }
    if (!reply) return;
    // Replies are the engine's and are touched on the loop thread only.
    if (!gateway_.dispatch([reply, response] { reply->respond(std::move(*response)); })) {
        // The loop has ended, and with it the engine: there is nothing left
        // to finish, and the engine's objects must not be released here.
        new std::shared_ptr<runtime::SchemeReply>(std::move(reply));
    }
}

namespace {

// True when `sender` (the request's Origin) is of the origin of the document
// the view shows.
bool fromDocument(const web::Url& sender, const PageConnection& page) {
    const std::optional<web::Url> document = page.address();
    return document && web::sameOrigin(document->origin(), sender.origin());
}

bool fromDocument(const runtime::HeaderList& headers, const PageConnection& page) {
    const std::optional<std::string> origin = findHeader(headers, headers::kOrigin);
    if (!origin) return false;
    const std::optional<web::Url> sender = web::parseUrl(*origin);
    return sender && fromDocument(*sender, page);
}

CallerInfo callerOf(const std::shared_ptr<PageConnection>& page, runtime::EventLoopGateway& gateway,
                    std::unique_ptr<runtime::SchemeReply> reply) {
    return CallerInfo{page->windowLabel(), page->webviewLabel(),
                      std::make_shared<EndpointAnswerSink>(gateway, std::move(reply)), page->callBudget(), page,
                      page->documentKey()};
}

}  // namespace

void serveEndpointRequest(const std::shared_ptr<Dispatcher>& dispatcher, runtime::EventLoopGateway& gateway,
                          runtime::SchemeRequest request, std::unique_ptr<runtime::SchemeReply> reply,
                          const std::shared_ptr<PageConnection>& page) {
    if (request.method == "OPTIONS") {
        if (page && fromDocument(request.headers, *page)) reply->respond(preflightResponse());
        else reply->fail(std::string(texts::kEndpointOtherDocument));
        return;
    }
    if (request.method != "POST") {
        reply->respond(plainTextResponse(405, texts::kEndpointMethodNotAllowed));
        return;
    }
    Result<EndpointHead> head = parseEndpointHeaders(request, page != nullptr);
    if (!head) {
        reply->respond(plainTextResponse(500, head.error().message));
        return;
    }
    // The sender's Origin, read once with the other headers.
    if (!fromDocument(head->call.pageAddress, *page)) {
        reply->fail(std::string(texts::kEndpointOtherDocument));
        return;
    }
    if (!dispatcher->wouldRun(head->call, page->windowLabel(), page->webviewLabel())) {
        // Refused, or dropped for its key, on what the headers say.
        dispatcher->dispatchCall(std::move(head->call), callerOf(page, gateway, std::move(reply)));
        return;
    }
    // The body may arrive later, on the loop thread; by then the bridge or
    // the document may be gone, and then the call goes with them.
    auto pending = std::make_shared<std::unique_ptr<runtime::SchemeReply>>(std::move(reply));
    auto call = std::make_shared<EndpointHead>(std::move(*head));
    std::weak_ptr<Dispatcher> weakDispatcher = dispatcher;
    std::weak_ptr<PageConnection> weakPage = page;
    runtime::EventLoopGateway* loop = &gateway;
    auto body = request.body ? std::move(request.body) : runtime::bodyOf({});
    body->read(kMaxEndpointBody, [pending, call, weakDispatcher, weakPage, loop](runtime::SchemeBody::Outcome outcome,
                                                                                  std::vector<std::uint8_t> bytes) {
        std::unique_ptr<runtime::SchemeReply> answerTo = std::move(*pending);
        if (!answerTo) return;
        auto target = weakPage.lock();
        auto dispatch = weakDispatcher.lock();
        if (!target || !dispatch || !target->isCurrent()) {
            answerTo->fail(std::string(texts::kEndpointOtherDocument));
            return;
        }
        if (outcome == runtime::SchemeBody::Outcome::TooLarge) {
            answerTo->respond(plainTextResponse(
                413, texts::fillText(texts::kEndpointBodyTooLarge, {std::to_string(kMaxEndpointBody)})));
            return;
        }
        if (outcome != runtime::SchemeBody::Outcome::Read) {
            answerTo->fail(std::string(texts::kEndpointBodyUnreadable));
            return;
        }
        auto parsed = parseEndpointBody(call->mediaType, std::move(bytes));
        if (!parsed) {
            answerTo->respond(plainTextResponse(500, parsed.error().message));
            return;
        }
        call->call.body = std::move(*parsed);
        dispatch->dispatchCall(std::move(call->call), callerOf(target, *loop, std::move(answerTo)));
    });
}

}  // namespace marlo::bridge
