// The desktop's light or dark style, as the settings portal tells it
// (org.freedesktop.portal.Settings, namespace org.freedesktop.appearance,
// key color-scheme: 0 no preference, 1 prefer dark, 2 prefer light), and
// followed as the user changes it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace zorvo::freedesktop {

class ColorSchemeWatch {
 public:
  // Calls `on_dark` on the main thread with the preference as soon as the
  // portal answers, and again with every change it signals; nothing while
  // no portal runs. Only the portal's current owner is listened to.
  ColorSchemeWatch(GDBusConnection* bus, std::function<void(bool dark)> on_dark);
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;
  ~ColorSchemeWatch();

 private:
  static void on_portal(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void on_portal_gone(GDBusConnection* bus, const gchar* name, gpointer self);
  static void on_setting_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);
  static void on_read(GObject* bus, GAsyncResult* result, gpointer self);
  void read(const char* method);
  void stop_listening();
  void tell(GVariant* value);

  GDBusConnection* bus_;
  std::function<void(bool)> on_dark_;
  std::string owner_;
  guint name_watch_ = 0;
  guint changes_ = 0;
  GCancellable* reading_ = nullptr;
};

}  // namespace zorvo::freedesktop
