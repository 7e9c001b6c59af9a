// The page bridge wired into the program.
#include "app/bridge_setup.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <variant>

#include "bridge/channels.h"
#include "bridge/endpoint.h"
#include "bridge/event_plugin.h"
#include "bridge/message_record.h"
#include "bridge/page_connection.h"
#include "bridge/page_scripts.h"
#include "bridge/permissions.h"
#include "bridge/window_plugin.h"
#include "config/bundle.h"
#include "services/window_state_plugin.h"
#include "web/url.h"

namespace marlo::app {

namespace {

// One committed document of a web view, as the dispatcher sees the sender of
// a call. Its scripts run in that document only: the view drops them once it
// has committed another document, and the page-side gate drops them in a
// document of another origin that the engine committed before the view
// learnt of it. Answer sinks hold the connection weakly.
//
// The values parked for the document live as long as its connection: the
// page drops the connection when the view commits the next document.
class DocumentConnection final : public bridge::PageConnection {
public:
    DocumentConnection(std::weak_ptr<runtime::WebView> view, const runtime::PageDocument& document,
                       const std::string& label, std::shared_ptr<bridge::CallBudget> budget,
                       std::shared_ptr<bridge::ParkedData> parked)
        : view_(std::move(view)),
          id_(document.id),
          address_(web::parseUrl(document.address)),
          origin_(address_ ? address_->origin().serialize() : std::string()),
          label_(label),
          budget_(std::move(budget)),
          parked_(std::move(parked)) {}
    ~DocumentConnection() override {
        if (parked_) parked_->dropOwner(key_);
    }
    DocumentConnection(const DocumentConnection&) = delete;
    DocumentConnection& operator=(const DocumentConnection&) = delete;

    std::uint64_t id() const { return id_; }

    void evaluateScript(const std::string& script) override {
        if (auto view = view_.lock()) (void)view->evaluateScriptIn(id_, bridge::documentGateScript(origin_, script));
    }
    bool isCurrent() const override {
        auto view = view_.lock();
        if (!view) return false;
        auto current = view->currentDocument();
        return current && current->id == id_;
    }
    std::optional<web::Url> address() const override { return address_; }
    // The main window hosts one web view of the same label.
    std::string windowLabel() const override { return label_; }
    std::string webviewLabel() const override { return label_; }
    std::shared_ptr<bridge::CallBudget> callBudget() const override { return budget_; }
    std::uint64_t documentKey() const override { return key_; }

private:
    // Document ids count per web view; keys are unique in the process.
    static std::uint64_t nextKey() {
        static std::atomic<std::uint64_t> counter{1};
        return counter.fetch_add(1);
    }

    std::weak_ptr<runtime::WebView> view_;
    std::uint64_t id_;
    std::optional<web::Url> address_;  // parsed once per document
    std::string origin_;  // the address's origin, serialized: answers run only there
    std::string label_;
    std::shared_ptr<bridge::CallBudget> budget_;
    std::shared_ptr<bridge::ParkedData> parked_;
    std::uint64_t key_ = nextKey();
};

}  // namespace

// One web view's side of the bridge: the web view once it is registered, and
// the connection of the document that sent the latest message, reused while
// the same document keeps calling.
class PageBridge::Page {
public:
    Page(std::string label, std::shared_ptr<bridge::ParkedData> parked)
        : label_(std::move(label)), parked_(std::move(parked)) {}

    void bind(std::weak_ptr<runtime::WebView> view) { view_ = std::move(view); }

    std::shared_ptr<bridge::PageConnection> connectionFor(const runtime::PageDocument& document) {
        if (!document_ || document_->id() != document.id) {
            document_ = std::make_shared<DocumentConnection>(view_, document, label_, budget_, parked_);
        }
        return document_;
    }

    // The document the view shows now; null once the web view is gone.
    std::shared_ptr<bridge::PageConnection> currentConnection() {
        auto view = view_.lock();
        if (!view) return nullptr;
        auto document = view->currentDocument();
        if (!document) return nullptr;
        return connectionFor(*document);
    }

    // The view has left the previous document: its connection, and with it
    // its parked values, goes. Returns the connection it dropped, if any.
    std::shared_ptr<bridge::PageConnection> committed(const runtime::PageDocument& document) {
        if (!document_ || document_->id() == document.id) return nullptr;
        return std::exchange(document_, nullptr);
    }

private:
    std::string label_;
    std::shared_ptr<bridge::ParkedData> parked_;
    std::weak_ptr<runtime::WebView> view_;
    std::shared_ptr<DocumentConnection> document_;
    // One budget for the web view: a page cannot reset it by navigating.
    std::shared_ptr<bridge::CallBudget> budget_ = std::make_shared<bridge::CallBudget>();
};

PageBridge::PageBridge() : listeners_(std::make_shared<bridge::PageListenerRegistry>()) {}

void PageBridge::install(runtime::Builder& builder, BridgeExtras extras) {
    auto self = std::make_shared<PageBridge>();
    self->extras_ = std::move(extras);
    builder.state().manageShared<PageBridge>(self);
    builder.onWindowCreated(bridge::pageEventForwarder(self->listeners_));
    std::weak_ptr<PageBridge> weak = self;
    builder.onWindowCreated([weak](runtime::Shell&, const std::shared_ptr<runtime::Window>& window) {
        auto bridge = weak.lock();
        if (!bridge) return;
        auto page = bridge->pages_.find(window->label());
        if (page == bridge->pages_.end()) return;
        page->second->bind(window->webView());
        // A destroyed window's page goes with it.
        window->listen([weak](runtime::Window& w, const runtime::WindowEvent& event) {
            if (!std::holds_alternative<runtime::window_event::Destroyed>(event)) return;
            if (auto owner = weak.lock()) owner->pages_.erase(w.label());
        });
    });
}

Result<void> PageBridge::attachPage(runtime::Shell& shell, const std::string& label,
                                    runtime::WebViewOptions& options) {
    auto bridge = shell.state().tryGet<PageBridge>();
    if (!bridge) return fail("the page bridge is not installed");
    return bridge->preparePage(shell, label, options);
}

Result<void> PageBridge::start(runtime::Shell& shell, const config::Bundle& bundle) {
    if (dispatcher_) return {};
    config::PermissionTableData grants = bundle.permissions();
    for (const auto& [command, list] : extras_.grants.allowed) grants.allowed.insert_or_assign(command, list);
    auto table = bridge::CommandPermissionTable::compile(grants);
    if (!table) return std::unexpected(table.error());
    bridge::OriginPolicy origins{bundle.configuration().build.startAddress, {}};
    auto dispatcher = std::make_shared<bridge::Dispatcher>(shell.bridgeKey(), std::move(origins), std::move(*table),
                                                           shell.gateway(), shell.workers());
    if (auto added = dispatcher->registerPlugin(std::make_shared<bridge::WindowPlugin>(shell, listeners_)); !added) {
        return added;
    }
    // Registered, though the permission table grants its commands to no page.
    if (auto added = dispatcher->registerPlugin(std::make_shared<bridge::EventPlugin>(shell.gateway(), listeners_));
        !added) {
        return added;
    }
    // Registered, though the permission table grants its commands to no page.
    if (auto added = dispatcher->registerPlugin(std::make_shared<services::WindowStatePlugin>(shell)); !added) {
        return added;
    }
    if (extras_.plugins) {
        for (auto& plugin : extras_.plugins(shell, dispatcher->parkedData())) {
            if (auto added = dispatcher->registerPlugin(std::move(plugin)); !added) return added;
        }
    }
    dispatcher_ = std::move(dispatcher);
    return {};
}

Result<void> PageBridge::preparePage(runtime::Shell& shell, const std::string& label,
                                     runtime::WebViewOptions& options) {
    auto bundle = shell.state().tryGet<const config::Bundle>();
    if (!bundle) return fail("the configuration is not in the shell's state");
    if (auto started = start(shell, *bundle); !started) return started;

    const config::WindowSettings* settings = nullptr;
    for (const auto& window : bundle->configuration().app.windows) {
        if (window.label == label) settings = &window;
    }
    const runtime::PlatformFacts& facts = shell.facts();
    bridge::PageScriptValues values;
    values.bridgeKey = shell.bridgeKey();
    values.osName = facts.osName;
    values.windowLabel = label;
    values.webviewLabel = label;
    values.scheme = settings && settings->useHttpsScheme ? "https" : "http";
    values.pathSeparator = facts.pathSeparator;
    values.pathDelimiter = facts.pathDelimiter;
    if (bundle->configuration().app.globalScriptApi) values.globalApiScripts = bundle->globalScripts();

    auto page = std::make_shared<Page>(label, dispatcher_->parkedData());
    std::weak_ptr<Page> weakPage = page;
    std::weak_ptr<PageBridge> weakBridge = weak_from_this();
    auto scripts = bridge::buildPageScripts(values);
    options.startupScripts.insert(options.startupScripts.end(), scripts.begin(), scripts.end());
    options.maxMessageBytes = bridge::kMaxMessageBytes;
    options.onMessage = [weakPage, weakBridge](runtime::PageMessage message) {
        auto bridge = weakBridge.lock();
        auto target = weakPage.lock();
        if (!bridge || !target) return;
        bridge->dispatcher_->receivePageMessage(message, target->connectionFor(message.document));
    };
    options.onDocumentCommitted = [weakPage, weakBridge](const runtime::PageDocument& document) {
        auto target = weakPage.lock();
        if (!target) return;
        auto left = target->committed(document);
        // The listeners of the document the view left go with it.
        if (auto bridge = weakBridge.lock(); bridge && left) bridge->listeners_->clearPage(*left);
    };
    // The endpoint: requests to "ipc" from the view's documents. Its callers are
    // the bridge's scripts, which run in the top document only; a frame's
    // request would be refused anyway, and stopping it in the engine keeps its
    // body (however large) from being carried to the program at all.
    runtime::EventLoopGateway* gateway = &shell.gateway();
    options.schemes.push_back(runtime::CustomScheme{
        std::string(bridge::kEndpointScheme),
        [weakPage, weakBridge, gateway](runtime::SchemeRequest request, std::unique_ptr<runtime::SchemeReply> reply) {
            auto bridge = weakBridge.lock();
            if (!bridge) return;  // the program is ending: the dropped reply fails the request
            auto target = weakPage.lock();
            bridge::serveEndpointRequest(bridge->dispatcher_, *gateway, std::move(request), std::move(reply),
                                         target ? target->currentConnection() : nullptr);
        },
        true});
    pages_[label] = std::move(page);
    return {};
}

}  // namespace marlo::app
