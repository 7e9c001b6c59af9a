// The per-user folder of the window-state file on Linux.
#include "platform/gtk/gtk_state_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace marlo::gtk {

namespace {

std::optional<std::filesystem::path> absoluteFolder(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::filesystem::path path(text);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// $HOME, or the password database's entry when it is unset, as GLib does.
std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteFolder(std::getenv("HOME"))) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return absoluteFolder(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> windowStateFolder(std::string_view identifier) {
    // The rules say a relative $XDG_STATE_HOME is invalid and is ignored.
    auto base = absoluteFolder(std::getenv("XDG_STATE_HOME"));
    if (!base) {
        auto home = homeFolder();
        if (!home) return std::nullopt;
        base = *home / ".local" / "state";
    }
    return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace marlo::gtk
