// Scripts the shell puts into every document, ahead of the page's own.
#pragma once

#include <string>
#include <string_view>

#include "platform/backend.h"

namespace zorvo::shell {

// A function of the backend's transport (see platform/page_call.h) that
// defines window.zorvoBridge: invoke(command, args) sends the call and
// settles its promise with the reply.
extern const std::string_view bridge_script;

// Takes new-tab requests from the page (links, forms, window.open) and
// hands them to the opener, so they are judged by the document that made
// them.
extern const std::string_view link_interception_script;

// Replaces the page's Notification with one backed by the desktop's
// notification service, whose permission starts as `permission`; the
// Permissions API tells the same.
std::string notification_page_script(platform::NotificationPermission permission);

// A function of the origins that may set the app badge (a JavaScript array
// of serialised origins) that defines navigator.setAppBadge and
// clearAppBadge in their top-level documents, and removes them elsewhere.
extern const std::string_view app_badge_script;

}  // namespace zorvo::shell
