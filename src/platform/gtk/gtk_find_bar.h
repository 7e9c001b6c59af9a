// The find bar on Linux: a small bar at the top right of the window over the
// web view, driving the engine's find controller. It stands in for the find
// bar WebView2 opens on Ctrl+F: typing searches (case-insensitive, wrapping),
// Enter and the down arrow button go to the next match, Shift+Enter and the up
// arrow button to the previous one, a label counts the matches, and Escape or
// the close button closes the bar and clears the highlight. Loop thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace marlo::gtk {

class GtkFindBar {
public:
    // At most this many matches are counted; more show as "1000+ matches".
    static constexpr guint kMaxCountedMatches = 1000;

    explicit GtkFindBar(WebKitWebView* view);
    ~GtkFindBar();
    GtkFindBar(const GtkFindBar&) = delete;
    GtkFindBar& operator=(const GtkFindBar&) = delete;

    // The bar's widget, for the overlay over the web view; hidden until open().
    GtkWidget* widget() const { return bar_; }
    // Shows the bar (or keeps it) with its text selected and the focus in it.
    void open();
    // Hides the bar, ends the search and gives the focus back to the page.
    void close();
    bool isOpen() const;
    void next();
    void previous();

private:
    void search();
    void showCount(guint matches);

    static void onChanged(GtkEditable* entry, gpointer self);
    static gboolean onEntryKey(GtkWidget* entry, GdkEventKey* event, gpointer self);
    static void onFailed(WebKitFindController* controller, gpointer self);
    static void onCounted(WebKitFindController* controller, guint matches, gpointer self);

    WebKitWebView* view_ = nullptr;  // not ours: the web view outlives its bar
    WebKitFindController* controller_ = nullptr;  // a reference of ours
    GtkWidget* bar_ = nullptr;  // a reference of ours
    GtkWidget* entry_ = nullptr;
    GtkWidget* count_ = nullptr;
};

}  // namespace marlo::gtk
