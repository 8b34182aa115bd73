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

// A zoom key or wheel turn the page left alone; `keep` asks for the level
// the window has.
enum class ZoomChange { keep, in, out, reset };

// What an operation on a window answers once the desktop has destroyed it.
inline constexpr std::string_view window_gone_text = "the window is gone";

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  virtual std::string_view webview_label() const = 0;
  // Makes the window visible without changing its minimized or maximized state.
  virtual Status show() = 0;
  // Takes a minimized window out of the minimized state, back to its size
  // and maximized state from before; does nothing for a window that is not
  // minimized.
  virtual Status restore() = 0;
  // Takes the window off the screen and the taskbar; the page lives on.
  virtual Status hide() = 0;
  // Brings a visible, non-minimized window to the foreground with keyboard
  // focus; does nothing for a hidden or minimized one (a window restored
  // just before counts as restored, whenever the desktop says it is).
  virtual Status focus() = 0;
  // Runs a script in the window's current top-level document, now, after
  // every script asked for before it. The shell holds scripts back until
  // the document meant for them has committed (shell/window_registry.h).
  virtual Status run_script(std::string_view script) = 0;
  // Loads `url` in the top-level document now; the shell has told the page
  // (shell/window_registry.h) that it is its own load.
  virtual Status load(std::string_view url) = 0;
  // Whether the window is the desktop's active window, the one the user's
  // keys go to.
  virtual bool is_active() const = 0;
  // Asks the desktop to draw the user's eye to the window (a flashing
  // taskbar button, an urgent task), or stops asking. The backend reports
  // the window's activation (EventSink::on_window_activated).
  virtual void request_attention(bool asking) = 0;
};

}  // namespace zorvo::platform
