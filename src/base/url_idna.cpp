#include "base/url_idna.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/url_text.hpp"

namespace corvel::base::url_detail {
namespace {

struct Idn2Free {
  void operator()(void* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

// Right-to-left scripts bring in the bidi rule, which browsers apply to every label of the
// domain while libidn2 applies it per label; joiners bring in the joining rules, where the two
// disagree as well. Hosts using them are refused.
bool is_refused_code_point(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF) || cp == 0x200C || cp == 0x200D;
}

bool is_acceptable_unicode(std::string_view text) {
  bool refused = false;
  const bool valid = for_each_code_point(
      text, [&](char32_t cp) { refused = refused || is_refused_code_point(cp); });
  return valid && !refused;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ace_label(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

std::vector<std::string_view> split_labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  while (true) {
    const auto dot = domain.find('.');
    labels.push_back(domain.substr(0, dot));
    if (dot == std::string_view::npos) return labels;
    domain.remove_prefix(dot + 1);
  }
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// The three full stops that UTS #46 maps to "." separate labels just as "." does.
std::string unify_full_stops(std::string_view domain) {
  constexpr std::string_view kFullStops[] = {"\u3002", "\uFF0E", "\uFF61"};
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const auto stop =
        std::find_if(std::begin(kFullStops), std::end(kFullStops),
                     [&](std::string_view s) { return domain.substr(i).starts_with(s); });
    if (stop != std::end(kFullStops)) {
      out.push_back('.');
      i += stop->size();
    } else {
      out.push_back(domain[i++]);
    }
  }
  return out;
}

std::optional<std::string> idn2_to_ascii(const std::string& label) {
  std::uint8_t* out = nullptr;
  const auto* in = reinterpret_cast<const std::uint8_t*>(label.c_str());
  const int rc = idn2_lookup_u8(in, &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  const Idn2String owned(reinterpret_cast<char*>(out));
  if (rc != IDN2_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

std::optional<std::string> idn2_to_unicode(const std::string& ascii) {
  char* out = nullptr;
  const int rc = idn2_to_unicode_8z8z(ascii.c_str(), &out, 0);
  const Idn2String owned(out);
  if (rc != IDN2_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

// One label, already split on the full stops. Plain ASCII labels only need lower case (all
// ASCII is valid without the STD3 rules; forbidden characters are the host parser's concern).
// Others are mapped and encoded by libidn2, whose checks are stricter than browsers' in places
// (hyphens, symbols, context rules): those labels are refused, never converted differently.
std::optional<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label) && !is_ace_label(label)) return ascii_lowercase(label);
  if (label.find('\0') != std::string_view::npos) return std::nullopt;
  const auto ascii = idn2_to_ascii(std::string(label));
  if (!ascii || ascii->find('.') != std::string::npos) return std::nullopt;
  if (!is_ace_label(*ascii)) return ascii;
  // An A-label must stand for real non-ASCII text that needs none of the refused rules.
  const auto unicode = idn2_to_unicode(*ascii);
  if (!unicode || is_ascii(*unicode) || !is_acceptable_unicode(*unicode)) return std::nullopt;
  return ascii;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (is_ascii(domain)) {
    // The common case: without A-labels, UTS #46 only lowers the case.
    std::string lowered = ascii_lowercase(domain);
    const auto labels = split_labels(lowered);
    if (std::none_of(labels.begin(), labels.end(), is_ace_label)) return lowered;
  }
  if (!is_acceptable_unicode(domain)) return std::nullopt;
  const std::string unified = unify_full_stops(domain);
  std::string out;
  out.reserve(unified.size());
  const auto labels = split_labels(unified);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto ascii = label_to_ascii(labels[i]);
    if (!ascii) return std::nullopt;
    if (i != 0) out.push_back('.');
    out += *ascii;
  }
  return out;
}

}  // namespace corvel::base::url_detail
