// The single-instance guard's lock and endpoint on Linux: the user's session
// message bus (D-Bus, through GIO's GDBus).
//
// Mapping of the Windows mechanism:
//   named mutex "<id>-sim"        -> owning the well-known bus name derived from
//                                     it (RequestName, no queueing); the bus says
//                                     whether someone owns it already and frees
//                                     it when the owner dies
//   endpoint window "<id>-sic"/"-siw" -> an object on that name: interface from
//                                     the class name, object path from the title
//   WM_COPYDATA by SendMessage    -> a method call HandOver(tag, bytes, token)
//                                     that waits for the reply, sent after the
//                                     handler (and the hand-over callback) return
//   the window procedure          -> the method handler, dispatched by the GLib
//                                     main loop on the event-loop thread
// Only processes of the same user reach a session bus. The name carries the
// display the window shows on, so a second login of the same user (which has
// its own display) gets its own instance also where one bus serves every
// login of a user.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "services/single_instance.h"

namespace marlo::gtk {

// The D-Bus names for the guard's names, qualified by `displayKey` (empty:
// not qualified). Every name is valid for the bus whatever the identifier
// and the key hold.
struct BusNames {
    std::string busName;        // from the lock name, plus the display
    std::string interfaceName;  // from the endpoint class
    std::string objectPath;     // from the endpoint title
    friend bool operator==(const BusNames&, const BusNames&) = default;
};
BusNames busNamesFor(const services::SingleInstanceNames& names, std::string_view displayKey);

// The part of a display name that tells displays apart: an X display without
// its screen number (":0.1" and ":0" are one display), a Wayland socket as it is.
std::string displayKeyOf(std::string_view displayName);

// The method the endpoint answers.
inline constexpr const char* kHandOverMethod = "HandOver";
// The longest activation token taken from a launch; a longer one is dropped.
inline constexpr std::size_t kMaxActivationTokenBytes = 4096;

class GtkSingleInstance final : public services::SingleInstanceMechanism {
public:
    struct Settings {
        // The bus to use; empty: the user's session bus, as GIO finds it.
        std::string busAddress;
        // Tells displays apart in the bus name; absent: the display the
        // environment names (see gtk_display_name.h), else the one GTK has
        // opened, if any.
        std::optional<std::string> displayKey;
        // This launch's activation token; absent: XDG_ACTIVATION_TOKEN or
        // DESKTOP_STARTUP_ID from the environment, read now (GTK clears
        // DESKTOP_STARTUP_ID when it opens the display).
        std::optional<std::string> activationToken;
        // How long a second launch waits for the running instance's reply.
        std::chrono::milliseconds replyTimeout{kDeliveryTimeout};
    };

    GtkSingleInstance();
    explicit GtkSingleInstance(Settings settings);
    ~GtkSingleInstance() override;
    GtkSingleInstance(const GtkSingleInstance&) = delete;
    GtkSingleInstance& operator=(const GtkSingleInstance&) = delete;

    Claim claim(const services::SingleInstanceNames& names, services::MessageHandler handler) override;
    Delivery deliver(const services::SingleInstanceNames& names, std::uint64_t tag, std::string_view block) override;
    std::optional<std::string> workingDirectory() const override;
    void release() override;

    // The bus names claim() used; empty before it.
    const BusNames& busNames() const { return busNames_; }

private:
    bool connect(std::string& why);
    BusNames namesFor(const services::SingleInstanceNames& names) const;
    void closeEndpoint();

    Settings settings_;
    std::string activationToken_;
    GDBusConnection* connection_ = nullptr;
    BusNames busNames_;
    guint registration_ = 0;
};

}  // namespace marlo::gtk
