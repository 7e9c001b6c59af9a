// The single-instance guard: one running instance per user login. The first
// launch holds a named lock and opens a message endpoint; a later launch finds
// the lock taken, hands its working directory and arguments to the endpoint
// and ends with exit code 0 before any window exists. The running instance
// passes what it receives to the program's hand-over callback.
//
// The decisions live here; the platform supplies the lock, the endpoint and
// the message through `SingleInstanceMechanism`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/shell.h"
#include "services/single_instance_message.h"

namespace marlo::services {

inline constexpr std::string_view kSingleInstanceServiceName = "single-instance";

// How the endpoint answered one data message.
enum class MessageReply {
    Handled,  // the message was read (a hand-over, or another tag, ignored)
    Refused,  // the block was larger than kMaxHandoverBytes and was not read
};

// Called on the loop thread with each data message the endpoint receives.
using MessageHandler = std::function<MessageReply(std::uint64_t tag, std::string_view block)>;

// The platform's four abilities: a named lock per user login that tells its
// taker whether it was already held, an endpoint found by name, a synchronous
// data message carrying a tag and a byte block, and a handler that runs on the
// event-loop thread. All calls are made on the loop thread.
class SingleInstanceMechanism {
public:
    virtual ~SingleInstanceMechanism() = default;

    enum class ClaimOutcome {
        First,        // this process holds the lock (also when taking it failed
                      // for a reason other than its being held)
        Taken,        // another process holds the lock
        Unavailable,  // the per-login facility the lock lives in is missing
    };
    struct Claim {
        ClaimOutcome outcome = ClaimOutcome::First;
        std::string detail;  // why, for Unavailable
    };
    // Takes the lock and, when this process is the first, opens the endpoint
    // with `handler`; a failure to open it is not reported (later launches
    // then find no endpoint). When the lock is taken, `handler` is dropped.
    virtual Claim claim(const SingleInstanceNames& names, MessageHandler handler) = 0;

    // How long a second launch waits for the running instance's answer. The
    // running instance answers when its loop next turns: while it is still
    // starting that can take a second or two on a busy machine.
    static constexpr std::chrono::milliseconds kDeliveryTimeout{10000};

    enum class Delivery {
        Delivered,   // the running instance's handler has returned
        NoEndpoint,  // the lock is held but no endpoint is there to take it
        LockFreed,   // the holder went away since claim(): the lock is free
        Failed,      // the endpoint is there but the message did not arrive
    };
    // Sends one data message to the endpoint and waits until its handler has
    // returned, at most kDeliveryTimeout: a running instance that does not
    // answer in that time has not taken the message (Failed).
    virtual Delivery deliver(const SingleInstanceNames& names, std::uint64_t tag, std::string_view block) = 0;

    // This process's current directory as the system gives it (bytes on
    // Linux, UTF-8 on Windows); absent when it cannot be read or cannot be
    // represented as text.
    virtual std::optional<std::string> workingDirectory() const = 0;

    // Releases the lock and closes the endpoint (its handler is dropped).
    // Safe to call when nothing is held, and more than once.
    virtual void release() = 0;
};

// The program's hand-over callback: the shell, the second launch's arguments
// and its working directory. Runs on the loop thread.
using HandoverCallback = std::function<void(runtime::Shell&, const std::vector<std::string>& arguments,
                                            const std::string& workingDirectory)>;

// A callback that needs only to know that a later launch handed over, not
// what it sent (the program's own, which brings the main window forward).
// Runs on the loop thread.
using LaunchCallback = std::function<void(runtime::Shell&)>;

struct SingleInstanceOptions {
    // The platform's mechanism; owned by the service from here on.
    std::shared_ptr<SingleInstanceMechanism> mechanism;
    // Called for each hand-over with what the launch sent. When only the
    // launch matters, give `onLaunch` instead: the endpoint then decodes
    // nothing of the message. When both are given, only `onLaunch` is called.
    HandoverCallback onHandover;
    LaunchCallback onLaunch;
    // This process's arguments, the program's path first, as the system gave them.
    std::vector<std::string> arguments;
    // Where the one line about running without the guard goes; may be null.
    std::ostream* diagnostics = nullptr;
};

// Written (with ": " and the reason) when the per-login facility is missing
// and this process runs on its own, unguarded.
inline constexpr std::string_view kUnguardedNotice = "single-instance: running without the one-instance guard";

// The service "single-instance", with a set-up action and an exit action
// only. Register it before every other service: its set-up decides first
// instance or second, and a second instance hands over and ends the process
// (Shell::endProcess(0)) before the next set-up action runs. The names derive
// from the identifier of the configuration in the shell's state.
runtime::Service singleInstanceService(SingleInstanceOptions options);

// The mechanism of the platform layer linked into the program (the session
// bus on Linux, a named mutex and an endpoint window on Windows).
std::shared_ptr<SingleInstanceMechanism> makeSingleInstanceMechanism();

// The endpoint's reading of one data message: a block larger than
// kMaxHandoverBytes is refused unread; another tag is answered and ignored;
// a hand-over is decoded and given to `onHandover`, which has returned when
// this does. Exposed for the platform's tests of the whole path.
MessageReply receiveMessage(std::uint64_t tag, std::string_view block,
                            const std::function<void(const Handover&)>& onHandover);

// The same reading for a receiver that needs only the launch: the checks of
// size and tag, then `onLaunch`; the block is not decoded.
MessageReply receiveLaunch(std::uint64_t tag, std::string_view block, const std::function<void()>& onLaunch);

}  // namespace marlo::services
