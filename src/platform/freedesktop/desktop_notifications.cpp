#include "platform/freedesktop/desktop_notifications.h"

#include <memory>
#include <string>

namespace zorvo::freedesktop {
namespace {

constexpr char service[] = "org.freedesktop.Notifications";
constexpr int bus_timeout_ms = 2000;

using Answer = platform::Backend::PermissionAnswer;

// Asked without waiting: a bus that does not answer must not hold up the
// caller's loop, only this one answer, which then comes after the timeout.
void ask_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type,
             GAsyncReadyCallback done, Answer* answer) {
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                         parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr,
                         done, answer);
}

GVariant* reply_of(GObject* bus, GAsyncResult* result) {
  return g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
}

void on_activatable_names(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  g_autoptr(GVariant) activatable = reply_of(bus, result);
  g_autofree const char** names = nullptr;
  if (activatable != nullptr) g_variant_get(activatable, "(^a&s)", &names);
  (*answer)(names != nullptr && g_strv_contains(names, service) ? platform::NotificationPermission::granted
                                                                : platform::NotificationPermission::denied);
}

void on_name_owner(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  g_autoptr(GVariant) owned = reply_of(bus, result);
  gboolean has_owner = FALSE;
  if (owned != nullptr) g_variant_get(owned, "(b)", &has_owner);
  if (has_owner) return (*answer)(platform::NotificationPermission::granted);
  // A bus that failed to answer is not asked again.
  if (owned == nullptr) return (*answer)(platform::NotificationPermission::denied);
  ask_bus(G_DBUS_CONNECTION(bus), "ListActivatableNames", nullptr, "(as)", on_activatable_names, answer.release());
}

// GVariant strings must be UTF-8.
std::string valid(const std::string& text) {
  g_autofree char* fixed = g_utf8_make_valid(text.data(), gssize(text.size()));
  return fixed;
}

}  // namespace

void notification_permission(GDBusConnection* bus, Answer answer) {
  if (bus == nullptr) return answer(platform::NotificationPermission::denied);
  ask_bus(bus, "NameHasOwner", g_variant_new("(s)", service), "(b)", on_name_owner, new Answer(std::move(answer)));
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
