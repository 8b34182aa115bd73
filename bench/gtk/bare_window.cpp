// The floor for start-up comparisons: a bare GTK window with a WebKitGTK
// view that loads the address given on the command line and quits once the
// load has finished. Prints nothing. An optional second argument names a PEM
// certificate to accept for the address's host (a loopback test server).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 2 || argc > 3) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc == 3) {
    GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], nullptr);
    g_autoptr(GUri) uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, nullptr);
    if (cert == nullptr || uri == nullptr) return 2;
    webkit_web_context_allow_tls_certificate_for_host(context, cert, g_uri_get_host(uri));
  }
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
