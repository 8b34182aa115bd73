// What the shell keeps of its windows: each one by its label, and the page
// in it. A backend window runs a script when told and reports its loads;
// when a script may run, and what a refused document gives way to, is
// decided here, the same for every backend.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/page_call.h"
#include "platform/window.h"

namespace zorvo::shell {

// The page of one window: the load the shell last asked for, whether a
// document has committed since, and the scripts waiting for one. A script
// asked for before the window's first commit, or after its page was lost,
// would land in a placeholder document that the load then replaces, or in
// none: it waits for the next commit, and such scripts run in order.
class WindowPage {
 public:
  // The window starts by loading `start`.
  explicit WindowPage(std::string start) : loading_(start), last_load_(std::move(start)) {}

  // `request` with by_shell worked out: the top-level document the shell
  // itself is loading, until that load commits.
  platform::NavigationRequest credited(platform::NavigationRequest request) const;
  // What the backend does with a request the rules gave `verdict`. An
  // allowed top-level commit runs the waiting scripts; a refused one is
  // taken back, and scripts wait for the document it goes back to.
  platform::NavigationAnswer answer(platform::Window& window, const platform::NavigationRequest& request,
                                    platform::NavigationVerdict verdict);
  // Runs `script` in `window` now, or once a document has committed.
  Status evaluate_script(platform::Window& window, std::string_view script);
  // The page was lost; the window loads `replacement` in its place.
  void reload(std::string replacement);

 private:
  std::string loading_;    // the shell's own load until it commits; empty after
  std::string last_load_;  // what a refused first document gives way to
  bool committed_ = false;
  std::vector<std::string> waiting_;
};

// The shell's windows by label, each with its page. A label is taken from
// the moment its window is asked for until the desktop destroys it.
class WindowRegistry {
 public:
  // Takes `label` for a window about to be made, starting at `start`.
  Status reserve(std::string_view label, std::string start);
  // The backend made the window reserved under its label.
  void created(platform::Window& window);
  // Its creation failed: the label is free again.
  void release(std::string_view label);
  // The desktop destroyed it: nothing reaches the object from here on.
  void forget(const platform::Window& window);

  // Null while the window is being made and once it is gone.
  platform::Window* find(std::string_view label) const;
  // The page of a window of the shell's; null for any other.
  WindowPage* page(std::string_view label);

 private:
  struct Entry {
    platform::Window* window = nullptr;
    WindowPage page;
  };
  std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace zorvo::shell
