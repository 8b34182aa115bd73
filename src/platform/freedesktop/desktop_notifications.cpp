#include "platform/freedesktop/desktop_notifications.h"

#include <string>

namespace zorvo::freedesktop {
namespace {

constexpr char service[] = "org.freedesktop.Notifications";
constexpr int bus_timeout_ms = 2000;

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     bus_timeout_ms, nullptr, nullptr);
}

bool service_present(GDBusConnection* bus) {
  g_autoptr(GVariant) owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", service), "(b)");
  gboolean has_owner = FALSE;
  if (owned != nullptr) g_variant_get(owned, "(b)", &has_owner);
  if (has_owner) return true;
  g_autoptr(GVariant) activatable = ask_bus(bus, "ListActivatableNames", nullptr, "(as)");
  if (activatable == nullptr) return false;
  g_autofree const char** names = nullptr;
  g_variant_get(activatable, "(^a&s)", &names);
  return names != nullptr && g_strv_contains(names, service);
}

// GVariant strings must be UTF-8.
std::string valid(const std::string& text) {
  g_autofree char* fixed = g_utf8_make_valid(text.data(), gssize(text.size()));
  return fixed;
}

}  // namespace

platform::NotificationPermission notification_permission(GDBusConnection* bus) {
  return bus != nullptr && service_present(bus) ? platform::NotificationPermission::granted
                                                : platform::NotificationPermission::denied;
}

Status show_notification(GDBusConnection* bus, const platform::Notification& notification) {
  if (bus == nullptr) return Error{"there is no session bus to reach the notification service"};
  const std::string icon = valid(notification.icon), title = valid(notification.title),
                    body = valid(notification.body);
  g_dbus_connection_call(bus, service, "/org/freedesktop/Notifications", service, "Notify",
                         g_variant_new("(susssasa{sv}i)", "Zorvo", 0u, icon.c_str(), title.c_str(), body.c_str(),
                                       nullptr, nullptr, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  return Status::success();
}

}  // namespace zorvo::freedesktop
