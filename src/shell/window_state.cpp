/*
 * Saves and restores each window's placement and zoom, by label, in a JSON file. WindowStateKeeper
 * reads the file once and answers starting_place and zoom from it. Each geometry or zoom report
 * bumps a counter and schedules a flush after settle_time; only the latest such flush writes, so a
 * burst costs one write. settle folds pending geometry into saved_ before write replaces the file
 * whole.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace zorvo::shell {
namespace {

// A window more off the screens than on them is as good as lost.
constexpr double least_part_on_screen = 0.5;

// This is the length of the shared part of two spans, zero when they are apart: [0,100) and
// [80,200) share 20.
double overlap(double a_start, double a_length, double b_start, double b_length) {
  return std::max(0.0, std::min(a_start + a_length, b_start + b_length) - std::max(a_start, b_start));
}

bool sane_length(double value) { return std::isfinite(value) && value > 0 && value < 1e6; }

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string saved_windows_text(const SavedWindows& windows) {
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [label, saved] : windows) {
    nlohmann::json& entry = all[label];
    if (saved.x && saved.y) {
      entry["x"] = *saved.x;
      entry["y"] = *saved.y;
    }
    entry["width"] = saved.width;
    entry["height"] = saved.height;
    entry["maximized"] = saved.maximized;
    entry["monitor"] = saved.monitor;
    entry["zoom"] = saved.zoom;
  }
  return all.dump(2) + "\n";
}

SavedWindows parse_saved_windows(std::string_view text) {
  // Parsing without exceptions turns bad text into a discarded value, which is not an object, so
  // the result is empty.
  const nlohmann::json all = nlohmann::json::parse(text, nullptr, false);
  SavedWindows windows;
  if (!all.is_object()) return windows;
  for (const auto& item : all.items()) {
    const nlohmann::json& entry = item.value();
    if (!entry.is_object()) continue;
    const auto number = [&](const char* key) -> std::optional<double> {
      const auto found = entry.find(key);
      if (found == entry.end() || !found->is_number()) return std::nullopt;
      return found->get<double>();
    };
    const auto width = number("width"), height = number("height"), x = number("x"), y = number("y");
    // Width and height are required, and x and y must be both absent or both numbers. {"x":1}
    // alone, or a string x, drops the entry.
    if (!width || !height || entry.contains("x") != bool(x) || entry.contains("y") != bool(y) || bool(x) != bool(y))
      continue;
    // Missing optional keys mean not maximized and no monitor name.
    SavedWindow saved{x, y, *width, *height, false, ""};
    if (const auto maximized = entry.find("maximized"); maximized != entry.end()) {
      if (!maximized->is_boolean()) continue;
      saved.maximized = maximized->get<bool>();
    }
    if (const auto monitor = entry.find("monitor"); monitor != entry.end()) {
      if (!monitor->is_string()) continue;
      saved.monitor = monitor->get<std::string>();
    }
    if (const auto zoom = entry.find("zoom"); zoom != entry.end()) {
      if (!zoom->is_number()) continue;
      saved.zoom = zoom->get<double>();
    }
    windows.emplace(item.key(), std::move(saved));
  }
  return windows;
}

bool restorable(const SavedWindow& saved, const context::WindowConfig& config,
                std::span<const platform::Monitor> monitors) {
  // The size is checked first: it must be finite, positive, below a million and within the
  // config's bounds, where an absent bound sets no limit.
  if (!sane_length(saved.width) || !sane_length(saved.height)) return false;
  if (saved.width < config.minWidth.value_or(0) || saved.height < config.minHeight.value_or(0)) return false;
  if ((config.maxWidth && saved.width > *config.maxWidth) || (config.maxHeight && saved.height > *config.maxHeight))
    return false;
  if (!saved.x || !saved.y) return true;
  if (!std::isfinite(*saved.x) || !std::isfinite(*saved.y)) return false;
  // Work areas do not overlap, so their parts of the window add up.
  double on_screen = 0;
  for (const platform::Monitor& monitor : monitors) {
    const platform::Rect& area = monitor.work_area;
    // This is the area of the window inside this work area: the product of the overlaps on the two
    // axes.
    on_screen += overlap(*saved.x, saved.width, area.x, area.width) * overlap(*saved.y, saved.height, area.y, area.height);
  }
  // An 800x600 window with a 300x600 part on a screen has 180000 of its 480000 shown, under half,
  // so it is not restored.
  return on_screen >= least_part_on_screen * saved.width * saved.height;
}

context::WindowConfig placed_at(context::WindowConfig config, const SavedWindow& saved) {
  config.width = saved.width;
  config.height = saved.height;
  if (saved.x && saved.y) {
    config.x = saved.x;
    config.y = saved.y;
    config.center = false;
  }
  // maximized is applied whether or not a position was saved.
  config.maximized = saved.maximized;
  return config;
}

WindowStateKeeper::WindowStateKeeper(std::filesystem::path file, Scheduler schedule)
    : file_(std::move(file)), schedule_(std::move(schedule)) {
  // With an empty path nothing is read here, and flush never writes.
  if (file_.empty()) return;
  auto text = platform::read_regular_file(utf8(file_), state_file_limit);
  // A read error is printed and ignored, so the keeper starts with no saved windows.
  if (!text) {
    std::fprintf(stderr, "Ignoring the saved window state: %s\n", text.error().text.c_str());
    std::fflush(stderr);
  } else if (*text) {
    saved_ = parse_saved_windows(**text);
  }
}

context::WindowConfig WindowStateKeeper::starting_place(const context::WindowConfig& config,
                                                        std::span<const platform::Monitor> monitors) const {
  const auto saved = saved_.find(config.label);
  // An unknown label, or a saved place that fails restorable, leaves the config as given.
  if (saved == saved_.end() || !restorable(saved->second, config, monitors)) return config;
  return placed_at(config, saved->second);
}

// A minimized or hidden window keeps the place it had before.
void WindowStateKeeper::report(std::string_view label, const platform::WindowGeometry& geometry) {
  if (geometry.minimized || !geometry.visible) return;
  reported_.insert_or_assign(std::string(label), geometry);
  // Each scheduled flush carries its report number; only the callback of the latest report finds
  // it equal to reports_ and flushes. Without a scheduler, nothing is written until flush is
  // called.
  const unsigned report = ++reports_;
  if (schedule_)
    schedule_(settle_time, [this, report] {
      if (report == reports_) flush();
    });
}

double WindowStateKeeper::zoom(std::string_view label) const {
  const auto saved = saved_.find(label);
  return saved == saved_.end() ? 1.0 : saved->second.zoom;
}

void WindowStateKeeper::report_zoom(std::string_view label, double zoom) {
  auto [entry, added] = saved_.try_emplace(std::string(label));
  // An unchanged zoom neither marks the state dirty nor schedules a flush; a new label is always
  // recorded.
  if (!added && entry->second.zoom == zoom) return;
  entry->second.zoom = zoom;
  dirty_ = true;
  // Reports share one counter with geometry, so a single flush covers both kinds.
  const unsigned report = ++reports_;
  if (schedule_)
    schedule_(settle_time, [this, report] {
      if (report == reports_) flush();
    });
}

void WindowStateKeeper::flush() {
  // Pending geometry is folded in first, because it can set dirty_.
  settle();
  if (!dirty_ || file_.empty()) return;
  // dirty_ is cleared before writing, so a failed write is not tried again until something
  // changes.
  dirty_ = false;
  if (Status written = write(); !written && !write_failed_) {
    // Once: a file that cannot be written now will not be at the next try.
    write_failed_ = true;
    std::fprintf(stderr, "Cannot save the window state: %s\n", written.error().text.c_str());
    std::fflush(stderr);
  }
}

// A maximized window keeps the size it had before it was maximized, to go
// back to; the last report before settling stands for those before it.
void WindowStateKeeper::settle() {
  for (const auto& [label, geometry] : std::exchange(reported_, {})) {
    auto [entry, added] = saved_.try_emplace(label);
    SavedWindow next = entry->second;
    // A label first seen while maximized has no earlier size, so its maximized bounds are saved as
    // its size.
    if (!geometry.maximized || added) {
      // The position is cleared first, so a report without one drops any older x and y.
      next.x.reset();
      next.y.reset();
      if (geometry.has_position) {
        next.x = geometry.bounds.x;
        next.y = geometry.bounds.y;
      }
      next.width = geometry.bounds.width;
      next.height = geometry.bounds.height;
      next.monitor = geometry.monitor;
    }
    next.maximized = geometry.maximized;
    if (added || next != entry->second) dirty_ = true;
    entry->second = std::move(next);
  }
}

Status WindowStateKeeper::write() const {
  std::error_code error;
  // The directory is made first, because the file may be the first in it; a directory that already
  // exists is not an error.
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return Error{utf8(file_.parent_path()) + ": " + error.message()};
  return platform::replace_file(utf8(file_), saved_windows_text(saved_));
}

}  // namespace zorvo::shell
