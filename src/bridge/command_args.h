// Strict decoding of a command's argument record (the JSON object the page
// sends as the call's body, keys in camel case). Every failure is the
// page-facing text "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_call.h"
#include "runtime/error.h"

namespace marlo::bridge {

class CommandArgs {
public:
    // `body` must outlive this reader. `command` is the name that errors give,
    // the part after "plugin:<name>|" (e.g. "minimize").
    CommandArgs(const Body& body, std::string_view command);

    // A body of null counts as a record without keys. A body that is neither
    // null nor an object (an array, a number, raw bytes...) fails every
    // look-up, optional ones included.
    //
    // optionalX: absent or null gives nullopt; a value of the wrong type fails.
    // requiredX: absent or null fails with "missing required key".
    Result<std::optional<std::string>> optionalString(std::string_view key) const;
    Result<std::string> requiredString(std::string_view key) const;
    Result<std::optional<bool>> optionalBool(std::string_view key) const;
    Result<bool> requiredBool(std::string_view key) const;
    // Integers 0..2^32-1 (no fractions, no negatives).
    Result<std::optional<std::uint32_t>> optionalUint32(std::string_view key) const;
    Result<std::uint32_t> requiredUint32(std::string_view key) const;
    // Any JSON number.
    Result<std::optional<double>> optionalNumber(std::string_view key) const;
    // Any JSON value but null.
    Result<std::optional<nlohmann::json>> optionalValue(std::string_view key) const;

    // The page-facing failure for `key` with the decoder's `reason`; for
    // commands that check more than the type (a value out of range, ...).
    Error argumentError(std::string_view key, std::string_view reason) const;

private:
    // The value under `key`, nullptr when absent or null.
    Result<const nlohmann::json*> find(std::string_view key) const;
    std::unexpected<Error> wrongType(std::string_view key, const nlohmann::json& found,
                                     std::string_view expected) const;
    std::unexpected<Error> missing(std::string_view key) const;

    const Body& body_;
    std::string command_;
};

}  // namespace marlo::bridge
