// A page's element full screen on Linux.
#include "platform/gtk/gtk_page_fullscreen.h"

namespace marlo::gtk {

namespace {

struct Follower {
    std::weak_ptr<GtkNativeWindow> window;
};

// Each handler answers FALSE: the engine goes on with its own full screen.
gboolean report(gpointer raw, bool on) {
    if (auto window = static_cast<Follower*>(raw)->window.lock()) window->pageFullscreenChanged(on);
    return FALSE;
}

gboolean onEnter(WebKitWebView*, gpointer raw) { return report(raw, true); }
gboolean onLeave(WebKitWebView*, gpointer raw) { return report(raw, false); }

}  // namespace

void followPageFullscreen(WebKitWebView* view, std::weak_ptr<GtkNativeWindow> window) {
    if (view == nullptr) return;
    auto* follower = new Follower{std::move(window)};
    // The view owns the follower: it goes with the view, after its handlers.
    g_object_set_data_full(G_OBJECT(view), "marlo-page-fullscreen", follower,
                           [](gpointer raw) { delete static_cast<Follower*>(raw); });
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(onEnter), follower);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(onLeave), follower);
}

}  // namespace marlo::gtk
