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
// service reads markup in it, as told by the service's capabilities.
// Those are asked once of each owner of the service's name: the service
// may be replaced (a restart, another daemon), and its owner is followed.
// The ids a service hands out belong to the owner that answered: when it
// goes or changes, each of its notifications is reported closed and its id
// forgotten, never sent to the next owner; signals count only from the
// owner of the moment.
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

  // `shown` runs once the service has answered (platform::Backend::
  // show_notification), from the main context; at once without a bus.
  // One is sent at a time, in order.
  void show(const platform::Notification& notification, platform::Backend::NotificationShown shown);
  // Withdrawn from the service; one it has not answered for yet is closed
  // there once its id is known, unless its owner has gone by then.
  void close(std::uint64_t id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zorvo::freedesktop
