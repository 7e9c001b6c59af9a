// The single-instance guard's lock and endpoint on the session bus (GDBus).
#include "platform/gtk/gtk_single_instance.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_display_name.h"
#include "platform/gtk/gtk_launch_activation.h"

namespace marlo::gtk {

namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";
// RequestName: fail rather than wait in the queue for the name.
constexpr guint32 kNameDoNotQueue = 4;
constexpr guint32 kNamePrimaryOwner = 1;
constexpr guint32 kNameAlreadyOwner = 4;
constexpr const char* kRefusedError = "org.freedesktop.DBus.Error.LimitsExceeded";

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One element of a bus name, interface name or object path: letters and
// digits stay, every other byte becomes "_" and two hex digits ("-" stays in
// bus names, where it is allowed). A leading digit is escaped too, and an
// empty element becomes "_". Different texts give different elements.
std::string escapeElement(std::string_view text, bool keepHyphen) {
    if (text.empty()) return "_";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool keep = isAsciiAlnum(c) || (keepHyphen && c == '-');
        if (i == 0 && c >= '0' && c <= '9') keep = false;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            out += hex;
        }
    }
    return out;
}

std::vector<std::string> escapeDotted(std::string_view dotted, bool keepHyphen) {
    std::vector<std::string> elements;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = dotted.find('.', start);
        elements.push_back(escapeElement(dotted.substr(start, dot == std::string_view::npos ? dot : dot - start),
                                         keepHyphen));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A bus or interface name has at least two elements.
    if (elements.size() < 2) elements.insert(elements.begin(), "app");
    return elements;
}

std::string join(const std::vector<std::string>& elements, std::string_view separator, std::string_view head = {}) {
    std::string out(head);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += separator;
        out += elements[i];
    }
    return out;
}

// What the endpoint holds: the guard's handler. Freed when the object is
// unregistered (the counterpart of the endpoint window's WM_DESTROY).
struct Endpoint {
    services::MessageHandler handler;
};

void freeEndpoint(gpointer data) { delete static_cast<Endpoint*>(data); }

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* endpoint = static_cast<Endpoint*>(data);
    // GDBus has checked the method and its argument types against the
    // interface before calling here.
    if (g_strcmp0(method, kHandOverMethod) != 0 || !endpoint->handler) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "no such method");
        return;
    }
    guint64 tag = 0;
    GVariant* bytes = nullptr;
    const gchar* token = nullptr;
    g_variant_get(parameters, "(t@ay&s)", &tag, &bytes, &token);
    gsize length = 0;
    const void* block = g_variant_get_fixed_array(bytes, &length, 1);
    std::string launchToken = (token != nullptr && std::strlen(token) <= kMaxActivationTokenBytes) ? token : "";
    services::MessageReply reply;
    {
        LaunchActivation activation(std::move(launchToken));
        reply = endpoint->handler(tag, std::string_view(static_cast<const char*>(block), length));
    }
    g_variant_unref(bytes);
    if (reply == services::MessageReply::Refused) {
        g_dbus_method_invocation_return_dbus_error(invocation, kRefusedError,
                                                   "the message is larger than the endpoint reads");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
}

const GDBusInterfaceVTable kEndpointVTable = {&onMethodCall, nullptr, nullptr, {}};

// The endpoint's interface: one method taking the tag, the byte block and the
// launch's activation token, answering true once the handler has returned.
GDBusNodeInfo* endpointInterface(const std::string& interfaceName) {
    std::string xml = "<node><interface name='" + interfaceName + "'><method name='" + kHandOverMethod +
                      "'><arg type='t' name='tag' direction='in'/><arg type='ay' name='block' direction='in'/>"
                      "<arg type='s' name='activation_token' direction='in'/>"
                      "<arg type='b' name='handled' direction='out'/></method></interface></node>";
    return g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
}

std::string tokenFromEnvironment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string token(value);
        // D-Bus strings are UTF-8; a token that is not, or is too long, is dropped.
        const bool valid = g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr);
        if (token.size() > kMaxActivationTokenBytes || !valid) continue;
        return token;
    }
    return {};
}

}  // namespace

BusNames busNamesFor(const services::SingleInstanceNames& names, std::string_view displayKey) {
    BusNames bus;
    auto lock = escapeDotted(names.lock, true);
    if (!displayKey.empty()) lock.push_back("d" + escapeElement(displayKey, false));
    bus.busName = join(lock, ".");
    bus.interfaceName = join(escapeDotted(names.endpointClass, false), ".");
    std::vector<std::string> path;
    for (auto& element : escapeDotted(names.endpointTitle, false)) path.push_back(std::move(element));
    bus.objectPath = join(path, "/", "/");
    return bus;
}

std::string displayKeyOf(std::string_view displayName) {
    auto colon = displayName.rfind(':');
    if (colon == std::string_view::npos) return std::string(displayName);
    auto dot = displayName.find('.', colon);
    if (dot == std::string_view::npos) return std::string(displayName);
    auto isDigits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (isDigits(displayName.substr(colon + 1, dot - colon - 1)) && isDigits(displayName.substr(dot + 1))) {
        return std::string(displayName.substr(0, dot));
    }
    return std::string(displayName);
}

GtkSingleInstance::GtkSingleInstance() : GtkSingleInstance(Settings{}) {}

GtkSingleInstance::GtkSingleInstance(Settings settings)
    : settings_(std::move(settings)),
      activationToken_(settings_.activationToken ? *settings_.activationToken : tokenFromEnvironment()) {}

GtkSingleInstance::~GtkSingleInstance() { release(); }

bool GtkSingleInstance::connect(std::string& why) {
    if (connection_ != nullptr) return true;
    GError* error = nullptr;
    std::string address = settings_.busAddress;
    if (address.empty()) {
        gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (found == nullptr) {
            why = error ? error->message : "no address";
            g_clear_error(&error);
            return false;
        }
        address = found;
        g_free(found);
    }
    // A connection of our own, not GIO's shared one: closing it at the end
    // frees the name at once, and a lost bus does not end the process.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
        why = error ? error->message : "cannot connect";
        g_clear_error(&error);
        return false;
    }
    return true;
}

BusNames GtkSingleInstance::namesFor(const services::SingleInstanceNames& names) const {
    std::string key;
    if (settings_.displayKey) {
        key = *settings_.displayKey;
    } else if (auto expected = expectedDisplay()) {
        // The name GDK will give the display, before it is open: a second
        // launch decides without opening it.
        key = displayKeyOf(expected->name);
    } else if (GdkDisplay* display = gdk_display_get_default()) {
        // The environment could not tell; the platform has opened it.
        key = displayKeyOf(gdk_display_get_name(display));
    }
    return busNamesFor(names, key);
}

services::SingleInstanceMechanism::Claim GtkSingleInstance::claim(const services::SingleInstanceNames& names,
                                                                  services::MessageHandler handler) {
    std::string why;
    if (!connect(why)) return {ClaimOutcome::Unavailable, "no session bus (" + why + ")"};
    closeEndpoint();
    busNames_ = namesFor(names);

    // The endpoint goes up before the name is asked for, so that whoever
    // finds the name taken also finds the endpoint. Calls that arrive before
    // the event loop runs wait for it. A failure here is not fatal: this
    // process still runs, and later launches find no endpoint.
    if (GDBusNodeInfo* node = endpointInterface(busNames_.interfaceName)) {
        registration_ = g_dbus_connection_register_object(connection_, busNames_.objectPath.c_str(),
                                                          node->interfaces[0], &kEndpointVTable,
                                                          new Endpoint{std::move(handler)}, &freeEndpoint, nullptr);
        g_dbus_node_info_unref(node);
    }

    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, kBusService, kBusPath, kBusInterface, "RequestName",
                                                  g_variant_new("(su)", busNames_.busName.c_str(), kNameDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        // The lock could not be taken for a reason other than its being held:
        // this process is the first instance, holding nothing.
        g_clear_error(&error);
        return {ClaimOutcome::First, {}};
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result == kNamePrimaryOwner || result == kNameAlreadyOwner) return {ClaimOutcome::First, {}};
    closeEndpoint();
    return {ClaimOutcome::Taken, {}};
}

namespace {

// False only when the bus says no one owns `name`; true when it cannot tell.
bool nameHasOwner(GDBusConnection* connection, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return true;
    gboolean owned = TRUE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

services::SingleInstanceMechanism::Delivery GtkSingleInstance::deliver(const services::SingleInstanceNames& names,
                                                                       std::uint64_t tag, std::string_view block) {
    if (connection_ == nullptr) return Delivery::Failed;
    const BusNames bus = namesFor(names);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, block.data(), block.size(), 1);
    GVariant* arguments = g_variant_new("(t@ays)", static_cast<guint64>(tag), bytes, activationToken_.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, bus.busName.c_str(), bus.objectPath.c_str(), bus.interfaceName.c_str(), kHandOverMethod,
        arguments, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<gint>(settings_.replyTimeout.count()), nullptr, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return Delivery::Delivered;
    }
    Delivery outcome = Delivery::Failed;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        outcome = Delivery::LockFreed;
    } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)) {
        outcome = Delivery::NoEndpoint;
    }
    g_clear_error(&error);
    // A holder that went away while the message was on its way (the bus
    // answers "no reply" once it has dropped the holder's connection) has
    // freed the lock, as one gone before the message left.
    if (outcome == Delivery::Failed && !nameHasOwner(connection_, bus.busName)) outcome = Delivery::LockFreed;
    return outcome;
}

std::optional<std::string> GtkSingleInstance::workingDirectory() const {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return path.native();
}

void GtkSingleInstance::closeEndpoint() {
    if (registration_ != 0 && connection_ != nullptr) g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
}

void GtkSingleInstance::release() {
    closeEndpoint();
    if (connection_ != nullptr) {
        // Closing our connection frees the name on the bus at once.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
}

}  // namespace marlo::gtk

namespace marlo::services {

std::shared_ptr<SingleInstanceMechanism> makeSingleInstanceMechanism() {
    return std::make_shared<gtk::GtkSingleInstance>();
}

}  // namespace marlo::services
