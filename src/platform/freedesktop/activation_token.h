// Activation tokens: what a desktop hands a program it starts, or a
// notification or tray icon it clicked, to raise a window with (a Wayland
// xdg-activation token from XDG_ACTIVATION_TOKEN, an X11 startup id from
// DESKTOP_STARTUP_ID).
#pragma once

#include <cstddef>
#include <string_view>

namespace zorvo::freedesktop {

inline constexpr std::size_t activation_token_limit = 1024;

// UTF-8 text without control characters, 1 to activation_token_limit
// bytes: what the startup-notification protocol lets an id be (it quotes
// spaces in its messages), and an opaque xdg-activation token too. Anything
// else is not passed on to the toolkit.
bool is_activation_token(std::string_view token);

// Which of a start's two variables the window is raised with, each only
// when it is a token at all. A Wayland compositor honours its activation
// token, which GLib also passes as the startup id; an X11 window manager
// judges the startup id by the time in its "_TIME<n>" suffix, which a
// Wayland token left in the environment by an earlier launch lacks.
std::string_view chosen_activation_token(std::string_view activation_token, std::string_view startup_id,
                                         bool wayland);

// Whether a program started with this environment gets a Wayland display
// from GTK: GDK_BACKEND's first choice, else Wayland wherever
// WAYLAND_DISPLAY names one. Null stands for an unset variable.
bool chooses_wayland(const char* gdk_backend, const char* wayland_display);

}  // namespace zorvo::freedesktop
