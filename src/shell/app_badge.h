// The app badge a page sets with navigator.setAppBadge: what it reads, and
// which calls set it. It lives for the run and is cleared at quit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/capabilities.h"
#include "platform/badge.h"

namespace zorvo::shell {

// The command behind setAppBadge and clearAppBadge: {"count": n} sets a
// count (0 clears), {} sets a mark without one.
inline constexpr std::string_view set_badge_command = "plugin:window|set_badge_count";

// The largest count a page can give: the standard's [EnforceRange]
// unsigned long long stops at 2^53 - 1, the last integer a JavaScript
// number holds exactly.
inline constexpr std::uint64_t largest_badge_count = (std::uint64_t{1} << 53) - 1;

// Counts beyond this read as "99+".
inline constexpr std::uint64_t largest_count_shown = 99;

// The badge for a count (0: none), or a mark when there is no count.
platform::Badge badge_of(std::optional<std::uint64_t> count);

// The badge a call's JSON arguments ask for; an error text for arguments
// no page script sends (a count that is no whole number in range).
Result<platform::Badge> badge_of_arguments(std::string_view json);

// The web origins whose pages the table lets set the badge, serialised
// ("https://host:port"): the documents that get the Badging API.
std::vector<std::string> badge_origins(const context::GrantTable& table);

// The page script that gives those origins of the built-in grants the API
// (page_scripts.h), for the life of the process, as scripts handed to a
// backend must be.
std::string_view app_badge_init_script();

// Whether the tray icon carries the mark: while there is a badge, and, on a
// desktop that shows the badge only on a shown window's taskbar button,
// while that window is hidden.
bool tray_marked(const platform::Badge& badge, bool badge_needs_shown_window, bool window_shown);

}  // namespace zorvo::shell
