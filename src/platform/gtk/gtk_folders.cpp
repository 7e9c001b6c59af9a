// Per-user folders on Linux.
#include "platform/gtk/gtk_folders.h"

#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

Result<void> makePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return fail("cannot create a folder without a name");
    // From the outermost part in, so each new folder is made inside one that exists.
    std::filesystem::path part;
    for (const auto& name : folder) {
        part /= name;
        if (part == part.root_path()) continue;
        if (::mkdir(part.c_str(), 0700) == 0) continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(part.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        const std::string reason = error == EEXIST ? "a file of that name is in the way" : std::strerror(error);
        return fail("cannot create the folder " + part.string() + ": " + reason);
    }
    return {};
}

}  // namespace marlo::gtk
