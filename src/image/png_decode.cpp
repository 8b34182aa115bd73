#include "image/png_decode.h"

#include <algorithm>
#include <array>
#include <string>

#include "image/png_codec.h"

namespace zorvo::image {
namespace {

// An empty IEND chunk with its CRC. Decoders stop reading once they have the
// pixels, so a stream cut off after the image data would pass unnoticed.
constexpr std::array<std::uint8_t, 12> iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

}  // namespace

Error detail::failure(std::string_view why) { return Error{"PNG decoding failed: " + std::string(why)}; }

Result<Image> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() < iend.size() || !std::equal(iend.begin(), iend.end(), png.end() - iend.size())) {
    return detail::failure("the stream does not end with IEND");
  }
  return detail::decode_png_stream(png);
}

}  // namespace zorvo::image
