// The per-user folder of the window-state file on Linux.
//
// Window placement is state in the sense of the XDG base directory rules
// (kept between runs, not worth backing up, not configuration), so it lives
// in $XDG_STATE_HOME, by default ~/.local/state, joined with the application
// identifier. This stands in for the roaming application-data known folder
// (FOLDERID_RoamingAppData) joined with the identifier on Windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace marlo::gtk {

// $XDG_STATE_HOME/<identifier> when $XDG_STATE_HOME is an absolute path,
// else <home>/.local/state/<identifier>; nullopt when no absolute home
// folder is known either.
std::optional<std::filesystem::path> windowStateFolder(std::string_view identifier);

}  // namespace marlo::gtk
