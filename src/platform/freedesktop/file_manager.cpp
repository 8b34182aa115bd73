/*
 * Asks the file manager's bus service to show a file selected, without waiting for it. When there
 * is no bus, the path has no file URI, or the call fails or times out, the file's folder is opened
 * with the desktop's default handler instead. The path rides to the reply callback on the heap.
 */
#include "platform/freedesktop/file_manager.h"

#include <cstdio>
#include <memory>

namespace zorvo::freedesktop {
namespace {

// Past this wait the reply counts as failed, so the folder opens instead.
constexpr int bus_timeout_ms = 5000;

void open_folder(const std::string& path) {
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  g_autofree char* uri = g_filename_to_uri(folder, nullptr, nullptr);
  GError* error = nullptr;
  if (uri == nullptr || !g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::fprintf(stderr, "zorvo-desktop: cannot open the folder %s: %s\n", folder,
                 error != nullptr ? error->message : "not a local folder");
    g_clear_error(&error);
  }
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  // Takes back the string `show_file` allocated, freeing it on every reply.
  const std::unique_ptr<std::string> path(static_cast<std::string*>(data));
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  // No file manager on the bus, or one that failed: the folder, at least.
  if (reply == nullptr) open_folder(*path);
}

}  // namespace

void show_file(GDBusConnection* bus, const std::string& path, const std::string& startup_id) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (bus == nullptr || uri == nullptr) return open_folder(path);
  const char* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, startup_id.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, on_shown, new std::string(path));
}

}  // namespace zorvo::freedesktop
