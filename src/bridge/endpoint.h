// The endpoint transport: page calls as POST requests to the custom scheme
// "ipc" that the main web view serves. Reading one request into a BridgeCall,
// the responses, and the answer sink that finishes the request with the call's
// answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_call.h"
#include "bridge/responder.h"
#include "runtime/error.h"
#include "runtime/event_loop.h"
#include "runtime/webview.h"

namespace marlo::bridge {

class Dispatcher;
class PageConnection;

inline constexpr std::string_view kEndpointScheme = "ipc";

namespace headers {
inline constexpr std::string_view kContentType = "Content-Type";
inline constexpr std::string_view kCallback = "Shell-Callback";
inline constexpr std::string_view kError = "Shell-Error";
inline constexpr std::string_view kInvokeKey = "Shell-Invoke-Key";
inline constexpr std::string_view kOrigin = "Origin";
inline constexpr std::string_view kResponse = "Shell-Response";
inline constexpr std::string_view kChannelId = "Shell-Channel-Id";
}  // namespace headers

inline constexpr std::string_view kOctetStream = "application/octet-stream";
inline constexpr std::string_view kJson = "application/json";

// A JSON body may hold at most as many values, nested as deep, as a message
// text (message_record.h). Raw bodies are bounded by the platform's scheme
// layer.

// The essence ("type/subtype", lower case) of a media type as the MIME
// Sniffing standard parses it; nullopt when it is not a valid media type.
std::optional<std::string> mediaTypeEssence(std::string_view value);

// The value of header `name` (names compared without regard to case); several
// fields of one name are joined with ", " as HTTP combines them.
std::optional<std::string> findHeader(const runtime::HeaderList& headers, std::string_view name);

// Reads one POST request in a fixed order; the first failure is the 500
// text. `webViewAlive` false: "failed to acquire webview reference". Then the
// command from the path (percent-decoded; bytes that are not UTF-8 become
// U+FFFD), Content-Type, Shell-Invoke-Key, Origin (the call's page address),
// Shell-Callback, Shell-Error, and the body by its media type. Every request
// header but the key reaches the call's headers. Safe on any input.
Result<BridgeCall> parseEndpointRequest(runtime::SchemeRequest request, bool webViewAlive);

// The responses. Each carries Access-Control-Allow-Origin "*" and
// Access-Control-Expose-Headers "Shell-Response", and names its
// Content-Type in the headers, where page scripts can read it.
runtime::SchemeResponse preflightResponse();
runtime::SchemeResponse plainTextResponse(int status, std::string_view text);
runtime::SchemeResponse answerResponse(Answer answer);

// The answer sink of one endpoint call: the first answer finishes the request
// on the loop thread (built on the answering thread, so the loop only hands it
// over). Dropped unanswered it finishes nothing itself: the reply, destroyed
// with it on the loop thread, fails the request (see SchemeReply).
class EndpointAnswerSink final : public AnswerSink {
public:
    EndpointAnswerSink(runtime::EventLoopGateway& gateway, std::unique_ptr<runtime::SchemeReply> reply);
    void deliver(Answer answer) override;

private:
    runtime::EventLoopGateway& gateway_;
    std::mutex mutex_;
    std::unique_ptr<runtime::SchemeReply> reply_;
};

// Loop thread only. Serves one request to the endpoint: OPTIONS is answered
// for the pre-flight, another method than POST gets 405, a request that does
// not read gets 500 with its text, and a readable one is dispatched with
// `page`, the document the view shows now (null once the web view is gone).
//
// Which document sent it: the engine sets Origin from the document that
// made the request, and page scripts cannot change it. The request is taken
// for `page`'s only when that is of the same origin; otherwise the sender is
// a document the view has already left behind (a redirect moves the view on
// while the old document still runs) or a frame of another origin, and the
// request fails at once without an answer: no call of a document is ever
// judged or answered as another origin's. Answers travel in the response, so
// they reach the very request that asked; what a command sends later (channel
// items) runs only in `page`'s document.
//
// A call whose bridge key does not match gets no response. The reply is then
// dropped at once, which fails the request with a network error: nothing is
// held for it, so any number of forged requests costs nothing that adds up,
// and the page learns only that its request failed.
void serveEndpointRequest(Dispatcher& dispatcher, runtime::EventLoopGateway& gateway, runtime::SchemeRequest request,
                          std::unique_ptr<runtime::SchemeReply> reply, const std::shared_ptr<PageConnection>& page);

}  // namespace marlo::bridge
