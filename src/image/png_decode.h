// Decoding of PNG streams into 8-bit RGBA pixels, for images the program
// carries as PNG (the tray image) and for checking the shipped icon files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace zorvo::image {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // red, green, blue, alpha; rows top to bottom
};

// Any valid PNG (any colour type, bit depth or interlacing) comes back as
// 8-bit RGBA. A malformed, truncated or oversized stream is an error.
Result<Image> decode_png(std::span<const std::uint8_t> png);

}  // namespace zorvo::image
