// The desktop's light or dark setting. See gtk_theme_watch.h.
#include "platform/gtk/gtk_theme_watch.h"

#include "services/system_theme.h"

namespace marlo::gtk {

namespace {

// Picks the light or dark theme from the desktop portal's color scheme, GTK's prefer-dark setting
// and the GTK theme name, writes the choice back to GTK and reports changes through a callback.
// The constructor settles a first theme from GTK alone, then asks for the session bus; once that
// arrives, the watch subscribes to the portal's signal and reads its current value. Portal answers
// and GTK notifications update the stored inputs and end in update(), which decides afresh.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";
// A portal that is being started may take a while; the window does not wait
// for it (GTK's setting holds until it answers).
constexpr int kPortalTimeoutMs = 10000;

// The portal's value: a "u" itself (ReadOne, SettingChanged) or wrapped in
// further variants (Read of older portals).
std::optional<std::uint32_t> colorSchemeOf(GVariant* value) {
    GVariant* v = g_variant_ref(value);
    // ReadOne's value is a variant holding the number, so one pass reaches it; a doubly wrapped
    // one takes two. Anything still wrapped after three passes yields nullopt.
    for (int depth = 0; depth < 3 && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT); ++depth) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<std::uint32_t> scheme;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(v);
    g_variant_unref(v);
    return scheme;
}

}  // namespace

GtkThemeWatch::GtkThemeWatch(std::function<void(runtime::Theme)> changed)
    : changed_(std::move(changed)), settings_(gtk_settings_get_default()), cancellable_(g_cancellable_new()) {
    if (settings_ != nullptr) {
        gboolean dark = FALSE;
        g_object_get(settings_, kPreferDark, &dark, nullptr);
        // Kept apart from GTK's property, because update() overwrites that property with its
        // decision, which must not come back as an input.
        toolkitPrefersDark_ = dark == TRUE;
        g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(&GtkThemeWatch::onToolkitSetting), this);
        g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(&GtkThemeWatch::onToolkitSetting), this);
    }
    update(false);
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &GtkThemeWatch::onBus, this);
}

GtkThemeWatch::~GtkThemeWatch() {
    // Pending calls still finish later, but with an error, and their callbacks then return before
    // touching the destroyed watch.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (settings_ != nullptr) g_signal_handlers_disconnect_by_data(settings_, this);
    if (bus_ != nullptr) {
        // The cancellable does not cover the subscription, which would otherwise go on calling
        // with a dangling pointer.
        if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

void GtkThemeWatch::update(bool report) {
    std::string themeName;
    if (settings_ != nullptr) {
        gchar* name = nullptr;
        g_object_get(settings_, kThemeName, &name, nullptr);
        if (name != nullptr) themeName = name;
        g_free(name);
    }
    const runtime::Theme theme = services::systemTheme({portalColorScheme_, toolkitPrefersDark_, themeName});
    const bool dark = theme == runtime::Theme::Dark;
    if (settings_ != nullptr) {
        gboolean current = FALSE;
        g_object_get(settings_, kPreferDark, &current, nullptr);
        if ((current == TRUE) != dark) {
            // g_object_set notifies synchronously, so onToolkitSetting runs inside this call.
            // Without the flag it would store the decision as the desktop's preference and enter
            // update() again.
            applying_ = true;
            g_object_set(settings_, kPreferDark, dark ? TRUE : FALSE, nullptr);
            applying_ = false;
        }
    }
    // Comes after the write, so GTK is brought back in line even when the theme stays the same: if
    // the desktop clears prefer-dark but the decision is still Dark, the property returns to TRUE
    // unreported.
    if (theme == theme_) return;
    theme_ = theme;
    if (report && changed_) changed_(theme);
}

void GtkThemeWatch::onBus(GObject*, GAsyncResult* result, gpointer raw) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        // No session bus (or the watch is gone): GTK's setting is all there is.
        g_error_free(error);
        return;
    }
    auto* self = static_cast<GtkThemeWatch*>(raw);
    self->bus_ = bus;
    // Subscribing before the read leaves no gap in which a change could be missed. kAppearance
    // filters on the signal's first argument.
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
        &GtkThemeWatch::onSettingChanged, self, nullptr);
    self->readPortal("ReadOne");
}

void GtkThemeWatch::readPortal(const char* method) {
    // GDBus checks the reply against "(v)" and turns a mismatch into an error, so onRead can take
    // child 0 unchecked.
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kSettingsInterface, method,
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, cancellable_, &GtkThemeWatch::onRead, this);
}

void GtkThemeWatch::onRead(GObject* source, GAsyncResult* result, gpointer raw) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        const bool noReadOne = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
        g_error_free(error);
        if (gone) return;  // the watch is gone
        auto* self = static_cast<GtkThemeWatch*>(raw);
        // Portals before version 2 of the interface have only Read.
        if (noReadOne && !self->triedRead_) {
            self->triedRead_ = true;
            self->readPortal("Read");
        }
        return;  // no portal, or none that knows the setting: GTK's setting decides
    }
    auto* self = static_cast<GtkThemeWatch*>(raw);
    GVariant* value = g_variant_get_child_value(reply, 0);
    self->portalColorScheme_ = colorSchemeOf(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    // The setting as it was at the start: applied, but no change to report.
    self->update(false);
}

void GtkThemeWatch::onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant* parameters, gpointer raw) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from parameters; only value is a new reference to release.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    auto* self = static_cast<GtkThemeWatch*>(raw);
    if (g_str_equal(ns, kAppearance) && g_str_equal(key, kColorScheme)) {
        self->portalColorScheme_ = colorSchemeOf(value);
        self->update();
    }
    g_variant_unref(value);
}

// The desktop changed GTK's setting (not this watch applying its decision).
void GtkThemeWatch::onToolkitSetting(GObject* settings, GParamSpec* property, gpointer raw) {
    auto* self = static_cast<GtkThemeWatch*>(raw);
    if (self->applying_) return;
    // On a theme-name change the stored preference stays, since the property may by now hold this
    // watch's own decision.
    if (g_str_equal(g_param_spec_get_name(property), kPreferDark)) {
        gboolean dark = FALSE;
        g_object_get(settings, kPreferDark, &dark, nullptr);
        self->toolkitPrefersDark_ = dark == TRUE;
    }
    self->update();
}

}  // namespace marlo::gtk
