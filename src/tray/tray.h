// Tray presence: the tray icon with its menu, the sequence that brings the
// main window back, and close-to-tray.
#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/tray_icon.h"
#include "shell/app.h"

namespace zorvo::tray {

// Shows the window `main`, restores it if it is minimized, then focuses it;
// failures are dropped.
void reveal_main_window(shell::AppHandle app);

// Creates the menu ("Show Zorvo", "Quit Zorvo") and the tray icon.
Status create_tray(shell::AppHandle app);

// The menu rule: "quit" ends the program with status 0, "show" reveals the
// window, any other id does nothing.
void on_menu_event(shell::AppHandle app, std::string_view item_id);

// The click rule: a left-button release reveals the window.
void on_icon_event(shell::AppHandle app, const platform::TrayEvent& event);

// Close-to-tray: every close request is vetoed and the window hidden,
// while the tray icon is on the desktop to bring it back. Without one (a
// desktop with no tray host) the close ends the program with status 0, and
// says why on standard error.
void on_window_event(shell::WindowRef window, platform::WindowEvent& event);

// What standard error is told when a close ends the program.
inline constexpr std::string_view no_tray_text =
    "There is no tray on this desktop to bring the window back from: closing it quits Zorvo.";

}  // namespace zorvo::tray
