/*
 * Turns the Windows build and app theme setting into the title bar's dark-mode value; for example,
 * build 22000 with setting 0 gives true.
 */
#include "platform/win32/window/dark_mode.h"

namespace zorvo::win32 {

std::optional<bool> title_bar_dark_mode(std::uint32_t windows_build,
                                        std::optional<std::uint32_t> apps_use_light_theme) {
  if (windows_build < first_dark_title_bar_build) return std::nullopt;
  return apps_use_light_theme.has_value() && *apps_use_light_theme == 0;
}

}  // namespace zorvo::win32
