// The page shown when the product cannot be reached. See offline_page.h.
#include "app/offline_page.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/offline_texts.h"
#include "app/page_faults.h"
#include "bridge/bridge_texts.h"
#include "bridge/permissions.h"
#include "config/values.h"
#include "marlo_app_embedded.h"

namespace marlo::app {

namespace {

using runtime::LoadFailureKind;

// The first match of this text in the template is swapped for the page's JSON. replaceOnce reports
// nothing when the text is missing, so the template and this constant have to change together.
constexpr std::string_view kPagePlaceholder = "/*page*/null";
constexpr std::string_view kIconPlaceholder = "<!--icon-->";
// Dispatched in the page when the system reports the network back; the page
// tries again, as on its own `online` event.
constexpr std::string_view kNetworkBackScript = "document.dispatchEvent(new Event('shell-network-back'));";

// Compares parsed parts, so path, query and fragment may differ: a failed load of /login still
// belongs to a product that starts at /, while http in place of https does not.
bool sameSchemeHostPort(const web::Url& a, const web::Url& b) {
    return a.scheme() == b.scheme() && a.hostKind() == b.hostKind() && a.hostSerialized() == b.hostSerialized() &&
           a.portNumber() == b.portNumber();
}

// JSON for a script element: "<" is written as \u003c, so no text can close
// the element or open a comment.
std::string scriptJson(const nlohmann::json& value) {
    // The third argument escapes all non-ASCII characters, and the replace handler puts U+FFFD in
    // place of invalid UTF-8. Without it dump would throw on such bytes, and no page could be
    // built from that failure text.
    const std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // In JSON a "<" can only stand inside a string, so the escape is valid wherever it lands
        // and the script reads back the same character.
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

// The icon's markup without the XML prolog and comments before it.
std::string_view iconMarkup() {
    const std::string_view svg = pages::icon;
    const std::size_t start = svg.find("<svg");
    // With no svg element the result is empty, and the icon placeholder is then simply removed.
    return start == std::string_view::npos ? std::string_view{} : svg.substr(start);
}

// Replaces the first match only and never searches the inserted value. Text without the
// placeholder comes back unchanged.
std::string replaceOnce(std::string text, std::string_view placeholder, std::string_view value) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

std::string detailOf(const runtime::LoadFailure& failure, OfflineVariant variant, std::string_view host) {
    using bridge::texts::fillText;
    // The status takes the place of any engine text here: a 503 gives "The server answered HTTP
    // 503."
    if (failure.kind == LoadFailureKind::ServerAnswer)
        return fillText(offline_texts::kServerAnswerDetail, {std::to_string(failure.status)});
    if (variant == OfflineVariant::NotSecure) {
        std::string detail = fillText(offline_texts::kCertificateDetail, {host});
        if (!failure.detail.empty()) detail += " " + failure.detail;
        return detail;
    }
    // This can be empty. For a time-out the caller then fills in a line of its own.
    return failure.detail;
}

}  // namespace

std::optional<OfflineVariant> replacedFailure(const runtime::LoadFailure& failure, const web::Url& product) {
    const std::optional<web::Url> address = web::parseUrl(failure.address);
    // The address is checked before the kind, so a failure elsewhere, or one whose address does
    // not parse, is never replaced, whatever went wrong.
    if (!address || !sameSchemeHostPort(*address, product)) return std::nullopt;
    switch (failure.kind) {
        case LoadFailureKind::NameNotResolved:
        case LoadFailureKind::CannotConnect:
        case LoadFailureKind::ConnectionLost:
        case LoadFailureKind::TimedOut:
            return OfflineVariant::Unreachable;
        case LoadFailureKind::NotSecure:
            return OfflineVariant::NotSecure;
        case LoadFailureKind::ServerAnswer:
            if (failure.status == 502 || failure.status == 503 || failure.status == 504)
                return OfflineVariant::Unavailable;
            return std::nullopt;
        case LoadFailureKind::Cancelled:
        case LoadFailureKind::Other:
            return std::nullopt;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a newly
    // added kind. This return covers values outside the list.
    return std::nullopt;
}

std::chrono::milliseconds RetrySchedule::next() {
    const std::chrono::milliseconds wait = next_;
    // The cap applies to the stored value, so successive calls return 2, 4, 8, 16 and 32 s, then
    // 60 s instead of 64, and stay there until reset().
    next_ = std::min(next_ * 2, kLongest);
    return wait;
}

std::string renderOfflinePage(const OfflinePageValues& values) {
    using bridge::texts::fillText;
    const std::string_view name = config::kProductName;
    nlohmann::json page = nlohmann::json::object();
    page["name"] = name;
    page["address"] = values.address;
    page["detail"] = values.detail;
    page["retryInMs"] = values.retryIn.count();
    page["notSecure"] = values.variant == OfflineVariant::NotSecure;
    // For Stopped, offlinePages leaves retryIn at 0, so retryInMs alone would look like an
    // immediate try. This flag tells the two apart.
    page["automatic"] = values.variant != OfflineVariant::Stopped;
    page["tryAgain"] = values.variant == OfflineVariant::Stopped ? offline_texts::kReload : offline_texts::kTryAgain;
    switch (values.variant) {
        case OfflineVariant::Unreachable:
            page["headline"] = fillText(offline_texts::kUnreachableHeadline, {name});
            page["message"] = fillText(offline_texts::kUnreachableMessage, {name});
            break;
        case OfflineVariant::Unavailable:
            page["headline"] = fillText(offline_texts::kUnavailableHeadline, {name});
            page["message"] = fillText(offline_texts::kUnavailableMessage, {name});
            break;
        case OfflineVariant::NotSecure:
            page["headline"] = offline_texts::kNotSecureHeadline;
            page["message"] = fillText(offline_texts::kNotSecureMessage, {name});
            break;
        case OfflineVariant::Stopped:
            page["headline"] = offline_texts::kStoppedHeadline;
            // The other variants have fixed messages; here the text depends on the kind of fault,
            // so the caller supplies it.
            page["message"] = values.reason;
            break;
    }
    page["trying"] = offline_texts::kTrying;
    // Goes out with its "{}" unfilled; the wait itself travels separately in retryInMs.
    page["retryIn"] = offline_texts::kRetryIn;
    page["minimize"] = offline_texts::kMinimize;
    page["maximize"] = offline_texts::kMaximize;
    page["close"] = offline_texts::kClose;
    // The icon goes in before the JSON, so the search for the icon placeholder runs over the
    // template alone and never over failure texts.
    std::string html = replaceOnce(std::string(pages::offlinePage), kIconPlaceholder, iconMarkup());
    return replaceOnce(std::move(html), kPagePlaceholder, scriptJson(page));
}

std::string offlinePageAddress() { return std::string(bridge::kBuiltInPageOrigin) + "/offline"; }

runtime::StandInPages offlinePages(const web::Url& product, bridge::DiagnosticLog log) {
    // Settled before the callbacks below copy it, so neither has to check for an absent log.
    if (!log) log = bridge::coalescingLog(bridge::standardErrorLog());
    // Held through a shared pointer because the callback outlives this function and must change
    // the schedule from a const call operator; copies of the callback also advance the same
    // schedule.
    auto schedule = std::make_shared<RetrySchedule>();
    auto onLoadFailed = [product, schedule, log](const runtime::LoadFailure& failure) -> std::optional<runtime::StandInPage> {
        const std::optional<OfflineVariant> variant = replacedFailure(failure, product);
        // Returns before the schedule is touched, so failures left to the engine do not lengthen
        // the next wait.
        if (!variant) return std::nullopt;
        // The reset has to come before next() below: a failed try by the user then shows 2 s at
        // once, while failed automatic tries go on to 4 s, 8 s and so on.
        if (!failure.automaticRetry) schedule->reset();
        OfflinePageValues values;
        values.variant = *variant;
        values.address = failure.address;
        values.detail = detailOf(failure, *variant, product.hostname());
        values.retryIn = schedule->next();
        // A time-out that arrives with its own detail keeps that text and is not logged here.
        if (failure.kind == LoadFailureKind::TimedOut && failure.detail.empty()) {
            // The view's own time-out (kLoadTimeout): the engine said nothing.
            const std::string seconds =
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLoadTimeout).count());
            values.detail = bridge::texts::fillText(offline_texts::kTimedOutDetail, {seconds});
            log(bridge::texts::fillText(offline_texts::kLogTimedOut, {failure.address, seconds}));
        }
        return runtime::StandInPage{renderOfflinePage(values), offlinePageAddress(), std::string(kNetworkBackScript)};
    };
    // Shared for the same reason as the schedule: the policy has to remember its last reload from
    // one fault to the next.
    auto policy = std::make_shared<FaultPolicy>(product);
    auto onPageFault = [policy, log](const runtime::PageFault& fault) -> runtime::PageFaultResponse {
        // The steady clock keeps the fault window right when the system's time of day is changed.
        const FaultDecision decision = policy->decide(fault, std::chrono::steady_clock::now());
        if (decision.log) log(faultLogLine(fault, decision));
        runtime::PageFaultResponse response;
        // Comes after the logging, so the first ignored failure still gets its line. The response
        // goes back with its defaults, without an address or a page.
        if (decision.step == FaultStep::Ignore) return response;
        response.recreate = decision.recreate;
        response.address = decision.address;
        // A reload carries only the address and the recreate flag; the page is added just for this
        // step.
        if (decision.step == FaultStep::ShowPage) {
            OfflinePageValues values;
            values.variant = OfflineVariant::Stopped;
            values.address = decision.address;
            values.reason = std::string(faultReason(fault.kind));
            values.detail = fault.detail;
            // The script is left empty, unlike for a failed load, because a stopped page must not
            // try again when the network returns.
            response.page = runtime::StandInPage{renderOfflinePage(values), offlinePageAddress(), {}};
        }
        return response;
    };
    runtime::StandInPages pages;
    // offlinePageAddress() builds on this same constant; the two must stay on one origin.
    pages.origin = std::string(bridge::kBuiltInPageOrigin);
    pages.onLoadFailed = std::move(onLoadFailed);
    pages.loadTimeout = kLoadTimeout;
    pages.onPageFault = std::move(onPageFault);
    pages.unresponsiveAfter = kUnresponsiveAfter;
    return pages;
}

}  // namespace marlo::app
