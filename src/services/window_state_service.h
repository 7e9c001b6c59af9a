// The window-state service: remembers each window's size, position and state
// while the program runs, writes them to the window-state file at the final
// exit event and gives each window its placement again at the next start.
//
//   set-up         read the file into the PlacementCache (or start empty)
//   window-ready   restore the window's record, fitted to the monitors there
//                  are now so that it opens wholly inside a work area
//                  (runtime/placement.h), never in its own full screen; or
//                  snapshot the window as its record; then listen to it
//   moved/resized  keep x, y, prev_x, prev_y, width, height current (not
//                  while minimised or filling the screen, the size not while
//                  maximised, nothing while a restore holds the guard)
//   close request  bring the record up to date from the window
//   final exit     update the records of living windows, write the file
//
// Everything here runs on the event-loop thread unless a comment says
// otherwise. The file itself is reached through a PlacementStorage that the
// platform supplies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "runtime/error.h"
#include "runtime/platform.h"
#include "runtime/shell.h"
#include "runtime/window.h"
#include "services/window_state.h"

namespace marlo::services {

// The file mechanism of a platform.
using PlacementStorage = runtime::FileStore;

struct WindowStateSettings {
    StateFlags flags = StateFlags::all();
    std::string fileName = std::string(kWindowStateFileName);
    // The per-user folder that holds the file. When not given, the
    // platform's per-user state folder joined with `folderName` (the
    // application identifier), decided at set-up; nullopt when neither is
    // known (then nothing is read or written).
    std::optional<std::filesystem::path> folder;
    std::string folderName;
    std::shared_ptr<PlacementStorage> storage;
    // False where the system keeps window positions to itself (taken from
    // the platform's facts at set-up): the remembered position is then
    // neither restored nor overwritten; size and the rest still are.
    bool windowPositions = true;
};

// What the service keeps in the shell's state registry from set-up on.
struct WindowStateContext {
    explicit WindowStateContext(WindowStateSettings s, PlacementMap records = {})
        : settings(std::move(s)), cache(std::move(records)) {}
    const WindowStateSettings settings;
    PlacementCache cache;
    RestoreGuard restoreGuard;
};

// The service under its name "window-state", with its set-up, window-ready
// and exit actions.
runtime::Service windowStateService(WindowStateSettings settings);

// Restores window `window` from its record with `flags` (loop thread). The
// caller has taken `context.restoreGuard`; the restore hands it on to the
// window, which releases it once the system has carried out the requests
// (window.whenSettled), so reports those requests cause are not taken for
// the user's moves. The first failing request or query ends the restore with
// its error.
Result<void> restoreWindow(WindowStateContext& context, runtime::Window& window, StateFlags flags);

// Brings `record` up to date from the live window with `flags` (loop thread).
// The first failing query ends the update; fields set before it keep their
// new values.
Result<void> updateRecord(WindowStateRecord& record, const runtime::Window& window, StateFlags flags);

// Updates the records of the windows that still exist and returns the file's
// text (loop thread). Fails, with nothing to write, at the first failing
// update.
Result<std::string> snapshotForSave(WindowStateContext& context, const runtime::Shell& shell, StateFlags flags);

// Writes `text` as the window-state file (any thread).
Result<void> writeStateFile(const WindowStateContext& context, std::string_view text);

}  // namespace marlo::services
