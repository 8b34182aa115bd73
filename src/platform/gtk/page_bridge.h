// The UI-process half of the page bridge: turns the web extension's message
// into a page call whose reply goes back to the calling frame's promise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/page_call.h"

namespace zorvo::gtk {

// Nothing when the message is not a bridge call.
std::optional<platform::PageCall> page_call_from_message(WebKitUserMessage* message, std::string_view label);
// The address the top document is about to load, when the message says one.
std::optional<std::string> top_navigation_from_message(WebKitUserMessage* message);

}  // namespace zorvo::gtk
