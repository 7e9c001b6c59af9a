// The page-event forwarder and the page listener registry.
#include "bridge/event_forwarder.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "bridge/page_scripts.h"

namespace marlo::bridge {

bool EventTarget::reachesFromWindow(std::string_view windowLabel) const {
    switch (kind) {
        case Kind::Any: return true;
        case Kind::App: return false;  // application events only
        case Kind::AnyLabel:
        case Kind::Window:
        case Kind::Webview:  // each window here hosts one web view of the same label
        case Kind::WebviewWindow: return label == windowLabel;
    }
    return false;
}

std::uint32_t PageListenerRegistry::add(std::string pageLabel, std::string event, EventTarget target) {
    std::lock_guard lock(mutex_);
    std::uint32_t id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    entries_.push_back(Entry{id, std::move(pageLabel), std::move(event), std::move(target)});
    return id;
}

bool PageListenerRegistry::remove(std::string_view pageLabel, std::string_view event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.id == id && e.pageLabel == pageLabel && e.event == event;
    });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

void PageListenerRegistry::clearPage(std::string_view pageLabel) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.pageLabel == pageLabel; });
}

bool PageListenerRegistry::listens(std::string_view event, std::string_view windowLabel) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.event == event && e.target.reachesFromWindow(windowLabel);
    });
}

std::vector<PageListenerRegistry::Delivery> PageListenerRegistry::deliveries(std::string_view event,
                                                                              std::string_view windowLabel) const {
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> byPage;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if (e.event == event && e.target.reachesFromWindow(windowLabel)) byPage[e.pageLabel].push_back(e.id);
        }
    }
    std::vector<Delivery> out;
    out.reserve(byPage.size());
    for (auto& [page, ids] : byPage) out.push_back(Delivery{page, std::move(ids)});
    return out;
}

std::string eventDeliveryScript(std::string_view event, const nlohmann::json& payload,
                                const std::vector<std::uint32_t>& ids) {
    nlohmann::json eventObject = {{"event", std::string(event)}, {"payload", payload}};
    return "(function () { const dispatch = window[" + scriptLiteral(std::string(kListenersFunctionName)) +
           "]; if (typeof dispatch === 'function') dispatch(" + scriptLiteral(eventObject) + ", " +
           scriptLiteral(nlohmann::json(ids)) + "); })();";
}

std::size_t emitToPages(runtime::Shell& shell, const PageListenerRegistry& listeners, std::string_view event,
                        const nlohmann::json& payload, std::string_view windowLabel) {
    std::size_t reached = 0;
    for (const auto& delivery : listeners.deliveries(event, windowLabel)) {
        auto page = shell.window(delivery.pageLabel);
        auto view = page ? page->webView() : nullptr;
        if (!view) continue;  // that page is gone; its listeners go with it
        if (view->evaluateScript(eventDeliveryScript(event, payload, delivery.ids))) ++reached;
    }
    return reached;
}

runtime::WindowCreatedHook pageEventForwarder(std::shared_ptr<PageListenerRegistry> listeners) {
    return [listeners = std::move(listeners)](runtime::Shell& shell, const std::shared_ptr<runtime::Window>& created) {
        // The shell outlives its windows and their listeners.
        runtime::Shell* owner = &shell;
        created->listen([owner, listeners](runtime::Window& window, const runtime::WindowEvent& event) {
            if (const auto* close = std::get_if<runtime::window_event::CloseRequested>(&event)) {
                if (!listeners->listens(kCloseRequestedEvent, window.label())) return;
                close->veto.veto();
                emitToPages(*owner, *listeners, kCloseRequestedEvent, nullptr, window.label());
            } else if (std::holds_alternative<runtime::window_event::Destroyed>(event)) {
                // The window's own page is gone with it: its listeners go too,
                // and the event reaches the other pages that listen.
                listeners->clearPage(window.label());
                emitToPages(*owner, *listeners, kDestroyedEvent, nullptr, window.label());
            }
        });
    };
}

}  // namespace marlo::bridge
