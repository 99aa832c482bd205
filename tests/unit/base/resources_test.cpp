// The committed resource files are what the program embeds; these check they are what it needs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/png.hpp"
#include "base/utf8.hpp"

namespace corvel::base {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Paths are relative to CORVEL_SOURCE_DIR, which the build must define; an unreadable file records
// a non-fatal failure and returns an empty vector instead of stopping the test.
Bytes read_source_file(const std::string& relative) {
  std::ifstream file(std::string(CORVEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(file.good()) << relative << " cannot be read";
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads four bytes as an unsigned big-endian number, the byte order of PNG and ICNS lengths;
// bytes.at throws on a short buffer instead of reading past it. Example: 00 00 00 0D gives 13.
std::uint32_t big_endian32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
         std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

// Builds the value from the highest byte down, so the count bytes at at are taken least
// significant first, as ICO and BMP fields are stored; bytes 20 00 with count 2 give 32.
std::uint32_t little_endian(const Bytes& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
  return value;
}

// ---------------------------------------------------------------------------------------------
// PNG structure, read straight from the bytes so the decoder's conversions cannot hide it

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
};

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::vector<std::string> chunk_names(const Bytes& png) {
  std::vector<std::string> names;
  // Each chunk is a four-byte length, a four-byte name, the data and a four-byte CRC, so the next
  // chunk starts 12 + length bytes on; an IHDR at 8 with length 13 puts the next chunk at 33.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    names.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
    at += 12 + std::size_t{big_endian32(png, at)};
  }
  return names;
}

// IHDR must come first, so its fields sit at fixed offsets. Width is at 16, height at 20, bit
// depth at 24, colour type at 25 and interlace at 28. The 33 bytes are the signature plus one
// whole IHDR chunk. A shorter buffer records a failure and returns the zeroed header, so the
// caller's comparisons fail too.
PngHeader read_png_header(const Bytes& png) {
  EXPECT_GE(png.size(), 33u);
  if (png.size() < 33) return {};
  EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  return {big_endian32(png, 16), big_endian32(png, 20), png[24], png[25], png[28]};
}

// Checks only the header, not the pixels: a square of the given size, 8 bits per channel, colour
// type 6 and no interlacing.
void expect_rgba8_png(const Bytes& png, std::uint32_t size) {
  const PngHeader header = read_png_header(png);
  EXPECT_EQ(header.width, size);
  EXPECT_EQ(header.height, size);
  EXPECT_EQ(header.bit_depth, 8);
  EXPECT_EQ(header.colour_type, 6);  // truecolour with alpha
  EXPECT_EQ(header.interlace, 0);
}

std::array<std::uint8_t, 4> pixel(const platform::RgbaImage& image, std::uint32_t x,
                                  std::uint32_t y) {
  // Pixels are stored row by row, four bytes each, so in a 64-wide image (2, 1) starts at byte (1
  // * 64 + 2) * 4 = 264; callers keep x and y inside the image.
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kClear = {0, 0, 0, 0};
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kOrange = {192, 81, 0, 255};
constexpr Rgba kViolet = {113, 75, 208, 255};
constexpr Rgba kOffWhite = {250, 246, 244, 255};

// ---------------------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
  // Splits on '\n' and drops it; a newline at the very end adds no empty last line, so five
  // newline-terminated lines give five entries.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(Resources, PlaceholderPageHasItsFiveLines) {
  const Bytes bytes = read_source_file("offline/index.html");
  const std::string text(bytes.begin(), bytes.end());
  // utf8_sanitize returning anything other than its input means the file holds invalid UTF-8.
  EXPECT_EQ(utf8_sanitize(text), text) << "not valid UTF-8";
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "<!doctype html>");
  EXPECT_EQ(lines[1], "<meta charset=\"utf-8\">");
  EXPECT_EQ(lines[2], "<title>Corvel</title>");
  // rfind starting at position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(lines[3].rfind("<!-- Never shown: the window opens Corvel's website.", 0), 0u);
  EXPECT_TRUE(lines[3].ends_with("-->"));
  // Requiring the first "-->" at the very end rules out a comment that closes early and leaves the
  // rest of the line as visible page text.
  EXPECT_EQ(lines[3].find("-->"), lines[3].size() - 3) << "the comment closes only at its end";
  EXPECT_EQ(lines[4], "<p>Opening Corvel\u2026</p>");
}

TEST(Resources, TrayImageIsTheGlyphAt64Pixels) {
  const Bytes png = read_source_file("icons/tray.png");
  expect_rgba8_png(png, 64);
  const auto image = decode_png(png);
  ASSERT_TRUE(image.has_value()) << image.error();
  ASSERT_EQ(image->width, 64u);
  ASSERT_EQ(image->height, 64u);
  // All four corner pixels must be fully transparent.
  for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}}) {
    EXPECT_EQ(pixel(*image, x, y), kClear) << "rounded corner " << x << "," << y;
  }
  EXPECT_EQ(pixel(*image, 32, 3), kViolet);     // the square's top edge
  EXPECT_EQ(pixel(*image, 32, 12), kViolet);    // above the mark
  EXPECT_EQ(pixel(*image, 44, 31), kOffWhite);  // the straight stroke on the right
  EXPECT_EQ(pixel(*image, 44, 32), kOffWhite);
  EXPECT_EQ(pixel(*image, 58, 31), kViolet);  // right of it
}

// These are checked only for header and decoded width; SCOPED_TRACE tags any failure with the
// file's path, and the @2x file must be 256 pixels.
TEST(Resources, BundleImagesHaveTheirSizes) {
  const struct {
    const char* path;
    std::uint32_t size;
  } cases[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Bytes png = read_source_file(c.path);
    expect_rgba8_png(png, c.size);
    const auto image = decode_png(png);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, c.size);
  }
}

// ---------------------------------------------------------------------------------------------
// The badge: a hard-edged disc 30 px across, 3-px white ring, orange fill

class Badge : public testing::Test {
 protected:
  // A fatal assertion in SetUp stops the test body from running, so at() is only used on a decoded
  // 32 by 32 image.
  void SetUp() override {
    png_ = read_source_file("icons/badge.png");
    auto decoded = decode_png(png_);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    image_ = std::move(*decoded);
    ASSERT_EQ(image_.width, 32u);
    ASSERT_EQ(image_.height, 32u);
  }
  Rgba at(int x, int y) const { return pixel(image_, x, y); }

  Bytes png_;
  platform::RgbaImage image_;
};

TEST_F(Badge, IsACompact32PixelRgbaPng) {
  expect_rgba8_png(png_, 32);
  // The chunk list must be exactly these three, so any extra metadata chunk fails the test.
  EXPECT_EQ(chunk_names(png_), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // The reference badge is 258 bytes; packing the same pixels must not come out larger.
  EXPECT_LE(png_.size(), 258u + 4u);
}

// Any other value, including partly transparent edge pixels, fails, which keeps the disc's edge
// hard.
TEST_F(Badge, UsesOnlyClearWhiteAndOrange) {
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Rgba colour = at(x, y);
      EXPECT_TRUE(colour == kClear || colour == kWhite || colour == kOrange)
          << x << "," << y << " is " << int{colour[0]} << "," << int{colour[1]} << ","
          << int{colour[2]} << "," << int{colour[3]};
    }
  }
}

TEST_F(Badge, IsACentredDiscWithAThreePixelRing) {
  // The bounds start beyond the opposite edges so the first opaque pixel sets all four; with no
  // opaque pixel they stay 32 and -1 and the checks below fail.
  int top = 32, bottom = -1, left = 32, right = -1;
  for (int y = 0; y < 32; ++y) {
    int runs = 0;
    for (int x = 0; x < 32; ++x) {
      const bool opaque = at(x, y)[3] == 255;
      // A run starts at an opaque pixel that sits at x 0 or follows a non-opaque one; a second run
      // in a row means a gap inside the disc.
      if (opaque && (x == 0 || at(x - 1, y)[3] != 255)) ++runs;
      if (opaque) top = std::min(top, y), bottom = std::max(bottom, y);
      if (opaque) left = std::min(left, x), right = std::max(right, x);
      // Same picture mirrored and transposed: the disc is round and centred.
      EXPECT_EQ(at(x, y), at(31 - x, y)) << x << "," << y;
      EXPECT_EQ(at(x, y), at(x, 31 - y)) << x << "," << y;
      EXPECT_EQ(at(x, y), at(y, x)) << x << "," << y;
    }
    EXPECT_LE(runs, 1) << "row " << y << " is not one span";
  }
  // 30 across with a one-pixel clear margin at the widest points.
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 30);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 30);

  // Through the middle: clear, three white, orange up to the mirror image.
  const std::vector<Rgba> middle_left = {kClear, kWhite, kWhite, kWhite, kOrange};
  // Row 15 is one of the two middle rows of an even image; with the mirror check above, orange
  // from x 4 to 15 also makes 16 to 27 orange and 28 to 30 white.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(at(x, 15), middle_left[x]) << x;
  for (int x = 4; x < 16; ++x) EXPECT_EQ(at(x, 15), kOrange) << x;

  // The white ring separates the fill from the outside everywhere.
  for (int y = 1; y < 31; ++y) {
    // Only interior pixels are visited, so each neighbour stays inside 0 to 31.
    for (int x = 1; x < 31; ++x) {
      if (at(x, y) != kOrange) continue;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        EXPECT_NE(at(x + dx, y + dy), kClear) << "orange at " << x << "," << y << " meets clear";
      }
    }
  }
  // Spot checks: the corner inside the one-pixel margin box is outside the disc, and the centre is
  // fill.
  EXPECT_EQ(at(1, 1), kClear);
  EXPECT_EQ(at(15, 15), kOrange);
}

// ---------------------------------------------------------------------------------------------
// Bundle containers

TEST(Resources, WindowsIconHoldsSixSizesAt32Bits) {
  const Bytes ico = read_source_file("icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // The file starts with a reserved zero, a type and an entry count, followed by one 16-byte
  // directory entry per image.
  EXPECT_EQ(little_endian(ico, 0, 2), 0u);
  EXPECT_EQ(little_endian(ico, 2, 2), 1u);  // icon, not cursor
  const std::uint32_t count = little_endian(ico, 4, 2);
  ASSERT_EQ(count, 6u);
  // Guarantees every directory entry lies inside the file before it is indexed.
  ASSERT_GE(ico.size(), 6u + 16u * count);

  std::set<std::uint32_t> sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A width or height byte of 0 stands for 256, which one byte cannot hold.
    const std::uint32_t size = ico[entry] == 0 ? 256 : ico[entry];
    SCOPED_TRACE(size);
    sizes.insert(size);
    EXPECT_EQ(ico[entry + 1] == 0 ? 256u : ico[entry + 1], size);
    EXPECT_EQ(little_endian(ico, entry + 4, 2), 1u);   // planes
    EXPECT_EQ(little_endian(ico, entry + 6, 2), 32u);  // bits per pixel
    // Bytes 8 and 12 of an entry hold the image's length and its offset from the file start; the
    // assertion below keeps the copy inside the file.
    const std::uint32_t length = little_endian(ico, entry + 8, 4);
    const std::uint32_t offset = little_endian(ico, entry + 12, 4);
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    const Bytes image(ico.begin() + offset, ico.begin() + offset + length);
    // An entry holds either an embedded PNG or a bitmap without a file header; the PNG signature
    // tells them apart.
    if (std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) {
      expect_rgba8_png(image, size);
    } else {
      EXPECT_EQ(little_endian(image, 0, 4), 40u);       // BITMAPINFOHEADER
      EXPECT_EQ(little_endian(image, 4, 4), size);      // width
      // The stored height covers the colour rows and the one-bit mask rows together, so it is
      // twice the width.
      EXPECT_EQ(little_endian(image, 8, 4), 2 * size);  // colour rows + mask rows
      EXPECT_EQ(little_endian(image, 14, 2), 32u);      // bits per pixel
      // Mask rows use one bit per pixel, padded to four bytes: for 48 pixels, (48 + 31) / 32 * 4 =
      // 8 bytes per row.
      const std::size_t mask_stride = (size + 31) / 32 * 4;
      // A 40-byte header, then 4 bytes per pixel, then the mask; for 16 pixels that is 40 + 1024 +
      // 64 = 1128.
      EXPECT_EQ(length, 40 + size * size * 4 + mask_stride * size);
    }
  }
  EXPECT_EQ(sizes, (std::set<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

// The tray shows the same picture as the 64-pixel application icon.
TEST(Resources, TrayImageMatchesThe64PixelWindowsIcon) {
  const Bytes ico = read_source_file("icons/icon.ico");
  const auto tray = decode_png(read_source_file("icons/tray.png"));
  ASSERT_TRUE(tray.has_value()) << tray.error();
  ASSERT_GE(ico.size(), 6u + 16u * 6);
  // Finds the 64-pixel directory entry and reads its bitmap directly, whose pixels start 40 bytes
  // after the entry's offset.
  for (std::size_t entry = 6; entry < 6 + 16 * 6; entry += 16) {
    if (ico[entry] != 64) continue;
    const std::size_t bitmap = little_endian(ico, entry + 12, 4) + 40;
    ASSERT_LE(bitmap + 64 * 64 * 4, ico.size());
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        // Bitmap rows run bottom to top and each pixel is blue, green, red, alpha, so image row y
        // is stored row 63 - y and the channels are reordered before comparing with the decoded
        // RGBA.
        const std::size_t at = bitmap + ((63 - y) * 64 + x) * 4;  // bottom-up, BGRA
        const Rgba icon = {ico[at + 2], ico[at + 1], ico[at], ico[at + 3]};
        ASSERT_EQ(icon, pixel(*tray, x, y)) << x << "," << y;
      }
    }
    // Only the first 64-pixel entry is compared; leaving the loop means none was found.
    return;
  }
  FAIL() << "no 64-pixel entry";
}

TEST(Resources, MacIconHoldsPngEntries) {
  const Bytes icns = read_source_file("icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The four bytes after the magic hold the whole file's length, which must equal the file size.
  EXPECT_EQ(big_endian32(icns, 4), icns.size());
  std::set<std::uint32_t> sizes;
  // Each entry is a four-byte type and a four-byte length that counts those 8 bytes; the
  // assertions stop a zero length from looping forever and a large one from reading past the end.
  for (std::size_t at = 8; at < icns.size();) {
    ASSERT_LE(at + 8, icns.size());
    const std::uint32_t length = big_endian32(icns, at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    const Bytes image(icns.begin() + at + 8, icns.begin() + at + length);
    // Every entry's payload is read as a PNG, so an entry in another format records header
    // failures.
    const PngHeader header = read_png_header(image);
    EXPECT_EQ(header.width, header.height);
    sizes.insert(header.width);
    at += length;
  }
  // Other sizes may appear too; only these five are required.
  for (std::uint32_t size : {16u, 32u, 128u, 256u, 512u}) EXPECT_TRUE(sizes.contains(size)) << size;
}

}  // namespace
}  // namespace corvel::base
