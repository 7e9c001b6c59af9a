// The web view on Linux: WebKitGTK 4.1 standing in for Microsoft Edge
// WebView2.
//
// The WebView2 environment (runtime, profile folder, browser arguments) maps
// to a WebKitWebContext over a WebKitWebsiteDataManager whose data and cache
// live in the profile folder, with the program's custom schemes registered on
// it (gtk_scheme); the controller's settings map to WebKitSettings;
// AddScriptToExecuteOnDocumentCreated and the message channel map to the
// WebKitUserContentManager (gtk_page_channel). WebView2 names the source of
// each web message; here the view's committed document (load-changed,
// WEBKIT_LOAD_COMMITTED) is the source of every message until the next
// commit.
#include "platform/gtk/gtk_webview.h"

#include <filesystem>

#include "platform/gtk/gtk_engine_defaults.h"
#include "platform/gtk/gtk_page_faults.h"
#include "platform/gtk/gtk_scheme.h"
#include "platform/gtk/gtk_stand_in.h"
#include "runtime/messages.h"

namespace marlo::gtk {

namespace {

template <class T>
struct GObjectRef {
    T* ptr = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* p) : ptr(p) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (ptr) g_object_unref(ptr);
    }
};

// The engine's website data (cookies, local storage, IndexedDB, caches) in
// the profile folder, so that it persists from one run to the next. WebKitGTK
// 4.1 has no WebKitNetworkSession (that is the 6.0 API): the data manager
// holds the folders, and the context is built over it.
Result<WebKitWebsiteDataManager*> makeDataManager(const runtime::WebViewOptions& options) {
    WebKitWebsiteDataManager* manager = nullptr;
    if (options.incognito) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else if (options.dataFolder) {
        const std::string data = options.dataFolder->string();
        const std::string cache = (*options.dataFolder / "cache").string();
        manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                  cache.c_str(), nullptr);
        if (manager != nullptr) {
            // Cookies are kept only in memory unless given a file.
            const std::string cookies = (*options.dataFolder / "cookies.sqlite").string();
            webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                         cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        }
    } else {
        // No profile folder: the engine's own default location.
        manager = webkit_website_data_manager_new(nullptr);
    }
    if (manager == nullptr) return fail("cannot create the web engine's data manager");
    if (options.proxy) {
        // "--proxy-server=" of the engine arguments.
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(options.proxy->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    return manager;
}

WebKitSettings* makeSettings(const runtime::WebViewOptions& options) {
    WebKitSettings* settings = webkit_settings_new();
    // UserAgent (ICoreWebView2Settings2).
    if (options.userAgent) webkit_settings_set_user_agent(settings, options.userAgent->c_str());
    // AreDevToolsEnabled: the web inspector.
    webkit_settings_set_enable_developer_extras(settings, options.devtools ? TRUE : FALSE);
    // IsScriptEnabled.
    webkit_settings_set_enable_javascript(settings, options.javascript ? TRUE : FALSE);
    // IsSwipeNavigationEnabled: the touchpad back/forward swipe.
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Autoplay without a user gesture ("--autoplay-policy=no-user-gesture-required")
    // also needs the website policy set on the view below.
    webkit_settings_set_media_playback_requires_user_gesture(settings, options.autoplayWithoutGesture ? FALSE : TRUE);
    // Pages open no windows by themselves; new-window requests are swallowed anyway.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Console messages stay in the engine, as in WebView2.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    // The remaining WebView2 settings and how they map:
    // - IsStatusBarEnabled false: WebKitGTK shows no status bubble; nothing to set.
    // - AreDefaultContextMenusEnabled true: the engine's context menu is on by
    //   default ("context-menu" is not connected).
    // - AreBrowserAcceleratorKeysEnabled on: the engine's own editing keys stay on.
    // - IsZoomControlEnabled false: WebKitGTK has no built-in Ctrl+plus/minus or
    //   Ctrl+wheel zoom, so those reach the page as in WebView2; the touchpad
    //   pinch is blocked on the view (onEvent).
    // - IsPinchZoomEnabled false: see above.
    // - IsGeneralAutofillEnabled true: WebKitGTK has no general autofill; no counterpart.
    // - IsNonClientRegionSupportEnabled true: no counterpart; the page's drag
    //   regions start window moves through the bridge's start_dragging.
    // - Browser extensions off: WebKitGTK 4.1 loads none (no web-process
    //   extension folder is set).
    return settings;
}

// Where the engine keeps the compiled content rules: beside its cache, in
// the profile folder, or under the user's cache folder as the engine's own
// default location is.
std::filesystem::path contentRuleFolder(const runtime::WebViewOptions& options) {
    if (options.dataFolder) return *options.dataFolder / "cache" / "content-rules";
    const char* program = g_get_prgname();
    return std::filesystem::path(g_get_user_cache_dir()) / (program != nullptr ? program : "marlocasters") /
           "content-rules";
}

}  // namespace

Result<std::shared_ptr<GtkWebView>> GtkWebView::create(runtime::WebViewOptions options) {
    if (options.dataFolder && !std::filesystem::is_directory(*options.dataFolder))
        return fail("the web engine's profile folder does not exist: " + options.dataFolder->string());

    auto manager = makeDataManager(options);
    if (!manager) return std::unexpected(manager.error());
    GObjectRef<WebKitWebsiteDataManager> managerRef(*manager);
    GObjectRef<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(*manager));
    GObjectRef<WebKitSettings> settings(makeSettings(options));
    // Media may start playing without a user gesture (WEBKIT_AUTOPLAY_ALLOW);
    // otherwise the engine's default policy.
    GObjectRef<WebKitWebsitePolicies> policies(
        options.autoplayWithoutGesture ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr)
                                    : webkit_website_policies_new());
    auto* contentManager = webkit_user_content_manager_new();

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.ptr, "settings",
                                              settings.ptr, "user-content-manager", contentManager,
                                              "website-policies", policies.ptr, nullptr));
    if (view == nullptr) {
        g_object_unref(contentManager);
        return fail("cannot create the web view");
    }
    std::vector<std::string> topDocumentSchemes;
    for (const auto& scheme : options.schemes)
        if (scheme.topDocumentOnly) topDocumentSchemes.push_back(scheme.name);
    keepFramesOut(contentManager, topDocumentSchemes, contentRuleFolder(options));
    g_object_unref(contentManager);  // the view holds it
    std::shared_ptr<GtkWebView> self(new GtkWebView());
    self->view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    self->schemes_ = GtkSchemes::install(context.ptr, std::move(options.schemes));
    self->onMessage_ = std::move(options.onMessage);
    self->onDocumentCommitted_ = std::move(options.onDocumentCommitted);
    GtkWebView* raw = self.get();
    auto channel = GtkPageChannel::attach(
        self->view_, options.startupScripts,
        [raw](GtkPageChannel::Text text) {
            if (!raw->document_ || !raw->onMessage_) return;
            raw->onMessage_(
                runtime::PageMessage{std::move(text.text), *raw->document_, std::move(text.sender), text.oversize,
                                     std::move(text.reply)});
        },
        options.maxMessageBytes);
    if (!channel) {
        gtk_widget_destroy(GTK_WIDGET(self->view_));
        return std::unexpected(channel.error());
    }
    self->channel_ = std::move(*channel);
    if (options.standInPages) {
        self->attachFaults(*options.standInPages);
        auto standIn = GtkStandIn::attach(self->view_, std::move(*options.standInPages));
        if (!standIn) {
            gtk_widget_destroy(GTK_WIDGET(self->view_));
            return std::unexpected(standIn.error());
        }
        self->standIn_ = std::move(*standIn);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), self.get());

    // DefaultBackgroundColor: shown until the page paints (alpha already 0 or 255).
    if (options.background) {
        const auto& c = *options.background;
        GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
        webkit_web_view_set_background_color(view, &rgba);
    }

    // AllowExternalDrop false: the engine is no drop target, so files dragged
    // from the desktop never reach the page's own drop handling.
    if (!options.engineFileDrop) gtk_drag_dest_unset(GTK_WIDGET(view));

    // NewWindowRequested marked handled: window.open, links to a new window
    // or another frame, and middle clicks on links open nothing, and the page
    // stays.
    g_signal_connect(view, "create", G_CALLBACK(&GtkWebView::onCreate), self.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkWebView::onDecidePolicy), self.get());
    if (!options.zoomHotkeys) g_signal_connect(view, "event", G_CALLBACK(&GtkWebView::onEvent), self.get());

    // Keys, find bar, spell checking, downloads, permission prompts: what
    // WebView2 does by default (gtk_engine_defaults).
    self->defaults_ = GtkEngineDefaults::attach(view, context.ptr, options, [raw]() -> std::optional<std::string> {
        if (!raw->document_) return std::nullopt;
        return raw->document_->address;
    });
    // The engine starts its page process and opens the connection now, while
    // the program builds the window.
    if (options.startAddress) webkit_web_view_load_uri(view, options.startAddress->c_str());
    return self;
}

GtkWidget* GtkWebView::content() const { return defaults_ ? defaults_->content() : nullptr; }

GtkWebView::~GtkWebView() { close(); }

Result<void> GtkWebView::evaluateScript(const std::string& script) {
    if (view_ == nullptr) return fail(std::string(runtime::messages::kWebViewClosed));
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Result<void> GtkWebView::evaluateScriptIn(std::uint64_t documentId, const std::string& script) {
    if (view_ == nullptr) return fail(std::string(runtime::messages::kWebViewClosed));
    if (!document_ || document_->id != documentId) return fail(std::string(runtime::messages::kDocumentGone));
    return evaluateScript(script);
}

std::optional<runtime::PageDocument> GtkWebView::currentDocument() const {
    if (view_ == nullptr) return std::nullopt;
    return document_;
}

// The address is read at the commit: the engine's current address moves on
// to a redirect's target before the document that target serves commits, and
// it moves with history.pushState; the document keeps the address it was
// committed with. A stand-in page is known by its own address, not by the
// failed one the engine reports for it.
void GtkWebView::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer raw) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkWebView*>(raw);
    if (auto standIn = self->standIn_ ? self->standIn_->committed() : std::nullopt) {
        self->document_ = runtime::PageDocument{++self->commits_, std::move(*standIn)};
        return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    self->document_ = runtime::PageDocument{++self->commits_, uri ? uri : ""};
    self->lastPageAddress_ = self->document_->address;
    if (self->onDocumentCommitted_) self->onDocumentCommitted_(*self->document_);
}

// The page's process is gone with its document: the view reports an empty
// document in its place, so the program drops what it held for the dead one
// as for any document left behind.
void GtkWebView::attachFaults(runtime::StandInPages& pages) {
    if (!pages.onPageFault) return;
    GtkPageFaults::Hooks hooks;
    hooks.lastAddress = [this] { return lastPageAddress_; };
    hooks.documentGone = [this] {
        if (standIn_) standIn_->pageGone();
        document_ = runtime::PageDocument{++commits_, ""};
        if (onDocumentCommitted_) onDocumentCommitted_(*document_);
    };
    hooks.showPage = [this](const runtime::StandInPage& page, const std::string& address) {
        if (standIn_) standIn_->showPage(page, address);
    };
    faults_ = GtkPageFaults::attach(view_, std::move(pages.onPageFault), pages.unresponsiveAfter, std::move(hooks));
}

Result<void> GtkWebView::navigate(const std::string& address) {
    if (view_ == nullptr) return fail(std::string(runtime::messages::kWebViewClosed));
    webkit_web_view_load_uri(view_, address.c_str());
    return {};
}

void GtkWebView::close() {
    if (view_ == nullptr) return;
    WebKitWebView* view = view_;
    view_ = nullptr;
    g_signal_handlers_disconnect_by_data(view, this);
    defaults_.reset();
    faults_.reset();
    channel_.reset();
    standIn_.reset();
    schemes_.reset();
    onMessage_ = nullptr;
    onDocumentCommitted_ = nullptr;
    document_.reset();
    // The widget goes with its window; this drops only our reference.
    g_object_unref(view);
}

GtkWidget* GtkWebView::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new web view: nothing opens
}

// A middle click on a link asks WebView2 for a new window; WebKitGTK instead
// offers it as an ordinary navigation of this view, which would take the view
// away from its page. It is swallowed like the other new-window requests.
gboolean GtkWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        constexpr guint kMiddleButton = 2;
        if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
            webkit_navigation_action_get_mouse_button(action) != kMiddleButton)
            return FALSE;  // the engine decides
    } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // the engine decides
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The touchpad pinch is the only zoom gesture of the engine; swallowing it
// keeps the page at its scale.
gboolean GtkWebView::onEvent(GtkWidget*, GdkEvent* event, gpointer) {
    return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

}  // namespace marlo::gtk
