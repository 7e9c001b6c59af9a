// The page listener registry, the scripts that register, remove and deliver
// page events, and the shell's forwarder of window events to the pages.
//
// A listener belongs to the document that registered it (the page connection
// of the listen call). It lives while that document is the one its web view
// shows: once the view has moved to another document (a navigation or a
// reload) or the window is gone, the listener is dropped, at the latest the
// next time an event is delivered.
//
// The forwarder is attached to every window as it is created (the builder's
// window-created hook). Window notifications reach the pages as `shell://`
// events. In the close-requested flow the forwarder vetoes the close only
// when a page that listens for `shell://close-requested` on that window was
// actually handed the event; the page then decides. Its answer is to ask for
// the close itself (the window plug-in's close), which ends the window
// without a second round (Window::end), so a listening page never locks its
// window open.
//
// This program's permission table grants the page none of the event plug-in's
// commands, so the registry stays empty, no close is vetoed and no event
// reaches the product's page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/page_connection.h"
#include "runtime/shell.h"

namespace marlo::bridge {

// Built-in event names raised by the native side.
inline constexpr std::string_view kCloseRequestedEvent = "shell://close-requested";
inline constexpr std::string_view kDestroyedEvent = "shell://destroyed";
inline constexpr std::string_view kResizedEvent = "shell://resize";
inline constexpr std::string_view kMovedEvent = "shell://move";
inline constexpr std::string_view kFocusEvent = "shell://focus";
inline constexpr std::string_view kBlurEvent = "shell://blur";
inline constexpr std::string_view kScaleChangeEvent = "shell://scale-change";
inline constexpr std::string_view kThemeChangedEvent = "shell://theme-changed";
inline constexpr std::string_view kDragEnterEvent = "shell://drag-enter";
inline constexpr std::string_view kDragOverEvent = "shell://drag-over";
inline constexpr std::string_view kDragDropEvent = "shell://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "shell://drag-leave";

// Whom a listener listens to (the `target` option of listen()), and whom an
// event is sent to (emitTo).
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // not for Any and App
    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// True when an event sent to `sent` reaches a listener for `listening`. Any
// on either side matches everything; AnyLabel matches every labelled kind of
// that label; App matches App; a labelled kind matches the same kind of the
// same label, and WebviewWindow matches Window and Webview of its label (each
// window here hosts one web view of the same label).
bool targetsMeet(const EventTarget& sent, const EventTarget& listening);

// Window notifications are sent to this target.
EventTarget windowSource(std::string_view windowLabel);

// The page-facing event of a window notification (name and payload), or
// nullopt for notifications that the forwarder treats itself
// (close-requested, destroyed). Payloads are in physical pixels:
// resize {width, height}, move {x, y}, scale-change {scaleFactor, size},
// theme-changed "light" or "dark", drag-enter and drag-drop {paths, position},
// drag-over {position}; focus, blur and drag-leave carry null.
std::optional<std::pair<std::string_view, nlohmann::json>> pageEventOf(const runtime::WindowEvent& event);

// The listeners pages have registered. Every member may be called from any
// thread unless it says otherwise.
class PageListenerRegistry {
public:
    // At most this many listeners per document; a page that asks for more is
    // refused, so a page cannot grow the program without bound.
    static constexpr std::size_t kMaxListenersPerPage = 1024;

    // One document's listener ids for one event.
    struct Delivery {
        std::shared_ptr<PageConnection> page;
        std::vector<std::uint32_t> ids;  // in registration order
    };

    // Records a listener of `page`; returns its event id (unique in this
    // registry, never 0), or nullopt when the page has kMaxListenersPerPage.
    std::optional<std::uint32_t> add(const std::shared_ptr<PageConnection>& page, std::string event,
                                     EventTarget target);
    // Removes one listener of `page`; false when it has none with that id.
    bool remove(const PageConnection& page, std::string_view event, std::uint32_t id);
    // Forgets every listener of one document.
    void clearPage(const PageConnection& page);
    // Forgets every listener of the documents of window `windowLabel`.
    void clearWindow(std::string_view windowLabel);
    // The number of listeners `page` has.
    std::size_t count(const PageConnection& page) const;

    // Loop thread only. First drops the listeners of documents that are gone
    // (released, or no longer shown by their view); then the listeners for
    // `event` that an event sent to `sent` reaches, one entry per document,
    // documents in the order of their first listener.
    std::vector<Delivery> deliveries(std::string_view event, const EventTarget& sent);

    // The close of window `windowLabel` was handed to these documents; each
    // may answer by asking for the close once.
    void awaitCloseAnswer(std::string_view windowLabel, const std::vector<std::shared_ptr<PageConnection>>& pages);
    // True (once) when `page` was handed the close of `windowLabel` and has
    // not answered yet; the answer settles it for every document.
    bool takeCloseAnswer(std::string_view windowLabel, const PageConnection& page);

private:
    struct Entry {
        std::uint32_t id;
        std::weak_ptr<PageConnection> page;
        const PageConnection* key;  // identity only; never dereferenced
        std::string windowLabel;
        std::string event;
        EventTarget target;
    };
    struct CloseWait {
        std::string windowLabel;
        std::vector<std::weak_ptr<PageConnection>> pages;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // registration order
    std::vector<CloseWait> closeWaits_;
    std::uint32_t nextId_ = 1;
};

// The script that delivers one event to a page: calls the page's event
// dispatch function, when it exists, with {event, payload} and the listener
// ids. Every value goes through the JSON encoder.
std::string eventDeliveryScript(std::string_view event, const nlohmann::json& payload,
                                const std::vector<std::uint32_t>& ids);
// The script that records listener `eventId` in the page's listener
// registry: creates the registry and the per-event object when missing, then
// defines the configurable entry {target, handlerId}.
std::string registerListenerScript(std::string_view event, std::uint32_t eventId, const EventTarget& target,
                                   std::uint32_t handlerId);
// The script that removes listener `eventId` from the page's registry and
// unregisters its callback.
std::string removeListenerScript(std::string_view event, std::uint32_t eventId);

// The target as the page writes it: {kind} or {kind, label}.
nlohmann::json targetJson(const EventTarget& target);

// Loop thread only. Delivers `event` (with `payload`) sent to `sent` to every
// live document with a matching listener. Returns the documents it was
// handed to.
std::vector<std::shared_ptr<PageConnection>> emitToPages(PageListenerRegistry& listeners, std::string_view event,
                                                         const nlohmann::json& payload, const EventTarget& sent);

// The hook that attaches the forwarder to each window the shell creates
// (register it with Builder::onWindowCreated). `listeners` is shared with the
// event plug-in that fills it and the window plug-in that reads close answers.
runtime::WindowCreatedHook pageEventForwarder(std::shared_ptr<PageListenerRegistry> listeners);

}  // namespace marlo::bridge
