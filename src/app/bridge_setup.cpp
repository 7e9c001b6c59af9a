// The page bridge wired into the program (Linux).
#include "app/bridge_setup.h"

#include <utility>
#include <variant>

#include "bridge/page_connection.h"
#include "bridge/page_scripts.h"
#include "bridge/permissions.h"
#include "bridge/window_plugin.h"
#include "config/bundle.h"
#include "platform/gtk/gtk_page_channel.h"
#include "platform/gtk/gtk_webview.h"
#include "web/url.h"

namespace marlo::app {

// One web view's side of the bridge: its GTK page channel, seen by the
// dispatcher as a PageConnection. Answer sinks hold it weakly, so an answer
// that arrives after the web view is gone is dropped.
class PageBridge::Page final : public bridge::PageConnection {
public:
    explicit Page(std::string label) : label_(std::move(label)) {}

    void setChannel(std::unique_ptr<gtk::GtkPageChannel> channel) { channel_ = std::move(channel); }

    void evaluateScript(const std::string& script) override {
        if (channel_) (void)channel_->evaluateScript(script);
    }

    std::optional<web::Url> currentAddress() const override {
        if (!channel_) return std::nullopt;
        std::string address = channel_->currentAddress();
        if (address.empty()) return std::nullopt;
        return web::parseUrl(address);
    }

    // The main window hosts one web view of the same label.
    std::string windowLabel() const override { return label_; }
    std::string webviewLabel() const override { return label_; }

private:
    std::string label_;
    std::unique_ptr<gtk::GtkPageChannel> channel_;
};

PageBridge::PageBridge()
    : listeners_(std::make_shared<bridge::PageListenerRegistry>()) {}

PageBridge::~PageBridge() {
    // Normally done at the final exit event; a run that never got there (the
    // ready step failed) has started no command.
    if (pool_) pool_->shutdown();
}

void PageBridge::configure(runtime::Builder& builder) {
    builder.onWindowCreated(bridge::pageEventForwarder(listeners_));
    std::weak_ptr<PageBridge> weak = weak_from_this();
    // A destroyed window's page connection goes with it.
    builder.onWindowCreated([weak](runtime::Shell&, const std::shared_ptr<runtime::Window>& window) {
        window->listen([weak](runtime::Window& w, const runtime::WindowEvent& event) {
            if (!std::holds_alternative<runtime::window_event::Destroyed>(event)) return;
            if (auto self = weak.lock()) self->pages_.erase(w.label());
        });
    });
    builder.onRunEvent([weak](runtime::Shell&, const runtime::RunEvent& event) {
        if (!std::holds_alternative<runtime::run_event::Exit>(event)) return;
        if (auto self = weak.lock()) {
            if (self->pool_) self->pool_->shutdown();
            self->pages_.clear();
        }
    });
}

AttachPage PageBridge::attachPageHook() {
    std::weak_ptr<PageBridge> weak = weak_from_this();
    return [weak](runtime::Shell& shell, const std::string& label, gtk::GtkWebView& view) -> Result<void> {
        auto self = weak.lock();
        if (!self) return fail("the page bridge is gone");
        return self->attachPage(shell, label, view);
    };
}

Result<void> PageBridge::start(runtime::Shell& shell, const config::Bundle& bundle) {
    if (dispatcher_) return {};
    auto table = bridge::CommandPermissionTable::compile(bundle.permissions());
    if (!table) return std::unexpected(table.error());
    bridge::OriginPolicy origins{bundle.configuration().build.startAddress, {}};
    if (!pool_) pool_ = std::make_unique<runtime::WorkerPool>(kBridgeWorkerThreads);
    auto dispatcher = std::make_unique<bridge::Dispatcher>(shell.bridgeKey(), std::move(origins), std::move(*table),
                                                           shell.gateway(), *pool_);
    if (auto added = dispatcher->registerPlugin(std::make_shared<bridge::WindowPlugin>(shell)); !added) {
        return added;
    }
    dispatcher_ = std::move(dispatcher);
    return {};
}

Result<void> PageBridge::attachPage(runtime::Shell& shell, const std::string& label, gtk::GtkWebView& view) {
    auto bundle = shell.state().tryGet<const config::Bundle>();
    if (!bundle) return fail("the configuration is not in the shell's state");
    if (auto started = start(shell, *bundle); !started) return started;

    const config::WindowSettings* settings = nullptr;
    for (const auto& window : bundle->configuration().app.windows) {
        if (window.label == label) settings = &window;
    }
    bridge::PageScriptValues values;
    values.bridgeKey = shell.bridgeKey();
    values.osName = std::string(gtk::kPageOsName);
    values.windowLabel = label;
    values.webviewLabel = label;
    values.scheme = settings && settings->useHttpsScheme ? "https" : "http";
    values.pathSeparator = std::string(gtk::kPagePathSeparator);
    values.pathDelimiter = std::string(gtk::kPagePathDelimiter);
    if (bundle->configuration().app.globalScriptApi) values.globalApiScripts = bundle->globalScripts();

    auto page = std::make_shared<Page>(label);
    std::weak_ptr<Page> weakPage = page;
    bridge::Dispatcher* dispatcher = dispatcher_.get();  // lives as long as this object
    auto channel = gtk::GtkPageChannel::attach(
        view.webKitView(), bridge::buildPageScripts(values), [weakPage, dispatcher](std::string text) {
            if (auto connection = weakPage.lock()) dispatcher->receiveMessage(text, connection);
        });
    if (!channel) return std::unexpected(channel.error());
    page->setChannel(std::move(*channel));
    pages_[label] = std::move(page);
    return {};
}

}  // namespace marlo::app
