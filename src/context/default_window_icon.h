// The default icon of the program's windows: the logo mark at 32 x 32, the
// same pixels as the first image of the executable's icon resource.
#pragma once

#include <array>
#include <cstdint>

namespace zorvo::context {

inline constexpr std::uint32_t default_window_icon_width = 32;
inline constexpr std::uint32_t default_window_icon_height = 32;

// RGBA, 4 bytes a pixel, rows top to bottom; fully opaque.
extern const std::array<std::uint8_t, 4096> default_window_icon_rgba;

}  // namespace zorvo::context
