// The program quitting while a second launch and a tray click arrive: what is
// still queued then must find every service stopped, not the engine that has
// gone meanwhile. Made for the sanitizer build, where reaching freed memory
// ends the test.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "context/app_context.h"
#include "platform/gtk/gtk_backend.h"
#include "shell/app.h"
#include "tray/tray.h"

namespace zorvo::gtk::testing {
namespace {

GDBusConnection* connect_bus() {
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

struct Reply {
  bool done = false;
  std::string error;
};

TEST(Shutdown, ASecondLaunchAndATrayClickWhileQuittingReachNothingFreed) {
  g_autofree gchar* runtime = g_dir_make_tmp("zorvo-shutdown-XXXXXX", nullptr);
  g_setenv("XDG_RUNTIME_DIR", runtime, TRUE);
  static char program[] = "zorvo-shutdown-tests";
  static char* argv[] = {program, nullptr};
  auto backend = std::make_unique<Backend>(1, argv);
  GDBusConnection* host = connect_bus();
  ASSERT_TRUE(host);
  const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  GSubprocess* second = nullptr;
  Reply click;
  int handed_over = 0;
  {
    shell::Builder builder;
    builder.plugin(shell::SingleInstance{[&](shell::AppHandle, const auto&, const auto&) { ++handed_over; }})
        .setup([&](shell::AppHandle app) -> Status {
          if (Status made = tray::create_tray(app); !made) return made;
          // A second start: connected, sent, waiting for its answer.
          second = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, ZORVO_PROBE,
                                    std::string(app.context().config.identifier).c_str(), "0",
                                    "zorvo://auth/callback?code=late", nullptr);
          // A left click on the icon.
          g_dbus_connection_call(
              host, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
              g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
              [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* reply = static_cast<Reply*>(data);
                GError* error = nullptr;
                if (GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
                  g_variant_unref(value);
                if (error) reply->error = error->message;
                g_clear_error(&error);
                reply->done = true;
              },
              &click);
          g_dbus_connection_flush_sync(host, nullptr, nullptr);
          // Both now wait for this thread's loop, which runs no more.
          g_usleep(500'000);
          app.exit(0);
          return Status::success();
        });
    auto context = context::make_app_context();
    ASSERT_TRUE(context);
    auto app = builder.build(*backend, std::move(*context));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->run(), 0);
  }
  // The engine is gone; the backend goes now, running what is still queued.
  backend.reset();
  EXPECT_EQ(handed_over, 0);

  ASSERT_TRUE(second);
  g_autoptr(GDataInputStream) said = g_data_input_stream_new(g_subprocess_get_stdout_pipe(second));
  g_autofree gchar* line = g_data_input_stream_read_line(said, nullptr, nullptr, nullptr);
  EXPECT_STREQ(line, "first") << "the second start runs on its own once the instance has gone";
  g_subprocess_wait(second, nullptr, nullptr);
  g_object_unref(second);

  for (gint64 end = g_get_monotonic_time() + 10'000'000; !click.done && g_get_monotonic_time() < end;)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(click.done);
  EXPECT_FALSE(click.error.empty()) << "the click reached a tray icon after the program had quit";
  g_object_unref(host);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace zorvo::gtk::testing
