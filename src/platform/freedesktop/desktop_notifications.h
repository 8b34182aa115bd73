// Web notifications shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <gio/gio.h>

#include "base/result.h"
#include "platform/backend.h"

namespace zorvo::freedesktop {

// Granted while the service is running or can be started; denied otherwise,
// also when there is no session bus (`bus` null) or the bus does not answer.
// The bus is asked without waiting; `answer` runs from the thread-default
// main context once it has replied or timed out (at once without a bus).
void notification_permission(GDBusConnection* bus, platform::Backend::PermissionAnswer answer);

// Sent without waiting for the service; its answer and errors are dropped.
Status show_notification(GDBusConnection* bus, const platform::Notification& notification);

}  // namespace zorvo::freedesktop
