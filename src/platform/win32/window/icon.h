// Icons made from decoded RGBA pixels (the default window icon, the tray
// image).
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "base/result.h"

namespace zorvo::win32 {

// An icon owning its handle.
class Icon {
 public:
  Icon() = default;
  explicit Icon(HICON handle) : handle_(handle) {}
  Icon(Icon&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Icon& operator=(Icon&& other) noexcept;
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;
  ~Icon();
  HICON get() const { return handle_; }

 private:
  HICON handle_ = nullptr;
};

// `rgba` holds 4 bytes a pixel, rows top to bottom, straight alpha.
Result<Icon> icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace zorvo::win32
