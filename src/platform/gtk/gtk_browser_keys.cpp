// The browser keys. See gtk_browser_keys.h.
#include "platform/gtk/gtk_browser_keys.h"

#include <string>

#include "marlo_gtk_embedded.h"
#include "platform/gtk/gtk_find_bar.h"

namespace marlo::gtk {

namespace {

// The mouse's "back" and "forward" side buttons as X11 and Wayland number them.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;
// The script world of the history keys' watcher.
constexpr const char* kHistoryKeysWorld = "marlo-history-keys";

}  // namespace

GtkBrowserKeys::GtkBrowserKeys(WebKitWebView* view, GtkFindBar& findBar) : view_(view), findBar_(findBar) {
    // After the engine's handler: it stops the signal for keys on their way
    // to the page and lets through only those the page left unhandled.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(&GtkBrowserKeys::onKey), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkBrowserKeys::onButton), this);
    // Alt+Left / Alt+Right: see webkit_history_keys.js. In every frame, so
    // the keys work wherever the focus is.
    const std::string source(scripts::webkitHistoryKeys);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kHistoryKeysWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

GtkBrowserKeys::~GtkBrowserKeys() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean GtkBrowserKeys::onKey(GtkWidget*, GdkEventKey* event, gpointer raw) {
    auto* self = static_cast<GtkBrowserKeys*>(raw);
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const guint shift = GDK_SHIFT_MASK;
    const guint control = GDK_CONTROL_MASK;
    const bool ctrl = mods == control;
    const bool ctrlShift = mods == (control | shift);
    const guint key = gdk_keyval_to_lower(event->keyval);
    if ((key == GDK_KEY_F5 && mods == 0) || (key == GDK_KEY_r && ctrl)) {
        webkit_web_view_reload(self->view_);
    } else if ((key == GDK_KEY_F5 && (mods == shift || ctrl)) || (key == GDK_KEY_r && ctrlShift)) {
        webkit_web_view_reload_bypass_cache(self->view_);
    } else if (key == GDK_KEY_p && ctrl) {
        self->print();
    } else if (key == GDK_KEY_f && ctrl) {
        self->findBar_.open();
    } else if (key == GDK_KEY_Escape && mods == 0 && self->findBar_.isOpen()) {
        self->findBar_.close();
    } else {
        return FALSE;
    }
    return TRUE;
}

// The side buttons are not the page's: the engine gives them no meaning, and
// WebView2 navigates on them too. The page still sees the press.
gboolean GtkBrowserKeys::onButton(GtkWidget*, GdkEventButton* event, gpointer raw) {
    auto* self = static_cast<GtkBrowserKeys*>(raw);
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->button == kBackButton) webkit_web_view_go_back(self->view_);
    else if (event->button == kForwardButton) webkit_web_view_go_forward(self->view_);
    return FALSE;
}

// The engine's print dialog, as window.print() shows it; it runs until the
// user prints or cancels.
void GtkBrowserKeys::print() {
    WebKitPrintOperation* operation = webkit_print_operation_new(view_);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    g_object_unref(operation);
}

}  // namespace marlo::gtk
