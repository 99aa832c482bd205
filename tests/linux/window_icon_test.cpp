// The window icons GTK is given (what it writes to _NET_WM_ICON); needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>

#include "base/png.hpp"
#include "lib/resources.hpp"
#include "platform/linux/window_icon.hpp"

namespace corvel::testing {
namespace {

using platform::RgbaImage;
using platform::linux_shell::set_window_icon;
using Pixel = std::array<std::uint8_t, 4>;

// Dereferences the decode result without checking it, so this is only for resources that are known
// to decode.
RgbaImage decode(std::span<const unsigned char> png) {
  return *base::decode_png(png);
}

// The window's icons by side, as RGBA pixels.
std::map<int, RgbaImage> icons_of(GtkWindow* window) {
  // Keyed by width, so two icons of the same width would leave only the last one. Iterating the
  // std::map gives the sides in ascending order.
  std::map<int, RgbaImage> out;
  GList* list = gtk_window_get_icon_list(window);
  for (GList* item = list; item != nullptr; item = item->next) {
    auto* pixbuf = GDK_PIXBUF(item->data);
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // Pixbuf rows may be padded out to the rowstride, so each row is copied as exactly width * 4
    // bytes. This makes the result a tightly packed RGBA buffer that can be compared byte for byte
    // with a decoded PNG.
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
      const guint8* row = pixels + y * gdk_pixbuf_get_rowstride(pixbuf);
      image.pixels.insert(image.pixels.end(), row, row + width * 4);
    }
    out[width] = std::move(image);
  }
  // Only the list cells are freed here, and no pixbuf reference is dropped.
  g_list_free(list);
  return out;
}

Pixel at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // The index is computed in size_t. For example, width 16 at (2, 3) gives (3 * 16 + 2) * 4 = 200.
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

class WindowIcon : public ::testing::Test {
 protected:
  // gtk_init_check returns false without a display, and asserting here stops the whole suite
  // instead of letting each test crash.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  // Each test gets its own new toplevel window, which TearDown destroys.
  void SetUp() override { window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)); }
  void TearDown() override { gtk_widget_destroy(GTK_WIDGET(window)); }
  GtkWindow* window = nullptr;
};

// Clearing the badge gives exactly six square sizes. The largest one must match the decoded
// application icon byte for byte.
TEST_F(WindowIcon, SetsTheApplicationIconInSeveralSizes) {
  ASSERT_TRUE(set_window_icon(window, std::nullopt));
  auto icons = icons_of(window);
  std::vector<int> sides;
  for (const auto& [side, image] : icons) {
    sides.push_back(side);
    EXPECT_EQ(image.height, static_cast<std::uint32_t>(side));
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 128}));
  EXPECT_EQ(icons[128].pixels, decode(resources::icon_png).pixels);
}

TEST_F(WindowIcon, TheBadgeComesAndGoes) {
  RgbaImage badge = decode(resources::badge_png);
  ASSERT_TRUE(set_window_icon(window, std::nullopt));
  auto plain = icons_of(window);
  ASSERT_TRUE(set_window_icon(window, badge));
  auto badged = icons_of(window);
  ASSERT_EQ(badged.size(), plain.size());
  for (const auto& [side, image] : badged) {
    SCOPED_TRACE(side);
    std::uint32_t s = static_cast<std::uint32_t>(side);
    // s * 3 / 4 is inside the lower right quarter where the badge is drawn. For s = 16 that is
    // pixel (12, 12), and for s = 24 it is (18, 18).
    EXPECT_EQ(at(image, s * 3 / 4, s * 3 / 4), (Pixel{0xc0, 0x51, 0x00, 0xff}));
    // The upper left quarter must stay unchanged from the plain icon. For s = 16 that is pixel (4,
    // 4).
    EXPECT_EQ(at(image, s / 4, s / 4), at(plain[side], s / 4, s / 4));
  }
  ASSERT_TRUE(set_window_icon(window, std::nullopt));
  // After clearing, every size returns exactly to its plain pixels, so drawing the badge leaves
  // nothing behind.
  for (const auto& [side, image] : icons_of(window)) EXPECT_EQ(image.pixels, plain[side].pixels);
}

TEST_F(WindowIcon, RefusesWhatItCannotDraw) {
  EXPECT_FALSE(set_window_icon(nullptr, std::nullopt));
  // A null window and an empty image are both refused with false, rather than setting nothing.
  EXPECT_FALSE(set_window_icon(window, RgbaImage{}));
}

}  // namespace
}  // namespace corvel::testing
