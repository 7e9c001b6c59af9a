// The page listener registry, the page-event scripts and the forwarder.
#include "bridge/event_forwarder.h"

#include <algorithm>
#include <variant>

#include "bridge/page_scripts.h"

namespace marlo::bridge {

namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

// Any and App address no particular label, so targetJson leaves the label out for them.
bool labelled(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Any: return "Any";
        case Kind::AnyLabel: return "AnyLabel";
        case Kind::App: return "App";
        case Kind::Window: return "Window";
        case Kind::Webview: return "Webview";
        case Kind::WebviewWindow: return "WebviewWindow";
    }
    // Reached only when the value is none of the enumerators; such a target reads as "Any".
    return "Any";
}

json positionJson(runtime::PhysicalPosition p) { return json{{"x", p.x}, {"y", p.y}}; }
json sizeJson(runtime::PhysicalSize s) { return json{{"width", s.width}, {"height", s.height}}; }

}  // namespace

// The relation is symmetric, and the checks run from widest to narrowest. A sent WebviewWindow
// "main" meets a listening Window "main" or Webview "main", but a sent Window "main" does not meet
// a listening Webview "main", although the labels agree.
bool targetsMeet(const EventTarget& sent, const EventTarget& listening) {
    if (sent.kind == Kind::Any || listening.kind == Kind::Any) return true;
    // App must be settled before the labels are compared, because its label means nothing. App
    // meets only App here, so an AnyLabel listener does not receive what is sent to App.
    if (sent.kind == Kind::App || listening.kind == Kind::App) return sent.kind == listening.kind;
    if (sent.label != listening.label) return false;
    if (sent.kind == Kind::AnyLabel || listening.kind == Kind::AnyLabel) return true;
    // WebviewWindow stands for both the window and the web view of its label, so it bridges two
    // kinds that would otherwise differ.
    return sent.kind == listening.kind || sent.kind == Kind::WebviewWindow || listening.kind == Kind::WebviewWindow;
}

// With the kind WebviewWindow, an event of window "main" reaches listeners on Window, Webview,
// WebviewWindow and AnyLabel of "main", besides those on Any.
EventTarget windowSource(std::string_view windowLabel) {
    return EventTarget{Kind::WebviewWindow, std::string(windowLabel)};
}

// Maps a native event to the name and JSON payload that pages receive, picking the branch by the
// event's type at compile time. An empty result means there is nothing to forward by the general
// path.
std::optional<std::pair<std::string_view, json>> pageEventOf(const runtime::WindowEvent& event) {
    namespace we = runtime::window_event;
    using Out = std::optional<std::pair<std::string_view, json>>;
    return std::visit(
        [](const auto& e) -> Out {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, we::Moved>) {
                return std::pair{kMovedEvent, positionJson(e.position)};
            } else if constexpr (std::is_same_v<T, we::Resized>) {
                return std::pair{kResizedEvent, sizeJson(e.size)};
            } else if constexpr (std::is_same_v<T, we::Focused>) {
                // One native event becomes two page events, told apart by name alone; the payload
                // is null in both cases.
                return std::pair{e.focused ? kFocusEvent : kBlurEvent, json(nullptr)};
            } else if constexpr (std::is_same_v<T, we::ScaleFactorChanged>) {
                return std::pair{kScaleChangeEvent, json{{"scaleFactor", e.scaleFactor}, {"size", sizeJson(e.clientSize)}}};
            } else if constexpr (std::is_same_v<T, we::ThemeChanged>) {
                // Every theme value other than Dark is reported as "light".
                return std::pair{kThemeChangedEvent, json(e.theme == runtime::Theme::Dark ? "dark" : "light")};
            } else if constexpr (std::is_same_v<T, we::DragDrop>) {
                // Only Enter and Drop carry the paths. Over sends just the position and Leave
                // sends null, so a page that needs the paths while dragging must keep them from
                // Enter.
                switch (e.kind) {
                    case runtime::DragDropKind::Enter:
                        return std::pair{kDragEnterEvent, json{{"paths", e.paths}, {"position", positionJson(e.position)}}};
                    case runtime::DragDropKind::Over:
                        return std::pair{kDragOverEvent, json{{"position", positionJson(e.position)}}};
                    case runtime::DragDropKind::Drop:
                        return std::pair{kDragDropEvent, json{{"paths", e.paths}, {"position", positionJson(e.position)}}};
                    case runtime::DragDropKind::Leave: return std::pair{kDragLeaveEvent, json(nullptr)};
                }
                return std::nullopt;
            } else {
                return std::nullopt;  // CloseRequested, Destroyed: the forwarder's own steps
            }
        },
        event);
}

// The limit covers all events of a page together. Counting and inserting happen under one lock, so
// two concurrent calls cannot both take the last place. An empty result means the page is full and
// nothing was stored.
std::optional<std::uint32_t> PageListenerRegistry::add(const std::shared_ptr<PageConnection>& page, std::string event,
                                                       EventTarget target) {
    std::lock_guard lock(mutex_);
    const auto mine = std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == page.get(); });
    if (static_cast<std::size_t>(mine) >= kMaxListenersPerPage) return std::nullopt;
    std::uint32_t id = nextId_++;
    // When the counter wraps to 0 it restarts at 1, so the wrap does not hand out 0 as an id.
    if (nextId_ == 0) nextId_ = 1;
    // The page is held weakly, so a listener does not keep its document alive. The raw pointer
    // serves as an identity to compare, and the copied window label lets clearWindow work without
    // the page.
    entries_.push_back(Entry{id, page, page.get(), page->windowLabel(), std::move(event), std::move(target)});
    return id;
}

// Id, page and event must all match. Ids come from one counter shared by all pages, so the page
// check keeps one document from removing another's listener by its number.
bool PageListenerRegistry::remove(const PageConnection& page, std::string_view event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.id == id && e.key == &page && e.event == event;
    });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

// Only listeners are dropped; a close wait that names the page stays until it is replaced,
// answered or cleared with its window.
void PageListenerRegistry::clearPage(const PageConnection& page) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == &page; });
}

void PageListenerRegistry::clearWindow(std::string_view windowLabel) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.windowLabel == windowLabel; });
    // A wait left behind would otherwise apply to a later window that reuses the label.
    std::erase_if(closeWaits_, [&](const CloseWait& w) { return w.windowLabel == windowLabel; });
}

// Listeners of a document that is no longer current still count until deliveries sweeps them or
// they are removed.
std::size_t PageListenerRegistry::count(const PageConnection& page) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == &page; }));
}

// Sweeps out stale listeners of every event, then groups the matching ids by page so that each
// page needs one script. If page A holds ids 1 and 3 and page B holds 2, all matching, the result
// is A with 1 and 3, then B with 2.
std::vector<PageListenerRegistry::Delivery> PageListenerRegistry::deliveries(std::string_view event,
                                                                             const EventTarget& sent) {
    std::vector<Delivery> out;
    std::lock_guard lock(mutex_);
    // A document that is gone takes its listeners with it. The check runs
    // under the lock: isCurrent() asks only the web view, never this registry.
    std::erase_if(entries_, [](const Entry& e) {
        auto page = e.page.lock();
        return !page || !page->isCurrent();
    });
    for (const auto& e : entries_) {
        if (e.event != event || !targetsMeet(sent, e.target)) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const Delivery& d) { return d.page.get() == e.key; });
        if (it == out.end()) {
            out.push_back(Delivery{e.page.lock(), {e.id}});
        } else {
            it->ids.push_back(e.id);
        }
    }
    return out;
}

// Replaces an earlier wait of the same window, so there is at most one per label and a repeated
// close request starts afresh. The pages are stored weakly, so waiting does not prolong a
// document's life.
void PageListenerRegistry::awaitCloseAnswer(std::string_view windowLabel,
                                            const std::vector<std::shared_ptr<PageConnection>>& pages) {
    std::lock_guard lock(mutex_);
    std::erase_if(closeWaits_, [&](const CloseWait& w) { return w.windowLabel == windowLabel; });
    CloseWait wait{std::string(windowLabel), {}};
    for (const auto& page : pages) wait.pages.push_back(page);
    closeWaits_.push_back(std::move(wait));
}

// True once per wait, for the first page that was handed the close event. If A and B were handed
// it and B answers first, B gets true and the wait is erased, so A then gets false. A page that
// was not handed it gets false and leaves the wait standing.
bool PageListenerRegistry::takeCloseAnswer(std::string_view windowLabel, const PageConnection& page) {
    std::lock_guard lock(mutex_);
    auto wait = std::find_if(closeWaits_.begin(), closeWaits_.end(),
                             [&](const CloseWait& w) { return w.windowLabel == windowLabel; });
    if (wait == closeWaits_.end()) return false;
    const bool handed = std::any_of(wait->pages.begin(), wait->pages.end(), [&](const std::weak_ptr<PageConnection>& p) {
        auto alive = p.lock();
        // A page that has gone locks to null, which never equals the address of the caller's page.
        return alive.get() == &page;
    });
    if (handed) closeWaits_.erase(wait);
    return handed;
}

// A Window target "main" gives kind "Window" and label "main"; an App target gives the kind alone.
json targetJson(const EventTarget& target) {
    json out{{"kind", kindName(target.kind)}};
    if (labelled(target.kind)) out["label"] = target.label;
    return out;
}

// The ids travel as one array, so the page's dispatch function runs once however many listeners
// match. In a document where that function is not defined the script does nothing. Event, payload
// and ids go through scriptLiteral instead of being pasted in raw.
std::string eventDeliveryScript(std::string_view event, const json& payload, const std::vector<std::uint32_t>& ids) {
    json eventObject = {{"event", std::string(event)}, {"payload", payload}};
    return "(function () { const dispatch = window[" + scriptLiteral(std::string(kListenersFunctionName)) +
           "]; if (typeof dispatch === 'function') dispatch(" + scriptLiteral(eventObject) + ", " +
           scriptLiteral(json(ids)) + "); })();";
}

// Builds window[name][event][eventId] and creates the outer levels on first use. The tables have
// no prototype, so an event called "constructor" is not mistaken for one already present. The
// event tables and entries are configurable and can be deleted later, while the registry property
// on window is not.
std::string registerListenerScript(std::string_view event, std::uint32_t eventId, const EventTarget& target,
                                   std::uint32_t handlerId) {
    const json entry = {{"target", targetJson(target)}, {"handlerId", handlerId}};
    return "(function () { const name = " + scriptLiteral(std::string(kListenersObjectName)) +
           "; const event = " + scriptLiteral(std::string(event)) +
           "; if (!window[name]) Object.defineProperty(window, name, { value: Object.create(null) });"
           " const registry = window[name];"
           " if (!registry[event]) Object.defineProperty(registry, event,"
           " { value: Object.create(null), configurable: true, enumerable: true });"
           " Object.defineProperty(registry[event], " +
           scriptLiteral(eventId) + ", { value: " + scriptLiteral(entry) +
           ", configurable: true, enumerable: true }); })();";
}

// Relies on the internals object already being defined in the document; there is no check for it
// as there is in eventDeliveryScript.
std::string removeListenerScript(std::string_view event, std::uint32_t eventId) {
    return "window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(" + scriptLiteral(std::string(event)) + ", " +
           scriptLiteral(eventId) + ");";
}

// The registry's lock is released once deliveries returns, so no script is evaluated while it is
// held. The result lists the pages that had a matching listener, not those whose handler ran.
std::vector<std::shared_ptr<PageConnection>> emitToPages(PageListenerRegistry& listeners, std::string_view event,
                                                         const json& payload, const EventTarget& sent) {
    std::vector<std::shared_ptr<PageConnection>> reached;
    for (auto& delivery : listeners.deliveries(event, sent)) {
        delivery.page->evaluateScript(eventDeliveryScript(event, payload, delivery.ids));
        reached.push_back(std::move(delivery.page));
    }
    return reached;
}

// Each created window gets a listener that shares the one registry, which therefore lives as long
// as any of them. Every event is sent with its own window as the source, and the registry decides
// which pages of which windows hear it.
runtime::WindowCreatedHook pageEventForwarder(std::shared_ptr<PageListenerRegistry> listeners) {
    return [listeners = std::move(listeners)](runtime::Shell&, const std::shared_ptr<runtime::Window>& created) {
        created->listen([listeners](runtime::Window& window, const runtime::WindowEvent& event) {
            const EventTarget source = windowSource(window.label());
            if (const auto* close = std::get_if<runtime::window_event::CloseRequested>(&event)) {
                // A close that cannot be vetoed is not handed to the pages:
                // they could not keep the window anyway.
                if (!close->vetoable) return;
                auto reached = emitToPages(*listeners, kCloseRequestedEvent, nullptr, source);
                // Without a listening page nobody could answer, so the close is not vetoed here.
                if (reached.empty()) return;
                close->veto.veto();
                // Only the pages just reached are recorded, so takeCloseAnswer accepts an answer
                // from these documents and no other.
                listeners->awaitCloseAnswer(window.label(), reached);
            } else if (std::holds_alternative<runtime::window_event::Destroyed>(event)) {
                // The window's own documents are gone with it; the event
                // reaches the other windows' pages that listen.
                listeners->clearWindow(window.label());
                emitToPages(*listeners, kDestroyedEvent, nullptr, source);
            } else if (auto pageEvent = pageEventOf(event)) {
                emitToPages(*listeners, pageEvent->first, pageEvent->second, source);
            }
        });
    };
}

}  // namespace marlo::bridge
