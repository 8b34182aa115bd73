// The app's count on the dock or task manager, through the launcher-entry
// signal that Plasma's task manager, Ubuntu's dock and Dash to Dock read
// (com.canonical.Unity.LauncherEntry).
#pragma once

#include <gio/gio.h>

#include <string_view>

#include "platform/badge.h"

namespace zorvo::freedesktop {

// Announces the badge for the desktop entry `desktop_entry` (its file name
// without ".desktop"): a count shows, a mark or none hides it, since the
// signal carries no mark without a number. `bus` may be null (no session bus).
void send_launcher_count(GDBusConnection* bus, std::string_view desktop_entry, const platform::Badge& badge);

}  // namespace zorvo::freedesktop
