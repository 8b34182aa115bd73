/*
 * Steps a page zoom level along the zoom_levels table. A non-finite level counts as 1, and any
 * other level is clamped into the table's range. The change then picks the neighbouring step, 1,
 * or the clamped level unchanged.
 */
#include "shell/zoom_levels.h"

#include <algorithm>
#include <cmath>

namespace zorvo::shell {

double zoomed(double level, platform::ZoomChange change) {
  if (!std::isfinite(level)) level = 1.0;
  level = std::clamp(level, zoom_levels.front(), zoom_levels.back());
  switch (change) {
    case platform::ZoomChange::in: {
      // The 1e-9 margins make a level that equals a step move past it: zooming in from 1.0 gives
      // 1.1, and zooming out from 1.0 gives 0.9.
      const auto next = std::upper_bound(zoom_levels.begin(), zoom_levels.end(), level + 1e-9);
      return next == zoom_levels.end() ? zoom_levels.back() : *next;
    }
    case platform::ZoomChange::out: {
      const auto next = std::lower_bound(zoom_levels.begin(), zoom_levels.end(), level - 1e-9);
      return next == zoom_levels.begin() ? zoom_levels.front() : *(next - 1);
    }
    case platform::ZoomChange::reset:
      return 1.0;
    case platform::ZoomChange::keep:
      break;
  }
  return level;
}

}  // namespace zorvo::shell
