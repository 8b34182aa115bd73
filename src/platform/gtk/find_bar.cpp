/*
 * The find bar takes the web view's place in the window: the view goes into an overlay, and a bar
 * with a search entry and three buttons floats at its top right. Typing searches live through the
 * view's find controller. Enter, next-match and the down button go forward, while Shift+Enter,
 * previous-match and the up button go back. Escape and the close button go through close(), which
 * ends the search and returns focus to the page. The bar stays hidden until open(), and is_open()
 * is just its visibility.
 */
#include "platform/gtk/find_bar.h"

#include <initializer_list>

namespace zorvo::gtk {
namespace {

// Matches ignore case and wrap from the last match back to the first.
constexpr guint32 find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  // A click on these buttons leaves the keyboard focus in the entry.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(GtkWindow* window, WebKitWebView* view) : view_(view) {
  GtkWidget* overlay = gtk_overlay_new();
  // Removing the view from the window drops the window's reference, which may be its last. This
  // ref keeps the view alive until the overlay holds it.
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  g_object_unref(view);

  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
  GtkWidget* previous = icon_button("go-up-symbolic", "Previous match");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match");
  GtkWidget* stop = icon_button("window-close-symbolic", "Close");
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "background");
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 6);
  for (GtkWidget* part : {entry_, previous, next, stop}) gtk_container_add(GTK_CONTAINER(bar_), part);
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  // Stops a show_all on the window from revealing the bar. The parts are shown one by one below,
  // so showing the bar later shows them too.
  gtk_widget_set_no_show_all(bar_, TRUE);
  for (GtkWidget* part : {entry_, previous, next, stop}) gtk_widget_show(part);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar_);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(overlay);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(on_next), this);
  g_signal_connect(entry_, "next-match", G_CALLBACK(on_next), this);
  g_signal_connect(entry_, "previous-match", G_CALLBACK(on_previous), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(on_stop), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(next, "clicked", G_CALLBACK(on_next), this);
  g_signal_connect(previous, "clicked", G_CALLBACK(on_previous), this);
  // Swapped, so `self` comes in as the only argument.
  g_signal_connect_swapped(stop, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
}

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
  // Closing an already hidden bar would otherwise take the focus from wherever it is.
  if (!is_open()) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::on_changed(GtkSearchEntry*, FindBar* self) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(self->entry_));
  WebKitFindController* find = webkit_web_view_get_find_controller(self->view_);
  // An empty entry ends the search and clears the highlighted matches.
  if (text == nullptr || *text == '\0')
    webkit_find_controller_search_finish(find);
  else
    webkit_find_controller_search(find, text, find_options, G_MAXUINT);
}

void FindBar::on_next(GtkWidget*, FindBar* self) {
  webkit_find_controller_search_next(webkit_web_view_get_find_controller(self->view_));
}

void FindBar::on_previous(GtkWidget*, FindBar* self) {
  webkit_find_controller_search_previous(webkit_web_view_get_find_controller(self->view_));
}

void FindBar::on_stop(GtkSearchEntry*, FindBar* self) { self->close(); }

// Shift+Return goes back, as in browsers' find bars.
gboolean FindBar::on_key(GtkWidget*, GdkEventKey* event, FindBar* self) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  // Plain Enter is passed on to the entry's "activate" handler, which goes forward. Returning TRUE
  // for Shift+Enter keeps "activate" from also moving forward.
  if (!enter || (event->state & GDK_SHIFT_MASK) == 0) return FALSE;
  on_previous(nullptr, self);
  return TRUE;
}

}  // namespace zorvo::gtk
