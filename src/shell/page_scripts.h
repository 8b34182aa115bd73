// Scripts the facilities add to every frame, ahead of the page's own.
#pragma once

#include <string_view>

namespace zorvo::shell {

// Takes new-tab link clicks from the page and hands them to the opener.
extern const std::string_view link_interception_script;

// Replaces the page's Notification with one backed by the desktop's
// notification service.
extern const std::string_view notification_script;

}  // namespace zorvo::shell
