/*
 * Tests two choices by tables of inputs and expected results. One is the activation token chosen
 * for X11 or Wayland from an activation token and a startup id. The other is whether Wayland is
 * chosen from the GDK backend list and the Wayland display.
 */
#include "platform/freedesktop/activation_token.h"

#include <gtest/gtest.h>

namespace {

using zorvo::freedesktop::chooses_wayland;
using zorvo::freedesktop::chosen_activation_token;

// X11 takes the startup id, whose time the window manager judges; Wayland
// the activation token; either falls back on the other, never on one that
// is no token.
TEST(ActivationToken, EachDisplayTakesItsOwnKindFirst) {
  struct Case {
    const char* activation_token;
    const char* startup_id;
    const char* x11;
    const char* wayland;
  };
  // Each row gives the two inputs, then the expected result on X11 and on Wayland. A value holding
  // a control byte is passed over for the other one, and two empty inputs give an empty result.
  const Case cases[] = {
      {"stale-wayland-token", "kwin-fresh_TIME1234", "kwin-fresh_TIME1234", "stale-wayland-token"},
      {"", "glib token as id", "glib token as id", "glib token as id"},
      {"wayland-token", "", "wayland-token", "wayland-token"},
      {"bad\ntoken", "id_TIME5", "id_TIME5", "id_TIME5"},
      {"wayland-token", "bad\x01id", "wayland-token", "wayland-token"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chosen_activation_token(c.activation_token, c.startup_id, false), c.x11) << c.activation_token;
    EXPECT_EQ(chosen_activation_token(c.activation_token, c.startup_id, true), c.wayland) << c.activation_token;
  }
}

TEST(ActivationToken, ASecondStartTellsTheSessionsDisplayAsGtkWouldChoose) {
  struct Case {
    const char* gdk_backend;
    const char* wayland_display;
    bool wayland;
  };
  // A null pointer stands for an unset variable, and an empty display counts as unset. Entries in
  // the backend list are tried in order, spaces around them are tolerated, and an entry that
  // cannot be used leads to the next.
  const Case cases[] = {
      {nullptr, nullptr, false},        {nullptr, "wayland-0", true},     {nullptr, "", false},
      {"x11", "wayland-0", false},      {"wayland", "wayland-0", true},   {"x11,wayland", "wayland-0", false},
      {"wayland,x11", nullptr, false},  {" wayland ,x11", "w", true},     {"*", "wayland-0", true},
      {"broadway,x11", "wayland-0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooses_wayland(c.gdk_backend, c.wayland_display), c.wayland)
        << (c.gdk_backend ? c.gdk_backend : "(unset)") << " / " << (c.wayland_display ? c.wayland_display : "(unset)");
}

}  // namespace
