/*
 * Checks activation tokens, chooses which of the two environment values to raise a window with,
 * and works out from GDK_BACKEND and WAYLAND_DISPLAY whether GTK will pick Wayland.
 */
#include "platform/freedesktop/activation_token.h"

#include <glib.h>

#include <string>

namespace zorvo::freedesktop {

bool is_activation_token(std::string_view token) {
  // Both an empty token and one of 1025 bytes are rejected.
  if (token.empty() || token.size() > activation_token_limit) return false;
  if (!g_utf8_validate(token.data(), gssize(token.size()), nullptr)) return false;
  for (unsigned char c : token)
    if (c < ' ' || c == 0x7f) return false;
  return true;
}

std::string_view chosen_activation_token(std::string_view activation_token, std::string_view startup_id,
                                         bool wayland) {
  // With wayland set, an invalid activation_token and a valid startup_id, the startup_id is
  // returned. When neither is valid, the result is empty.
  const std::string_view first = wayland ? activation_token : startup_id;
  const std::string_view second = wayland ? startup_id : activation_token;
  if (is_activation_token(first)) return first;
  return is_activation_token(second) ? second : std::string_view{};
}

bool chooses_wayland(const char* gdk_backend, const char* wayland_display) {
  const bool display = wayland_display != nullptr && *wayland_display != '\0';
  if (gdk_backend == nullptr || *gdk_backend == '\0') return display;
  // A list in order of preference; "*" is any, the toolkit's own order.
  g_auto(GStrv) choices = g_strsplit(gdk_backend, ",", -1);
  // "x11,wayland" stops at x11 and gives false. "wayland,*" without a display skips wayland and
  // lets "*" decide, which gives false. Names are stripped, so " wayland " matches, and unknown
  // names are skipped. A list that runs out gives false.
  for (char** choice = choices; *choice != nullptr; ++choice) {
    const std::string name = g_strstrip(*choice);
    if (name == "wayland" && display) return true;
    if (name == "x11") return false;
    if (name == "*") return display;
  }
  return false;
}

}  // namespace zorvo::freedesktop
