// The desktop's light or dark setting on Linux, watched live. WebView2 follows
// the Windows app mode by itself and the window hears WM_SETTINGCHANGE
// "ImmersiveColorSet"; here the facts are the XDG desktop portal's
// `org.freedesktop.appearance` `color-scheme` on the session bus (read once,
// then its SettingChanged signal) and GTK's dark-theme preference and theme
// name (their notify signals). services::systemTheme decides; the watch
// carries it out by setting GTK's `gtk-application-prefer-dark-theme`, which
// the engine reads for the page's `prefers-color-scheme`, and reports each
// change. Loop thread only.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "runtime/geometry.h"

namespace marlo::gtk {

class GtkThemeWatch {
public:
    // `changed` hears every change of the decided theme after the start.
    explicit GtkThemeWatch(std::function<void(runtime::Theme)> changed);
    ~GtkThemeWatch();
    GtkThemeWatch(const GtkThemeWatch&) = delete;
    GtkThemeWatch& operator=(const GtkThemeWatch&) = delete;

    runtime::Theme theme() const { return theme_; }

private:
    // Decides the theme from the facts, applies it to GTK's setting and, when
    // `report`, tells `changed` of a change.
    void update(bool report = true);
    void readPortal(const char* method);

    static void onBus(GObject* source, GAsyncResult* result, gpointer self);
    static void onRead(GObject* source, GAsyncResult* result, gpointer self);
    static void onSettingChanged(GDBusConnection* connection, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* signal, GVariant* parameters, gpointer self);
    static void onToolkitSetting(GObject* settings, GParamSpec* property, gpointer self);

    std::function<void(runtime::Theme)> changed_;
    GtkSettings* settings_ = nullptr;  // GTK's, for the default screen
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;  // a reference of ours
    guint subscription_ = 0;
    // GTK's own dark-theme preference as the desktop set it, before this
    // watch started setting it.
    bool toolkitPrefersDark_ = false;
    std::optional<std::uint32_t> portalColorScheme_;
    runtime::Theme theme_ = runtime::Theme::Light;
    bool applying_ = false;
    bool triedRead_ = false;
};

}  // namespace marlo::gtk
