/*
 * Builds the window's icon list from resources::icon_png. The decoded icon is resampled to six
 * square sizes, optionally has a badge drawn into its lower-right corner, and each result becomes
 * a GdkPixbuf that owns its pixel buffer. Resampling averages by covered area with colour weighted
 * by alpha; the badge is blended source-over with straight alpha.
 */
#include "platform/linux/window_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "base/png.hpp"
#include "lib/resources.hpp"

namespace corvel::platform::linux_shell {

namespace {

// The sizes taskbars and window lists pick from.
constexpr std::array<std::uint32_t, 6> kIconSizes = {16, 24, 32, 48, 64, 128};

// Sides must be 1 to 4096 and the buffer exactly width*height*4 bytes, e.g. 1024 for 16x16.
Status check_image(const RgbaImage& image, const char* what) {
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    return fail(std::string(what) + " must be between 1 and 4096 pixels on each side");
  }
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail(std::string(what) + ": pixel data does not match the size");
  }
  return {};
}

// How much of each source pixel falls into one destination pixel along one axis.
struct Tap {
  std::uint32_t source;
  double weight;
};

// For each destination index d, collects the source indices overlapping the span from d*scale to
// (d+1)*scale, each weighted by overlap/scale so every list sums to 1. E.g. 4 to 3: scale is 4/3,
// d=0 takes source 0 at 0.75 and source 1 at 0.25, and d=1 takes sources 1 and 2 at 0.5 each.
std::vector<std::vector<Tap>> area_taps(std::uint32_t from, std::uint32_t to) {
  std::vector<std::vector<Tap>> taps(to);
  double scale = static_cast<double>(from) / to;
  for (std::uint32_t d = 0; d < to; ++d) {
    double begin = d * scale;
    double end = (d + 1) * scale;
    for (auto s = static_cast<std::uint32_t>(begin); s < from && s < end; ++s) {
      double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (overlap > 1e-9) taps[d].push_back({s, overlap / scale});
    }
  }
  return taps;
}

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Area-averaged resampling; colour is weighted by alpha so transparent pixels do not darken
// the edges.
RgbaImage resample(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  if (image.width == width && image.height == height) return image;
  auto xs = area_taps(image.width, width);
  auto ys = area_taps(image.height, height);
  RgbaImage out{width, height,
                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<double, 4> sum{};  // premultiplied r, g, b and alpha
      for (const Tap& ty : ys[y]) {
        for (const Tap& tx : xs[x]) {
          const std::uint8_t* px =
              &image.pixels[(static_cast<std::size_t>(ty.source) * image.width + tx.source) * 4];
          double w = ty.weight * tx.weight;
          double a = px[3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += w * a * px[c];
          // sum[3] ends as the covered alpha between 0 and 1, since the weights sum to 1.
          sum[3] += w * a;
        }
      }
      std::uint8_t* dst = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // Dividing by the alpha sum undoes the weighting: half an opaque red pixel and half a
      // transparent one give red 255 at alpha 128, not a darker red.
      for (int c = 0; c < 3; ++c) dst[c] = sum[3] > 0 ? to_byte(sum[c] / sum[3]) : 0;
      dst[3] = to_byte(sum[3] * 255.0);
    }
  }
  return out;
}

// Source-over with straight alpha.
void blend_over(std::uint8_t* dst, const std::uint8_t* src) {
  double sa = src[3] / 255.0;
  double da = dst[3] / 255.0;
  // E.g. a source at alpha 0.5 over an opaque destination gives alpha 1 and an even mix of the two
  // colours.
  double out_a = sa + da * (1 - sa);
  for (int c = 0; c < 3; ++c) {
    dst[c] = out_a > 0 ? to_byte((src[c] * sa + dst[c] * da * (1 - sa)) / out_a) : 0;
  }
  dst[3] = to_byte(out_a * 255.0);
}

void free_pixels(guchar*, gpointer data) {
  delete static_cast<std::vector<std::uint8_t>*>(data);
}

// The pixbuf uses the moved vector's buffer directly; free_pixels deletes the vector when GDK
// frees the pixbuf.
GdkPixbuf* to_pixbuf(RgbaImage image) {
  auto* pixels = new std::vector<std::uint8_t>(std::move(image.pixels));
  return gdk_pixbuf_new_from_data(pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                  static_cast<int>(image.width), static_cast<int>(image.height),
                                  static_cast<int>(image.width) * 4, free_pixels, pixels);
}

}  // namespace

Result<RgbaImage> compose_badge(const RgbaImage& icon, const RgbaImage& badge) {
  if (auto valid = check_image(icon, "the icon"); !valid) return fail(valid.error());
  if (auto valid = check_image(badge, "the badge"); !valid) return fail(valid.error());
  // E.g. a 32x32 icon takes its badge in a 16x16 square; a side of 1 gives 0 and fails.
  std::uint32_t side = std::min(icon.width, icon.height) / 2;
  if (side == 0) return fail("the icon is too small to carry a badge");
  // The badge keeps its proportions inside a square of half the icon's side.
  std::uint32_t width = side;
  std::uint32_t height = side;
  // E.g. a 20x10 badge in a 16 square becomes 16x8; the short side never drops below 1.
  if (badge.width > badge.height) {
    height = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::lround(double(side) * badge.height / badge.width)));
  } else if (badge.height > badge.width) {
    width = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::lround(double(side) * badge.width / badge.height)));
  }
  RgbaImage scaled = resample(badge, width, height);
  RgbaImage out = icon;
  // The badge's bottom-right corner meets the icon's; as each side is at most half the icon's
  // shorter side, left and top stay inside the icon.
  std::uint32_t left = icon.width - width;
  std::uint32_t top = icon.height - height;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      blend_over(&out.pixels[(static_cast<std::size_t>(top + y) * icon.width + left + x) * 4],
                 &scaled.pixels[(static_cast<std::size_t>(y) * width + x) * 4]);
    }
  }
  return out;
}

Status set_window_icon(GtkWindow* window, const std::optional<RgbaImage>& badge) {
  if (window == nullptr) return fail("no window");
  auto icon = base::decode_png(std::span(resources::icon_png.data(), resources::icon_png.size()));
  if (!icon) return fail("the application icon cannot be decoded: " + icon.error());
  GList* list = nullptr;
  for (std::uint32_t size : kIconSizes) {
    RgbaImage sized = resample(*icon, size, size);
    if (badge) {
      auto composed = compose_badge(sized, *badge);
      if (!composed) {
        // A failed composition releases the pixbufs made so far and leaves the window's icon as it
        // was.
        g_list_free_full(list, g_object_unref);
        return fail(composed.error());
      }
      sized = std::move(*composed);
    }
    list = g_list_append(list, to_pixbuf(std::move(sized)));
  }
  // GTK keeps its own references to the pixbufs, so the list and these references are released
  // here.
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
  return {};
}

}  // namespace corvel::platform::linux_shell
