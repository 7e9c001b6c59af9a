// The window-state service's page commands.
#include "services/window_state_plugin.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "bridge/command_args.h"
#include "runtime/event_loop.h"
#include "services/window_state_service.h"

namespace marlo::services {

namespace {

// Answers the window-state commands of a page. A command's arguments are read first, then save or
// restore does the work, and the outcome becomes one resolve or reject. Both hand their window
// work to the event-loop thread through runtime::ask and wait for its answer, while writing the
// file and pausing between restore attempts stay on the calling thread.
constexpr std::string_view kFlagsArgument = "flags";
constexpr std::string_view kLabelArgument = "label";

Result<StateFlags> flagsArgument(const bridge::CommandArgs& args) {
    auto bits = args.requiredUint32(kFlagsArgument);
    if (!bits) return std::unexpected(bits.error());
    // 63 passes as the full set; 64 is refused, and the message names the number.
    auto flags = StateFlags::fromBits(*bits);
    if (!flags) return fail(std::string(kInvalidStateFlags) + std::to_string(*bits));
    return *flags;
}

Result<void> save(runtime::Shell& shell, const std::shared_ptr<WindowStateContext>& context, StateFlags flags) {
    // Tested before the loop is asked, so no record is updated when there is nowhere to write.
    if (!context->settings.folder) return fail(std::string(kStateFolderUnknown));
    auto text = runtime::ask(shell.gateway(), [&shell, context, flags] {
        return snapshotForSave(*context, shell, flags);
    });
    if (!text) return std::unexpected(text.error());
    return writeStateFile(*context, *text);
}

Result<void> restore(runtime::Shell& shell, const std::shared_ptr<WindowStateContext>& context,
                     const std::string& label, StateFlags flags) {
    auto window = shell.window(label);
    if (!window || window->isDestroyed()) return fail(std::string(kWindowLabelNotFound) + label);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestoreBusyWaitMilliseconds);
    while (true) {
        // nullopt: the guard is held by a restore that is still settling.
        auto attempt = runtime::ask(shell.gateway(), [window, context, flags]() -> std::optional<Result<void>> {
            // Once taken, the guard is left to restoreWindow, which arranges its release even when
            // the restore fails.
            if (!context->restoreGuard.tryAcquire()) return std::nullopt;
            return restoreWindow(*context, *window, flags);
        });
        if (!attempt) return std::unexpected(attempt.error());
        // A finished attempt ends the loop whether it succeeded or failed; only a held guard leads
        // to another try.
        if (*attempt) return **attempt;
        // Tested after the attempt, so the guard is tried at least once.
        if (std::chrono::steady_clock::now() >= deadline) return fail(std::string(kRestoreStillSettling));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool WindowStatePlugin::run(std::string_view command, bridge::InvokeRequest request, bridge::Responder& responder) {
    using namespace window_state_commands;
    // An unknown command returns before the responder is touched.
    if (command != kSaveWindowState && command != kRestoreState && command != kFilename) return false;
    auto context = shell_.state().tryGet<WindowStateContext>();
    if (command == kFilename) {
        // Needs no arguments and works without a set-up service, with the default name.
        responder.resolve(context ? context->settings.fileName : std::string(kWindowStateFileName));
        return true;
    }

    bridge::CommandArgs args(request.body, command);
    Result<void> outcome;
    if (command == kSaveWindowState) {
        auto flags = flagsArgument(args);
        if (!flags) {
            outcome = std::unexpected(flags.error());
        } else if (!context) {
            outcome = fail(std::string(kServiceNotSetUp));
        } else {
            outcome = save(shell_, context, *flags);
        }
    } else {
        auto label = args.requiredString(kLabelArgument);
        // Both arguments are read before either is judged; if both are wrong, the label's error is
        // the one reported.
        auto flags = flagsArgument(args);
        if (!label) {
            outcome = std::unexpected(label.error());
        } else if (!flags) {
            outcome = std::unexpected(flags.error());
        } else if (!context) {
            outcome = fail(std::string(kServiceNotSetUp));
        } else {
            outcome = restore(shell_, context, *label, *flags);
        }
    }
    if (outcome) {
        responder.resolve(nullptr);
    } else {
        responder.reject(outcome.error().message);
    }
    return true;
}

}  // namespace marlo::services
