// WHATWG URL Standard parsing and serialization.
// Used for the site address, the hooks' scheme tests, origin matching in the access rules and
// download names, so it must agree with browsers exactly, or refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvel::base {

struct Url {
  std::string scheme;  // lower case, without the colon
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialized host (IPv6 in brackets); none for hostless URLs
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // serialized path ("/a/b", or the opaque path text)
  bool opaque_path = false;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  std::string href() const;
  std::string protocol() const { return scheme + ":"; }
  std::string hostname() const { return host.value_or(""); }
  std::string host_and_port() const;  // Node's url.host
  std::string pathname() const { return path; }
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
  std::string origin() const;  // serialized origin; "null" for opaque origins
};

// Parses an absolute URL, or a relative one against base. Nothing on failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace corvel::base
