// Who may download, and what a downloaded file is called.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/web_events.h"
#include "url/url.h"

namespace zorvo::shell {

// Only documents of the web app's own origin (`home`'s) may save files.
bool may_download(const platform::DownloadRequest& request, const url::Url& home);

// The longest name made, in bytes: what every desktop file system takes,
// with room for a number and the ending a partial file gets.
inline constexpr std::size_t file_name_limit = 200;

// A name that is one plain file name on every desktop the program runs on:
// no folder part, no control character or character Windows forbids, no
// leading dot or space, no trailing dot or space, no name Windows keeps
// for devices, at most file_name_limit bytes (cut at a character, keeping
// the extension); "download" when nothing is left.
std::string safe_file_name(std::string_view suggested);

// `name` for the first try, then "report (1).pdf", "report (2).pdf", ...
std::string numbered_file_name(std::string_view name, unsigned number);

}  // namespace zorvo::shell
