// The tray icon's image as PNG streams (RGBA, one IDAT each), decoded when
// the tray icon is created: 32 x 32, the same pixels as the default window
// icon, and the hicolor theme's renders at the other sizes trays draw.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zorvo::tray {

extern const std::span<const std::uint8_t> tray_image_png;
// 16, 22, 24 and 48 pixels square.
extern const std::array<std::span<const std::uint8_t>, 4> tray_image_other_pngs;

}  // namespace zorvo::tray
