#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvel::base {
namespace {

#define R "\xEF\xBF\xBD"  // U+FFFD as UTF-8

struct Case {
  std::string input;
  std::string expected;
};

TEST(Utf8Sanitize, KeepsValidTextUnchanged) {
  const std::string cases[] = {
      "",
      "plain ASCII",
      std::string("nul\0inside", 10),
      "\xC2\x80",          // U+0080, the first two-byte character
      "\xE0\xA0\x80",      // U+0800, the first three-byte character
      "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
      "\xEE\x80\x80",      // U+E000, just above them
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x90\x80\x80",  // U+10000
      "\xF4\x8F\xBF\xBF",  // U+10FFFF, the last scalar value
      "Opening Corvel\xE2\x80\xA6 \xF0\x9F\x98\x80",
  };
  for (const auto& text : cases) EXPECT_EQ(utf8_sanitize(text), text);
}

// One U+FFFD per byte that cannot start a character and per cut-short sequence.
TEST(Utf8Sanitize, ReplacesInvalidSequences) {
  const Case cases[] = {
      {"\x80", R},                    // lone continuation byte
      {"a\xBF\x80z", "a" R R "z"},    // run of continuation bytes
      {"\xC0\xAF", R R},              // overlong '/'
      {"\xC1\xBF", R R},              // overlong U+007F
      {"\xE0\x80\xAF", R R R},        // overlong, three bytes
      {"\xF0\x80\x80\xAF", R R R R},  // overlong, four bytes
      {"\xED\xA0\x80", R R R},        // high surrogate U+D800
      {"\xED\xBF\xBF", R R R},        // low surrogate U+DFFF
      {"\xF4\x90\x80\x80", R R R R},  // U+110000, past the last scalar value
      {"\xF5\x80\x80\x80", R R R R},  // lead byte that never occurs
      {"\xFE\xFF", R R},
      {"\xE2\x82"
       "A",
       R "A"},                         // cut short by an ASCII byte
      {"\xF0\x9F\x98", R},             // cut short by the end of the text
      {"\xC3\xC3\xA9", R "\xC3\xA9"},  // cut short by the next lead byte
      {"a\xF0\x9F\x98\x80\x80"
       "b",
       "a\xF0\x9F\x98\x80" R "b"},  // one continuation too many
  };
  for (const auto& c : cases) {
    const std::string result = utf8_sanitize(c.input);
    EXPECT_EQ(result, c.expected) << testing::PrintToString(c.input);
    EXPECT_EQ(utf8_sanitize(result), result);  // the output is valid UTF-8
  }
}

struct PrefixCase {
  std::string input;
  std::size_t max_chars;
  std::string expected;
};

TEST(Utf8Prefix, CountsCharactersNotBytes) {
  const std::string mixed =
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      "b";  // a é € 😀 b
  const PrefixCase cases[] = {
      {"hello", 0, ""},
      {"hello", 3, "hel"},
      {"hello", 5, "hello"},
      {"hello", 99, "hello"},
      {"", 4, ""},
      {mixed, 1, "a"},
      {mixed, 2, "a\xC3\xA9"},
      {mixed, 3, "a\xC3\xA9\xE2\x82\xAC"},
      {mixed, 4, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {mixed, 5, mixed},
      {"e\xCC\x81x", 1, "e"},  // a combining accent is a character of its own
      {"e\xCC\x81x", 2, "e\xCC\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.input, c.max_chars), c.expected)
        << testing::PrintToString(c.input) << " max " << c.max_chars;
  }
}

TEST(Utf8Prefix, ReplacedRunsCountAsOneCharacter) {
  const PrefixCase cases[] = {
      {"\xFF"
       "ab",
       2, R "a"},
      {"ab\xE2\x82", 3, "ab" R},
      {"ab\xE2\x82", 2, "ab"},
      {"\xE2\x82\xAC\xE2\x82", 9, "\xE2\x82\xAC" R},
      {"\xED\xA0\x80z", 2, R R},  // a surrogate is three invalid bytes
      {"\xC3\xC3\xA9z", 2, R "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(c.input, c.max_chars), c.expected)
        << testing::PrintToString(c.input) << " max " << c.max_chars;
  }
}

#undef R

}  // namespace
}  // namespace corvel::base
