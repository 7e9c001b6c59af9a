// Argument decoding for plug-in commands.
#include "bridge/command_args.h"

#include <limits>

#include "bridge/bridge_texts.h"
#include "bridge/utf8_text.h"

namespace marlo::bridge {
namespace {

using nlohmann::json;

// Decodes the arguments of one command from the call's body, on demand and key by key. The typed
// readers go through find(), which tells three outcomes apart: a failed Result for a body that is
// not a record, nullptr for an absent or null key, and otherwise a pointer into the body. The
// optional readers then check the type; the required ones call their optional twin and turn its
// nullopt into a failure. argumentError() words the failures, adding the key and the command.
std::string_view describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        case json::value_t::binary: return "raw bytes";
        case json::value_t::discarded: break;
    }
    return "an unknown value";
}

}  // namespace

// Keeps a reference to the body but its own copy of the command name, so only the body has to
// outlive the reader.
CommandArgs::CommandArgs(const Body& body, std::string_view command) : body_(body), command_(command) {}

Error CommandArgs::argumentError(std::string_view key, std::string_view reason) const {
    // The key and command come from the plug-in; the reason may quote page
    // input, so all of it is made valid UTF-8 for the JSON writer.
    return Error{toValidUtf8(texts::fillText(texts::kInvalidArgs, {key, command_, reason}))};
}

std::unexpected<Error> CommandArgs::wrongType(std::string_view key, const json& found, std::string_view expected) const {
    // The reason is filled first, then placed in the full text: the number 5 under a string key is
    // described as "a number" where "a string" was expected.
    return std::unexpected(argumentError(key, texts::fillText(texts::kArgWrongType, {describe(found), expected})));
}

std::unexpected<Error> CommandArgs::missing(std::string_view key) const {
    return std::unexpected(argumentError(key, texts::fillText(texts::kArgMissing, {key})));
}

Result<const json*> CommandArgs::find(std::string_view key) const {
    if (const auto* bytes = std::get_if<Bytes>(&body_)) {
        (void)bytes;
        return std::unexpected(argumentError(key, texts::fillText(texts::kArgsNotObject, {"raw bytes"})));
    }
    const json& record = std::get<json>(body_);
    // Tested before the object check, which a null body would fail although it counts as a record
    // without keys.
    if (record.is_null()) return nullptr;
    if (!record.is_object()) {
        return std::unexpected(argumentError(key, texts::fillText(texts::kArgsNotObject, {describe(record)})));
    }
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<std::optional<std::string>> CommandArgs::optionalString(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    if (!(*value)->is_string()) return wrongType(key, **value, "a string");
    return (*value)->get<std::string>();
}

Result<std::string> CommandArgs::requiredString(std::string_view key) const {
    auto value = optionalString(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return missing(key);
    return std::move(**value);
}

Result<std::optional<bool>> CommandArgs::optionalBool(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    if (!(*value)->is_boolean()) return wrongType(key, **value, "a boolean");
    return (*value)->get<bool>();
}

Result<bool> CommandArgs::requiredBool(std::string_view key) const {
    auto value = optionalBool(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return missing(key);
    return **value;
}

Result<std::optional<std::uint32_t>> CommandArgs::optionalUint32(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    const json& v = **value;
    // The JSON parser stores a whole number without a minus sign as unsigned, so 4294967295 passes
    // here, while 4294967296 fails the limit and 1.0, stored as a float, fails the type.
    if (v.is_number_unsigned() && v.get<json::number_unsigned_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(v.get<json::number_unsigned_t>());
    }
    // Zero can also be stored as signed, for example when the text is -0; a negative such as -1
    // goes on to the type error.
    if (v.is_number_integer() && v.get<json::number_integer_t>() == 0) return 0u;
    return wrongType(key, v, "an unsigned 32-bit integer");
}

Result<std::uint32_t> CommandArgs::requiredUint32(std::string_view key) const {
    auto value = optionalUint32(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return missing(key);
    return **value;
}

Result<std::optional<double>> CommandArgs::optionalNumber(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    if (!(*value)->is_number()) return wrongType(key, **value, "a number");
    // Whole numbers are converted too; beyond 2^53 they may be rounded, so 9007199254740993
    // becomes 9007199254740992.
    return (*value)->get<double>();
}

Result<std::optional<nlohmann::json>> CommandArgs::optionalValue(std::string_view key) const {
    auto value = find(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    // A copy of the value with its nested content, so the result does not depend on the body's
    // lifetime.
    return **value;
}

}  // namespace marlo::bridge
