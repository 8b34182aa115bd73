// What the user sees when the program cannot run for want of the web-view
// runtime: shown before any window of the program exists.
#pragma once

namespace zorvo::win32 {

// A modal task dialog, "Error", with the error icon, an OK button and a
// link to the runtime's download page, which opens in the default browser.
// Returns when the user has closed it. Needs COM on the calling thread.
void show_runtime_missing_dialog();

}  // namespace zorvo::win32
