// The GTK suite's program: browsing data in a home of its own, and a window
// manager on the display, since minimizing, maximizing and close requests
// are the window manager's to carry out. One already running is used;
// otherwise openbox is started for the run and ended after it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

// Last: Xlib's macros (None, Bool) would rename what comes after.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool window_manager_running(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &left, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// The pid of the window manager started here; 0 when one was running already.
GPid have_window_manager() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  GPid pid = 0;
  if (!window_manager_running(display)) {
    char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid, &error)) {
      std::fprintf(stderr, "cannot start openbox: %s\n", error->message);
      g_error_free(error);
      std::exit(2);
    }
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!window_manager_running(display)) {
      if (g_get_monotonic_time() > deadline) {
        std::fprintf(stderr, "openbox did not take over the display\n");
        std::exit(2);
      }
      g_usleep(20000);
    }
  }
  XCloseDisplay(display);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_autofree char* home = g_dir_make_tmp("zorvo-conformance-XXXXXX", nullptr);
  const std::filesystem::path root(home);
  g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (root / "cache").c_str(), TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  const GPid window_manager = have_window_manager();
  const int status = RUN_ALL_TESTS();
  if (window_manager != 0) {
    kill(window_manager, SIGTERM);
    waitpid(window_manager, nullptr, 0);
    g_spawn_close_pid(window_manager);
  }
  std::filesystem::remove_all(root);
  return status;
}
