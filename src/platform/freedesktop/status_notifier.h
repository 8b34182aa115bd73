// The tray icon on Linux desktops: a StatusNotifierItem on the session bus
// with its menu exported as a com.canonical.dbusmenu menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/tray_icon.h"

namespace zorvo::freedesktop {

// Hosts that raise windows by token hand the item one for the activation or
// menu choice that follows (ProvideXdgActivationToken); menus tell the
// time of the click (0: none). Both reach `on_activation` just before
// `on_icon` (Activate) or `on_menu`; a token that is none is dropped.
using ActivationHandler = std::function<void(std::string token, std::uint32_t time)>;

// Exports the item and its menu on the session bus, shown by its icon
// theme name and its images at every size, and registers it with the tray
// host (org.kde.StatusNotifierWatcher) now and whenever a host appears; no
// host yet is not an error. The item is on the desktop while a watcher is
// there and says that a host is registered. A left click (Activate) reaches
// `on_icon` as a left-button release, SecondaryActivate as a middle one,
// ContextMenu as a right one; a chosen menu item reaches `on_menu` with its
// id. All are called on the main thread, until the returned object is
// destroyed: that removes the item, its menu and its bus name. One at a time
// for each process, as the object paths are fixed. Fails without a session
// bus: without the icon the user could neither bring the window back nor
// quit.
Result<std::unique_ptr<platform::Tray>> create_status_notifier(platform::TrayIcon icon,
                                                               ActivationHandler on_activation = {});

}  // namespace zorvo::freedesktop
