// The windows' remembered places: what the user left them at (size,
// position, maximized, the monitor) is kept between runs in a file of the
// user's own state, and a window starts there instead of where the
// configuration puts it, as long as that place is still sane. The
// configuration's geometry is what a first start and a discarded state get.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "context/shell_config.h"
#include "platform/window_geometry.h"

namespace zorvo::shell {

struct SavedWindow {
  // Absent where the desktop decides positions.
  std::optional<double> x, y;
  double width = 0;
  double height = 0;
  bool maximized = false;
  std::string monitor;
  double zoom = 1.0;  // the page's
  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

// By window label.
using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

// The file's text: one JSON object of windows by label. Reading drops any
// entry that is not well formed, and gives nothing for a text that is not.
std::string saved_windows_text(const SavedWindows& windows);
SavedWindows parse_saved_windows(std::string_view text);

// Whether a window configured as `config` may start at `saved` on these
// monitors: its size within the configured limits, and, where a position
// was kept, at least half of it on the monitors' work areas.
bool restorable(const SavedWindow& saved, const context::WindowConfig& config,
                std::span<const platform::Monitor> monitors);
// The configuration with the saved place in it.
context::WindowConfig placed_at(context::WindowConfig config, const SavedWindow& saved);

// The file holds a few windows' places: anything larger is not the
// program's, and is ignored rather than read.
inline constexpr std::size_t state_file_limit = 64 * 1024;

// Reads the file at start (a regular file of at most state_file_limit
// bytes; anything else is ignored with one line on standard error), follows
// what the backend reports, and writes the file once the reports have
// settled for `settle_time` and on flush(), each time whole into a new file
// of a fresh name that then replaces the old one, so that neither a link nor
// a pipe put in the way is written to.
class WindowStateKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs a task once after a delay.
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  static constexpr std::chrono::milliseconds settle_time{500};

  WindowStateKeeper(std::filesystem::path file, Scheduler schedule);

  // What the window `config` should start as: the saved place when it is
  // sane on these monitors, else the configuration itself.
  context::WindowConfig starting_place(const context::WindowConfig& config,
                                       std::span<const platform::Monitor> monitors) const;
  void report(std::string_view label, const platform::WindowGeometry& geometry);
  // The page zoom the window was left at (1 when none was kept), and a new one.
  double zoom(std::string_view label) const;
  void report_zoom(std::string_view label, double zoom);
  // Takes in what was reported and writes the file if anything changed.
  void flush();

  const std::filesystem::path& file() const { return file_; }

 private:
  void settle();
  Status write() const;

  std::filesystem::path file_;
  Scheduler schedule_;
  SavedWindows saved_;
  std::map<std::string, platform::WindowGeometry, std::less<>> reported_;  // not yet settled
  unsigned reports_ = 0;  // a settle scheduled for an earlier report waits for the last
  bool dirty_ = false;
  bool write_failed_ = false;
};

}  // namespace zorvo::shell
