/*
 * Follows the portal's color-scheme setting over D-Bus. The constructor watches the portal's name;
 * each time an owner appears, on_portal subscribes to that owner's SettingChanged signals and
 * starts an asynchronous read. on_portal_gone and the destructor undo both through stop_listening.
 * Replies and signals both end in tell, which unwraps the value and passes on_dark_ whether it
 * equals 1. owner_, changes_ and reading_ all describe the current owner and are cleared together.
 */
#include "platform/freedesktop/color_scheme.h"

#include <string_view>
#include <utility>

namespace zorvo::freedesktop {
namespace {

constexpr char portal_name[] = "org.freedesktop.portal.Desktop";
constexpr char portal_path[] = "/org/freedesktop/portal/desktop";
constexpr char settings_interface[] = "org.freedesktop.portal.Settings";
constexpr char appearance[] = "org.freedesktop.appearance";
constexpr char color_scheme[] = "color-scheme";
// Every other uint32, 0 and 2 included, reaches on_dark_ as false.
constexpr guint32 prefer_dark = 1;

}  // namespace

ColorSchemeWatch::ColorSchemeWatch(GDBusConnection* bus, std::function<void(bool dark)> on_dark)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), on_dark_(std::move(on_dark)) {
  name_watch_ = g_bus_watch_name_on_connection(bus_, portal_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_portal,
                                               on_portal_gone, this, nullptr);
}

ColorSchemeWatch::~ColorSchemeWatch() {
  // The name watch carries this as its user data, so it is removed before the object goes away.
  stop_listening();
  g_bus_unwatch_name(name_watch_);
  g_object_unref(bus_);
}

void ColorSchemeWatch::stop_listening() {
  if (reading_ != nullptr) {
    // Cancelling makes a pending on_read see G_IO_ERROR_CANCELLED and return before it touches the
    // object.
    g_cancellable_cancel(reading_);
    g_clear_object(&reading_);
  }
  // std::exchange zeroes changes_, so a second stop_listening does not unsubscribe again.
  if (changes_ != 0) g_dbus_connection_signal_unsubscribe(bus_, std::exchange(changes_, 0));
  owner_.clear();
}

void ColorSchemeWatch::on_portal(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<ColorSchemeWatch*>(data);
  // This drops the previous owner's subscription and read before the new owner is recorded.
  self->stop_listening();
  self->owner_ = owner;
  // By the owner's unique name: another program on the bus cannot speak
  // for the portal.
  self->changes_ = g_dbus_connection_signal_subscribe(self->bus_, owner, settings_interface, "SettingChanged",
                                                      portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      on_setting_changed, self, nullptr);
  // A fresh cancellable is created before read, which passes it into the call.
  self->reading_ = g_cancellable_new();
  self->read("ReadOne");
}

void ColorSchemeWatch::on_portal_gone(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<ColorSchemeWatch*>(data)->stop_listening();
}

void ColorSchemeWatch::read(const char* method) {
  g_dbus_connection_call(bus_, owner_.c_str(), portal_path, settings_interface, method,
                         g_variant_new("(ss)", appearance, color_scheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, reading_, on_read, this);
}

void ColorSchemeWatch::on_read(GObject* bus, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the watch or the owner is gone
  auto* self = static_cast<ColorSchemeWatch*>(data);
  // Portals before version 2 have only Read, which wraps the value once more.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) && !self->owner_.empty()) {
    self->read("Read");
    return;
  }
  // Any other error is dropped and the value is not asked for again.
  if (reply == nullptr) return;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  self->tell(value);
}

void ColorSchemeWatch::on_setting_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                          const gchar*, GVariant* parameters, gpointer data) {
  auto* self = static_cast<ColorSchemeWatch*>(data);
  // The type is checked first because g_variant_get needs the value to match its format string.
  if (sender == nullptr || self->owner_ != sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
    return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  // The subscription already filters on the appearance namespace; the key still has to be
  // color-scheme.
  if (std::string_view(space) == appearance && std::string_view(key) == color_scheme) self->tell(value);
}

void ColorSchemeWatch::tell(GVariant* value) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  // ReadOne returns the value itself, while Read wraps it once more. For example, a Read reply of
  // <<uint32 1>> is unwrapped twice and reports dark.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  // Any other type is no answer; any other number is no preference.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) on_dark_(g_variant_get_uint32(inner) == prefer_dark);
}

}  // namespace zorvo::freedesktop
