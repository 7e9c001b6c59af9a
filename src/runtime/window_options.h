// What a platform needs to build a window and its web view: values already
// decided, and the page's ways in (start-up scripts, the message handler,
// custom schemes). Start-up and the page bridge fill them; the platform turns
// them into native calls and decides nothing of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/geometry.h"
#include "runtime/webview.h"

namespace marlo::runtime {

struct IconPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, straight alpha; must outlive the call
};

struct WindowOptions {
    std::string label;
    std::string title;
    LogicalSize innerSize;
    std::optional<LogicalSize> minInnerSize;
    std::optional<LogicalSize> maxInnerSize;
    // Centred on the primary monitor's work area; otherwise at `position`
    // when given, else where the system puts it.
    bool centre = false;
    std::optional<LogicalPosition> position;
    bool decorated = true;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool maximized = false;
    bool fullscreen = false;
    bool alwaysOnTop = false;
    bool skipTaskbar = false;
    // Painted in the client area wherever the web view does not cover it.
    std::optional<Rgba> background;
    std::optional<IconPixels> icon;
};

struct WebViewOptions {
    std::optional<std::string> userAgent;  // absent: the engine's own
    // The engine's profile folder (created beforehand); absent: the engine's
    // default location.
    std::optional<std::filesystem::path> dataFolder;
    // The default background until the page paints: alpha already 0 or 255.
    std::optional<Rgba> background;
    bool devtools = false;
    bool javascript = true;
    bool zoomHotkeys = false;
    bool incognito = false;
    // Media may start playing without a user gesture.
    bool autoplayWithoutGesture = false;
    // "http://host:port" or "socks5://host:port"; absent: direct.
    std::optional<std::string> proxy;
    // The whole command-line text for the engine, as the configuration built
    // it. An engine that takes a command line (WebView2) is given this text
    // unchanged; the others read the switches above.
    std::optional<std::string> engineArguments;
    // The engine's own handling of files dropped on the view.
    bool engineFileDrop = false;
    // The first address. A factory that can loads it as soon as the engine
    // has the view, while the window around it is still being built.
    std::optional<std::string> startAddress;

    // Run in every top-level document (never in frames) at document start,
    // before any script of the page, in list order.
    std::vector<std::string> startupScripts;
    // Receives each text the top-level page passes to `window.ipc.postMessage`
    // (frames have no channel); absent: the page gets no channel.
    PageMessageHandler onMessage;
    // Longer texts are not copied out of the page (see PageMessage).
    std::size_t maxMessageBytes = SIZE_MAX;
    // Loop thread. Told of each top-level document the view commits: the one
    // it showed before is gone. Must not close the web view.
    std::function<void(const PageDocument& document)> onDocumentCommitted;
    // Schemes served by the program, registered with the engine before the
    // view exists (WebView2 accepts them only when its environment is made).
    std::vector<CustomScheme> schemes;
    // Pages of the program's own in place of failed loads; absent: the
    // engine's own handling.
    std::optional<StandInPages> standInPages;
    // Loop thread. When a page asks for the camera, microphone, location or
    // clipboard: the origin under which the top-level document at this
    // address is asked and its answer remembered, or nullopt when that
    // document may be granted nothing. Absent: no page is granted anything.
    std::function<std::optional<std::string>(const std::string& documentAddress)> permissionOrigin;
};

}  // namespace marlo::runtime
