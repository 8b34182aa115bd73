// Web notifications shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/backend.h"

namespace zorvo::freedesktop {

// Granted while the service is running or can be started; denied otherwise,
// also when there is no session bus (`bus` null) or the bus does not answer.
// The bus is asked without waiting; `answer` runs from the thread-default
// main context once it has replied or timed out (at once without a bus).
void notification_permission(GDBusConnection* bus, platform::Backend::PermissionAnswer answer);

// The notifications of this process on the service, by the shell's ids.
// Each is sent with the program's own icon name and desktop entry, a
// "default" action (the click on it), and its body escaped where the
// service reads markup in it, as told by the service's capabilities, which
// are asked again for each one (the service may have been replaced).
// Nothing waits for the service: its answers and signals come through the
// thread-default main context, which must be the one this is made on.
class DesktopNotifications {
 public:
  // A click carries the activation token the service sent with it, if any
  // (empty otherwise): the means to raise a window on the user's behalf.
  using Report = std::function<void(std::uint64_t id, platform::NotificationEvent event, std::string token)>;

  // `bus` null: every notification fails. `desktop_entry` names the
  // program's desktop file without ".desktop", which is also its icon name.
  DesktopNotifications(GDBusConnection* bus, std::string desktop_entry, Report report);
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  // From here on nothing is reported, also of answers still on their way.
  ~DesktopNotifications();

  Status show(const platform::Notification& notification);
  void close(std::uint64_t id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zorvo::freedesktop
