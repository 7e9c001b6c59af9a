// The test build's plug-in. See e2e_plugin.h.
#include "e2e_plugin.h"

#include <cctype>
#include <string>
#include <utility>

#include "bridge/command_args.h"

namespace marlo::e2e {
namespace {

using nlohmann::json;

// Tells whether a header of that name is present, ignoring letter case, as HTTP header names do.
// The value is not looked at.
bool hasHeader(const bridge::HeaderMap& headers, std::string_view name) {
    for (const auto& [field, value] : headers) {
        // Equal lengths let the loop below index both names with one counter, and rule out a mere
        // prefix.
        if (field.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = std::tolower(field[i]) == std::tolower(name[i]);
        if (same) return true;
    }
    return false;
}

// Shares the parked data with whoever made the plug-in, so "parked" reports on the common store
// and not just on what this plug-in put there.
class E2ePlugin final : public bridge::Plugin {
public:
    explicit E2ePlugin(std::shared_ptr<bridge::ParkedData> parked) : parked_(std::move(parked)) {}

    std::string_view name() const override { return "e2e"; }

    // Returns true once the responder has been given a result or an error. False means that
    // nothing was answered: the command is unknown, or "park" came without a usable size or
    // without channels.
    bool run(std::string_view command, bridge::InvokeRequest request, bridge::Responder& responder) override {
        const bridge::CommandArgs args(request.body, command);
        if (command == "transport") {
            // Only an endpoint request carries the callback ids as headers.
            responder.resolve(hasHeader(request.headers, "Shell-Callback") ? "endpoint" : "message");
        } else if (command == "bytes") {
            auto size = args.requiredUint32("size");
            if (size) {
                bridge::Bytes bytes(*size);
                // The pattern repeats after 251 bytes, not 256, so byte 256 is 5 while byte 0 is
                // 0: blocks of 256 bytes that are swapped or repeated show up in the content.
                for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
                responder.resolveBytes(std::move(bytes));
            } else {
                responder.reject(size.error().message);
            }
        } else if (command == "text") {
            auto size = args.requiredUint32("size");
            // The two quotes of the JSON text count towards the size, and 'x' needs no escaping:
            // size 10 gives eight letters, size 2 an empty string. The lower bound comes first
            // because the subtraction is unsigned and would wrap below 2.
            if (size && *size >= 2) responder.resolve(std::string(*size - 2, 'x'));
            else responder.reject("size must be a number of at least 2");
        } else if (command == "channel") {
            channel(request, responder);
        } else if (command == "park") {
            // Parked for the calling document without telling it: a page that never fetches.
            auto size = args.requiredUint32("size");
            if (!size || !request.channels) return false;
            // The bytes are filed under the owner of the request's channels, which is why a
            // request without channels is turned away above.
            auto id = parked_->park(request.channels->owner(), bridge::Bytes(*size, 1), *size);
            if (id) responder.resolve(*id);
            else responder.reject(id.error().message);
        } else if (command == "parked") {
            responder.resolve(json{{"bytes", parked_->bytes()}, {"count", parked_->count()}});
        } else {
            return false;
        }
        return true;
    }

private:
    // Checks the channel and the list first, then handles the items one at a time. An item that
    // fails its check or its delivery rejects the whole call, but the items before it have already
    // gone out.
    static void channel(const bridge::InvokeRequest& request, bridge::Responder& responder) {
        const bridge::CommandArgs args(request.body, "channel");
        auto text = args.requiredString("channel");
        if (!text) return responder.reject(text.error().message);
        auto id = bridge::parseChannelArgument(*text);
        if (!id) return responder.reject(id.error().message);
        // Null when the request body holds something other than JSON; the test below relies on its
        // order to look at `body` before reading through it.
        const json* body = std::get_if<json>(&request.body);
        if (!request.channels || !body || !body->contains("items") || !(*body)["items"].is_array()) {
            return responder.reject("items must be an array");
        }
        // The data id of each parked item, null for one delivered inline.
        json parked = json::array();
        for (const json& item : (*body)["items"]) {
            // A negative or fractional index is refused here, before get() converts it to an
            // unsigned number.
            if (!item.is_object() || !item.contains("index") || !item["index"].is_number_unsigned()) {
                return responder.reject("each item needs an index");
            }
            const auto index = item["index"].get<std::uint64_t>();
            // The presence of the key decides, whatever its value, and a message or bytes in the
            // same item are ignored.
            if (item.contains("end")) {
                request.channels->end(*id, index);
                parked.push_back(nullptr);
                continue;
            }
            // An item without "message" delivers JSON null, unless an unsigned "bytes" count
            // replaces the value below.
            bridge::Body value = item.value("message", json());
            if (item.contains("bytes") && item["bytes"].is_number_unsigned()) {
                bridge::Bytes bytes(item["bytes"].get<std::size_t>(), 7);
                // With "pattern", byte i is i % 251, as "bytes" answers: a page can check every byte.
                if (item.value("pattern", false)) {
                    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
                }
                value = std::move(bytes);
            }
            auto sent = request.channels->deliver(*id, std::move(value), index);
            if (!sent) return responder.reject(sent.error().message);
            // The outer `*sent` is an optional id: empty means inline and gives null. With one
            // entry pushed per item, ends included, a page can match answers to items by position.
            parked.push_back(*sent ? json(**sent) : json());
        }
        responder.resolve(std::move(parked));
    }

    std::shared_ptr<bridge::ParkedData> parked_;
};

}  // namespace

std::shared_ptr<bridge::Plugin> makeE2ePlugin(std::shared_ptr<bridge::ParkedData> parked) {
    return std::make_shared<E2ePlugin>(std::move(parked));
}

config::PermissionTableData e2eGrants() {
    config::PermissionTableData data;
    // These names must match the ones run() compares against, since the grants are keyed by the
    // full name, such as "plugin:e2e|bytes".
    for (const char* command : {"transport", "bytes", "text", "channel", "park", "parked"}) {
        data.allowed.emplace(std::string("plugin:e2e|") + command,
                             std::vector<config::GrantData>{{std::nullopt, {"main"}, {}, std::nullopt}});
    }
    // Listening for the shell's own events, so tests see what reaches a page.
    data.allowed.emplace("plugin:event|listen",
                         std::vector<config::GrantData>{{std::nullopt, {"main"}, {}, std::nullopt}});
    return data;
}

}  // namespace marlo::e2e
