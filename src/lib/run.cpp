/*
 * Assembles the shell application with its facilities, setup step, window-event and command
 * handlers, produces the app context, builds the application on the backend and runs its event
 * loop. The setup step registers the configured deep-link schemes, sends deep-link events to
 * sign-in, and creates the tray.
 */
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>

#include "context/app_context.h"
#include "shell/app.h"
#include "signin/signin.h"
#include "tray/tray.h"

namespace zorvo {

namespace {

Status setup(shell::AppHandle app) {
  shell::DeepLinkState* deep_link = app.deep_link();
  if (deep_link == nullptr) {
    // The facility is registered unconditionally below; its absence is a
    // programming error, not a runtime condition.
    std::fputs("the deep-link facility is not registered\n", stderr);
    std::abort();
  }
  // Schemes are registered in the configuration's order; the first failure ends setup with its
  // status, before the listener and the tray exist.
  if (const auto& settings = app.context().config.pluginSettings.deepLink)
    for (std::string_view scheme : settings->desktop.schemes)
      if (Status registered = deep_link->register_scheme(scheme); !registered) return registered;
  // The handler captures the app handle by copy, so it needs nothing from this frame.
  app.listen(std::string(shell::deep_link_event),
             [app](std::string_view payload) { signin::on_deep_link(app, payload); });
  return tray::create_tray(app);
}

}  // namespace

int run(platform::Backend& backend) {
  shell::Builder builder;
  builder.plugin(shell::UrlOpener{.intercept_links = true})
      .plugin(shell::Notifications{.on_click = tray::reveal_main_window})
      .plugin(shell::SingleInstance{signin::on_second_launch})
      .plugin(shell::DeepLink{})
      .setup(setup)
      .on_window_event(tray::on_window_event)
      .invoke_handler(signin::handle_command);

  auto context = shell::produce_context([] { return context::make_app_context(); });
  // Exit status 101 when no context can be produced, 1 when building fails; otherwise the event
  // loop's own exit code.
  if (!context) return 101;

  auto app = builder.build(backend, std::move(*context));
  if (!app) {
    std::fprintf(stderr, "error while running vexil application: %s\n", app.error().text.c_str());
    return 1;
  }
  return app->run();
}

}  // namespace zorvo
