// The engine defaults on Linux. See gtk_engine_defaults.h.
#include "platform/gtk/gtk_engine_defaults.h"

#include <string>
#include <vector>

#include "platform/gtk/gtk_browser_keys.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_find_bar.h"
#include "platform/gtk/gtk_permissions.h"
#include "services/spell_languages.h"

namespace marlo::gtk {

namespace {

// WebView2 spell-checks text fields in the user's languages; here the
// engine's checker (Enchant over the installed dictionaries) is given the
// locale's languages. The engine keeps only those it has a dictionary for;
// when none is left, English.
void enableSpellChecking(WebKitWebContext* context) {
    std::vector<std::string> locale;
    for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name)
        locale.emplace_back(*name);
    std::vector<std::string> languages = services::spellLanguagesOfLocale(locale);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    auto apply = [context](const std::vector<std::string>& names) {
        std::vector<const gchar*> list;
        for (const auto& n : names) list.push_back(n.c_str());
        list.push_back(nullptr);
        webkit_web_context_set_spell_checking_languages(context, list.data());
        const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
        return loaded != nullptr && *loaded != nullptr;
    };
    if (languages.empty() || !apply(languages)) apply({std::string(services::kFallbackSpellLanguage)});
}

// The checker loads its dictionaries when it gets its languages: 7 MiB and
// about a tenth of a second here, which the start-up does not wait for. The
// user's first key, click or touch in the view turns it on, before the engine
// gets that input: the engine checks text as it is typed or as the caret
// enters it. Text a page's script puts the caret in before the user does
// anything is checked from that first input on.
gboolean onFirstInput(GtkWidget* view, GdkEvent*, gpointer context) {
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&onFirstInput), context);
    enableSpellChecking(static_cast<WebKitWebContext*>(context));
    return FALSE;  // the input goes on to the page
}

}  // namespace

std::unique_ptr<GtkEngineDefaults> GtkEngineDefaults::attach(WebKitWebView* view, WebKitWebContext* context,
                                                             const runtime::WebViewOptions& options,
                                                             std::function<std::optional<std::string>()> document) {
    std::unique_ptr<GtkEngineDefaults> self(new GtkEngineDefaults());
    self->overlay_ = GTK_WIDGET(g_object_ref_sink(gtk_overlay_new()));
    gtk_container_add(GTK_CONTAINER(self->overlay_), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    self->findBar_ = std::make_unique<GtkFindBar>(view);
    gtk_overlay_add_overlay(GTK_OVERLAY(self->overlay_), self->findBar_->widget());
    self->keys_ = std::make_unique<GtkBrowserKeys>(view, *self->findBar_);
    self->downloads_ = std::make_unique<GtkDownloads>(context, view);
    gtk_overlay_add_overlay(GTK_OVERLAY(self->overlay_), self->downloads_->widget());
    // The context lives as long as the view that holds it.
    for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(view, signal, G_CALLBACK(&onFirstInput), context);
    // Answers are kept with the profile; an in-private view keeps them in memory.
    self->permissions_ = std::make_unique<GtkPermissions>(
        view, options.permissionOrigin, std::move(document),
        options.incognito ? std::nullopt : options.dataFolder);
    return self;
}

GtkEngineDefaults::~GtkEngineDefaults() {
    permissions_.reset();
    downloads_.reset();
    keys_.reset();
    findBar_.reset();
    g_object_unref(overlay_);
}

}  // namespace marlo::gtk
