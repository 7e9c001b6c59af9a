// The message transport's record: one JSON text the page passes to
// window.ipc.postMessage, parsed strictly into six typed fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "runtime/error.h"
#include "web/url.h"

namespace marlo::bridge {

struct MessageRecord {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    nlohmann::json payload;
    HeaderMap headers;                      // options.headers
    bool customProtocolIpcBlocked = false;  // options.customProtocolIpcBlocked
    std::string invokeKey;                  // __SHELL_INVOKE_KEY__
};

// Texts longer than this are refused before parsing; the web view does not
// even copy them out of the page. The calls this program grants (the window
// commands) take well under 1 KiB; 64 KiB leaves room for any JSON argument a
// command may take, while keeping the parse of the largest text well under a
// millisecond on the event-loop thread, so a page that floods the channel
// cannot stall the window. Larger transfers belong on the endpoint transport,
// which carries raw bytes off the loop thread.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 10;

// A record may hold at most this many JSON values (every object, array,
// string, number, boolean and null counts): the parsed tree costs tens of
// bytes a value, whatever the text's length.
inline constexpr std::size_t kMaxMessageValues = 10'000;

// Arrays and objects may nest this deep, the record object itself counting as
// level 1. Enforced while parsing, before a deeper level is built, so no later
// recursive walk over the tree (copy, comparison, serialisation) can exhaust
// the stack.
inline constexpr std::size_t kMaxMessageDepth = 512;

// Strict parse of one record. Safe on any bytes. The error message is meant
// for the page's console: "invalid bridge message: " + what was wrong (the
// JSON parser's message for unparsable text, invalid UTF-8 included). It is
// valid UTF-8 and at most about 1 KiB long.
//
// Fields: `cmd` string; `callback`, `error` integers 0..2^32-1; `payload` any
// JSON value (present); `options` absent, null or an object whose `headers`
// is absent, null or an object of strings and whose
// `customProtocolIpcBlocked` is absent or a boolean (other members of
// `options` belong to the caller and are ignored); `__SHELL_INVOKE_KEY__`
// string. Unknown top-level fields are ignored. A name that appears twice in
// any one object makes the text ambiguous and is refused.
Result<MessageRecord> parseMessageRecord(std::string_view text);

// The BridgeCall for a parsed record: the body is the payload JSON value.
BridgeCall toBridgeCall(MessageRecord record, web::Url pageAddress);

}  // namespace marlo::bridge
