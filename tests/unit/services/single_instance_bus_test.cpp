// The guard's Linux mechanism on a real session bus: each test starts a
// private dbus-daemon of its own (the names' tests need none). The first
// instance's endpoint is served by this thread's main loop, as the program's
// event loop serves it; a second launch calls from another thread, because
// its call waits for the reply.
#include "platform/gtk/gtk_single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_display_name.h"
#include "platform/gtk/gtk_launch_activation.h"

namespace marlo::gtk {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using CO = services::SingleInstanceMechanism::ClaimOutcome;
using Delivery = services::SingleInstanceMechanism::Delivery;

// Every test with a bus can use the same names, since each private bus has its own set of owners.
const services::SingleInstanceNames kNames = services::singleInstanceNames("com.talvorenix.influencer.desktop");

// A private session bus for one test.
class PrivateBus {
public:
    // GoogleTest's fatal assertions cannot be used in a constructor, so a failure is recorded with
    // ADD_FAILURE and the address stays empty. The --nofork option keeps the daemon as the direct
    // child process that the destructor ends.
    PrivateBus() {
        GError* error = nullptr;
        daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", "--session", "--nofork",
                                   "--nopidfile", "--print-address", "--address=unix:tmpdir=/tmp", nullptr);
        if (daemon_ == nullptr) {
            ADD_FAILURE() << "cannot start dbus-daemon: " << error->message;
            g_clear_error(&error);
            return;
        }
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        // The daemon picks its own socket name under /tmp, so the address is known only from what
        // it prints. Reading blocks until that line arrives; at end of file or on an error the
        // result is null and address_ stays empty.
        gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
        if (line != nullptr) address_ = line;
        g_free(line);
        g_clear_error(&error);
        g_object_unref(out);
        if (address_.empty()) ADD_FAILURE() << "dbus-daemon printed no address";
    }
    ~PrivateBus() {
        if (daemon_ == nullptr) return;
        g_subprocess_force_exit(daemon_);
        // Waiting after the kill means the daemon is really gone before the next test starts.
        g_subprocess_wait(daemon_, nullptr, nullptr);
        g_object_unref(daemon_);
    }
    const std::string& address() const { return address_; }

private:
    GSubprocess* daemon_ = nullptr;
    std::string address_;
};

// The defaults place two instances on the same display without a launch token, so they compete for
// one lock. The timeout is generous beside the 50 ms that the recording handler takes.
GtkSingleInstance::Settings on(const PrivateBus& bus, std::string display = ":0", std::string token = "") {
    GtkSingleInstance::Settings settings;
    settings.busAddress = bus.address();
    settings.displayKey = std::move(display);
    settings.activationToken = std::move(token);
    settings.replyTimeout = 5000ms;
    return settings;
}

using Clock = std::chrono::steady_clock;

// Runs `deliver` on another thread while this thread's main loop serves the
// endpoint, and returns its outcome; `returned` is when deliver() returned.
Delivery deliverWhileServing(GtkSingleInstance& second, std::uint64_t tag, std::string block,
                             Clock::time_point* returned = nullptr) {
    // launch::async is required: a deferred task would not start under wait_for, and the loop
    // below would spin forever. The captured references stay valid because get() is called before
    // this function returns.
    auto outcome = std::async(std::launch::async, [&] {
        auto delivery = second.deliver(kNames, tag, block);
        if (returned) *returned = Clock::now();
        return delivery;
    });
    while (outcome.wait_for(0ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
    return outcome.get();
}

// What one handler call saw. tokenSeen keeps "no activation" apart from an activation whose token
// is empty.
struct Received {
    std::uint64_t tag = 0;
    std::string block;
    std::string token;
    bool tokenSeen = false;
    Clock::time_point finished;
};

// The handler keeps a reference to into, so the vector must outlive the last call. No lock is
// needed, as the handler runs on the thread that turns the main loop, which is also the one that
// reads the vector.
services::MessageHandler recording(std::vector<Received>& into,
                                   services::MessageReply reply = services::MessageReply::Handled) {
    return [&into, reply](std::uint64_t tag, std::string_view block) {
        // The block is copied into a string, since the view is only known to be valid during the
        // call.
        Received r{tag, std::string(block), {}, false, {}};
        if (const std::string* token = LaunchActivation::current()) {
            r.token = *token;
            r.tokenSeen = true;
        }
        // A handler that takes a while: the second launch must wait for it.
        std::this_thread::sleep_for(50ms);
        // Taken after the sleep, so a launch that did not wait for the reply would show an earlier
        // return time.
        r.finished = Clock::now();
        into.push_back(std::move(r));
        return reply;
    };
}

// Follows one handover from end to end: the first claim takes the lock, the second finds it taken,
// and deliver carries tag, block and launch token to the first instance's handler.
TEST(SessionBusGuard, TheSecondLaunchFindsTheLockAndItsMessageReachesTheFirst) {
    PrivateBus bus;
    std::vector<Received> received;
    GtkSingleInstance first(on(bus));
    ASSERT_EQ(first.claim(kNames, recording(received)).outcome, CO::First);

    GtkSingleInstance second(on(bus, ":0", "launcher-token_TIME1234"));
    std::vector<Received> unused;
    ASSERT_EQ(second.claim(kNames, recording(unused)).outcome, CO::Taken);

    // The s suffix keeps the NUL at the end as part of the string. Comparing the whole block later
    // shows that it is carried by length and not cut at the NUL.
    const std::string block = "/home/u|/usr/bin/Marlocasters|--open\0"s;
    Clock::time_point returned;
    EXPECT_EQ(deliverWhileServing(second, services::kHandoverTag, block, &returned), Delivery::Delivered);
    ASSERT_EQ(received.size(), 1u);
    // Both times come from the steady clock, so they can be compared across the two threads.
    EXPECT_GE(returned, received[0].finished) << "the launch waited for the handler to return";
    EXPECT_EQ(received[0].tag, services::kHandoverTag);
    EXPECT_EQ(received[0].block, block);
    EXPECT_TRUE(received[0].tokenSeen) << "the handler runs inside the launch's activation";
    EXPECT_EQ(received[0].token, "launcher-token_TIME1234");
    // The activation lasts only as long as the handler call; afterwards no token is current on
    // this thread.
    EXPECT_EQ(LaunchActivation::current(), nullptr);
    EXPECT_TRUE(unused.empty()) << "a second instance opens no endpoint";
}

// The handler does run, as the one received entry shows, but its Refused reply makes deliver
// report Failed. Reaching the endpoint alone does not count as delivered.
TEST(SessionBusGuard, TheEndpointAnswersWhatItIgnoresAndRefusesWhatItWillNotRead) {
    PrivateBus bus;
    std::vector<Received> received;
    GtkSingleInstance first(on(bus));
    ASSERT_EQ(first.claim(kNames, recording(received, services::MessageReply::Refused)).outcome, CO::First);
    GtkSingleInstance second(on(bus));
    std::vector<Received> unused;
    ASSERT_EQ(second.claim(kNames, recording(unused)).outcome, CO::Taken);
    EXPECT_EQ(deliverWhileServing(second, services::kHandoverTag, std::string(64, 'x')), Delivery::Failed)
        << "a refusal is not a delivery";
    EXPECT_EQ(received.size(), 1u);
}

TEST(SessionBusGuard, AFreedLockIsFoundFreeAndTakenAgain) {
    PrivateBus bus;
    std::vector<Received> received;
    auto first = std::make_unique<GtkSingleInstance>(on(bus));
    ASSERT_EQ(first->claim(kNames, recording(received)).outcome, CO::First);
    GtkSingleInstance second(on(bus));
    ASSERT_EQ(second.claim(kNames, recording(received)).outcome, CO::Taken);

    // The first instance ends (its connection closes, as when it is killed).
    first.reset();
    // Called directly on this thread, since no endpoint is left to serve. LockFreed tells the
    // caller that nobody got the message and that it may claim again, which the same object then
    // does with success.
    EXPECT_EQ(second.deliver(kNames, services::kHandoverTag, "|\0"s), Delivery::LockFreed);
    EXPECT_EQ(second.claim(kNames, recording(received)).outcome, CO::First);
    EXPECT_TRUE(received.empty());
}

// Three situations look alike to a claim, which says Taken each time there is an owner; deliver
// tells them apart. An owner with no endpoint gives NoEndpoint, and an endpoint that does not
// answer in time gives Failed.
TEST(SessionBusGuard, ALockHeldWithoutAnEndpointOrWithoutAnAnswerIsToldApart) {
    PrivateBus bus;
    // Someone owns the name and serves nothing on it.
    GtkSingleInstance squatter(on(bus));
    ASSERT_EQ(squatter.claim(kNames, {}).outcome, CO::First);
    // Frees the name, so that the plain connection below can own it on the same bus.
    squatter.release();
    GError* error = nullptr;
    // The message bus flag makes GDBus send the opening Hello, without which the bus accepts no
    // other call from a connection.
    GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(raw, nullptr);
    // The display must match the default of on(), or the second instance would compete for a
    // different name.
    const std::string busName = busNamesFor(kNames, ":0").busName;
    GVariant* owned = g_dbus_connection_call_sync(raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", busName.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // This checks only that the bus replied. That the name is really owned shows in the Taken
    // outcome below.
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);

    GtkSingleInstance second(on(bus));
    ASSERT_EQ(second.claim(kNames, {}).outcome, CO::Taken);
    // The connection has registered no object for the call, so the caller gets an error back
    // instead of waiting for its timeout.
    EXPECT_EQ(deliverWhileServing(second, services::kHandoverTag, "|\0"s), Delivery::NoEndpoint);
    g_object_unref(raw);

    // An endpoint whose loop never turns: the launch gives up after its timeout.
    std::vector<Received> received;
    PrivateBus bus2;
    GtkSingleInstance stuck(on(bus2));
    ASSERT_EQ(stuck.claim(kNames, recording(received)).outcome, CO::First);
    auto settings = on(bus2);
    // Shortened because the whole timeout is waited out here.
    settings.replyTimeout = 300ms;
    GtkSingleInstance impatient(settings);
    ASSERT_EQ(impatient.claim(kNames, {}).outcome, CO::Taken);
    // Deliver runs on the very thread that would have to turn the stuck instance's loop, so the
    // handler cannot answer while the call waits.
    EXPECT_EQ(impatient.deliver(kNames, services::kHandoverTag, "|\0"s), Delivery::Failed);
}

// Both instances share one bus and the same names, so only the display key can keep their locks
// apart.
TEST(SessionBusGuard, EachDisplayHasItsOwnLockAndNoBusMeansUnavailable) {
    PrivateBus bus;
    GtkSingleInstance here(on(bus, ":0"));
    GtkSingleInstance there(on(bus, ":1"));
    EXPECT_EQ(here.claim(kNames, {}).outcome, CO::First);
    EXPECT_EQ(there.claim(kNames, {}).outcome, CO::First);

    GtkSingleInstance::Settings none;
    // Nothing listens at this path, so connecting fails. The claim must then say Unavailable,
    // which is neither First nor Taken, and give the reason in detail.
    none.busAddress = "unix:path=/nonexistent/bus";
    none.displayKey = ":0";
    GtkSingleInstance nowhere(none);
    auto claim = nowhere.claim(kNames, {});
    EXPECT_EQ(claim.outcome, CO::Unavailable);
    EXPECT_NE(claim.detail.find("no session bus"), std::string::npos) << claim.detail;
}

TEST(SessionBusNames, AreValidForTheBusAndTellDisplaysApart) {
    // Breaks several D-Bus naming rules at once: an element starting with a digit, an empty
    // element between two dots, and a space.
    const services::SingleInstanceNames odd = services::singleInstanceNames("9lives.my_app..x y");
    struct Case {
        services::SingleInstanceNames names;
        std::string display;
    };
    const Case cases[] = {{kNames, ""}, {kNames, ":0"}, {kNames, "wayland-0"}, {kNames, "/run/user/1000/w 1"},
                          {odd, ""}, {odd, "host:10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.lock + " on " + c.display);
        BusNames bus = busNamesFor(c.names, c.display);
        // g_dbus_is_name also accepts unique names, the ones starting with a colon that the bus
        // itself hands out and that cannot be requested, so they are ruled out separately.
        EXPECT_TRUE(g_dbus_is_name(bus.busName.c_str()) && !g_dbus_is_unique_name(bus.busName.c_str()))
            << bus.busName;
        EXPECT_TRUE(g_dbus_is_interface_name(bus.interfaceName.c_str())) << bus.interfaceName;
        // Object paths are the strictest of the three: their elements allow only ASCII letters,
        // digits and underscores, so the dots and hyphens of the other names cannot be carried
        // over as they are.
        EXPECT_TRUE(g_variant_is_object_path(bus.objectPath.c_str())) << bus.objectPath;
    }
    EXPECT_EQ(busNamesFor(kNames, "").busName, "com.talvorenix.influencer.desktop-sim");
    // Different displays must not end up with one lock. The pair "a_b" and "a-b" would collide if
    // each unusable character were simply replaced by an underscore.
    EXPECT_NE(busNamesFor(kNames, ":1").busName, busNamesFor(kNames, ":10").busName);
    EXPECT_NE(busNamesFor(kNames, "a_b").busName, busNamesFor(kNames, "a-b").busName);

    struct Key {
        const char* display;
        const char* key;
    };
    // Only a numeric screen after a display number is cut, so ":0.1" and ":0" share one lock. The
    // path "/tmp/w.1" has no display number, and the "x" in ":1.x" is not a screen, so both stay
    // whole.
    const Key keys[] = {{":0", ":0"}, {":0.1", ":0"}, {"host:10.0", "host:10"}, {"wayland-0", "wayland-0"},
                        {"/tmp/w.1", "/tmp/w.1"}, {":1.x", ":1.x"}};
    for (const auto& k : keys) EXPECT_EQ(displayKeyOf(k.display), k.key) << k.display;
}

// Which display GDK will open, from the environment alone: both launches of
// one session compute it, so they must agree with what GDK opens.
TEST(ExpectedDisplays, FollowGdksChoiceOfBackendAndName) {
    using Env = std::map<std::string, std::string>;
    using B = DisplayBackend;
    const std::string wayland0 = "/run/user/1000/wayland-0";
    const std::string other = "/run/user/1000/other";
    const std::string absolute = "/tmp/compositor";
    struct Case {
        const char* what;
        Env env;
        std::vector<std::string> sockets;
        std::optional<ExpectedDisplay> expected;
    };
    // The common starting point of the cases: a runtime folder and an X display. Whether Wayland
    // is available depends on the sockets listed in each case.
    const Env session{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"DISPLAY", ":0.1"}};
    // Adds variables to the session or replaces those it has; the session itself stays unchanged
    // for the next case.
    auto with = [&](Env more) {
        Env env = session;
        for (auto& [k, v] : more) env[k] = v;
        return env;
    };
    auto without = [&](Env env, const char* name) {
        env.erase(name);
        return env;
    };
    // An explicit WAYLAND_DISPLAY is not replaced by the default: with "other" named and only
    // wayland-0 present, the answer is X11 on ":0.1". An inherited WAYLAND_SOCKET needs no socket
    // file. In "quartz,,*" the first two entries are passed over and the star brings back the
    // usual order, so wayland-0 is chosen. No value means that no prediction is possible, either
    // because nothing can open or because Broadway would have to be tried first.
    const Case cases[] = {
        {"X only: no Wayland socket", session, {}, ExpectedDisplay{B::X11, ":0.1"}},
        {"the default Wayland socket comes first", session, {wayland0}, ExpectedDisplay{B::Wayland, "wayland-0"}},
        {"WAYLAND_DISPLAY names the socket", with({{"WAYLAND_DISPLAY", "other"}}), {other},
         ExpectedDisplay{B::Wayland, "other"}},
        {"a named socket that is not there", with({{"WAYLAND_DISPLAY", "other"}}), {wayland0},
         ExpectedDisplay{B::X11, ":0.1"}},
        {"an absolute socket path", with({{"WAYLAND_DISPLAY", absolute}}), {absolute},
         ExpectedDisplay{B::Wayland, absolute}},
        {"an inherited connection", with({{"WAYLAND_SOCKET", "5"}}), {}, ExpectedDisplay{B::Wayland, "wayland-0"}},
        {"no runtime folder, no Wayland", without(session, "XDG_RUNTIME_DIR"), {wayland0},
         ExpectedDisplay{B::X11, ":0.1"}},
        {"a relative runtime folder", with({{"XDG_RUNTIME_DIR", "run"}}), {"run/wayland-0"},
         ExpectedDisplay{B::X11, ":0.1"}},
        {"GDK_BACKEND=x11 skips Wayland", with({{"GDK_BACKEND", "x11"}}), {wayland0},
         ExpectedDisplay{B::X11, ":0.1"}},
        {"GDK_BACKEND=wayland without X", without(with({{"GDK_BACKEND", "wayland"}}), "DISPLAY"), {wayland0},
         ExpectedDisplay{B::Wayland, "wayland-0"}},
        {"GDK_BACKEND=wayland, no socket", with({{"GDK_BACKEND", "wayland"}}), {}, std::nullopt},
        {"GDK_BACKEND order", with({{"GDK_BACKEND", "x11,wayland"}}), {wayland0}, ExpectedDisplay{B::X11, ":0.1"}},
        {"unknown names are skipped", with({{"GDK_BACKEND", "quartz,,*"}}), {wayland0},
         ExpectedDisplay{B::Wayland, "wayland-0"}},
        {"an empty DISPLAY", with({{"DISPLAY", ""}}), {}, std::nullopt},
        {"no display at all", without(session, "DISPLAY"), {}, std::nullopt},
        {"Broadway before X: only opening tells", with({{"GDK_BACKEND", "broadway,x11"}}), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayEnvironment environment;
        // An unset variable gives no value, while one set to nothing gives an empty string; the
        // empty DISPLAY case relies on that difference.
        environment.variable = [&c](const char* name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        // Matches the full path, so a case also checks how the runtime folder and the socket name
        // are joined.
        environment.isSocket = [&c](const std::string& path) {
            return std::find(c.sockets.begin(), c.sockets.end(), path) != c.sockets.end();
        };
        EXPECT_EQ(expectedDisplay(environment), c.expected);
    }
}

// The time is the number after the last "_TIME", so "a_TIME1_TIME99" gives 99. It must be digits
// to the end and fit 32 bits: "12ab" and 99999999999, which is above 4294967295, both give 0, the
// same answer as for an id without a time.
TEST(LaunchTokens, GiveTheUserTimeOfAStartupId) {
    struct Case {
        const char* id;
        guint32 time;
    };
    const Case cases[] = {{"xterm-123-host-app-0_TIME4567", 4567}, {"a_TIME1_TIME99", 99}, {"no-time", 0},
                          {"x_TIME", 0}, {"x_TIME12ab", 0}, {"x_TIME99999999999", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(startupIdTime(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace marlo::gtk
