// The single-instance guard's decisions: first or second instance, the
// hand-over, the endpoint's reading of a message, the release at the end.
#include "services/single_instance.h"

#include <utility>
#include <variant>

#include "config/bundle.h"

namespace marlo::services {

namespace {

// What the first instance keeps in the shell's state until the final exit
// event: the mechanism that holds the lock and the endpoint.
struct HeldGuard {
    std::shared_ptr<SingleInstanceMechanism> mechanism;
};

// A holder that goes away between our claim and our message frees the lock;
// we claim again rather than run unguarded. Bounded, so that a lock that keeps
// changing hands cannot hold start-up.
constexpr int kClaimAttempts = 3;

void writeLine(std::ostream* out, std::string_view head, std::string_view detail) {
    if (out == nullptr) return;
    std::string line(head);
    if (!detail.empty()) {
        line += ": ";
        for (char c : detail) line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    *out << line << '\n';
    out->flush();
}

}  // namespace

MessageReply receiveMessage(std::uint64_t tag, std::string_view block,
                            const std::function<void(const Handover&)>& onHandover) {
    if (block.size() > kMaxHandoverBytes) return MessageReply::Refused;
    if (tag != kHandoverTag) return MessageReply::Handled;
    if (onHandover) onHandover(decodeHandover(block));
    return MessageReply::Handled;
}

MessageReply receiveLaunch(std::uint64_t tag, std::string_view block, const std::function<void()>& onLaunch) {
    if (block.size() > kMaxHandoverBytes) return MessageReply::Refused;
    if (tag != kHandoverTag) return MessageReply::Handled;
    if (onLaunch) onLaunch();
    return MessageReply::Handled;
}

namespace {
// The service's options, shared by its actions. The mechanism's lock and
// endpoint go when the service does (with the shell), also on a run that never
// reached the final exit event: its endpoint's handler refers to the shell.
struct ServiceState : SingleInstanceOptions {
    explicit ServiceState(SingleInstanceOptions options) : SingleInstanceOptions(std::move(options)) {}
    ~ServiceState() {
        if (mechanism) mechanism->release();
    }
    ServiceState(const ServiceState&) = delete;
    ServiceState& operator=(const ServiceState&) = delete;
};
}  // namespace

runtime::Service singleInstanceService(SingleInstanceOptions options) {
    auto shared = std::make_shared<ServiceState>(std::move(options));
    runtime::Service service;
    service.name = std::string(kSingleInstanceServiceName);

    service.setup = [shared](runtime::Shell& shell) -> Result<void> {
        if (!shared->mechanism) return fail("no single-instance mechanism was given");
        auto bundle = shell.state().tryGet<const config::Bundle>();
        if (!bundle) return fail("the configuration is not in the shell's state");
        const SingleInstanceNames names = singleInstanceNames(bundle->configuration().identifier);
        SingleInstanceMechanism& mechanism = *shared->mechanism;

        for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
            // The endpoint lives no longer than the mechanism, which the shell
            // owns (this service and its state), so the reference stays good.
            HandoverCallback callback = shared->onHandover;
            LaunchCallback launch = shared->onLaunch;
            MessageHandler handler = [&shell, callback, launch](std::uint64_t tag, std::string_view block) {
                if (launch) return receiveLaunch(tag, block, [&] { launch(shell); });
                return receiveMessage(tag, block, [&](const Handover& handover) {
                    if (callback) callback(shell, handover.arguments, handover.workingDirectory);
                });
            };
            auto claim = mechanism.claim(names, std::move(handler));
            switch (claim.outcome) {
                case SingleInstanceMechanism::ClaimOutcome::First:
                    shell.state().manage(HeldGuard{shared->mechanism});
                    return {};
                case SingleInstanceMechanism::ClaimOutcome::Unavailable:
                    writeLine(shared->diagnostics, kUnguardedNotice, claim.detail);
                    return {};
                case SingleInstanceMechanism::ClaimOutcome::Taken:
                    break;
            }
            const std::string block = encodeHandover(mechanism.workingDirectory(), shared->arguments);
            switch (mechanism.deliver(names, kHandoverTag, block)) {
                case SingleInstanceMechanism::Delivery::LockFreed:
                    continue;
                case SingleInstanceMechanism::Delivery::NoEndpoint:
                    // Someone holds the lock without an endpoint (an instance
                    // starting up or going away): run on our own.
                    return {};
                case SingleInstanceMechanism::Delivery::Delivered:
                case SingleInstanceMechanism::Delivery::Failed:
                    // The outcome of the hand-over is not ours to report.
                    shell.endProcess(0);
                    return {};
            }
        }
        return {};
    };

    service.runEvent = [](runtime::Shell& shell, const runtime::RunEvent& event) {
        if (!std::holds_alternative<runtime::run_event::Exit>(event)) return;
        auto held = shell.state().tryGet<HeldGuard>();
        if (!held) return;
        held->mechanism->release();
        shell.state().unmanage<HeldGuard>();
    };
    return service;
}

}  // namespace marlo::services
