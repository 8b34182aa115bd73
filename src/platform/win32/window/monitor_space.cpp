/*
 * Converts between device pixels and the logical desktop. describe reads one monitor's record and
 * scale, all_monitors collects them, logical_work_area maps a work area into logical space, and
 * device_point maps a logical point back through the monitor whose logical work area is nearest.
 * logical_place divides by the window's own DPI rather than its monitor's scale.
 */
#include "platform/win32/window/monitor_space.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {
namespace {

// One monitor at the time of the call: its handle, its GetMonitorInfoW record and its scale as a
// factor of 96 DPI.
struct Present {
  HMONITOR handle;
  MONITORINFOEXW info;
  double scale;
};

double scale_of(HMONITOR monitor) {
  UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
  // A failed query or a zero DPI falls back to 96, giving scale 1.0 and no division by zero; 144
  // DPI gives 1.5.
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) x = USER_DEFAULT_SCREEN_DPI;
  return double(x) / USER_DEFAULT_SCREEN_DPI;
}

Present describe(HMONITOR monitor) {
  Present present{monitor, {}, scale_of(monitor)};
  present.info.cbSize = sizeof present.info;
  GetMonitorInfoW(monitor, &present.info);
  return present;
}

std::vector<Present> all_monitors() {
  std::vector<Present> found;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) {
        reinterpret_cast<std::vector<Present>*>(list)->push_back(describe(monitor));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

platform::Rect logical_work_area(const Present& monitor) {
  const RECT& device = monitor.info.rcMonitor;
  const RECT& work = monitor.info.rcWork;
  // Example: device left 1920, scale 1.5, work area 1920 to 4800 keeps left 1920 and gets width
  // 2880 / 1.5 = 1920.
  return {device.left + (work.left - device.left) / monitor.scale, device.top + (work.top - device.top) / monitor.scale,
          (work.right - work.left) / monitor.scale, (work.bottom - work.top) / monitor.scale};
}

}  // namespace

std::vector<platform::Monitor> present_monitors() {
  std::vector<platform::Monitor> monitors;
  for (const Present& monitor : all_monitors())
    monitors.push_back({narrow(monitor.info.szDevice), logical_work_area(monitor)});
  return monitors;
}

platform::Rect logical_place(HWND window, std::string& monitor_name) {
  const Present monitor = describe(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  monitor_name = narrow(monitor.info.szDevice);
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const RECT& device = monitor.info.rcMonitor;
  // The window's own scale, which follows its monitor's once it has moved.
  const double scale = double(GetDpiForWindow(window)) / USER_DEFAULT_SCREEN_DPI;
  return {device.left + (outer.left - device.left) / scale, device.top + (outer.top - device.top) / scale,
          client.right / scale, client.bottom / scale};
}

POINT device_point(double x, double y) {
  const std::vector<Present> monitors = all_monitors();
  const Present* best = nullptr;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Present& monitor : monitors) {
    const platform::Rect area = logical_work_area(monitor);
    // Per-axis distance to the area, zero inside it; an area holding the point wins at distance 0,
    // and on a tie the first monitor listed stays.
    const double dx = std::max({area.x - x, 0.0, x - (area.x + area.width)});
    const double dy = std::max({area.y - y, 0.0, y - (area.y + area.height)});
    const double distance = dx * dx + dy * dy;
    if (distance < best_distance) best = &monitor, best_distance = distance;
  }
  if (best == nullptr) return {LONG(std::lround(x)), LONG(std::lround(y))};
  const RECT& device = best->info.rcMonitor;
  // Inverse of logical_work_area: logical 2560 on a monitor starting at 1920 with scale 1.5 gives
  // 1920 + 640 × 1.5 = 2880.
  return {LONG(std::lround(device.left + (x - device.left) * best->scale)),
          LONG(std::lround(device.top + (y - device.top) * best->scale))};
}

}  // namespace zorvo::win32
