// What the program does when the engine under its page fails. See page_faults.h.
#include "app/page_faults.h"

#include <utility>

#include "app/offline_texts.h"
#include "bridge/bridge_texts.h"

namespace marlo::app {

namespace {

bool onProduct(const web::Url& address, const web::Url& product) {
    return address.scheme() == product.scheme() && address.hostKind() == product.hostKind() &&
           address.hostSerialized() == product.hostSerialized() && address.portNumber() == product.portNumber();
}

}  // namespace

FaultDecision FaultPolicy::decide(const runtime::PageFault& fault, TimePoint now) {
    FaultDecision decision;
    const std::optional<web::Url> last = web::parseUrl(fault.lastAddress);
    // Falls back to the start address when the last address does not parse or lies outside the
    // product, so neither a reload nor the page's button leads elsewhere.
    decision.address = last && onProduct(*last, product_) ? last->href() : product_.href();
    decision.recreate = fault.kind == runtime::PageFaultKind::EngineExited;
    if (fault.kind == runtime::PageFaultKind::PartFailed) {
        decision.step = FaultStep::Ignore;
        // exchange returns the old value: false on the first failure, which logs it, and true from
        // then on.
        decision.log = !std::exchange(partFailureSeen_, true);
        return decision;
    }
    // The comparison is strict: a fault 59 s after a reload shows the page, one at exactly 60 s
    // reloads again.
    const bool reloadedLately = lastReload_ && now - *lastReload_ < kFaultWindow;
    if (fault.kind == runtime::PageFaultKind::Unresponsive || reloadedLately) {
        // lastReload_ stays as it is, so showing the page does not extend the window. After a
        // reload at 0 s, faults at 30 s and 50 s show the page, and one at 70 s reloads.
        decision.step = FaultStep::ShowPage;
        return decision;
    }
    decision.step = FaultStep::Reload;
    lastReload_ = now;
    return decision;
}

std::string_view faultReason(runtime::PageFaultKind kind) {
    using Kind = runtime::PageFaultKind;
    switch (kind) {
        case Kind::Crashed:
            return offline_texts::kCrashedReason;
        case Kind::Killed:
            return offline_texts::kKilledReason;
        case Kind::OutOfMemory:
            return offline_texts::kOutOfMemoryReason;
        case Kind::Unresponsive:
            return offline_texts::kUnresponsiveReason;
        case Kind::EngineExited:
            return offline_texts::kEngineExitedReason;
        case Kind::PartFailed:
            return offline_texts::kPartFailedReason;
    }
    return offline_texts::kCrashedReason;
}

std::string faultLogLine(const runtime::PageFault& fault, const FaultDecision& decision) {
    using bridge::texts::fillText;
    const std::string_view reason = faultReason(fault.kind);
    if (decision.step == FaultStep::Ignore) return fillText(offline_texts::kLogIgnored, {reason, fault.detail});
    // The step is tested before recreate because both can apply: an engine that exits again within
    // the window shows the page and also has recreate set.
    if (decision.step == FaultStep::ShowPage) return fillText(offline_texts::kLogShown, {reason, decision.address});
    if (decision.recreate) return fillText(offline_texts::kLogRecreated, {reason, decision.address});
    return fillText(offline_texts::kLogReloaded, {reason, decision.address});
}

}  // namespace marlo::app
