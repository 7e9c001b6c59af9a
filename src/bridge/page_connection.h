// The page side of the bridge as the dispatcher needs it: one top-level
// document in one web view, the document that sent a call. Its answers run in
// that document only: once the view shows another document they are dropped,
// never run in the next one. The bridge holds it weakly, so an answer that
// arrives after the web view is gone is dropped too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/call_budget.h"
#include "web/url.h"

namespace marlo::bridge {

class PageConnection {
public:
    virtual ~PageConnection() = default;

    // Loop thread only. Runs `script` in this document's main world without
    // waiting for its result; does nothing once the document is gone.
    virtual void evaluateScript(const std::string& script) = 0;

    // Loop thread only. True while the web view still shows this document;
    // false once it has committed another one or is gone.
    virtual bool isCurrent() const { return true; }

    // Any thread. The address this document was committed with; nullopt when
    // it does not parse as a URL.
    virtual std::optional<web::Url> address() const = 0;

    // Any thread. The labels of the window and the web view ("main").
    virtual std::string windowLabel() const = 0;
    virtual std::string webviewLabel() const = 0;

    // Any thread. The web view's budget of calls in flight, shared by its
    // documents; null: unbounded.
    virtual std::shared_ptr<CallBudget> callBudget() const { return nullptr; }

    // Any thread. A number that names this document for the life of the
    // process: the values parked for it are kept under it (channels.h) and
    // dropped with it. 0: no document of its own.
    virtual std::uint64_t documentKey() const { return 0; }
};

}  // namespace marlo::bridge
