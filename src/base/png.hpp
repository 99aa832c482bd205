// PNG decoding to 8-bit RGBA.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/ports.hpp"

namespace corvel::base {

std::expected<platform::RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace corvel::base
