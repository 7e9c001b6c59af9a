// Strict parser for message-transport records. The JSON is read with a SAX
// handler of our own so that nesting depth and duplicated names are refused
// while reading, and the parser's error text is kept without exceptions.
#include "bridge/message_record.h"

#include <limits>
#include <utility>
#include <vector>

#include "bridge/bridge_texts.h"
#include "bridge/utf8_text.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxErrorBytes = 1024;

// Builds the JSON tree from parser events.
class TreeBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return add(json(nullptr)); }
    bool boolean(bool value) { return add(json(value)); }
    bool number_integer(number_integer_t value) { return add(json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(json(value)); }
    bool string(string_t& value) { return add(json(std::move(value))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        json& object = *stack_.back();
        if (object.contains(name)) return fail(texts::fillText(texts::kRecordDuplicateKey, {name}));
        pendingKey_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        std::string_view message = error.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (message.starts_with("[json.exception.")) {
            const std::size_t end = message.find("] ");
            if (end != std::string_view::npos) message.remove_prefix(end + 2);
        }
        return fail(std::string(message));
    }

    json& root() { return root_; }
    const std::string& error() const { return error_; }
    bool failed() const { return failed_; }

private:
    bool fail(std::string message) {
        if (!failed_) {
            failed_ = true;
            error_ = std::move(message);
        }
        return false;
    }

    // Places `value` in the current container (or as the root) and returns it.
    json* place(json&& value) {
        ++values_;
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[pendingKey_];
        slot = std::move(value);
        return &slot;
    }

    bool add(json&& value) {
        if (values_ >= kMaxMessageValues) return tooMany();
        place(std::move(value));
        return true;
    }

    bool tooMany() { return fail(texts::fillText(texts::kRecordTooManyValues, {std::to_string(kMaxMessageValues)})); }

    bool open(json&& container) {
        if (values_ >= kMaxMessageValues) return tooMany();
        if (stack_.size() >= kMaxMessageDepth) {
            return fail(texts::fillText(texts::kRecordTooDeep, {std::to_string(kMaxMessageDepth)}));
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> stack_;
    std::string pendingKey_;
    std::size_t values_ = 0;
    bool failed_ = false;
    std::string error_;
};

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
    if (value.is_number_unsigned()) {
        const auto n = value.get<json::number_unsigned_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    if (value.is_number_integer() && value.get<json::number_integer_t>() == 0) return 0;  // "-0"
    return std::nullopt;
}

Result<MessageRecord> readRecord(json& root) {
    if (!root.is_object()) return invalid(texts::kRecordNotObject);
    MessageRecord record;

    const auto field = [&root](std::string_view name) -> json* {
        auto it = root.find(name);
        return it == root.end() ? nullptr : &*it;
    };
    const auto missing = [](std::string_view name) { return invalid(texts::fillText(texts::kRecordMissingField, {name})); };

    json* cmd = field("cmd");
    if (!cmd) return missing("cmd");
    if (!cmd->is_string()) return wrongType("cmd", "a string");
    record.cmd = std::move(cmd->get_ref<std::string&>());

    for (const auto& [name, target] : {std::pair<std::string_view, std::uint32_t*>{"callback", &record.callback},
                                       std::pair<std::string_view, std::uint32_t*>{"error", &record.error}}) {
        json* value = field(name);
        if (!value) return missing(name);
        const auto id = callbackId(*value);
        if (!id) return wrongType(name, "an unsigned 32-bit integer");
        *target = *id;
    }

    json* payload = field("payload");
    if (!payload) return missing("payload");
    record.payload = std::move(*payload);

    if (json* options = field("options"); options && !options->is_null()) {
        if (!options->is_object()) return wrongType("options", "an object or null");
        if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
            if (!headers->is_object()) return wrongType("options.headers", "an object of strings");
            for (auto& [name, value] : headers->items()) {
                if (!value.is_string()) return wrongType("options.headers", "an object of strings");
                record.headers.emplace(name, std::move(value.get_ref<std::string&>()));
            }
        }
        if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
            if (!blocked->is_boolean()) return wrongType("options.customProtocolIpcBlocked", "a boolean");
            record.customProtocolIpcBlocked = blocked->get<bool>();
        }
    }

    json* key = field("__SHELL_INVOKE_KEY__");
    if (!key) return missing("__SHELL_INVOKE_KEY__");
    if (!key->is_string()) return wrongType("__SHELL_INVOKE_KEY__", "a string");
    record.invokeKey = std::move(key->get_ref<std::string&>());
    return record;
}

}  // namespace

Result<MessageRecord> parseMessageRecord(std::string_view text) {
    if (text.size() > kMaxMessageBytes) {
        return invalid(texts::fillText(texts::kRecordTooLarge,
                                       {std::to_string(text.size()), std::to_string(kMaxMessageBytes)}));
    }
    // JSON has no place for a raw NUL byte (inside a string it must be
    // escaped), and the JSON library takes one for the end of the input: a
    // text "{...}\0junk" would read as its prefix.
    if (text.find('\0') != std::string_view::npos) return invalid(texts::kRecordNulByte);
    try {
        TreeBuilder builder;
        const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
        if (!ok || builder.failed()) {
            return invalid(builder.failed() ? std::string_view(builder.error()) : std::string_view("unparsable JSON"));
        }
        return readRecord(builder.root());
    } catch (const std::exception& error) {
        // Only allocation failure can get here: the library reports JSON
        // errors through the handler above, never by throwing.
        return invalid(error.what());
    }
}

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
