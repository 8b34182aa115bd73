// The app badge on a window's taskbar button: an overlay icon with the
// count drawn crisp at the window's DPI, and its text for screen readers.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/badge.h"
#include "platform/win32/window/icon.h"

namespace zorvo::win32 {

// The overlay's pixels (RGBA, `size` × `size`): a red disc, with the
// badge's text in white where it has one.
std::vector<std::uint8_t> overlay_pixels(const platform::Badge& badge, int size);

// The overlay's size in pixels at `dpi`: 16 logical pixels.
int overlay_size(UINT dpi);

// The tray's icon with the badge's mark, made from `icon`; empty when
// the icon cannot be read.
Icon marked_icon(HICON icon);

class TaskbarBadge {
 public:
  TaskbarBadge() = default;
  TaskbarBadge(const TaskbarBadge&) = delete;
  TaskbarBadge& operator=(const TaskbarBadge&) = delete;
  ~TaskbarBadge();

  void show(HWND window, const platform::Badge& badge);
  // The taskbar made the window's button again (the window was shown,
  // Explorer restarted), or the window's DPI changed: drawn anew.
  void refresh(HWND window);
  // The message the taskbar sends a window once its button exists.
  static UINT button_created_message();

 private:
  ITaskbarList3* taskbar_ = nullptr;
  platform::Badge badge_;
  Icon icon_;
};

}  // namespace zorvo::win32
