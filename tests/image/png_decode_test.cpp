/*
 * Tests the PNG decoder against the embedded tray image and against PNGs built here byte by byte.
 * put_u32, crc32, put_chunk and zlib_stored build a file in layers. make_png wraps raw scanlines
 * in a stored deflate block, puts that in an IDAT chunk, and adds the signature, IHDR and IEND, so
 * each fixture is valid except for the one part a case changes. The cases cover conversion to
 * straight RGBA, rejection of broken streams with a non-empty message, and refusal of oversized
 * dimensions.
 */
#include "image/png_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context/default_window_icon.h"
#include "tray/tray_image.h"

namespace zorvo::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes big-endian, as PNG and zlib store integers: 0x0000000D becomes 00 00 00 0D.
void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The PNG checksum (CRC-32, polynomial 0xEDB88320), bit by bit: fixtures
// are tiny, and the test must not depend on zlib, which Debian does not
// build for Windows.
std::uint32_t crc32(const Bytes& data) {
  std::uint32_t crc = 0xffffffff;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // folded in only when a 1 bit is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void put_chunk(Bytes& out, const char* kind, const Bytes& data) {
  // The length counts only the data. The CRC covers the four type letters and the data, not the
  // length, so kind must have exactly four characters.
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(kind, kind + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, crc32(body));
}

// A zlib stream holding `data` in one stored (uncompressed) deflate block.
Bytes zlib_stored(const Bytes& data) {
  // A stored block holds at most 65535 bytes, so fixtures must stay below that. After the header,
  // the length is written low byte first, then its one's complement.
  const auto length = static_cast<std::uint16_t>(data.size());
  Bytes out{0x78, 0x01, 0x01, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  // This is the Adler-32 of the uncompressed data, which closes the zlib stream; it is written
  // big-endian with b in the high half.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(out, b << 16 | a);
  return out;
}

// A well-formed PNG around the given scanlines (each led by its filter byte).
Bytes make_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
               const Bytes& scanlines) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", zlib_stored(scanlines));
  put_chunk(out, "IEND", {});
  return out;
}

TEST(DecodePng, TrayImageGivesTheDefaultWindowIconPixels) {
  const auto decoded = decode_png(tray::tray_image_png);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->width, context::default_window_icon_width);
  EXPECT_EQ(decoded->height, context::default_window_icon_height);
  EXPECT_EQ(decoded->rgba, Bytes(context::default_window_icon_rgba.begin(),
                                 context::default_window_icon_rgba.end()));
  // Every fourth byte, from index 3, is alpha, so the tray image must be fully opaque.
  for (std::size_t i = 3; i < decoded->rgba.size(); i += 4) ASSERT_EQ(decoded->rgba[i], 255) << i;
}

TEST(DecodePng, ConvertsToStraightRgba) {
  // Grey widens to RGB with an opaque alpha; a translucent RGBA pixel keeps
  // its colour (no premultiplication) and its alpha.
  const auto grey = decode_png(make_png(2, 1, 0, {0, 0x00, 0xff}));
  ASSERT_TRUE(grey) << grey.error().text;
  EXPECT_EQ(grey->rgba, (Bytes{0, 0, 0, 255, 255, 255, 255, 255}));

  const auto rgba = decode_png(make_png(1, 2, 6, {0, 10, 20, 30, 40, 0, 200, 100, 50, 0}));
  ASSERT_TRUE(rgba) << rgba.error().text;
  EXPECT_EQ(rgba->width, 1u);
  EXPECT_EQ(rgba->height, 2u);
  EXPECT_EQ(rgba->rgba, (Bytes{10, 20, 30, 40, 200, 100, 50, 0}));
}

Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

Bytes cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

TEST(DecodePng, RejectsBrokenStreams) {
  const Bytes good(tray::tray_image_png.begin(), tray::tray_image_png.end());
  // 33 is the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC). The next
  // chunk's data starts 8 bytes further on, and the cases assume that chunk is the IDAT. Removing
  // the last 12 bytes drops an empty IEND chunk (length, type and CRC).
  constexpr std::size_t ihdr_end = 8 + 25, idat_data = ihdr_end + 8;
  const struct {
    const char* what;
    Bytes png;
  } cases[] = {
      {"empty", {}},
      {"signature only", cut(good, 8)},
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
      {"cut inside IHDR", cut(good, 20)},
      {"cut after IHDR", cut(good, ihdr_end)},
      {"cut inside IDAT", cut(good, idat_data + 100)},
      {"IEND missing", cut(good, good.size() - 12)},
      {"IHDR CRC wrong", with_byte(good, ihdr_end - 1, good[ihdr_end - 1] ^ 1)},
      {"zlib header garbled", with_byte(good, idat_data, 0xff)},
      {"rows missing", make_png(1, 2, 6, {0, 10, 20, 30, 40})},
      {"width zero", make_png(0, 1, 6, {0})},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_png(c.png);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_FALSE(decoded.error().text.empty()) << c.what;
  }
}

TEST(DecodePng, RefusesHugeImagesBeforeAllocating) {
  // libpng itself allows 1,000,000 pixels a side; this header asks for 40 GB.
  const auto decoded = decode_png(make_png(100000, 100000, 6, {0}));
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().text.find("larger than"), std::string::npos) << decoded.error().text;
}

}  // namespace
}  // namespace zorvo::image
