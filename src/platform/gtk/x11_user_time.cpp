/*
 * Marks an X11 window as just acted on with the server's current time; other displays get
 * GDK_CURRENT_TIME.
 */
#include "platform/gtk/x11_user_time.h"

#include <gdk/gdkx.h>

namespace zorvo::gtk {

guint32 stamp_user_time_now(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  const guint32 now = gdk_x11_get_server_time(window);
  gdk_x11_window_set_user_time(window, now);
  return now;
}

}  // namespace zorvo::gtk
