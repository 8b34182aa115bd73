// The web engine's downloads, carried to the shell: which window's document
// started one, from where, under what suggested name; where to write it;
// and how it ended.
#pragma once

#include <webkit2/webkit2.h>

namespace zorvo::gtk {

class Backend;

// For the context's life; the backend outlives it.
void watch_downloads(WebKitWebContext* context, Backend& backend);

}  // namespace zorvo::gtk
