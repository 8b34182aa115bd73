/*
 * Wires the tray into the app. create_tray decodes the embedded PNGs and registers the icon and
 * its two-item menu, along with callbacks that route menu picks and left-button releases to
 * reveal_main_window. on_window_event turns a close request into hiding when a tray is present,
 * and otherwise into exiting the program.
 */
#include "tray/tray.h"

#include <cstdio>

#include "image/png_decode.h"
#include "tray/tray_image.h"

namespace zorvo::tray {

void reveal_main_window(shell::AppHandle app) {
  auto window = app.get_window("main");
  if (!window) return;
  (void)window->show();
  // A window the user gets back must not stay minimized.
  (void)window->restore();
  (void)window->focus();
}

void on_menu_event(shell::AppHandle app, std::string_view item_id) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "show") {
    reveal_main_window(app);
  }
}

void on_icon_event(shell::AppHandle app, const platform::TrayEvent& event) {
  using platform::TrayEvent;
  if (event.kind == TrayEvent::Kind::click && event.button == TrayEvent::Button::left &&
      event.state == TrayEvent::ButtonState::up)
    reveal_main_window(app);
}

Status create_tray(shell::AppHandle app) {
  platform::MenuItem quit{"quit", "Quit Zorvo", true};
  platform::MenuItem show{"show", "Show Zorvo", true};
  auto image = image::decode_png(tray_image_png);
  // A PNG that fails to decode, whether the main one or any other size, stops creation with the
  // decoder's error, and no tray is created.
  if (!image) return image.error();
  std::vector<platform::TrayImage> other_sizes;
  for (auto png : tray_image_other_pngs) {
    auto other = image::decode_png(png);
    if (!other) return other.error();
    other_sizes.push_back({std::move(other->rgba), other->width, other->height});
  }
  return app.create_tray({
      .rgba = std::move(image->rgba),
      .width = image->width,
      .height = image->height,
      .other_sizes = std::move(other_sizes),
      // The application's icon, as its desktop entry names it.
      .theme_name = std::string(app.context().config.identifier),
      .tooltip = "Zorvo",
      .menu = {std::move(show), std::move(quit)},
      .on_menu = [app](std::string_view id) { on_menu_event(app, id); },
      .on_icon = [app](const platform::TrayEvent& event) { on_icon_event(app, event); },
  });
}

void on_window_event(shell::WindowRef window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::close_requested) return;
  // The close is vetoed in both branches: without a tray the program exits itself rather than
  // letting the window close.
  event.veto_close();
  const shell::AppHandle app = window.app();
  if (app.tray_on_desktop()) {
    (void)window.hide();
    return;
  }
  // The %.*s form prints the string_view by its length, since its data need not end in a null.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(no_tray_text.size()), no_tray_text.data());
  std::fflush(stderr);
  app.exit(0);
}

}  // namespace zorvo::tray
