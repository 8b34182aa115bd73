// The find bar over the top of the page (Ctrl+F): the engine's own find,
// with next, previous and Escape.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zorvo::gtk {

class FindBar {
 public:
  // Takes the view's place in `window` and lays itself over the view.
  FindBar(GtkWindow* window, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with the entry focused and its text selected.
  void open();
  // Hides the bar, ends the search and gives the page the focus back.
  void close();
  bool is_open() const { return gtk_widget_get_visible(bar_); }

 private:
  static void on_changed(GtkSearchEntry*, FindBar* self);
  static void on_next(GtkWidget*, FindBar* self);
  static void on_previous(GtkWidget*, FindBar* self);
  static void on_stop(GtkSearchEntry*, FindBar* self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, FindBar* self);

  WebKitWebView* view_;
  GtkWidget* bar_;
  GtkWidget* entry_;
};

}  // namespace zorvo::gtk
