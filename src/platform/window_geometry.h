// Where a window is on the desktop, as a backend reports it. Positions and
// sizes are logical pixels in the desktop's coordinates: a backend whose
// desktop counts device pixels converts at the monitor's scale, so that a
// rectangle it reports and one it is given mean the same place.
#pragma once

#include <string>

namespace zorvo::platform {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;  // as the desktop names it ("HDMI-1", "\\.\DISPLAY1")
  Rect work_area;    // without panels and task bars
};

struct WindowGeometry {
  // The window frame's top-left corner and the size of its content, as the
  // configuration's x, y, width and height mean them. While maximized, what
  // the maximized window covers.
  Rect bounds;
  // False where the desktop decides where windows go and does not tell
  // (Wayland): bounds.x and bounds.y mean nothing then.
  bool has_position = true;
  bool maximized = false;
  bool minimized = false;
  bool visible = true;
  std::string monitor;  // the monitor holding it; empty when unknown
};

}  // namespace zorvo::platform
