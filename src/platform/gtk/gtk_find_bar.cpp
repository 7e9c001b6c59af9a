// The find bar. See gtk_find_bar.h.
#include "platform/gtk/gtk_find_bar.h"

#include <string>

namespace marlo::gtk {

namespace {

// Counting and searching share these options, so the number in the label follows the same matching
// rules as the highlighted text.
constexpr auto kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* iconButton(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_set_can_focus(button, FALSE);  // the focus stays in the text
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    return button;
}

}  // namespace

// The controller belongs to the web view; taking a reference here keeps it valid until the
// destructor has disconnected the handlers from it.
GtkFindBar::GtkFindBar(WebKitWebView* view) : view_(view), controller_(WEBKIT_FIND_CONTROLLER(g_object_ref(webkit_web_view_get_find_controller(view)))) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "background");
    gtk_container_set_border_width(GTK_CONTAINER(box), 4);
    entry_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 22);
    count_ = gtk_label_new("");
    gtk_label_set_width_chars(GTK_LABEL(count_), 14);
    GtkWidget* previousButton = iconButton("go-up-symbolic", "Previous match (Shift+Enter)");
    GtkWidget* nextButton = iconButton("go-down-symbolic", "Next match (Enter)");
    GtkWidget* closeButton = iconButton("window-close-symbolic", "Close (Escape)");
    gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), count_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), previousButton, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), nextButton, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), closeButton, FALSE, FALSE, 0);

    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_set_halign(frame, GTK_ALIGN_END);
    gtk_widget_set_valign(frame, GTK_ALIGN_START);
    gtk_widget_set_margin_end(frame, 16);
    gtk_widget_set_margin_top(frame, 8);
    // Only the box and its children are shown here. The frame around them stays hidden, so open()
    // and close() switch the whole bar by showing or hiding that one widget.
    gtk_widget_show_all(box);
    gtk_widget_set_no_show_all(frame, TRUE);  // the window's show_all must not open it
    // Sinking the floating reference makes it ours, so bar_ stays a valid object whatever the
    // container it is placed in does with its own reference.
    bar_ = GTK_WIDGET(g_object_ref_sink(frame));

    // "changed" comes with every edit, while the search entry's own "search-changed" waits for a
    // pause in typing.
    g_signal_connect(entry_, "changed", G_CALLBACK(&GtkFindBar::onChanged), this);
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(&GtkFindBar::onEntryKey), this);
    // The swapped connection passes the bar as the first argument, which is why these lambdas take
    // no button.
    g_signal_connect_swapped(previousButton, "clicked", G_CALLBACK(+[](GtkFindBar* self) { self->previous(); }), this);
    g_signal_connect_swapped(nextButton, "clicked", G_CALLBACK(+[](GtkFindBar* self) { self->next(); }), this);
    g_signal_connect_swapped(closeButton, "clicked", G_CALLBACK(+[](GtkFindBar* self) { self->close(); }), this);
    // The engine searches asynchronously: search() only starts the work, and the label is filled
    // in later, when one of these two signals arrives.
    g_signal_connect(controller_, "failed-to-find-text", G_CALLBACK(&GtkFindBar::onFailed), this);
    g_signal_connect(controller_, "counted-matches", G_CALLBACK(&GtkFindBar::onCounted), this);
}

// The handlers carry a plain pointer to this object and the web view can keep the controller alive
// after it, so they go first. The entry has no reference of its own here, so it is used before
// bar_ is released.
GtkFindBar::~GtkFindBar() {
    g_signal_handlers_disconnect_by_data(controller_, this);
    g_signal_handlers_disconnect_by_data(entry_, this);
    g_object_unref(controller_);
    g_object_unref(bar_);
}

void GtkFindBar::open() {
    gtk_widget_show(bar_);
    gtk_widget_grab_focus(entry_);  // selects the text, so typing replaces it
    // close() ends the search but leaves the text in the entry, so reopening has to start the
    // search again to bring back highlights and count.
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) search();
}

void GtkFindBar::close() {
    // Without this check, closing a bar that is already hidden would still move the focus to the
    // page.
    if (!isOpen()) return;
    webkit_find_controller_search_finish(controller_);
    gtk_widget_hide(bar_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Reads the frame's own visible flag, which stays set even when a parent widget is hidden.
bool GtkFindBar::isOpen() const { return gtk_widget_get_visible(bar_) == TRUE; }

// Steps through the search that search() started, since the controller remembers its text. With an
// empty entry there is no search to step through.
void GtkFindBar::next() {
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) webkit_find_controller_search_next(controller_);
}

void GtkFindBar::previous() {
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) webkit_find_controller_search_previous(controller_);
}

void GtkFindBar::search() {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(controller_);
        gtk_label_set_text(GTK_LABEL(count_), "");
        return;
    }
    // Asking for one match more than the label shows separates a full count from an overflow: 1000
    // matches show as "1000 matches", 1001 as "1000+ matches".
    webkit_find_controller_count_matches(controller_, text, kFindOptions, kMaxCountedMatches + 1);
    webkit_find_controller_search(controller_, text, kFindOptions, kMaxCountedMatches + 1);
}

void GtkFindBar::showCount(guint matches) {
    std::string text;
    if (matches == 0) text = "No matches";
    else if (matches > kMaxCountedMatches) text = std::to_string(kMaxCountedMatches) + "+ matches";
    else text = std::to_string(matches) + (matches == 1 ? " match" : " matches");
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

void GtkFindBar::onChanged(GtkEditable*, gpointer self) { static_cast<GtkFindBar*>(self)->search(); }

// Runs before the entry's own key handling. TRUE keeps the key from the entry, and FALSE lets
// ordinary typing through to it, which then leads to onChanged().
gboolean GtkFindBar::onEntryKey(GtkWidget*, GdkEventKey* event, gpointer raw) {
    auto* self = static_cast<GtkFindBar*>(raw);
    switch (event->keyval) {
        case GDK_KEY_Escape: self->close(); return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            // Tests the Shift bit alone, so Caps Lock or Num Lock in the state does not change the
            // direction.
            if (event->state & GDK_SHIFT_MASK) self->previous();
            else self->next();
            return TRUE;
        default: return FALSE;
    }
}

void GtkFindBar::onFailed(WebKitFindController*, gpointer self) { static_cast<GtkFindBar*>(self)->showCount(0); }

void GtkFindBar::onCounted(WebKitFindController*, guint matches, gpointer self) {
    static_cast<GtkFindBar*>(self)->showCount(matches);
}

}  // namespace marlo::gtk
