// The shell's own pages, served from its asset origin with the content
// security policy; everything else the window shows comes from the web app.
#pragma once

#include <string_view>

#include "context/app_context.h"

namespace zorvo::context {

// Shown in place of the web app when its page keeps ending with the web
// engine's process; its button loads the web app's address again.
inline constexpr std::string_view page_lost_path = "page-lost.html";

}  // namespace zorvo::context
