/*
 * Tests compose_badge, which draws a badge over the bottom-right corner of an RGBA icon. It checks
 * placement on a square icon, scaling across icon sizes, alpha blending, the badge's aspect ratio
 * on a non-square icon, and refusal of unusable images. Icons are solid images from filled, pixels
 * are read with at, and the shipped badge is decoded from the program's resources.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/png.hpp"
#include "lib/resources.hpp"
#include "platform/linux/window_icon.hpp"

namespace corvel::testing {
namespace {

using platform::RgbaImage;
using platform::linux_shell::compose_badge;
using Pixel = std::array<std::uint8_t, 4>;

constexpr Pixel kBlue = {0x33, 0x66, 0xcc, 0xff};
constexpr Pixel kOrange = {0xc0, 0x51, 0x00, 0xff};
constexpr Pixel kWhite = {0xff, 0xff, 0xff, 0xff};

RgbaImage filled(std::uint32_t width, std::uint32_t height, Pixel pixel) {
  RgbaImage image{width, height, {}};
  // Pixels are appended four bytes at a time, so the image holds width × height × 4 bytes.
  for (std::uint32_t i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

Pixel at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // The row index is widened to size_t before multiplying; callers must keep x below width and y
  // below height.
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

RgbaImage badge() {
  return *base::decode_png(std::span(resources::badge_png.data(), resources::badge_png.size()));
}

TEST(ComposeBadge, DrawsTheBadgeAtHalfSizeInTheBottomRightCorner) {
  auto composed = compose_badge(filled(64, 64, kBlue), badge());
  ASSERT_TRUE(composed) << composed.error();
  ASSERT_EQ(composed->width, 64u);
  ASSERT_EQ(composed->height, 64u);
  struct Case {
    std::uint32_t x, y;
    Pixel pixel;
  };
  // On a 64 × 64 icon the badge covers 32..63 on both axes. The first four points lie just outside
  // it, the next three on its orange fill and white border, and the last two on its clear corners.
  const Case cases[] = {
      {0, 0, kBlue},     {31, 31, kBlue},  {31, 63, kBlue},  {63, 31, kBlue},  // outside the badge
      {48, 48, kOrange}, {48, 34, kWhite}, {34, 48, kWhite},                   // fill and border
      {32, 32, kBlue},   {63, 63, kBlue},                                      // its clear corners
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(at(*composed, c.x, c.y), c.pixel);
  }
}

TEST(ComposeBadge, ScalesTheBadgeToEachIconSize) {
  for (std::uint32_t side : {16u, 24u, 48u, 128u}) {
    SCOPED_TRACE(side);
    auto composed = compose_badge(filled(side, side, kBlue), badge());
    ASSERT_TRUE(composed) << composed.error();
    // For side 16 the badge spans 8..15, so 12 is its middle and 7 is the last pixel before it.
    std::uint32_t centre = side * 3 / 4;
    EXPECT_EQ(at(*composed, centre, centre), kOrange);
    EXPECT_EQ(at(*composed, side / 2 - 1, side / 2 - 1), kBlue);
    EXPECT_EQ(at(*composed, side - 1, side / 2), kBlue);  // right edge beside the disc's top
  }
}

TEST(ComposeBadge, BlendsTranslucentPixelsOverTheIcon) {
  struct Case {
    Pixel icon;
    Pixel badge;
    Pixel result;
  };
  // The expectations follow source-over blending. In the last case alpha is 128 + 128 × 127/255 ≈
  // 192, with red weighing 128 and blue about 64 of that. So red = 255 × 128/192 = 170 and blue =
  // 255 × 64/192 = 85.
  const Case cases[] = {
      {{0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},  // half over opaque
      {{0, 0, 255, 0}, {255, 0, 0, 128}, {255, 0, 0, 128}},      // over nothing: the badge itself
      {{0, 0, 255, 128}, {255, 0, 0, 0}, {0, 0, 255, 128}},      // a clear badge changes nothing
      {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},   // both half: colour by weight
  };
  for (const auto& c : cases) {
    // A 2 × 2 icon takes the 1 × 1 badge at (1, 1) only, so (0, 0) must keep the icon's pixel.
    auto composed = compose_badge(filled(2, 2, c.icon), filled(1, 1, c.badge));
    ASSERT_TRUE(composed) << composed.error();
    EXPECT_EQ(at(*composed, 1, 1), c.result);
    EXPECT_EQ(at(*composed, 0, 0), c.icon);
  }
}

TEST(ComposeBadge, KeepsTheBadgeInsideANonSquareIcon) {
  auto composed = compose_badge(filled(64, 32, kBlue), filled(4, 2, kOrange));
  ASSERT_TRUE(composed) << composed.error();
  // Half of the short side (16), the badge's 2:1 shape kept: 16 x 8 at the bottom right.
  EXPECT_EQ(at(*composed, 48, 24), kOrange);
  EXPECT_EQ(at(*composed, 63, 31), kOrange);
  EXPECT_EQ(at(*composed, 47, 31), kBlue);
  EXPECT_EQ(at(*composed, 48, 23), kBlue);
}

TEST(ComposeBadge, RefusesImagesItCannotUse) {
  RgbaImage short_data = filled(4, 4, kBlue);
  short_data.pixels.pop_back();
  EXPECT_FALSE(compose_badge(RgbaImage{}, badge()));
  EXPECT_FALSE(compose_badge(filled(4, 4, kBlue), RgbaImage{}));
  // A pixel buffer one byte shorter than width × height × 4 is refused.
  EXPECT_FALSE(compose_badge(short_data, badge()));
  EXPECT_FALSE(compose_badge(filled(1, 1, kBlue), badge()));  // no room for a badge
}

}  // namespace
}  // namespace corvel::testing
