/*
 * Shows or hides a dock badge by emitting the launcher-entry Update signal on the session bus. The
 * signal names the app by its desktop entry's application URI and carries the count and whether it
 * is visible.
 */
#include "platform/freedesktop/launcher_entry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace zorvo::freedesktop {

namespace {

constexpr char entry_path[] = "/com/canonical/unity/launcherentry/zorvo";
constexpr char entry_interface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace

void send_launcher_count(GDBusConnection* bus, std::string_view desktop_entry, const platform::Badge& badge) {
  if (bus == nullptr) return;
  const bool counting = badge.kind == platform::Badge::Kind::count;
  const auto count = static_cast<gint64>(
      counting ? std::min<std::uint64_t>(badge.count, std::numeric_limits<gint64>::max()) : 0);
  const std::string app_uri = "application://" + std::string(desktop_entry) + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(counting));
  // Broadcast: docks listen for it from any sender and path.
  g_dbus_connection_emit_signal(bus, nullptr, entry_path, entry_interface, "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &properties), nullptr);
}

}  // namespace zorvo::freedesktop
