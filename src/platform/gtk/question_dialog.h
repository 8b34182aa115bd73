// A yes-or-no question about a window, in a dialog of the program's own.
#pragma once

#include <functional>
#include <string_view>

#include <gtk/gtk.h>

namespace zorvo::gtk {

// Modal over `parent`, with "Allow" and "Deny"; Escape and closing the
// dialog deny, and nothing is chosen by a stray Return. `answer` runs once,
// unless the parent goes first and takes the dialog with it.
void ask_allow_or_deny(GtkWindow* parent, std::string_view title, std::string_view question,
                       std::function<void(bool allowed)> answer);

}  // namespace zorvo::gtk
