// Every text of the bridge that a page or the log sees, in one place. "{}"
// marks where a value goes, in order; fillText() puts the values in.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace marlo::bridge::texts {

// --- Refusals and dispatch errors (answers the page's promise rejects with) ---
inline constexpr std::string_view kNotAllowed = "Command {} not allowed by ACL";
inline constexpr std::string_view kPluginNotFound = "plugin {} not found";
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
// A command gave up its answer without resolving or rejecting (for example,
// the worker pool stopped before the command ran). The page's promise
// rejects with this instead of staying pending.
inline constexpr std::string_view kNoAnswer = "Command {} ended without an answer";

// Told by the page's own transport script, which fills the values in.
// The call's message-transport text is longer than the native side reads: command
// name, the limit in bytes. The call is not sent.
inline constexpr std::string_view kMessageTooLarge =
    "Command {} was not sent: its message is longer than the limit of {} bytes";
// The page's message channel refused the text: too many of the page's texts
// wait for the native side already.
inline constexpr std::string_view kChannelFull =
    "Command {} was not sent: too many of the page's messages are waiting for the native side";
// The endpoint answered, but the engine cut the answer's body off before the page
// read it (the document stopped its loads: window.stop(), or a navigation under
// way): command name. The call is not sent again. A successful answer says the
// command ran; an error answer may be a refusal, so its text claims no more than
// that the call did not succeed.
inline constexpr std::string_view kAnswerCutOff =
    "Command {} ran, but its answer was cut off before the page could read it";
inline constexpr std::string_view kErrorCutOff =
    "Command {} did not succeed, and its error was cut off before the page could read it";

// A page has kMaxCallsInFlight calls out already: command name, the limit.
inline constexpr std::string_view kTooManyCalls = "Command {} refused: the page has {} calls waiting for an answer";

// --- Standard error (never names either key) ---
inline constexpr std::string_view kKeyMismatch =
    "bridge: the received bridge key does not match this run's key; the call is dropped without an answer";
// Lines held back by the coalescing log, and lines the writer dropped.
inline constexpr std::string_view kLogCoalesced = "bridge: … {} more";
inline constexpr std::string_view kLogDropped = "bridge: … {} lines dropped (standard error is not keeping up)";

// --- Command names ---
inline constexpr std::string_view kPluginPrefix = "plugin:";
// The channel data fetch, open to every page.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";

// --- Message-transport records (shown in the page's console) ---
inline constexpr std::string_view kRecordInvalid = "invalid bridge message: {}";
inline constexpr std::string_view kRecordTooLarge = "the message is {} bytes long, more than the limit of {} bytes";
inline constexpr std::string_view kRecordTooDeep = "the message is nested deeper than {} levels";
inline constexpr std::string_view kRecordNulByte = "the message holds a NUL byte";
inline constexpr std::string_view kRecordTooManyValues = "the message holds more than {} values";
inline constexpr std::string_view kRecordNotObject = "the message must be a JSON object";
inline constexpr std::string_view kRecordDuplicateKey = "the name `{}` appears twice in one object";
inline constexpr std::string_view kRecordMissingField = "missing field `{}`";
inline constexpr std::string_view kRecordWrongType = "field `{}` must be {}";
inline constexpr std::string_view kNoPageAddress = "the calling page has no address";

// --- The endpoint (custom scheme "ipc"): 500 and 405 texts, in the order
// the request is read ---
inline constexpr std::string_view kEndpointMethodNotAllowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kEndpointNoWebView = "failed to acquire webview reference";
inline constexpr std::string_view kEndpointUnknownContentType = "unknown content type";
// Header name.
inline constexpr std::string_view kEndpointMissingHeader = "missing {} header";
inline constexpr std::string_view kEndpointHeaderNotString = "{} header value must be a string";
inline constexpr std::string_view kEndpointOriginNotUrl = "Origin header is not a valid URL";
inline constexpr std::string_view kEndpointHeaderNotNumeric = "{} header value must be a numeric string";
// Media type.
inline constexpr std::string_view kEndpointContentTypeNotImplemented = "content type {} is not implemented";
// A granted call's body over the endpoint's limit (answered 413): the limit in bytes.
inline constexpr std::string_view kEndpointBodyTooLarge = "the request body is larger than the {} bytes a call may carry";
// Why a request was finished without an answer (the engine's own log only).
inline constexpr std::string_view kEndpointOtherDocument = "the request does not come from the document the view shows";
inline constexpr std::string_view kEndpointBodyUnreadable = "the request body could not be read";

// --- Channels and parked data ---
inline constexpr std::string_view kChannelMissingId = "missing channel id header";
inline constexpr std::string_view kChannelDataNotFound = "data not found";
inline constexpr std::string_view kChannelInvalidString = "invalid channel string";
inline constexpr std::string_view kChannelInvalidId = "invalid channel ID";
// Size of the value, bytes waiting already, the limit.
inline constexpr std::string_view kParkedFull =
    "the answer of {} bytes cannot be held for the page: {} bytes wait to be fetched already, the limit is {}";

// --- Start-up errors ---
inline constexpr std::string_view kInvalidRemotePattern = "invalid remote pattern `{}`: {}";
inline constexpr std::string_view kPluginNull = "a null plug-in cannot be registered";
inline constexpr std::string_view kPluginDuplicate = "a plug-in named \"{}\" is registered already";

// --- Argument decoding (the decoder's message inside kInvalidArgs) ---
inline constexpr std::string_view kArgsNotObject = "the arguments must be a JSON object, found {}";
inline constexpr std::string_view kArgMissing = "missing required key `{}`";
inline constexpr std::string_view kArgWrongType = "invalid type: {}, expected {}";

// --- The event plug-in ---
inline constexpr std::string_view kEventNameInvalid =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view kEventTargetKind =
    "unknown target kind `{}`, expected one of Any, AnyLabel, App, Window, Webview, WebviewWindow";
inline constexpr std::string_view kEventTargetLabel = "the target kind `{}` needs a string `label`";
inline constexpr std::string_view kEventTargetShape = "a target is a string or an object with a string `kind`";
inline constexpr std::string_view kEventNoPage = "the calling document is not known";
inline constexpr std::string_view kEventTooManyListeners = "the page has {} event listeners already";

// Replaces each "{}" of `pattern` with the next value; surplus "{}" stay as
// they are, surplus values are ignored.
std::string fillText(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace marlo::bridge::texts
