// The badge's overlay and the tray's mark as the program draws them: the
// count crisp at each DPI, the mark in the icon's corner.
#include "platform/win32/window/taskbar_badge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/window/program_icon.h"
#include "shell/app_badge.h"

namespace zorvo::win32 {
namespace {

struct Counted {
  int red = 0, white = 0, clear = 0;
};

Counted count(const std::vector<std::uint8_t>& rgba) {
  Counted c;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) ++c.clear;
    else if (rgba[i] > 200 && rgba[i + 1] > 200 && rgba[i + 2] > 200) ++c.white;
    else if (rgba[i] > 180 && rgba[i + 1] < 80 && rgba[i + 2] < 80) ++c.red;
  }
  return c;
}

TEST(TaskbarBadge, TheOverlayIsSixteenLogicalPixelsWithItsTextInsideTheDisc) {
  for (const UINT dpi : {96u, 120u, 144u, 192u}) {
    const int size = overlay_size(dpi);
    EXPECT_EQ(size, static_cast<int>(16 * dpi / 96)) << dpi;
    for (const auto count_shown : {std::uint64_t{3}, std::uint64_t{42}, std::uint64_t{1000}}) {
      const auto badge = shell::badge_of(count_shown);
      const auto rgba = overlay_pixels(badge, size);
      ASSERT_EQ(rgba.size(), std::size_t(size) * size * 4);
      const Counted c = count(rgba);
      SCOPED_TRACE(badge.text + " at " + std::to_string(dpi));
      // The disc fills most of the square, its corners stay clear.
      EXPECT_EQ(rgba[3], 0);
      EXPECT_GT(c.red, size * size / 3);
      // The text is there, and more of it at a higher DPI.
      EXPECT_GT(c.white, size / 2);
      // No text pixel outside the disc.
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
          if (dx * dx + dy * dy > (size / 2.0 + 1) * (size / 2.0 + 1)) {
            EXPECT_EQ(rgba[(std::size_t(y) * size + x) * 4 + 3], 0) << x << "," << y;
          }
        }
    }
  }
  // Drawn for the DPI, not scaled: twice the pixels carry more text.
  const auto three = shell::badge_of(3);
  EXPECT_GT(count(overlay_pixels(three, overlay_size(192))).white, 2 * count(overlay_pixels(three, 16)).white);
}

TEST(TaskbarBadge, AMarkIsADiscWithoutText) {
  const Counted c = count(overlay_pixels(shell::badge_of(std::nullopt), 24));
  EXPECT_EQ(c.white, 0);
  EXPECT_GT(c.red, 24 * 24 / 2);
}

TEST(TaskbarBadge, TheMarkedTrayIconHasTheDotInItsTopRightCorner) {
  const Icon plain = load_program_icon(32);
  ASSERT_NE(plain.get(), nullptr);
  const Icon marked = marked_icon(plain.get());
  ASSERT_NE(marked.get(), nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(marked.get(), &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 32);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = 32;
  format.bmiHeader.biHeight = -32;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(32 * 32 * 4);
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, bgra.data(), &format, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  const auto at = [&](int x, int y) { return &bgra[(std::size_t(y) * 32 + x) * 4]; };
  // Red near the top-right corner, opaque; the bottom-left is the icon's own.
  const std::uint8_t* dot = at(32 - 10, 9);
  EXPECT_GT(dot[2], 180);
  EXPECT_LT(dot[1], 80);
  EXPECT_EQ(dot[3], 255);
}

}  // namespace
}  // namespace zorvo::win32
