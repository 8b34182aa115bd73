// The app's badge as the desktop shows it: on the taskbar button or the
// launcher, and as a mark on the tray icon. The shell decides what it says;
// a backend draws and sends it.
#pragma once

#include <cstdint>
#include <string>

namespace zorvo::platform {

struct Badge {
  enum class Kind { none, mark, count };
  Kind kind = Kind::none;
  std::uint64_t count = 0;  // at least 1 for a count, else 0
  // What the badge reads: "3", "99+"; empty for a mark or none.
  std::string text;
  // What a screen reader says of it: "3 unread"; empty for none.
  std::string description;

  friend bool operator==(const Badge&, const Badge&) = default;
};

}  // namespace zorvo::platform
