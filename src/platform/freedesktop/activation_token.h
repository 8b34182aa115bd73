// Activation tokens: what a desktop hands a program it starts, or a
// notification it clicked, to raise a window with (a Wayland xdg-activation
// token from XDG_ACTIVATION_TOKEN, an X11 startup id from
// DESKTOP_STARTUP_ID).
#pragma once

#include <cstddef>
#include <string_view>

namespace zorvo::freedesktop {

inline constexpr std::size_t activation_token_limit = 1024;

// Printable ASCII without spaces, 1 to activation_token_limit bytes: what
// either kind of token is. Anything else is not passed on to the toolkit.
constexpr bool is_activation_token(std::string_view token) {
  if (token.empty() || token.size() > activation_token_limit) return false;
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace zorvo::freedesktop
