// Presenting the window for another process's launch.
#include "platform/gtk/gtk_launch_activation.h"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <charconv>
#include <utility>

namespace marlo::gtk {

namespace {
// Loop thread only.
const LaunchActivation* innermost = nullptr;
}  // namespace

// Live activations form a stack linked through outer_, with the newest at the head.
LaunchActivation::LaunchActivation(std::string token) : token_(std::move(token)), outer_(innermost) {
    innermost = this;
}

// Restoring outer_ is right only when activations end in the reverse order of their creation, as
// nested scopes do.
LaunchActivation::~LaunchActivation() { innermost = outer_; }

const std::string* LaunchActivation::current() { return innermost ? &innermost->token_ : nullptr; }

guint32 startupIdTime(const std::string& id) {
    auto at = id.rfind("_TIME");
    if (at == std::string::npos) return 0;
    const char* first = id.data() + at + 5;
    const char* last = id.data() + id.size();
    guint32 time = 0;
    auto [end, error] = std::from_chars(first, last, time);
    // The digits must run to the end of the id and fit 32 bits: "a_TIME123" gives 123, while
    // "a_TIME", "a_TIME12x" and "a_TIME4294967296" give 0.
    if (error != std::errc() || end != last || first == last) return 0;
    return time;
}

void presentForLaunch(GtkWindow* window, const std::string& token) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        // Set before presenting, because the activation request made by the present uses this id.
        if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        gtk_window_present(window);
        return;
    }
#endif
    guint32 time = startupIdTime(token);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    // Asking the server needs a realized window; without one the time stays 0, which is
    // GDK_CURRENT_TIME.
    if (time == 0 && gdkWindow != nullptr && GDK_IS_X11_DISPLAY(display)) time = gdk_x11_get_server_time(gdkWindow);
    gtk_window_present_with_time(window, time);
    if (!token.empty()) gdk_display_notify_startup_complete(display, token.c_str());
}

}  // namespace marlo::gtk
