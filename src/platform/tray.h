// The tray icon with its context menu.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvo::platform {

struct MenuItem {
  std::string_view id;
  std::string_view text;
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

struct TrayIcon {
  std::vector<std::uint8_t> rgba;  // decoded image, 4 bytes a pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view tooltip;
  std::vector<MenuItem> menu;  // in display order
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayEvent&)> on_icon;
};

}  // namespace zorvo::platform
