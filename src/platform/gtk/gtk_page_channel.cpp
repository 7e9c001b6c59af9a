// WebKitGTK page channel: user scripts, the isolated-world message handler and
// answer scripts. See gtk_page_channel.h for the design.
#include "platform/gtk/gtk_page_channel.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "bridge/page_scripts.h"
#include "marlo_gtk_embedded.h"
#include "platform/gtk/gtk_system.h"

namespace marlo::gtk {

namespace {

// The types of the events the main-world half dispatches to the isolated half
// (texts) and the isolated half to the main-world half (answers).
constexpr std::string_view kChannelEventType = "marlo-page-message";
constexpr std::string_view kAnswerEventType = "marlo-page-answer";

// The reply to one text. WebKit's objects belong to the loop thread: a reply
// released anywhere else (an answer dropped on a worker once the loop has
// stopped) is handed to the loop, and if the loop never runs again it is left
// to the end of the process rather than released off its thread.
class GtkPageReply final : public runtime::PageReply {
public:
    GtkPageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~GtkPageReply() override {
        using Held = std::pair<WebKitScriptMessageReply*, JSCContext*>;
        const GSourceFunc release = [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            // Unanswered: the engine settles the promise with nothing.
            webkit_script_message_reply_unref(held->first);
            g_object_unref(held->second);
            delete held;
            return G_SOURCE_REMOVE;
        };
        auto* held = new Held(reply_, context_);
        if (g_main_context_is_owner(g_main_context_default())) {
            release(held);
        } else {
            g_idle_add(release, held);
        }
    }

    void send(std::string answer) override {
        if (sent_) return;
        sent_ = true;
        JSCValue* value = jsc_value_new_string(context_, answer.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool sent_ = false;
};

// A fresh marker for the node the two halves share, so that no comment the
// page's markup put into the document can pass for it.
Result<std::string> randomMarker() {
    std::array<std::uint8_t, 16> bytes{};
    if (!fillFromKernel(bytes)) return fail("page channel: no random bytes for the channel marker");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string marker = "marlo-channel-";
    for (std::uint8_t b : bytes) {
        marker.push_back(kHex[b >> 4]);
        marker.push_back(kHex[b & 0xF]);
    }
    return marker;
}

WebKitUserScript* topFrameScript(const std::string& source, const char* world) {
    if (world) {
        return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    }
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

}  // namespace

GtkPageChannel::GtkPageChannel(WebKitWebView* view, MessageHandler onMessage, std::size_t maxTextBytes)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))),
      onMessage_(std::move(onMessage)),
      maxTextBytes_(maxTextBytes) {}

Result<std::unique_ptr<GtkPageChannel>> GtkPageChannel::attach(WebKitWebView* view,
                                                              const std::vector<std::string>& scripts,
                                                              MessageHandler onMessage,
                                                              std::size_t maxTextBytes) {
    if (!view || !webkit_web_view_get_user_content_manager(view)) return fail("page channel: no web view");
    auto marker = randomMarker();
    if (!marker) return std::unexpected(marker.error());

    std::unique_ptr<GtkPageChannel> channel(new GtkPageChannel(view, std::move(onMessage), maxTextBytes));
    const std::string world(kChannelWorldName);
    const std::string handler(kChannelHandlerName);

    // With a reply: each postMessage() in the isolated half gets a promise
    // that settles once this side has handled the text (see onScriptMessage).
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(channel->manager_, handler.c_str(),
                                                                             world.c_str())) {
        return fail("page channel: the web view already has a page channel");
    }
    channel->handlerRegistered_ = true;
    const std::string signal = "script-message-with-reply-received::" + handler;
    channel->messageSignal_ = g_signal_connect(channel->manager_, signal.c_str(), G_CALLBACK(onScriptMessage),
                                               channel.get());
    channel->destroySignal_ = g_signal_connect(channel->view_, "destroy", G_CALLBACK(onViewDestroyed), channel.get());

    const std::vector<bridge::ScriptValue> values = {
        {"marker", *marker},
        {"eventType", kChannelEventType},
        {"answerType", kAnswerEventType},
        {"handlerName", kChannelHandlerName},
        // In UTF-16 code units, as the page's strings count; each unit is at
        // most 3 bytes of UTF-8.
        {"maxLength", std::min<std::size_t>(maxTextBytes, std::size_t{1} << 40)},
        {"window", kMessageWindow},
        {"windowUnits", kMessageWindowUnits},
        {"waitingTexts", kMessageWaiting},
        {"waitingUnits", kMessageWaitingUnits},
    };
    auto add = [&](const std::string& source, const char* inWorld) {
        WebKitUserScript* script = topFrameScript(source, inWorld);
        webkit_user_content_manager_add_script(channel->manager_, script);
        channel->scripts_.push_back(script);
    };
    add(bridge::fillScriptTemplate(scripts::webkitIpcIsolated, values), world.c_str());
    add(bridge::fillScriptTemplate(scripts::webkitIpcPage, values), nullptr);
    for (const auto& source : scripts) add(source, nullptr);
    return channel;
}

GtkPageChannel::~GtkPageChannel() {
    for (WebKitUserScript* script : scripts_) {
        webkit_user_content_manager_remove_script(manager_, script);
        webkit_user_script_unref(script);
    }
    if (messageSignal_) g_signal_handler_disconnect(manager_, messageSignal_);
    if (handlerRegistered_) {
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            manager_, std::string(kChannelHandlerName).c_str(), std::string(kChannelWorldName).c_str());
    }
    if (destroySignal_) g_signal_handler_disconnect(view_, destroySignal_);
    g_object_unref(manager_);
    g_object_unref(view_);
}

namespace {

// A document address longer than this is not believed.
constexpr std::size_t kMaxSenderBytes = 64 * 1024;

// A JS string as bytes with their length (a C string would end at the first
// NUL); nullopt when `value` is no string or longer than `limit`, whose
// length then goes to `oversize`, without a copy.
std::optional<std::string> stringBytes(JSCValue* value, std::size_t limit, std::size_t* oversize) {
    if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (bytes == nullptr) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::optional<std::string> out;
    if (size > limit) {
        if (oversize) *oversize = size;
    } else {
        out.emplace(data ? data : "", data ? size : 0);
    }
    g_bytes_unref(bytes);
    return out;
}

}  // namespace

// The isolated half posts "<sender address>\n<text>" (one string, the cheap
// case), or [sender address, length] for a text over the limit.
//
// The reply goes with the text: the bridge answers through it, and a text it
// drops releases it unanswered. The isolated half sends its next text once an
// earlier one is answered, so at most its window of texts waits in this
// process.
gboolean GtkPageChannel::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         void* self) {
    static_cast<GtkPageChannel*>(self)->receive(value, reply);
    return TRUE;
}

void GtkPageChannel::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
    GtkPageChannel* channel = this;
    if (channel->viewDestroyed_ || !channel->onMessage_) return;
    Text message;
    message.reply = std::make_shared<GtkPageReply>(reply, jsc_value_get_context(value));
    if (jsc_value_is_array(value)) {
        JSCValue* senderValue = jsc_value_object_get_property_at_index(value, 0);
        JSCValue* lengthValue = jsc_value_object_get_property_at_index(value, 1);
        auto sender = stringBytes(senderValue, kMaxSenderBytes, nullptr);
        const double length = jsc_value_is_number(lengthValue) ? jsc_value_to_double(lengthValue) : 0;
        g_object_unref(senderValue);
        g_object_unref(lengthValue);
        if (!sender || !(length >= 1)) return;
        message.sender = std::move(*sender);
        message.oversize = static_cast<std::size_t>(std::min(length, 9.0e15));
        channel->onMessage_(std::move(message));
        return;
    }
    // Up to 3 bytes of UTF-8 for each UTF-16 unit the isolated half let pass.
    const std::size_t limit = channel->maxTextBytes_ > (SIZE_MAX - kMaxSenderBytes) / 3
                                  ? SIZE_MAX
                                  : channel->maxTextBytes_ * 3 + kMaxSenderBytes;
    std::size_t oversize = 0;
    auto whole = stringBytes(value, limit, &oversize);
    if (!whole) return;
    const std::size_t split = whole->find('\n');
    if (split == std::string::npos) return;
    message.sender.assign(*whole, 0, split);
    // The text in place, without a second copy of it.
    message.text = std::move(*whole);
    message.text.erase(0, split + 1);
    channel->onMessage_(std::move(message));
}

void GtkPageChannel::onViewDestroyed(GtkWidget*, void* self) {
    static_cast<GtkPageChannel*>(self)->viewDestroyed_ = true;
}

}  // namespace marlo::gtk
