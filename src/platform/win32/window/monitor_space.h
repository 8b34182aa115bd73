// The desktop in logical pixels. Windows places windows in device pixels,
// and each monitor may have a scale of its own; in the logical desktop each
// monitor keeps its device-pixel top-left corner, and distances from there
// are divided by its scale. A point converted there and back lands where it
// was, at any mix of scales.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/window_geometry.h"

namespace zorvo::win32 {

// Every monitor present, with its work area in the logical desktop.
std::vector<platform::Monitor> present_monitors();

// The logical place of a window: its frame's top-left corner and its client
// area's size, on the monitor holding it; `monitor` gets that monitor's name.
platform::Rect logical_place(HWND window, std::string& monitor);

// The device-pixel point of a logical one, on the monitor whose logical
// work area holds it (the nearest one otherwise).
POINT device_point(double x, double y);

}  // namespace zorvo::win32
