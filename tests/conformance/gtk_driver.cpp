// The GTK + WebKitGTK backend on an X display with a window manager. The
// desktop's actions go through the window manager over a connection of the
// driver's own, as a pager or a click on the title bar would send them: GTK
// learns of them only as the desktop tells it.
#include <algorithm>
#include <initializer_list>

#include "driver.h"
#include "platform/gtk/gtk_backend.h"

// Last: Xlib's macros (Status, None, Bool) would rename what comes after.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace zorvo::conformance {
namespace {

// The source indication of a request from a pager: the user's own doing.
constexpr long by_user = 2;

class GtkDriver final : public Driver {
 public:
  GtkDriver() : display_(XOpenDisplay(nullptr)) {}
  ~GtkDriver() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  GtkDriver(const GtkDriver&) = delete;
  GtkDriver& operator=(const GtkDriver&) = delete;

  std::unique_ptr<platform::Backend> make_backend() override {
    static char program[] = "zorvo-conformance-gtk";
    static char* argv[] = {program, nullptr};
    return std::make_unique<gtk::Backend>(1, argv);
  }

  std::optional<std::string> lacks(Ability ability) const override {
    if (ability == Ability::pages || ability == Ability::other_threads) return std::nullopt;
    if (display_ == nullptr) return "no X display";
    return std::nullopt;
  }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout.count()) * 1000;
    while (!done()) {
      if (g_get_monotonic_time() > deadline) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
  }

  bool minimize(platform::Window& window) override {
    XIconifyWindow(display_, xid(window), DefaultScreen(display_));
    XFlush(display_);
    return carried_out(window, GDK_WINDOW_STATE_ICONIFIED, [](const WindowState& s) { return s.minimized; });
  }

  bool maximize(platform::Window& window) override {
    ask_window_manager(window, "_NET_WM_STATE",
                       {1, long(atom("_NET_WM_STATE_MAXIMIZED_VERT")), long(atom("_NET_WM_STATE_MAXIMIZED_HORZ")),
                        by_user});
    return carried_out(window, GDK_WINDOW_STATE_MAXIMIZED, [](const WindowState& s) { return s.maximized; });
  }

  void request_close(platform::Window& window) override {
    ask_window_manager(window, "_NET_CLOSE_WINDOW", {CurrentTime, by_user});
  }

  // ICCCM's WM_STATE tells withdrawn, normal and iconic apart; EWMH's
  // _NET_WM_STATE tells maximized. Both are the window manager's to set.
  WindowState state(platform::Window& window) override {
    const Window id = xid(window);
    if (id == None) return {};
    const auto wm_state = property(id, "WM_STATE", atom("WM_STATE"));
    const long shown_as = wm_state.empty() ? WithdrawnState : wm_state[0];
    const auto net_state = property(id, "_NET_WM_STATE", XA_ATOM);
    const auto has = [&](const char* name) {
      return std::find(net_state.begin(), net_state.end(), long(atom(name))) != net_state.end();
    };
    return {shown_as == NormalState || shown_as == IconicState, shown_as == IconicState,
            has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ")};
  }

 private:
  static GdkWindow* surface(platform::Window& window) {
    return gtk_widget_get_window(GTK_WIDGET(static_cast<gtk::WebWindow&>(window).gtk_window()));
  }
  static Window xid(platform::Window& window) {
    return surface(window) == nullptr ? None : GDK_WINDOW_XID(surface(window));
  }

  // The window manager has set the state, and GTK has read it: what GTK
  // remembers of a window it hides comes from there.
  bool carried_out(platform::Window& window, GdkWindowState told, bool (*shows)(const WindowState&)) {
    return pump_until([&] { return shows(state(window)) && (gdk_window_get_state(surface(window)) & told) != 0; },
                      std::chrono::seconds(5));
  }

  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  std::vector<long> property(Window id, const char* name, Atom type) const {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, id, atom(name), 0, 64, False, type, &actual, &format, &count, &left, &data) ==
            Success &&
        actual == type && format == 32)
      values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data != nullptr) XFree(data);
    return values;
  }

  void ask_window_manager(platform::Window& window, const char* message, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid(window);
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display_);
  }

  Display* display_;
};

const Registration registered{"gtk", [] { return std::make_unique<GtkDriver>(); }};

}  // namespace
}  // namespace zorvo::conformance
