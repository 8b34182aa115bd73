// The program's icons at every scale, in a test program that carries the
// program's resource section: each size asked for is what comes back, and
// where the resource has that size its image is shown as drawn, not
// scaled from another.
#include "platform/win32/window/program_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/png_decode.h"

namespace zorvo::win32 {
namespace {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The icon's colour image, read back as straight RGBA rows top to bottom.
Pixels pixels_of(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  Pixels out{bitmap.bmWidth, bitmap.bmHeight, std::vector<std::uint8_t>(std::size_t(bitmap.bmWidth) * bitmap.bmHeight * 4)};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, UINT(bitmap.bmHeight), out.rgba.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
  return out;
}

image::Image hicolor_image(int size) {
  const std::string side = std::to_string(size) + "x" + std::to_string(size);
  std::ifstream in(std::string(ZORVO_ICONS_DIR) + "/hicolor/" + side + "/apps/ai.zorvo.desktop.png", std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  auto decoded = image::decode_png(png);
  EXPECT_TRUE(decoded) << side;
  return decoded ? *decoded : image::Image{};
}

TEST(ProgramIcon, EveryScaleGetsAnIconOfItsOwnSize) {
  // 100 % to 300 % display scaling: the small and big icon sizes.
  for (int size : {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 256}) {
    Icon icon = load_program_icon(size);
    ASSERT_NE(icon.get(), nullptr) << size;
    const Pixels pixels = pixels_of(icon.get());
    EXPECT_EQ(pixels.width, size);
    EXPECT_EQ(pixels.height, size);
  }
}

TEST(ProgramIcon, TheResourcesOwnSizesAreShownAsDrawn) {
  for (int size : {16, 24, 32, 48, 64}) {
    Icon icon = load_program_icon(size);
    ASSERT_NE(icon.get(), nullptr) << size;
    const image::Image drawn = hicolor_image(size);
    EXPECT_TRUE(pixels_of(icon.get()).rgba == drawn.rgba) << size << " x " << size << " is not the resource's image";
  }
}

TEST(ProgramIcon, SizesFollowTheDpi) {
  EXPECT_EQ(small_icon_size(96), 16);
  EXPECT_EQ(big_icon_size(96), 32);
  EXPECT_EQ(small_icon_size(144), 24);
  EXPECT_EQ(big_icon_size(144), 48);
  EXPECT_EQ(small_icon_size(192), 32);
  EXPECT_EQ(big_icon_size(192), 64);
}

}  // namespace
}  // namespace zorvo::win32
