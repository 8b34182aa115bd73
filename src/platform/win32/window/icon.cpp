/*
 * Builds a Win32 icon from a top-down RGBA image: a 32-bit colour bitmap and an all-zero mask go
 * to CreateIconIndirect, and Icon owns the resulting handle.
 */
#include "platform/win32/window/icon.h"

#include <utility>
#include <vector>

#include "platform/win32/loop/system_error.h"

namespace zorvo::win32 {

// Swapping hands this object's old handle to other, whose destructor releases it.
Icon& Icon::operator=(Icon&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

Icon::~Icon() {
  if (handle_ != nullptr) DestroyIcon(handle_);
}

Result<Icon> icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  // The buffer must hold exactly four bytes per pixel, so 16 by 16 needs 1024 bytes.
  if (width == 0 || height == 0 || width > 1024 || height > 1024 || rgba.size() != std::size_t(width) * height * 4)
    return Error{"the icon image has no valid size"};
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(width);
  header.bV5Height = -static_cast<LONG>(height);  // top-down rows, as decoded
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                    nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return last_error("cannot create the icon bitmap");
  auto* out = static_cast<std::uint8_t*>(bits);
  // The masks put blue in the lowest byte, so each pixel is stored B, G, R, A, with red and blue
  // trading places.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i + 0] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i + 0];
    out[i + 3] = rgba[i + 3];
  }
  // The alpha channel decides; the mask only has to exist (all zero: rows
  // of whole 16-bit words).
  const std::vector<std::uint8_t> mask_bits(std::size_t((width + 15) / 16) * 2 * height, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, mask_bits.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // Read before DeleteObject, which could overwrite the last error.
  const DWORD error = GetLastError();
  if (mask != nullptr) DeleteObject(mask);
  // The icon keeps its own copies, so both bitmaps are freed on success too.
  DeleteObject(colour);
  if (icon == nullptr) return Error{"cannot create the icon: " + system_error_text(error)};
  return Icon(icon);
}

}  // namespace zorvo::win32
