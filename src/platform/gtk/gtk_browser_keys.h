// The browser keys on Linux. WebView2 gives a page's window its browser
// accelerator keys; WebKitGTK has none, so this unit carries them out on the
// web view: F5 and Ctrl+R reload, Ctrl+Shift+R, Shift+F5 and Ctrl+F5 reload bypassing
// the cache, Ctrl+P prints through the engine's print dialog, Ctrl+F opens the
// find bar, Alt+Left / Alt+Right and the mouse's back / forward buttons go
// back and forward.
//
// A key reaches this unit only after the page has seen it and left it
// unhandled: the engine hands every key to the page first and gives the web
// view back only the keys whose keydown neither the page cancelled
// (preventDefault) nor the engine used, so this handler runs after the
// engine's own. The engine uses Alt+Left / Alt+Right for scrolling, so those
// two are watched inside the page instead (webkit_history_keys.js). Loop
// thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace marlo::gtk {

class GtkFindBar;

class GtkBrowserKeys {
public:
    // `view` and `findBar` outlive this object.
    GtkBrowserKeys(WebKitWebView* view, GtkFindBar& findBar);
    ~GtkBrowserKeys();
    GtkBrowserKeys(const GtkBrowserKeys&) = delete;
    GtkBrowserKeys& operator=(const GtkBrowserKeys&) = delete;

private:
    static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean onButton(GtkWidget* widget, GdkEventButton* event, gpointer self);
    void print();

    WebKitWebView* view_;
    GtkFindBar& findBar_;
};

}  // namespace marlo::gtk
