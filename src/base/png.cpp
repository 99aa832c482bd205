#include "base/png.hpp"

#include <spng.h>

#include <memory>

namespace corvel::base {
namespace {

// Larger images are refused before anything is allocated for them; the program only draws
// small icons, and a hostile header must not make it reserve gigabytes.
constexpr std::uint32_t kMaxSide = 8192;

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::unexpected<std::string> failure(const char* step, int code) {
  return std::unexpected(std::string("PNG ") + step + ": " + spng_strerror(code));
}

}  // namespace

std::expected<platform::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(std::string("PNG data is empty"));
  const Context context(spng_ctx_new(0));
  if (!context) return std::unexpected(std::string("PNG decoder could not be created"));

  if (int code = spng_set_image_limits(context.get(), kMaxSide, kMaxSide)) {
    return failure("limits", code);
  }
  if (int code = spng_set_png_buffer(context.get(), bytes.data(), bytes.size())) {
    return failure("input", code);
  }
  spng_ihdr header{};
  if (int code = spng_get_ihdr(context.get(), &header)) return failure("header", code);

  std::size_t size = 0;
  if (int code = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size)) {
    return failure("size", code);
  }
  platform::RgbaImage image{header.width, header.height, std::vector<std::uint8_t>(size)};
  // TRNS turns a palette's or a colour key's transparency into alpha; no gamma is applied,
  // so the stored colour values come out unchanged.
  if (int code = spng_decode_image(context.get(), image.pixels.data(), image.pixels.size(),
                                   SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
    return failure("data", code);
  }
  return image;
}

}  // namespace corvel::base
