// The library half of PNG decoding, one implementation per platform:
// libpng on Linux, the Windows Imaging Component on Windows.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "image/png_decode.h"

namespace zorvo::image::detail {

// Larger images than this are never ours; refusing them keeps a forged
// header from making us allocate gigabytes.
inline constexpr std::uint32_t max_side = 8192;

// Decodes a stream that ends with an IEND chunk; refuses images larger than
// max_side a side before allocating their pixels.
Result<Image> decode_png_stream(std::span<const std::uint8_t> png);

Error failure(std::string_view why);

}  // namespace zorvo::image::detail
