// The user time of a window on an X11 display, kept apart: the X11
// headers' macros clash with ordinary names.
#pragma once

#include <gdk/gdk.h>

namespace zorvo::gtk {

// Stamps the window with the X server's time now, as though the user had
// just acted on it, and returns that time; GDK_CURRENT_TIME on any other
// display. For a reveal the desktop gave no time for: the program's own last
// input is older than the other window's that the user works in, and a
// window manager would keep that one in front.
guint32 stamp_user_time_now(GdkWindow* window);

}  // namespace zorvo::gtk
