// Presenting the window for another process's launch (a second instance
// handing over): the request is handled outside any input event of ours, and
// a window manager that prevents focus stealing refuses a request without a
// user timestamp. The launch's activation token (XDG_ACTIVATION_TOKEN on
// Wayland, DESKTOP_STARTUP_ID on X11) carries the user's action across.
// Loop thread only, like every GTK call.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace marlo::gtk {

// While one is alive on the loop thread, GtkNativeWindow::setFocus() presents
// the window with presentForLaunch() and this launch's token.
class LaunchActivation {
public:
    explicit LaunchActivation(std::string token);
    ~LaunchActivation();
    LaunchActivation(const LaunchActivation&) = delete;
    LaunchActivation& operator=(const LaunchActivation&) = delete;

    // The innermost live activation's token (possibly empty); null when
    // there is none.
    static const std::string* current();

private:
    std::string token_;
    const LaunchActivation* outer_;
};

// Wayland: presents with the token through xdg-activation. X11: presents with
// the user time in the startup id ("..._TIME<n>"), or the X server's current
// time when the launch brought none, and ends the launcher's startup feedback
// for that id.
void presentForLaunch(GtkWindow* window, const std::string& token);

// The user time a startup-notification id carries after its last "_TIME";
// 0 when it carries none.
guint32 startupIdTime(const std::string& id);

}  // namespace marlo::gtk
