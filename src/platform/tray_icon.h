// The tray icon with its context menu. Texts are owned and UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvo::platform {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { up, down };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
};

struct TrayImage {
  std::vector<std::uint8_t> rgba;  // decoded image, 4 bytes a pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TrayIcon {
  std::vector<std::uint8_t> rgba;  // decoded image, 4 bytes a pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The same picture drawn for other sizes, for trays that pick the one that
  // fits rather than scale this one.
  std::vector<TrayImage> other_sizes;
  // Its name in the desktop's icon theme, for trays that look it up there
  // first; empty for none.
  std::string theme_name;
  std::string tooltip;
  std::vector<MenuItem> menu;  // in display order
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayEvent&)> on_icon;
};

// An icon on show, with its menu. Destroying it removes both from the
// desktop, and from then on neither handler is called. A backend keeps the
// icon shown meanwhile, adding it again when the desktop's tray restarts.
// Main thread only.
class Tray {
 public:
  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  virtual ~Tray() = default;
  // Whether the desktop shows the icon now: false while it has no tray to
  // show it in (no host, no taskbar), when nothing would bring a hidden
  // window back.
  virtual bool on_desktop() const = 0;
  // Marks the icon (the app's badge is set) or takes the mark off again.
  virtual void show_mark(bool marked) = 0;
};

}  // namespace zorvo::platform
