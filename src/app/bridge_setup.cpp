// The page bridge wired into the program.
#include "app/bridge_setup.h"

#include <cstdint>
#include <utility>
#include <variant>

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
class DocumentConnection final : public bridge::PageConnection {
public:
    DocumentConnection(std::weak_ptr<runtime::WebView> view, const runtime::PageDocument& document,
                       const std::string& label, std::shared_ptr<bridge::CallBudget> budget)
        : view_(std::move(view)),
          id_(document.id),
          address_(web::parseUrl(document.address)),
          origin_(address_ ? address_->origin().serialize() : std::string()),
          label_(label),
          budget_(std::move(budget)) {}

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

private:
    std::weak_ptr<runtime::WebView> view_;
    std::uint64_t id_;
    std::optional<web::Url> address_;  // parsed once per document
    std::string origin_;  // the address's origin, serialized: answers run only there
    std::string label_;
    std::shared_ptr<bridge::CallBudget> budget_;
};

}  // namespace

// One web view's side of the bridge: the web view once it is registered, and
// the connection of the document that sent the latest message, reused while
// the same document keeps calling.
class PageBridge::Page {
public:
    explicit Page(std::string label) : label_(std::move(label)) {}

    void bind(std::weak_ptr<runtime::WebView> view) { view_ = std::move(view); }

    std::shared_ptr<bridge::PageConnection> connectionFor(const runtime::PageDocument& document) {
        if (!document_ || document_->id() != document.id) {
            document_ = std::make_shared<DocumentConnection>(view_, document, label_, budget_);
        }
        return document_;
    }

private:
    std::string label_;
    std::weak_ptr<runtime::WebView> view_;
    std::shared_ptr<DocumentConnection> document_;
    // One budget for the web view: a page cannot reset it by navigating.
    std::shared_ptr<bridge::CallBudget> budget_ = std::make_shared<bridge::CallBudget>();
};

PageBridge::PageBridge() : listeners_(std::make_shared<bridge::PageListenerRegistry>()) {}

void PageBridge::install(runtime::Builder& builder) {
    auto self = std::make_shared<PageBridge>();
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
    auto table = bridge::CommandPermissionTable::compile(bundle.permissions());
    if (!table) return std::unexpected(table.error());
    bridge::OriginPolicy origins{bundle.configuration().build.startAddress, {}};
    auto dispatcher = std::make_unique<bridge::Dispatcher>(shell.bridgeKey(), std::move(origins), std::move(*table),
                                                           shell.gateway(), shell.workers());
    if (auto added = dispatcher->registerPlugin(std::make_shared<bridge::WindowPlugin>(shell)); !added) {
        return added;
    }
    // Registered, though the permission table grants its commands to no page.
    if (auto added = dispatcher->registerPlugin(std::make_shared<services::WindowStatePlugin>(shell)); !added) {
        return added;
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

    auto page = std::make_shared<Page>(label);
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
    pages_[label] = std::move(page);
    return {};
}

}  // namespace marlo::app
