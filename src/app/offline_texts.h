// The texts of the page the program shows when the product cannot be
// reached, in one place. English only for now.
#pragma once

#include <string_view>

namespace marlo::app::offline_texts {

// Headlines: what happened, in words a user understands; "{}" marks where a
// value goes (bridge::texts::fillText).
inline constexpr std::string_view kUnreachableHeadline = "Can't reach {}";
inline constexpr std::string_view kUnreachableMessage =
    "Check your internet connection. {} will try again by itself.";
inline constexpr std::string_view kUnavailableHeadline = "{} is not available right now";
inline constexpr std::string_view kUnavailableMessage =
    "The service is busy or being updated. {} will try again by itself.";
inline constexpr std::string_view kNotSecureHeadline = "Your connection is not secure";
inline constexpr std::string_view kNotSecureMessage =
    "{} could not confirm that it is talking to the real server, so it did not load it. "
    "This can happen on a network that intercepts connections, or if your computer's clock is wrong.";

inline constexpr std::string_view kStoppedHeadline = "The page stopped unexpectedly";

// Why it stopped: the line under the headline.
inline constexpr std::string_view kCrashedReason = "The page's process crashed.";
inline constexpr std::string_view kKilledReason = "The page's process was ended by the system.";
inline constexpr std::string_view kOutOfMemoryReason = "The page used more memory than it is allowed.";
inline constexpr std::string_view kUnresponsiveReason = "The page stopped responding.";
inline constexpr std::string_view kEngineExitedReason = "The web engine stopped.";
inline constexpr std::string_view kPartFailedReason = "A process serving part of the page stopped.";

// The technical line under the message.
inline constexpr std::string_view kServerAnswerDetail = "The server answered HTTP {}.";
inline constexpr std::string_view kCertificateDetail = "The certificate of {} was not accepted.";

// Buttons and the retry line.
inline constexpr std::string_view kTryAgain = "Try again";
inline constexpr std::string_view kReload = "Reload";
inline constexpr std::string_view kTrying = "Trying again\u2026";
inline constexpr std::string_view kRetryIn = "Trying again in {} s";
inline constexpr std::string_view kMinimize = "Minimise";
inline constexpr std::string_view kMaximize = "Maximise";
inline constexpr std::string_view kClose = "Close";

// Lines on standard error, one per recovery: the reason, then what was done.
inline constexpr std::string_view kLogReloaded = "page: {} Reloading {}";
inline constexpr std::string_view kLogRecreated = "page: {} Starting the web engine again, then loading {}";
inline constexpr std::string_view kLogShown = "page: {} Showing the program's page with \"Reload\" for {}";
inline constexpr std::string_view kLogIgnored = "page: {} ({}) The page goes on; later ones are not logged";
inline constexpr std::string_view kLogTimedOut = "page: no answer from {} within {} s. Showing the program's page";
inline constexpr std::string_view kTimedOutDetail = "No answer within {} s.";

}  // namespace marlo::app::offline_texts
