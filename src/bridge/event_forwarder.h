// The shell's forwarder of window events to the pages, and the registry of
// the listeners pages have for them.
//
// The forwarder is attached to every window as it is created (the builder's
// window-created hook) and takes part in the close-requested flow: when a
// page listens for `shell://close-requested` on the closing window, the
// forwarder vetoes the close and delivers the event, so the page decides
// (it may close the window itself later). After a window is destroyed,
// `shell://destroyed` goes to the pages that listen for it.
//
// A page that listens for `shell://close-requested` takes over every close of
// its window, the user's included, so it must also be able to end the window
// itself (a destroy command that skips the flow); the event plug-in that lets
// pages listen has to come with one.
//
// Pages fill the registry through the event plug-in's listen/unlisten
// commands. This program grants the page none of them, so the registry stays
// empty, no close is ever vetoed and no event reaches a page; the structure is
// the one that plug-in will fill.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/shell.h"

namespace marlo::bridge {

// Built-in event names.
inline constexpr std::string_view kCloseRequestedEvent = "shell://close-requested";
inline constexpr std::string_view kDestroyedEvent = "shell://destroyed";

// Whom a page listener listens to (the `target` option of listen()).
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // not for Any and App

    // True when an event raised by the window (or web view) `label` reaches a
    // listener with this target.
    bool reachesFromWindow(std::string_view windowLabel) const;
};

// The listeners every page has registered, by the label of the window whose
// page registered them. Every member may be called from any thread.
class PageListenerRegistry {
public:
    // One page's listener ids for one event.
    struct Delivery {
        std::string pageLabel;
        std::vector<std::uint32_t> ids;  // in registration order
    };

    // Records a listener of the page in window `pageLabel`; returns its event
    // id (unique in this registry, never 0).
    std::uint32_t add(std::string pageLabel, std::string event, EventTarget target);
    // Removes one listener; false when there was none with that id.
    bool remove(std::string_view pageLabel, std::string_view event, std::uint32_t id);
    // Forgets every listener of one page (it navigated, reloaded or closed).
    void clearPage(std::string_view pageLabel);

    // True when some page listens for `event` with a target that an event of
    // window `windowLabel` reaches.
    bool listens(std::string_view event, std::string_view windowLabel) const;
    // The listeners such an event reaches, one entry per page, pages in label
    // order.
    std::vector<Delivery> deliveries(std::string_view event, std::string_view windowLabel) const;

private:
    struct Entry {
        std::uint32_t id;
        std::string pageLabel;
        std::string event;
        EventTarget target;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // registration order
    std::uint32_t nextId_ = 1;
};

// The script that delivers one event to a page: calls the page's event
// dispatch function, when it exists, with {event, payload} and the listener
// ids. Every value goes through the JSON encoder.
std::string eventDeliveryScript(std::string_view event, const nlohmann::json& payload,
                                const std::vector<std::uint32_t>& ids);

// Delivers `event` (with `payload`) raised by window `windowLabel` to every
// page with a matching listener, by running the delivery script in that
// page's web view. Loop thread only. Returns the number of pages reached.
std::size_t emitToPages(runtime::Shell& shell, const PageListenerRegistry& listeners, std::string_view event,
                        const nlohmann::json& payload, std::string_view windowLabel);

// The hook that attaches the forwarder to each window the shell creates
// (register it with Builder::onWindowCreated). `listeners` is shared with the
// event plug-in that fills it.
runtime::WindowCreatedHook pageEventForwarder(std::shared_ptr<PageListenerRegistry> listeners);

}  // namespace marlo::bridge
