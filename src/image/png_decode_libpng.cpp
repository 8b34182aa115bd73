#include <png.h>

#include <string>

#include "image/png_codec.h"

namespace zorvo::image::detail {
namespace {

// Hands back libpng's message and releases what it held for the image.
Error libpng_failure(png_image& image) {
  Error error = failure(image.message);
  png_image_free(&image);
  return error;
}

}  // namespace

Result<Image> decode_png_stream(std::span<const std::uint8_t> png) {
  // libpng's simplified API keeps its setjmp/longjmp error handling inside
  // the library, so no longjmp ever crosses our frames.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return libpng_failure(image);
  if (image.width > max_side || image.height > max_side) {
    png_image_free(&image);
    return failure("image larger than " + std::to_string(max_side) + " pixels a side");
  }
  image.format = PNG_FORMAT_RGBA;
  Image result{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr) == 0) return libpng_failure(image);
  return result;
}

}  // namespace zorvo::image::detail
