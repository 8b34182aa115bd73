/*
 * Paints smoothed discs into straight-alpha RGBA buffers, four bytes a pixel in rows, by blending
 * an opaque colour into each pixel in proportion to how much of it the disc covers. The badge mark
 * is two such discs on one centre: a white one, then a red one a rim smaller over it, which leaves
 * a white ring.
 */
#include "image/badge_mark.h"

#include <algorithm>
#include <cmath>

namespace zorvo::image {

void blend(std::uint8_t* pixel, Colour colour, double coverage) {
  // Zero coverage leaves the pixel alone; this also keeps `out` above zero over a fully
  // transparent pixel.
  if (coverage <= 0) return;
  // Over a transparent pixel `out` equals coverage, so the channels become the colour itself.
  const double below = pixel[3] / 255.0, out = coverage + below * (1 - coverage);
  const double channels[] = {double(colour.r), double(colour.g), double(colour.b)};
  for (int c = 0; c < 3; ++c)
    pixel[c] = static_cast<std::uint8_t>(std::lround((channels[c] * coverage + pixel[c] * below * (1 - coverage)) / out));
  pixel[3] = static_cast<std::uint8_t>(std::lround(out * 255));
}

void paint_disc(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height, double centre_x,
                double centre_y, double radius, Colour colour) {
  // A buffer too small for the given size is left unpainted.
  if (rgba.size() < std::size_t{width} * height * 4) return;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // A pixel's coverage, with one pixel of smoothing at the edge.
      const double inside = radius - std::hypot(x + 0.5 - centre_x, y + 0.5 - centre_y) + 0.5;
      blend(&rgba[(std::size_t{y} * width + x) * 4], colour, std::clamp(inside, 0.0, 1.0));
    }
}

void draw_badge_mark(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
  const double size = std::min(width, height);
  const double radius = size * 0.25, rim = std::max(1.0, size / 16);
  // For 32 × 32: radius 8, rim 2, centre (22, 10), so the outer disc touches the top and right
  // edges.
  const double x = width - radius - rim, y = radius + rim;
  paint_disc(rgba, width, height, x, y, radius + rim, badge_white);
  paint_disc(rgba, width, height, x, y, radius, badge_red);
}

}  // namespace zorvo::image
