// The window-state service's page commands ("plugin:window-state|..."):
//
//   save_window_state {flags}         -> null: updates the living windows'
//                                        records and writes the file
//   restore_state     {label, flags}  -> null: restores that window's record
//   filename                          -> the file's name
//
// flags is a StateFlags value; one with a bit above the sixth is refused with
// "Invalid state flags bits: <value>". The permission table grants none of
// these to any page, so in this program they are reached only by tests.
//
// Locks: the window work of a command runs as one task on the event-loop
// thread (runtime::ask), which takes the restore guard (trying only) and the
// cache lock and gives the cache lock back before the task ends. The worker
// itself holds neither lock while it waits for the loop thread, so the loop's
// listeners, which take the cache lock, can never wait for a worker that
// waits for them. Writing the file happens afterwards on the worker, with no
// lock held.
#pragma once

#include <string_view>

#include "bridge/plugin.h"
#include "runtime/shell.h"

namespace marlo::services {

inline constexpr std::string_view kWindowStatePluginName = "window-state";

namespace window_state_commands {
inline constexpr std::string_view kSaveWindowState = "save_window_state";
inline constexpr std::string_view kRestoreState = "restore_state";
inline constexpr std::string_view kFilename = "filename";
}  // namespace window_state_commands

// A restore command waits this long at most for a restore of the same
// window that is still settling.
inline constexpr int kRestoreBusyWaitMilliseconds = 5000;

class WindowStatePlugin final : public bridge::Plugin {
public:
    // `shell` must outlive every command still running (the bridge's pool is
    // shut down at the final exit event, while the shell still lives).
    explicit WindowStatePlugin(runtime::Shell& shell) : shell_(shell) {}

    std::string_view name() const override { return kWindowStatePluginName; }
    bool run(std::string_view command, bridge::InvokeRequest request, bridge::Responder& responder) override;

private:
    runtime::Shell& shell_;
};

}  // namespace marlo::services
