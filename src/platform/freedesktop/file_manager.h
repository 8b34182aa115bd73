// Showing a file in the desktop's file manager: selected, through the file
// manager's bus service (org.freedesktop.FileManager1) where there is one,
// else its folder opened with the desktop's handler for folders.
#pragma once

#include <gio/gio.h>

#include <string>

namespace zorvo::freedesktop {

// Asked without waiting; `bus` may be null (no session bus).
// `startup_id` lets the file manager's window take the focus ("" for none).
void show_file(GDBusConnection* bus, const std::string& path, const std::string& startup_id);

}  // namespace zorvo::freedesktop
