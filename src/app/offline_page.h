// The page the program shows when the product cannot be reached: which
// failed loads it replaces, how soon it tries again, and its HTML. Pure: the
// platform's web view shows the page and reports the failures
// (runtime::StandInPages).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "bridge/diagnostic_log.h"
#include "runtime/webview.h"
#include "web/url.h"

namespace marlo::app {

// The page's two faces: the product could not be reached (or had no page to
// give), or its certificate was refused. Neither offers to go on to the
// product without a fully verified connection.
// A third face says that the page itself stopped (its engine process failed,
// see page_faults.h): it tries nothing by itself and offers "Reload".
enum class OfflineVariant { Unreachable, Unavailable, NotSecure, Stopped };

// The failures the page replaces: a top-level load of the product (the start
// address's scheme, host and port) that failed to resolve, connect, stay
// connected, answer in time or pass certificate checks, or that the server
// answered with 502, 503 or 504. Those three statuses are how gateways and
// servers say that no usable page is behind them, so their bodies (a proxy's
// or a load balancer's own text) are not shown. Other statuses are the
// product's own answers and stay. Cancelled loads, other addresses and
// anything the engine reports otherwise are left to the engine.
std::optional<OfflineVariant> replacedFailure(const runtime::LoadFailure& failure, const web::Url& product);

// How long the page waits before it tries again by itself: 2 s, doubling
// after every automatic try, at most 60 s; a try the user asked for, or a
// failure after the product had loaded, starts again at 2 s.
class RetrySchedule {
public:
    static constexpr std::chrono::milliseconds kFirst{2000};
    static constexpr std::chrono::milliseconds kLongest{60000};

    // The wait before the next try.
    std::chrono::milliseconds next();
    void reset() { next_ = kFirst; }

private:
    std::chrono::milliseconds next_ = kFirst;
};

struct OfflinePageValues {
    OfflineVariant variant = OfflineVariant::Unreachable;
    std::string address;  // the failed address: where each try goes
    std::string detail;   // the technical line
    std::string reason;   // Stopped: why, on its own line under the headline
    std::chrono::milliseconds retryIn{0};  // not for Stopped, which never tries by itself
};

// The page's HTML, self-contained; every value goes in through a JSON
// encoder, as text.
std::string renderOfflinePage(const OfflinePageValues& values);

// The address the page is shown at: on bridge::kBuiltInPageOrigin.
std::string offlinePageAddress();

// The web view's stand-in pages for the product at `product`, with a retry
// schedule of their own, the load time-out and the answers to engine faults
// (page_faults.h). Each time-out and each fault is one line on `log`
// (absent: standard error, at most 5 lines a second).
runtime::StandInPages offlinePages(const web::Url& product, bridge::DiagnosticLog log = {});

}  // namespace marlo::app
