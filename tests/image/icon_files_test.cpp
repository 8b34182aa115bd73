// Checks the committed icon files: every PNG is a plain opaque RGBA stream
// of the size its name promises, and the containers and built-in images
// hold exactly those streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "context/default_window_icon.h"
#include "image/png_decode.h"
#include "tray/tray_image.h"

namespace zorvo::image {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const fs::path icons_dir = ZORVO_ICONS_DIR;

// Reads the whole file; a missing file yields an empty vector.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Big-endian, as PNG and ICNS store lengths. at() throws past the end instead of reading beyond
// it.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
         std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}
// Little-endian, as ICO headers are stored.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b.at(at) | std::uint32_t{b.at(at + 1)} << 8; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
Bytes slice(const Bytes& b, std::size_t at, std::size_t length) {
  // Records a test failure when the range runs past the end.
  EXPECT_LE(at + length, b.size());
  return Bytes(b.begin() + at, b.begin() + at + length);
}

Bytes hicolor(int size) {
  const std::string side = std::to_string(size) + "x" + std::to_string(size);
  return read_file(icons_dir / "hicolor" / side / "apps" / "ai.zorvo.desktop.png");
}

// The side length each PNG file's name promises.
std::map<fs::path, std::uint32_t> committed_pngs() {
  std::map<fs::path, std::uint32_t> sides;
  // The backreference requires both numbers to be equal, so "32x32" matches and "32x16" does not.
  const std::regex sized(R"((\d+)x\1)");
  for (const auto& entry : fs::recursive_directory_iterator(icons_dir)) {
    if (entry.path().extension() != ".png") continue;
    // Files in the hicolor tree all share one name, so their size comes from the directory two
    // levels up, for example "48x48".
    const fs::path name = entry.path().filename() == "ai.zorvo.desktop.png"
                              ? entry.path().parent_path().parent_path().filename()
                              : entry.path().stem();
    std::smatch match;
    const std::string text = name.string();
    if (!std::regex_search(text, match, sized)) {
      ADD_FAILURE() << entry.path() << " does not name its size";
      continue;
    }
    std::uint32_t side = std::stoul(match[1]);
    // "128x128@2x" is a 256-pixel image.
    if (text.ends_with("@2x")) side *= 2;
    sides[entry.path()] = side;
  }
  return sides;
}

TEST(IconFiles, EveryPngIsOneOpaqueRgbaStream) {
  const auto pngs = committed_pngs();
  ASSERT_EQ(pngs.size(), 12u) << "icons/ holds three named PNGs and nine hicolor sizes";
  for (const auto& [path, side] : pngs) {
    SCOPED_TRACE(path.string());
    const Bytes png = read_file(path);
    // The fixed eight-byte PNG signature.
    ASSERT_EQ(slice(png, 0, 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    std::vector<std::string> kinds;
    std::size_t at = 8;
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the 12 added
    // to the length. The CRC is not checked.
    while (at + 12 <= png.size()) {
      const std::uint32_t length = be32(png, at);
      const Bytes kind = slice(png, at + 4, 4);
      kinds.emplace_back(kind.begin(), kind.end());
      if (kinds.back() == "IHDR") {
        ASSERT_EQ(length, 13u);
        EXPECT_EQ(be32(png, at + 8), side);
        EXPECT_EQ(be32(png, at + 12), side);
        // Bit depth 8 with colour type 6 (RGBA), then compression, filter and interlace all zero.
        EXPECT_EQ(slice(png, at + 16, 5), (Bytes{8, 6, 0, 0, 0})) << "depth, colour type, methods, interlace";
      }
      at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
    // Exactly these three chunks in order, so the image data lies in a single IDAT.
    EXPECT_EQ(kinds, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    const auto decoded = decode_png(png);
    ASSERT_TRUE(decoded) << decoded.error().text;
    // Every fourth byte from index 3 is alpha.
    for (std::size_t i = 3; i < decoded->rgba.size(); i += 4) ASSERT_EQ(decoded->rgba[i], 255) << "pixel " << i / 4;
  }
}

TEST(IconFiles, NamedFilesAreTheHicolorRenders) {
  EXPECT_EQ(read_file(icons_dir / "32x32.png"), hicolor(32));
  EXPECT_EQ(read_file(icons_dir / "128x128.png"), hicolor(128));
  EXPECT_EQ(read_file(icons_dir / "128x128@2x.png"), hicolor(256));
}

TEST(IconFiles, BuiltInImagesShowThe32PixelIcon) {
  const Bytes png = read_file(icons_dir / "32x32.png");
  EXPECT_EQ(Bytes(tray::tray_image_png.begin(), tray::tray_image_png.end()), png);
  const auto decoded = decode_png(png);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->rgba, Bytes(context::default_window_icon_rgba.begin(),
                                 context::default_window_icon_rgba.end()));
}

TEST(IconFiles, BuiltInTrayImagesAreTheHicolorRenders) {
  const int sizes[] = {16, 22, 24, 48};
  ASSERT_EQ(std::size(sizes), tray::tray_image_other_pngs.size());
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    EXPECT_EQ(Bytes(tray::tray_image_other_pngs[i].begin(), tray::tray_image_other_pngs[i].end()), hicolor(sizes[i]))
        << sizes[i];
}

TEST(IconFiles, IcoHoldsTheResourceImagesInOrder) {
  const Bytes ico = read_file(icons_dir / "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(ico, 0), 0u);
  // Reserved field 0 and type 1, which marks an icon file, then the image count.
  EXPECT_EQ(le16(ico, 2), 1u);
  const int sides[] = {32, 16, 24, 48, 64, 256};
  ASSERT_EQ(le16(ico, 4), std::size(sides));
  // Images start after the 6-byte header and one 16-byte entry per image. Each offset must equal
  // the running end, so the images lie back to back in directory order.
  std::size_t end = 6 + 16 * std::size(sides);
  for (std::size_t i = 0; i < std::size(sides); ++i) {
    SCOPED_TRACE(sides[i]);
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(ico.at(entry), sides[i] % 256) << "a side of 256 is stored as 0";
    EXPECT_EQ(ico.at(entry + 1), sides[i] % 256);
    EXPECT_EQ(slice(ico, entry + 2, 2), (Bytes{0, 0})) << "colour count, reserved";
    EXPECT_EQ(le16(ico, entry + 4), 1u) << "planes";
    EXPECT_EQ(le16(ico, entry + 6), 32u) << "bits per pixel";
    const Bytes expected = hicolor(sides[i]);
    ASSERT_EQ(le32(ico, entry + 8), expected.size());
    EXPECT_EQ(le32(ico, entry + 12), end);
    EXPECT_EQ(slice(ico, le32(ico, entry + 12), expected.size()), expected);
    end += expected.size();
  }
  EXPECT_EQ(end, ico.size());
}

TEST(IconFiles, IcnsHoldsPngElementsOfTheRightSizes) {
  const std::map<std::string, int> side_of_type = {
      {"icp4", 16}, {"icp5", 32}, {"ic11", 32}, {"icp6", 64},  {"ic12", 64},
      {"ic07", 128}, {"ic08", 256}, {"ic13", 256}, {"ic09", 512}, {"ic14", 512}};
  const Bytes icns = read_file(icons_dir / "icon.icns");
  ASSERT_EQ(slice(icns, 0, 4), (Bytes{'i', 'c', 'n', 's'}));
  // The total length in the header must match the file size.
  ASSERT_EQ(be32(icns, 4), icns.size());
  std::map<std::string, int> found;
  // Each element is a 4-byte type and a 4-byte length that includes those 8 bytes, followed by PNG
  // data.
  for (std::size_t at = 8; at < icns.size();) {
    const Bytes kind = slice(icns, at, 4);
    const std::string type(kind.begin(), kind.end());
    const std::uint32_t length = be32(icns, at + 4);
    ASSERT_TRUE(side_of_type.contains(type)) << type;
    ASSERT_GE(length, 8u);
    EXPECT_EQ(slice(icns, at + 8, length - 8), hicolor(side_of_type.at(type))) << type;
    found[type] = side_of_type.at(type);
    at += length;
  }
  // Every listed type must appear, with its expected size.
  EXPECT_EQ(found, side_of_type);
}

}  // namespace
}  // namespace zorvo::image
