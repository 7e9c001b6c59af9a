// Per-user folders on Linux.
#include "platform/gtk/gtk_folders.h"

#include <glib.h>

namespace marlo::gtk {

namespace {

std::optional<std::filesystem::path> absoluteOrNothing(const char* folder) {
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    std::filesystem::path path(folder);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> localDataFolder() { return absoluteOrNothing(g_get_user_data_dir()); }

std::optional<std::filesystem::path> configFolder() { return absoluteOrNothing(g_get_user_config_dir()); }

std::optional<std::filesystem::path> stateFolder() { return absoluteOrNothing(g_get_user_state_dir()); }

}  // namespace marlo::gtk
