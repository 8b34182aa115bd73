// The tray icon's image as a PNG stream (32 x 32 RGBA, one IDAT), decoded
// when the tray icon is created. It shows the same pixels as the default
// window icon.
#pragma once

#include <cstdint>
#include <span>

namespace zorvo::tray {

extern const std::span<const std::uint8_t> tray_image_png;

}  // namespace zorvo::tray
