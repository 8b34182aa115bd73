// The web view's right-click menu, cut down to what works in a window that
// shows one web app and has no history, tabs or other windows.
#pragma once

#include <webkit2/webkit2.h>

namespace zorvo::gtk {

// Keeps the engine's items for text (cut, copy, paste, select all, the
// spelling suggestions), "Copy Link Address", "Copy Image", "Save Image
// As…" and the inspector (present only where the developer tools are on),
// and puts `open_link` first on a link in place of the engine's own.
// Returns false when nothing is left, so that no menu shows.
bool trim_context_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit, GAction* open_link);

}  // namespace zorvo::gtk
