// Text helpers for the URL parser: the percent-encode sets of each component, decoding, UTF-8.
// Internal to src/base/url*.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvel::base::url_detail {

// An ASCII byte set as a 128-bit map. Bytes from 0x80 up (UTF-8 sequences) are always encoded,
// which byte by byte is the same as percent-encoding the code point's UTF-8 form.
struct EncodeSet {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  constexpr bool contains(unsigned char c) const {
    if (c >= 0x80) return true;
    return c < 64 ? (low >> c) & 1 : (high >> (c - 64)) & 1;
  }
  constexpr EncodeSet with(std::string_view extra) const {
    EncodeSet set = *this;
    for (const char ch : extra) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 64)
        set.low |= std::uint64_t{1} << c;
      else
        set.high |= std::uint64_t{1} << (c - 64);
    }
    return set;
  }
};

inline constexpr EncodeSet kC0ControlSet{0xFFFF'FFFFull, std::uint64_t{1} << (0x7F - 64)};
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");

inline void append_encoded(std::string& out, char ch, const EncodeSet& set) {
  const auto c = static_cast<unsigned char>(ch);
  if (!set.contains(c)) {
    out.push_back(ch);
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, 3);
}

inline void append_encoded(std::string& out, std::string_view text, const EncodeSet& set) {
  for (const char ch : text) append_encoded(out, ch, set);
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte 0xXY; a "%" not followed by two hex digits stays as it is.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

constexpr bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Calls visit with each code point of the UTF-8 text; false when the text is not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
template <typename Visit>
bool for_each_code_point(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    visit(cp);
    i += length;
  }
  return true;
}

inline bool is_valid_utf8(std::string_view text) {
  return for_each_code_point(text, [](char32_t) {});
}

}  // namespace corvel::base::url_detail
