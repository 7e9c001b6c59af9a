// One page-to-native call as the dispatcher sees it, whichever transport
// brought it, and the one answer that ends it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/url.h"

namespace marlo::bridge {

using Bytes = std::vector<std::uint8_t>;
// A call's arguments, or a success value: a JSON value or raw bytes.
using Body = std::variant<nlohmann::json, Bytes>;
using HeaderMap = std::map<std::string, std::string>;

struct BridgeCall {
    std::string command;       // e.g. "plugin:window|minimize"
    std::uint32_t callbackId = 0;
    std::uint32_t errorId = 0;
    Body body;
    HeaderMap headers;         // extra headers from the page
    // Message transport: the web view's current address. Endpoint transport:
    // the request's Origin header.
    web::Url pageAddress;
    std::string bridgeKey;     // as the page sent it
};

// The outcome of one call: success with a JSON value or raw bytes, or failure
// with a JSON value (the bridge's own errors are JSON strings).
struct Answer {
    bool ok = true;
    Body value;

    static Answer success(nlohmann::json value) { return Answer{true, Body{std::move(value)}}; }
    static Answer successBytes(Bytes bytes) { return Answer{true, Body{std::move(bytes)}}; }
    static Answer failure(nlohmann::json error) { return Answer{false, Body{std::move(error)}}; }
};

}  // namespace marlo::bridge
