// What the Node oracle cannot show: the Url record itself (which parts are absent rather than
// empty, the opaque-path flag), default_port, and byte input that is not UTF-8.
#include "base/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvel::base {
namespace {

using std::nullopt;

// One expected parse result per input: std::nullopt marks a part that is absent, while an empty
// string or a zero marks a part that is present but empty, so a mix-up between the two shows as a
// failure.
struct RecordCase {
  std::string_view input;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

TEST(Url, RecordKeepsAbsentPartsApartFromEmptyOnes) {
  const RecordCase cases[] = {
      {"https://corvel.example/?source=app", "corvel.example", nullopt, "/", false, "source=app",
       nullopt},
      {"https://corvel.example:443/", "corvel.example", nullopt, "/", false, nullopt, nullopt},
      {"https://corvel.example:8443", "corvel.example", 8443, "/", false, nullopt, nullopt},
      {"http://h:0/", "h", 0, "/", false, nullopt, nullopt},
      {"https://h/?#", "h", nullopt, "/", false, "", ""},
      {"foo://h", "h", nullopt, "", false, nullopt, nullopt},
      {"foo:///x", "", nullopt, "/x", false, nullopt, nullopt},
      {"foo:/x", nullopt, nullopt, "/x", false, nullopt, nullopt},
      {"file:///tmp/a", "", nullopt, "/tmp/a", false, nullopt, nullopt},
      {"mailto:a@b.example?subject=x", nullopt, nullopt, "a@b.example", true, "subject=x", nullopt},
      {"about:blank", nullopt, nullopt, "blank", true, nullopt, nullopt},
      {"data:,", nullopt, nullopt, ",", true, nullopt, nullopt},
      {"javascript:", nullopt, nullopt, "", true, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags every failure below with the input that caused it.
    SCOPED_TRACE(c.input);
    const auto url = parse_url(c.input);
    // ASSERT_TRUE returns from the whole test, so one input that fails to parse also skips the
    // inputs after it; the dereferences below rely on this.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->opaque_path, c.opaque_path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
  }
}

// Text before @ is userinfo, not host, and in a special URL a backslash acts as a path separator,
// so both @ forms resolve to evil.test. A blob URL takes its inner URL's origin only when that is
// http or https. Otherwise the serialised origin is "null", as it is for file, data and
// non-special schemes.
TEST(Url, OriginsOfTheSiteAndOfLookAlikes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://corvel.example/?source=app", "https://corvel.example"},
      {"HTTPS://CORVEL.EXAMPLE:443/x", "https://corvel.example"},
      {"https://corvel.example:8443/", "https://corvel.example:8443"},
      {"https://corvel.example.evil.test/", "https://corvel.example.evil.test"},
      {"https://corvel.example@evil.test/", "https://evil.test"},
      {"https://evil.test\\@corvel.example/", "https://evil.test"},
      {"http://localhost:5173/app", "http://localhost:5173"},
      {"blob:https://corvel.example/uuid", "https://corvel.example"},
      {"blob:ftp://corvel.example/uuid", "null"},
      {"blob:not a url", "null"},
      {"file:///tmp/a", "null"},
      {"data:text/html,x", "null"},
      {"foo://corvel.example/", "null"},
  };
  for (const auto& [input, origin] : cases) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->origin(), origin);
  }
}

// The lookup is case-sensitive, so "HTTP" has no default port, and file, though special, has none
// either.
TEST(Url, DefaultPortsOfTheSpecialSchemesOnly) {
  const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
      {"http", 80},      {"https", 443},    {"ws", 80},       {"wss", 443},  {"ftp", 21},
      {"file", nullopt}, {"HTTP", nullopt}, {"foo", nullopt}, {"", nullopt},
  };
  for (const auto& [scheme, port] : cases) {
    SCOPED_TRACE(scheme);
    EXPECT_EQ(default_port(scheme), port);
  }
}

// Each input in the first loop holds bytes that are not valid UTF-8 in its path, query, fragment
// or opaque path, and parsing must fail rather than repair them.
TEST(Url, RefusesBytesThatAreNotUtf8) {
  using namespace std::string_view_literals;
  for (const auto input : {"https://h/\xff"sv, "https://h/\xc3"sv, "https://h/?\xed\xa0\x80"sv,
                           "https://h/#\xc0\xaf"sv, "foo:\xf8\x88\x80\x80\x80"sv}) {
    EXPECT_FALSE(parse_url(input).has_value()) << input;
  }
  // A NUL inside the text is a character like any other, not its end.
  const auto url = parse_url("https://h/a\0b"sv);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, "/a%00b");
}

}  // namespace
}  // namespace corvel::base
