// Painting the app badge's marks over RGBA images: the dot a tray icon
// carries while the app has a badge (red with a white rim, in the icon's
// top-right corner, where badges sit), and the discs an overlay is made of.
#pragma once

#include <cstdint>
#include <vector>

namespace zorvo::image {

struct Colour {
  std::uint8_t r, g, b;
};

inline constexpr Colour badge_red{220, 38, 38};
inline constexpr Colour badge_white{255, 255, 255};

// Source-over of an opaque colour covering `coverage` (0 to 1) of one
// straight-alpha RGBA pixel.
void blend(std::uint8_t* pixel, Colour colour, double coverage);

// A disc with smoothed edges over an image of `width` × `height` pixels.
void paint_disc(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, double centre_x,
                double centre_y, double radius, Colour colour);

// Paints the tray's mark over the image.
void draw_badge_mark(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);

}  // namespace zorvo::image
