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
#include "bridge/message_record.h"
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
// text (message_record.h).
//
// The largest body a call may carry. Every command of this bridge takes a
// few hundred bytes of arguments, and the page falls back from the endpoint
// to the message transport with the same call: a call that fits one must fit
// the other, so the endpoint takes no more than a message text may hold. A
// larger body is read no further than this and answered with 413.
inline constexpr std::size_t kMaxEndpointBody = kMaxMessageBytes;

// The essence ("type/subtype", lower case) of a media type as the MIME
// Sniffing standard parses it; nullopt when it is not a valid media type.
std::optional<std::string> mediaTypeEssence(std::string_view value);

// The value of header `name` (names compared without regard to case); several
// fields of one name are joined with ", " as HTTP combines them.
std::optional<std::string> findHeader(const runtime::HeaderList& headers, std::string_view name);

// What the headers of one POST request say: the call without its body, and
// the media type of the body still to read.
struct EndpointHead {
    BridgeCall call;
    std::string mediaType;
};

// Reads the headers of one POST request in a fixed order; the first failure
// is the 500 text. `webViewAlive` false: "failed to acquire webview
// reference". Then the command from the path (percent-decoded; bytes that
// are not UTF-8 become U+FFFD), Content-Type, Shell-Invoke-Key, Origin (the
// call's page address), Shell-Callback and Shell-Error. Every request header
// but the key reaches the call's headers. Safe on any input.
Result<EndpointHead> parseEndpointHeaders(const runtime::SchemeRequest& request, bool webViewAlive);

// The last step of reading a request: its body by the media type the headers
// gave; the failure is the 500 text. Safe on any input.
Result<Body> parseEndpointBody(std::string_view mediaType, std::vector<std::uint8_t> bytes);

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

// Loop thread only. Serves one request to the endpoint, deciding all it can
// from the headers before it reads any of the body: OPTIONS is answered for
// the pre-flight of the document the view shows and for nobody else, another
// method than POST gets 405, headers that do not read get 500 with their
// text. A readable request is judged with `page`, the document the view shows
// now (null once the web view is gone):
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
// A call whose bridge key does not match gets no response, and one the
// dispatcher refuses gets its refusal: neither has its body read, so a
// refused request costs the same whatever it carries. The body of a call that
// would run is read, up to kMaxEndpointBody (413 beyond, with the CORS
// headers so that the page reads the text), without holding the loop; the
// call is dropped if `page` is left meanwhile.
//
// A dropped reply fails the request with a network error: nothing is held
// for it, so any number of forged requests costs nothing that adds up, and
// the page learns only that its request failed.
void serveEndpointRequest(const std::shared_ptr<Dispatcher>& dispatcher, runtime::EventLoopGateway& gateway,
                          runtime::SchemeRequest request, std::unique_ptr<runtime::SchemeReply> reply,
                          const std::shared_ptr<PageConnection>& page);

}  // namespace marlo::bridge
