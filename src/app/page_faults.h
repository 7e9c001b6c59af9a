// What the program does when the engine under its page fails: the page's
// process crashed, was killed, ran out of memory or stopped answering, or
// the engine itself ended. The platform's web view reports the fault
// (runtime::PageFault) and carries out the answer; this unit decides, the
// same way on every platform. Pure: the time comes in as a value.
//
// The numbers:
// - A fault reloads the page at once, where the user was. Another fault
//   less than kFaultWindow (60 s) after such a reload shows the program's
//   page with "Reload" instead, so that a page that keeps failing is never
//   reloaded in a loop. A fault while the reload still loads is one of
//   those: a load that has not committed within kLoadTimeout is stopped.
// - A page that stops answering is left kUnresponsiveAfter (10 s) to come
//   back by itself (a long script, a slow machine), then the program's page
//   offers "Reload"; it is never reloaded on its own.
// - A top-level load of the product that has not committed within
//   kLoadTimeout (15 s: a slow but working connection has answered well
//   before) is stopped and shown as a time-out of the unreachable page.
// - A process that serves only part of the page (a frame, a helper) is left
//   alone: the first such failure of a run is logged, the others are not.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/webview.h"
#include "web/url.h"

namespace marlo::app {

inline constexpr std::chrono::seconds kFaultWindow{60};
inline constexpr std::chrono::milliseconds kUnresponsiveAfter{10000};
inline constexpr std::chrono::milliseconds kLoadTimeout{15000};

enum class FaultStep { Reload, ShowPage, Ignore };

struct FaultDecision {
    FaultStep step = FaultStep::Reload;
    // Worth a line on standard error.
    bool log = true;
    // Make the engine again first: it ended with the page.
    bool recreate = false;
    // Where the reload goes, or where the page's "Reload" goes.
    std::string address;
    friend bool operator==(const FaultDecision&, const FaultDecision&) = default;
};

class FaultPolicy {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit FaultPolicy(web::Url product) : product_(std::move(product)) {}

    // The answer to `fault` at `now`. The address is the last committed one
    // when it is the product's (same scheme, host and port as the start
    // address), else the start address.
    FaultDecision decide(const runtime::PageFault& fault, TimePoint now);

private:
    web::Url product_;
    std::optional<TimePoint> lastReload_;
    bool partFailureSeen_ = false;
};

// The reason line of the program's page, and the stderr line.
std::string_view faultReason(runtime::PageFaultKind kind);
std::string faultLogLine(const runtime::PageFault& fault, const FaultDecision& decision);

}  // namespace marlo::app
