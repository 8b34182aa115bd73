/*
 * Shows a modal Allow or Deny question and hands the choice to a callback at most once, whichever
 * button or close action ends the dialog.
 */
#include "platform/gtk/question_dialog.h"

#include <string>
#include <utility>

namespace zorvo::gtk {

void ask_allow_or_deny(GtkWindow* parent, std::string_view title, std::string_view question,
                       std::function<void(bool allowed)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             std::string(question).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
  // No default: the user picks one of the two.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* pending = static_cast<std::function<void(bool)>*>(data);
        // Destroying the dialog runs the destroy notify that deletes *pending, so the callback is
        // moved out first; the emptied slot also keeps a second response from answering again.
        auto answer = std::exchange(*pending, nullptr);
        gtk_widget_destroy(GTK_WIDGET(self));
        // Deny, Escape and closing the dialog all give false; only Allow gives true.
        if (answer) answer(response == GTK_RESPONSE_ACCEPT);
      }),
      new std::function<void(bool)>(std::move(answer)),
      +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace zorvo::gtk
