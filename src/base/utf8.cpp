// Decoding follows the Unicode recommendation for U+FFFD substitution (the one browsers use):
// a byte that cannot start a sequence, or the longest run of bytes that begins a well-formed
// sequence but is cut short, becomes one U+FFFD. Overlong forms, surrogates (U+D800..U+DFFF)
// and values above U+10FFFF are never well-formed, so their bytes are replaced too.
#include "base/utf8.hpp"

#include <cstdint>
#include <limits>

namespace corvel::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Step {
  std::size_t length = 1;  // bytes consumed, at least 1
  bool valid = false;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The range allowed for the second byte depends on the lead byte; it is what rules out
// overlong forms, surrogates and values past U+10FFFF.
Step step_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};

  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, false};  // continuation byte, C0, C1 or F5..FF
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {i, false};
    const bool fits =
        i == 1 ? in_range(byte(i), second_low, second_high) : in_range(byte(i), 0x80, 0xBF);
    if (!fits) return {i, false};
  }
  return {length, true};
}

// Copies up to max_chars characters, each invalid run written as U+FFFD.
std::string copy_characters(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t count = 0; count < max_chars && at < text.size(); ++count) {
    const Step step = step_at(text, at);
    out += step.valid ? text.substr(at, step.length) : kReplacement;
    at += step.length;
  }
  return out;
}

}  // namespace

std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
  return copy_characters(text, max_chars);
}

std::string utf8_sanitize(std::string_view text) {
  return copy_characters(text, std::numeric_limits<std::size_t>::max());
}

}  // namespace corvel::base
