// Start-up's own texts, in one place: the fatal messages written to standard
// error before the process ends with exit code 101.
#pragma once

#include <string_view>

namespace marlo::app::messages {

// The configuration thread could not be created; ": " and the system's text follow.
inline constexpr std::string_view kThreadCreateFailed = "unable to create thread with 8MiB stack";
// Waiting for the configuration thread failed; ": " and the system's text follow.
inline constexpr std::string_view kThreadJoinFailed = "unable to wait for the configuration thread";
// The configuration thread failed while building the record (one line).
inline constexpr std::string_view kContextFailed = "the generated application context failed during creation";
// The shell's build step failed ("the shell runtime could not be started");
// ": " and the error's text follow.
inline constexpr std::string_view kShellFailed = "Kabuk calisma zamani baslatilamadi";
// Creating a configured window failed once the loop was ready; the error's text follows.
inline constexpr std::string_view kSetupFailed = "Failed to setup app: ";
// The system's random source failed while making the bridge key; ": " and the text follow.
inline constexpr std::string_view kRandomFailed = "unable to read the system's random source for the bridge key";

}  // namespace marlo::app::messages
