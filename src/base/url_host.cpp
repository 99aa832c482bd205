/*
 * Turns the host text of a URL into its serialized host, or nothing when it is invalid. parse_host
 * picks the route: bracketed text goes through the IPv6 parser and serializer, and non-special
 * schemes get an opaque host that is only checked and percent-encoded. Anything else is
 * percent-decoded, mapped by domain_to_ascii and checked against the forbidden domain code points;
 * when its last label is numeric, it is reread as IPv4 and written in dotted decimal.
 */
#include "base/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/url_idna.hpp"
#include "base/url_text.hpp"

namespace corvel::base::url_detail {
namespace {

// ---- code point classes

constexpr std::string_view kForbiddenHostCodePoints{"\0\t\n\r #/:<>?@[\\]^|", 17};

// The set is built with an explicit length because it begins with a NUL byte, so find also matches
// '\0'.
bool is_forbidden_host_code_point(char c) {
  return kForbiddenHostCodePoints.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c) {
  const auto u = static_cast<unsigned char>(c);
  // This check runs on the decoded ASCII domain, so a "%25" that decodes to '%' is refused along
  // with C0 controls and DEL.
  return is_forbidden_host_code_point(c) || u <= 0x1F || u == 0x7F || c == '%';
}

// ---- IPv4

// Larger than any valid part; parsing stops growing there so huge numbers cannot overflow.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 33;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone leaves an empty part and yields 0, while "08" fails because 8 is not an octal
  // digit.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Clamping at 2^33 keeps the multiply from overflowing; a clamped value still exceeds every
    // limit parse_ipv4 accepts (at most 2^32 - 1), so it fails there.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kTooLarge);
  }
  return value;
}

std::string_view without_trailing_dot(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

// A host whose last label is a number must be an IPv4 address, whatever else it holds.
bool ends_in_number(std::string_view host) {
  if (host.empty()) return false;
  host = without_trailing_dot(host);
  const auto dot = host.rfind('.');
  const auto last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  // An all-digit label marks the host as IPv4 even when it is no valid number, so "a.09" fails in
  // parse_ipv4 rather than being kept as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  host = without_trailing_dot(host);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    if (count == numbers.size()) return std::nullopt;
    const auto dot = host.find('.');
    const auto number = parse_ipv4_number(host.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- IPv6

using Ipv6 = std::array<std::uint16_t, 8>;

// The dotted IPv4 tail of an IPv6 address, written into pieces 6 and 7.
bool parse_embedded_ipv4(std::string_view input, std::size_t& at, Ipv6& address,
                         std::size_t& piece) {
  int numbers_seen = 0;
  while (at < input.size()) {
    if (numbers_seen > 0) {
      if (input[at] != '.' || numbers_seen >= 4) return false;
      ++at;
    }
    if (at >= input.size() || !is_ascii_digit(input[at])) return false;
    int value = -1;
    while (at < input.size() && is_ascii_digit(input[at])) {
      const int digit = input[at] - '0';
      // A zero already read followed by another digit is a leading zero, so "01" fails while "0"
      // alone passes.
      if (value == 0) return false;  // no leading zeros
      value = value < 0 ? digit : value * 10 + digit;
      if (value > 255) return false;
      ++at;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  if (at < input.size() && input[at] == ':') {
    if (input.size() < 2 || input[1] != ':') return std::nullopt;
    at = 2;
    compress = ++piece;
  }
  while (at < input.size()) {
    if (piece == 8) return std::nullopt;
    if (input[at] == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at < input.size() && hex_value(input[at]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[at]));
      ++at;
      ++length;
    }
    // A dot means this group was the first IPv4 number: the digits are reread in decimal from
    // where they began, and two pieces must still be free.
    if (at < input.size() && input[at] == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      at -= length;
      if (!parse_embedded_ipv4(input, at, address, piece)) return std::nullopt;
      break;
    }
    if (at < input.size() && input[at] == ':') {
      ++at;
      if (at == input.size()) return std::nullopt;
    } else if (at < input.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // For "1::2", 1 lands in piece 0, "::" sets compress to 2 and 2 lands in piece 2; one swap moves
  // it to piece 7, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    for (std::size_t i = 7; i != 0 && swaps > 0; --i, --swaps)
      std::swap(address[i], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// The first longest run of two or more zero pieces, written as "::".
std::optional<std::size_t> ipv6_compressed_run(const Ipv6& address) {
  std::optional<std::size_t> best;
  // Starting at 1 means a single zero piece is never compressed; the strict comparison keeps the
  // first of equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    i = end;
  }
  return best;
}

std::string serialize_ipv6(const Ipv6& address) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto compress = ipv6_compressed_run(address);
  std::string out = "[";
  bool skipping_zeros = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (skipping_zeros && address[i] == 0) continue;
    skipping_zeros = false;
    if (compress == i) {
      // At index 0 both colons are written; elsewhere the previous piece already wrote one.
      out += i == 0 ? "::" : ":";
      skipping_zeros = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (address[i] >> shift) & 0xF;
      // Leading zero nibbles are dropped but the last nibble always prints, so a zero piece
      // outside the run appears as "0".
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kHex[nibble]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- opaque hosts

std::optional<std::string> parse_opaque_host(std::string_view input) {
  // '%' is not forbidden here, so opaque hosts keep their escapes; empty input gives an empty
  // host.
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, kC0ControlSet);
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (not_special) return parse_opaque_host(input);
  // Decoding comes before the IDNA mapping, so "%41" reads as 'A' and ends up lower case.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_code_point))
    return std::nullopt;
  // Only a numeric last label makes a host IPv4; "1.2.3.example" stays a domain.
  if (!ends_in_number(*ascii)) return ascii;
  const auto ipv4 = parse_ipv4(*ascii);
  if (!ipv4) return std::nullopt;
  return serialize_ipv4(*ipv4);
}

}  // namespace corvel::base::url_detail
