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

// The technical line under the message.
inline constexpr std::string_view kServerAnswerDetail = "The server answered HTTP {}.";
inline constexpr std::string_view kCertificateDetail = "The certificate of {} was not accepted.";

// Buttons and the retry line.
inline constexpr std::string_view kTryAgain = "Try again";
inline constexpr std::string_view kTrying = "Trying again\u2026";
inline constexpr std::string_view kRetryIn = "Trying again in {} s";
inline constexpr std::string_view kMinimize = "Minimise";
inline constexpr std::string_view kMaximize = "Maximise";
inline constexpr std::string_view kClose = "Close";

}  // namespace marlo::app::offline_texts
