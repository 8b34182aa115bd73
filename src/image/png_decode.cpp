#include "image/png_decode.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace zorvo::image {
namespace {

// Larger images than this are never ours; refusing them keeps a forged
// header from making us allocate gigabytes.
constexpr std::uint32_t max_side = 8192;

// An empty IEND chunk with its CRC. libpng stops reading once it has the
// pixels, so a stream cut off after the image data would pass unnoticed.
constexpr std::array<std::uint8_t, 12> iend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

Error failure(std::string_view why) { return Error{"PNG decoding failed: " + std::string(why)}; }

// Hands back libpng's message and releases what it held for the image.
Error failure(png_image& image) {
  Error error = failure(image.message);
  png_image_free(&image);
  return error;
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() < iend.size() || !std::equal(iend.begin(), iend.end(), png.end() - iend.size())) {
    return failure("the stream does not end with IEND");
  }
  // libpng's simplified API keeps its setjmp/longjmp error handling inside
  // the library, so no longjmp ever crosses our frames.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return failure(image);
  if (image.width > max_side || image.height > max_side) {
    png_image_free(&image);
    return failure("image larger than " + std::to_string(max_side) + " pixels a side");
  }
  image.format = PNG_FORMAT_RGBA;
  Image result{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr) == 0) return failure(image);
  return result;
}

}  // namespace zorvo::image
