// The shell's own pages, served from its asset origin with the content
// security policy; everything else the window shows comes from the web app.
#pragma once

#include <string_view>

#include "context/app_context.h"

namespace zorvo::context {

// Shown in place of the web app when its page keeps ending with the web
// engine's process; its button loads the web app's address again.
inline constexpr std::string_view page_lost_path = "page-lost.html";

// Shown in place of the web app when its service cannot be reached, or not
// over a secure connection. The shell tries again by itself; the page's
// button asks for a try at once with the one command the page calls.
inline constexpr std::string_view cannot_reach_path = "cannot-reach.html";
inline constexpr std::string_view not_secure_path = "not-secure.html";
inline constexpr std::string_view try_again_command = "try_again";

}  // namespace zorvo::context
