// The runtime's own error texts, in one place.
#pragma once

#include <string_view>

namespace marlo::runtime::messages {

// A request or query reached the event loop after it had ended, or the loop
// ended before it answered.
inline constexpr std::string_view kLoopEnded = "the event loop is no longer running";

// A window request or query was made on a thread other than the loop thread.
inline constexpr std::string_view kOffLoopThread = "window operations must run on the event-loop thread";

// The window has been destroyed; its native window and web view are gone.
inline constexpr std::string_view kWindowDestroyed = "the window has been destroyed";

// A web view was used after it was closed.
inline constexpr std::string_view kWebViewClosed = "the web view has been closed";

// A script meant for one document found another one shown.
inline constexpr std::string_view kDocumentGone = "the page document is gone";

// A second window was registered under a label already in use.
inline constexpr std::string_view kLabelTaken = "a window with this label already exists: ";

// A service's set-up action failed during the build: name, then the error.
inline constexpr std::string_view kServiceSetupFailed = "set-up of service \"";

}  // namespace marlo::runtime::messages
