// Strict parser for message-transport records, over the bounded JSON reader.
#include "bridge/message_record.h"

#include <limits>
#include <utility>
#include <vector>

#include "bridge/bounded_json.h"
#include "bridge/bridge_texts.h"
#include "bridge/utf8_text.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Limit in bytes for a whole error message, including the fixed text around the reason.
constexpr std::size_t kMaxErrorBytes = 1024;

// Every refusal in this file goes through here. The reason is made valid UTF-8 before it is filled
// in, as it may quote bytes of the refused text, and the length limit is applied last so that it
// covers the finished message.
std::unexpected<Error> invalid(std::string_view reason) {
    const std::string message = texts::fillText(texts::kRecordInvalid, {toValidUtf8(reason)});
    return std::unexpected(Error{truncateUtf8(message, kMaxErrorBytes)});
}

std::unexpected<Error> wrongType(std::string_view field, std::string_view expected) {
    return invalid(texts::fillText(texts::kRecordWrongType, {field, expected}));
}

// A callback id: an integer JSON number in 0..2^32-1. Fractions (also
// integral ones such as 1.0), negatives and out-of-range values are refused.
std::optional<std::uint32_t> callbackId(const json& value) {
    // The JSON library stores non-negative integers as unsigned and negative ones as signed, so
    // this branch sees the ordinary ids. 4294967295 is accepted and 4294967296 is refused; without
    // the range check the cast would turn the latter into 0.
    if (value.is_number_unsigned()) {
        const auto n = value.get<json::number_unsigned_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    // The minus sign makes the library store "-0" as a signed integer, which misses the branch
    // above although its value is in range. -1 and 1.0 fall through to the refusal.
    if (value.is_number_integer() && value.get<json::number_integer_t>() == 0) return 0;  // "-0"
    return std::nullopt;
}

// Moves strings and the payload out of `root`, so the tree must not be read afterwards. Fields are
// checked in a fixed order and the first fault decides the message: an empty object reports only
// the missing "cmd".
Result<MessageRecord> readRecord(json& root) {
    if (!root.is_object()) return invalid(texts::kRecordNotObject);
    MessageRecord record;

    // A null pointer means the field is absent; a field holding JSON null gives a valid pointer.
    // The checks below rely on that difference.
    const auto field = [&root](std::string_view name) -> json* {
        auto it = root.find(name);
        return it == root.end() ? nullptr : &*it;
    };
    const auto missing = [](std::string_view name) { return invalid(texts::fillText(texts::kRecordMissingField, {name})); };

    json* cmd = field("cmd");
    if (!cmd) return missing("cmd");
    if (!cmd->is_string()) return wrongType("cmd", "a string");
    record.cmd = std::move(cmd->get_ref<std::string&>());

    // Both ids obey the same rules, so each name is paired with the member it fills; "callback" is
    // checked before "error".
    for (const auto& [name, target] : {std::pair<std::string_view, std::uint32_t*>{"callback", &record.callback},
                                       std::pair<std::string_view, std::uint32_t*>{"error", &record.error}}) {
        json* value = field(name);
        if (!value) return missing(name);
        const auto id = callbackId(*value);
        if (!id) return wrongType(name, "an unsigned 32-bit integer");
        *target = *id;
    }

    json* payload = field("payload");
    // Only absence is refused. An explicit null is a payload like any other value.
    if (!payload) return missing("payload");
    record.payload = std::move(*payload);

    // Absent and null options are treated alike: headers stay empty and the flag stays false.
    if (json* options = field("options"); options && !options->is_null()) {
        if (!options->is_object()) return wrongType("options", "an object or null");
        if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
            if (!headers->is_object()) return wrongType("options.headers", "an object of strings");
            for (auto& [name, value] : headers->items()) {
                // One value that is not a string refuses the whole record, not just that header.
                if (!value.is_string()) return wrongType("options.headers", "an object of strings");
                record.headers.emplace(name, std::move(value.get_ref<std::string&>()));
            }
        }
        if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
            // Unlike headers, a null here is refused, because null is not a boolean.
            if (!blocked->is_boolean()) return wrongType("options.customProtocolIpcBlocked", "a boolean");
            record.customProtocolIpcBlocked = blocked->get<bool>();
        }
    }

    // Only presence and type are checked here; the key is not compared with anything and travels
    // on as BridgeCall::bridgeKey.
    json* key = field("__SHELL_INVOKE_KEY__");
    if (!key) return missing("__SHELL_INVOKE_KEY__");
    if (!key->is_string()) return wrongType("__SHELL_INVOKE_KEY__", "a string");
    record.invokeKey = std::move(key->get_ref<std::string&>());
    return record;
}

}  // namespace

Result<MessageRecord> parseMessageRecord(std::string_view text) {
    // Checked first, so an oversized text costs no parsing. Exactly 65536 bytes still pass; 65537
    // are refused.
    if (text.size() > kMaxMessageBytes) {
        return invalid(texts::fillText(texts::kRecordTooLarge,
                                       {std::to_string(text.size()), std::to_string(kMaxMessageBytes)}));
    }
    // JSON has no place for a raw NUL byte (inside a string it must be
    // escaped), and the JSON library takes one for the end of the input: a
    // text "{...}\0junk" would read as its prefix. The reader refuses it.
    Result<json> root = parseBoundedJson(text, JsonBounds{kMaxMessageValues, kMaxMessageDepth});
    // The reader's error is wrapped again to get the same prefix, UTF-8 repair and length limit as
    // the field errors.
    if (!root) return invalid(root.error().message);
    return readRecord(*root);
}

// Takes the record by value so its strings and payload can be moved on without copying. The page
// address comes from the caller and not from the record, so nothing in the message text can set
// it.
BridgeCall toBridgeCall(MessageRecord record, web::Url pageAddress) {
    BridgeCall call;
    call.command = std::move(record.cmd);
    call.callbackId = record.callback;
    call.errorId = record.error;
    call.body = Body{std::move(record.payload)};
    call.headers = std::move(record.headers);
    call.pageAddress = std::move(pageAddress);
    call.bridgeKey = std::move(record.invokeKey);
    return call;
}

}  // namespace marlo::bridge
