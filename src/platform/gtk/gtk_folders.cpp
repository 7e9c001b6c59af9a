// Per-user folders on Linux.
#include "platform/gtk/gtk_folders.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace marlo::gtk {

namespace {

std::optional<std::filesystem::path> absoluteOrNothing(const char* folder) {
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    std::filesystem::path path(folder);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// $HOME, or the password database's entry when it is unset, as GLib does.
std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteOrNothing(std::getenv("HOME"))) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return absoluteOrNothing(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> localDataFolder() { return absoluteOrNothing(g_get_user_data_dir()); }

std::optional<std::filesystem::path> configFolder() { return absoluteOrNothing(g_get_user_config_dir()); }

// Read from the environment each time (GLib keeps its first answer): the
// rules say a relative $XDG_STATE_HOME is invalid and is ignored.
std::optional<std::filesystem::path> stateFolder() {
    if (auto base = absoluteOrNothing(std::getenv("XDG_STATE_HOME"))) return base;
    auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home / ".local" / "state";
}

}  // namespace marlo::gtk
