// What the conformance suite needs of one backend beyond platform::Backend:
// how to make it, how to let its events run outside the event loop, and what
// a desktop does to its windows on a user's behalf. A driver is the only
// backend-specific piece; the suite itself talks to platform::Backend alone.
//
// A driver file defines a Driver subclass and registers it once, at
// namespace scope:
//
//     const conformance::Registration registered{"gtk", [] { return std::make_unique<GtkDriver>(); }};
//
// and is linked into a test program with the suite's sources. Every test
// makes a fresh driver, then one backend from it, on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace zorvo::conformance {

// Groups of behaviours that a backend may have no means to show. A test
// that needs one the driver lacks is skipped with the driver's reason.
enum class Ability {
  pages,           // it loads the suite's pages and runs their scripts and bridge calls
  other_threads,   // post_to_main and on_main_thread work from any thread
  close_requests,  // the desktop can ask to close a window (a user's close button)
  minimize,        // the desktop can minimize a window
  maximize,        // the desktop can maximize a window
};

// A window as the desktop shows it, not as the backend remembers it.
struct WindowState {
  bool shown = false;  // on the desktop: on screen or minimized to the taskbar
  bool minimized = false;
  bool maximized = false;
};

class Driver {
 public:
  virtual ~Driver() = default;

  // A backend not yet started. The driver may keep a pointer to it: it
  // outlives every later call to this driver but the destructor.
  virtual std::unique_ptr<platform::Backend> make_backend() = 0;
  // Why the backend cannot show `ability`; nothing when it can.
  virtual std::optional<std::string> lacks(Ability ability) const = 0;

  // Dispatches the backend's events and posted tasks until `done` holds;
  // false once `timeout` has passed without. Called on the main thread,
  // outside run_event_loop.
  virtual bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // Asks the desktop, as a user would, to minimize or maximize a window of
  // the backend; true once the desktop has done so and the backend has been
  // told, false when that did not happen within a few seconds.
  virtual bool minimize(platform::Window& window) = 0;
  virtual bool maximize(platform::Window& window) = 0;
  // Asks the desktop, as a user's click on the close button would, to close
  // the window; returns once the request is sent.
  virtual void request_close(platform::Window& window) = 0;
  virtual WindowState state(platform::Window& window) = 0;
};

using MakeDriver = std::function<std::unique_ptr<Driver>()>;

struct NamedDriver {
  std::string name;  // the test name's suffix: letters, digits and '_'
  MakeDriver make;
};

// Adds a driver to the program's list; every test of the suite runs with
// each registered driver.
struct Registration {
  Registration(std::string name, MakeDriver make);
};

const std::vector<NamedDriver>& registered_drivers();

}  // namespace zorvo::conformance
