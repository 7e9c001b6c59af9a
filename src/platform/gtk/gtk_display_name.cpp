// The display GDK will open, from the environment. See gtk_display_name.h.
#include "platform/gtk/gtk_display_name.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace marlo::gtk {

namespace {

// Predicts the display from environment variables and a socket test, without opening a connection.
// The search walks the backend list in order: Opens ends it with that display, Fails moves on to
// the next backend, and Unknown ends it with no answer, since any later guess could be wrong.
// System access goes through the two callables of DisplayEnvironment, which the overload without
// arguments fills with the real lookups.
enum class Attempt { Opens, Fails, Unknown };

struct Tried {
    Attempt attempt;
    std::optional<ExpectedDisplay> display;
};

Tried tryWayland(const DisplayEnvironment& env) {
    // Required even when the display name is an absolute path or WAYLAND_SOCKET is set.
    auto runtimeDir = env.variable("XDG_RUNTIME_DIR");
    if (!runtimeDir) return {Attempt::Fails, {}};
    std::string name = env.variable("WAYLAND_DISPLAY").value_or("wayland-0");
    ExpectedDisplay display{DisplayBackend::Wayland, name};
    // WAYLAND_SOCKET hands over an already open connection, so there is no path to check.
    if (env.variable("WAYLAND_SOCKET")) return {Attempt::Opens, display};
    std::string path;
    if (name.starts_with('/')) {
        path = name;
    } else {
        // A relative name is looked for only in an absolute runtime folder.
        if (!runtimeDir->starts_with('/')) return {Attempt::Fails, {}};
        path = *runtimeDir + "/" + name;
    }
    if (!env.isSocket(path)) return {Attempt::Fails, {}};
    return {Attempt::Opens, display};
}

Tried tryX11(const DisplayEnvironment& env) {
    auto name = env.variable("DISPLAY");
    // Judged by the name alone; whether a server answers is not tested.
    if (!name || name->empty()) return {Attempt::Fails, {}};
    return {Attempt::Opens, ExpectedDisplay{DisplayBackend::X11, *name}};
}

Tried tryBackend(std::string_view backend, const DisplayEnvironment& env) {
    if (backend == "wayland") return tryWayland(env);
    if (backend == "x11") return tryX11(env);
    if (backend == "broadway") return {Attempt::Unknown, {}};
    return {Attempt::Fails, {}};
}

// Keeps empty entries: "x11,,wayland" gives three parts, and the middle one fails as a backend.
// The parts are views, so the text behind `list` must outlive them.
std::vector<std::string_view> split(std::string_view list) {
    std::vector<std::string_view> parts;
    if (list.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        auto comma = list.find(',', start);
        parts.push_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

}  // namespace

std::optional<ExpectedDisplay> expectedDisplay(const DisplayEnvironment& environment) {
    // Only an unset variable becomes "*"; one set to empty text yields no entries and therefore no
    // display.
    const std::string list = environment.variable("GDK_BACKEND").value_or("*");
    for (std::string_view entry : split(list)) {
        // "*": every backend of the library, in its order.
        std::vector<std::string_view> backends{entry};
        // With "x11,*", x11 is tried first, then wayland, x11 again and broadway.
        if (entry == "*") backends = {"wayland", "x11", "broadway"};
        for (std::string_view backend : backends) {
            auto tried = tryBackend(backend, environment);
            if (tried.attempt == Attempt::Opens) return tried.display;
            if (tried.attempt == Attempt::Unknown) return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<ExpectedDisplay> expectedDisplay() {
    DisplayEnvironment environment;
    environment.variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    environment.isSocket = [](const std::string& path) {
        struct stat info {};
        // stat follows symbolic links, so a link to a socket counts; a failed call counts as no
        // socket.
        return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
    };
    return expectedDisplay(environment);
}

}  // namespace marlo::gtk
