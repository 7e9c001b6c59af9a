// The seam between the program and the platform it runs on. A platform layer
// (src/platform/gtk on Linux, src/platform/win32 on Windows) implements these
// interfaces and the two factory functions at the end; everything above it
// is the same code on every platform.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/loop_queue.h"
#include "runtime/system.h"
#include "runtime/webview.h"
#include "runtime/window.h"
#include "runtime/window_options.h"

namespace marlo::runtime {

// What the platform tells the page and the services about itself.
struct PlatformFacts {
    // The page metadata's operating-system name and path punctuation.
    std::string osName;
    std::string pathSeparator;
    std::string pathDelimiter;
    // Per-user folders; nullopt when the system cannot name one.
    // Where the engine keeps its per-user profile (local, not roaming).
    std::optional<std::filesystem::path> localDataFolder;
    // Where per-user settings live (roaming on Windows).
    std::optional<std::filesystem::path> configFolder;
    // Where per-user state lives (the remembered placement).
    std::optional<std::filesystem::path> stateFolder;
    // False where the system places windows itself and tells the program no
    // positions (Wayland): a window's position is neither set nor read there.
    bool windowPositions = true;
};

// Whole small files the services keep (the remembered placement). Any thread.
class FileStore {
public:
    virtual ~FileStore() = default;
    // The file's bytes, read through a bounded buffer; fails when the file is
    // missing, unreadable or longer than `maxBytes`.
    virtual Result<std::string> read(const std::filesystem::path& file, std::size_t maxBytes) = 0;
    // Replaces the file with `bytes` so that a reader sees either the old
    // content or the new one, never a part: creates the folder (and missing
    // parents), writes a temporary file beside it, flushes it to the disk and
    // renames it over the old one.
    virtual Result<void> replace(const std::filesystem::path& file, std::string_view bytes) = 0;
};

// Creates `folder` with any missing parents, or reuses it when it exists, as
// the system's defaults make folders. Fails with the system's text when it
// cannot be created or is not a folder.
Result<void> ensureFolder(const std::filesystem::path& folder);

// Builds a native window with its web view. Loop thread only.
class WindowFactory {
public:
    struct Created {
        std::shared_ptr<NativeWindow> window;
        std::shared_ptr<WebView> webView;
        // The web view is loading the options' start address already; when
        // false the caller navigates once the window is registered.
        bool loading = false;
    };
    virtual ~WindowFactory() = default;

    // Makes the web view's profile folder with any missing parents, or reuses
    // it, as it is, when it exists. The folder holds the user's cookies and
    // stored data: a platform whose new folders other users may read makes
    // them private instead (Linux: mode 0700). The default is ensureFolder():
    // on Windows a new folder under the user's local application-data folder
    // inherits that folder's access list, which keeps other users out.
    virtual Result<void> makeProfileFolder(const std::filesystem::path& folder) { return ensureFolder(folder); }

    // The window as `window` describes it (shown and focused as it asks), the
    // web view in its client area with `webView`'s settings, scripts, message
    // handler and schemes. A platform may start loading `webView.startAddress`
    // as soon as the view exists (and says so in `loading`). On failure
    // nothing is left.
    virtual Result<Created> create(const WindowOptions& window, WebViewOptions webView) = 0;
};

// What the shell needs of the platform's native event loop and windows.
class Platform {
public:
    virtual ~Platform() = default;

    // Main thread, once, during build before any set-up action: prepares the
    // native toolkit and installs the queue's wake-up hook, so that the loop
    // calls queue.drain() on its thread whenever tasks arrive.
    virtual Result<void> initialize(LoopQueue& queue) = 0;

    // Main thread, once, during build after the set-up actions, unless one of
    // them has ended the process: opens the display where initialize() left
    // that for later, so that a launch ending in its set-up never opens it.
    // Windows come after this.
    virtual Result<void> openDisplay() { return {}; }

    // Loop thread. Runs the native loop until stop(); calls `ready` once from
    // inside the running loop.
    virtual void run(const std::function<void()>& ready) = 0;

    // Loop thread. Makes run() return once the current dispatch is done.
    virtual void stop() = 0;

    // Loop thread, after initialize(). The factory of windows and web views.
    virtual WindowFactory& windowFactory() = 0;

    // Any thread. Fixed for the run.
    virtual const PlatformFacts& facts() const = 0;
};

// Implemented once by the platform layer linked into the program.
std::unique_ptr<SystemServices> makeSystemServices();
std::unique_ptr<Platform> makePlatform();
std::shared_ptr<FileStore> makeFileStore();
// This process's arguments in UTF-8, the program's path first. `argv` is
// what main() was given: on Linux that is the text itself; on Windows it is
// in the ANSI code page, so the layer reads the system's wide command line.
std::vector<std::string> processArguments(int argc, char** argv);

}  // namespace marlo::runtime
