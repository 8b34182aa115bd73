// A native window holding one web view, as a backend provides it.
#pragma once

#include <string_view>

#include "base/result.h"

namespace zorvo::platform {

struct WindowEvent {
  enum class Kind { close_requested, other };
  Kind kind = Kind::other;
  bool close_vetoed = false;
  // Only meaningful while a close-request event is being handled: the window
  // is then neither closed nor destroyed.
  void veto_close() { close_vetoed = true; }
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  virtual std::string_view webview_label() const = 0;
  // Makes the window visible without changing its minimized or maximized state.
  virtual Status show() = 0;
  // Takes the window off the screen and the taskbar; the page lives on.
  virtual Status hide() = 0;
  // Brings a visible, non-minimized window to the foreground with keyboard
  // focus; does nothing for a hidden or minimized one.
  virtual Status focus() = 0;
  // Runs a script in the page, after every script requested before it. A
  // script requested before the first page has been committed waits for it,
  // so it never runs in a placeholder document that the load then replaces.
  virtual Status evaluate_script(std::string_view script) = 0;
  // Loads `url` in the top-level document as the shell's own load (by_shell
  // in its navigation requests); scripts asked for from now on wait for it
  // to commit.
  virtual Status load(std::string_view url) = 0;
};

}  // namespace zorvo::platform
