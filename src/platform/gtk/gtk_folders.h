// Per-user folders on Linux, following the XDG base directory specification.
#pragma once

#include <filesystem>
#include <optional>

#include "runtime/error.h"

namespace marlo::gtk {

// The per-user data folder ($XDG_DATA_HOME, by default ~/.local/share), which
// stands in for the Windows local application-data known folder
// (FOLDERID_LocalAppData). nullopt when it cannot be resolved to an absolute
// path.
std::optional<std::filesystem::path> localDataFolder();

// The per-user configuration folder ($XDG_CONFIG_HOME, by default ~/.config),
// which stands in for the roaming application-data known folder
// (FOLDERID_RoamingAppData). nullopt when it cannot be resolved.
std::optional<std::filesystem::path> configFolder();

// The per-user state folder ($XDG_STATE_HOME, by default ~/.local/state),
// where the XDG rules put data that outlives a run but is not worth keeping
// in a backup, such as a window's placement. nullopt when it cannot be
// resolved.
std::optional<std::filesystem::path> stateFolder();

// Creates `folder` and its missing parents, each one made private to this
// user (mode 0700: readable by nobody else, as the XDG rules ask of the
// folders a program makes under them); the mode is given when the folder is
// made, so no other user can open it in between. A folder that exists
// already, `folder` itself included, is left as it is, mode and all. Fails
// with the system's text when a part is not a folder or cannot be made.
Result<void> makePrivateFolder(const std::filesystem::path& folder);

}  // namespace marlo::gtk
