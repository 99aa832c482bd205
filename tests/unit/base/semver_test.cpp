/*
 * Tests the semantic version parser, formatter and precedence comparison. Valid strings must parse
 * into the expected core numbers and identifier lists and format back to the same text, and
 * invalid ones must be refused. Precedence goes through compare, which parses both strings first.
 * expect_ascending checks a whole chain of versions pair by pair.
 */
#include "base/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel::base {
namespace {

using Ids = std::vector<std::string>;

struct ValidCase {
  std::string text;
  SemVer expected;
};

TEST(SemVer, ParsesValidVersionsAndFormatsThemBack) {
  // The 20-digit values are the largest a 64-bit unsigned integer holds, the limit both for core
  // numbers and for numeric pre-release identifiers.
  const ValidCase cases[] = {
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"1.3.3", {1, 3, 3, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, Ids{"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, Ids{"alpha", "1"}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, Ids{"0", "3", "7"}, {}}},
      {"1.0.0-x.7.z.92", {1, 0, 0, Ids{"x", "7", "z", "92"}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, Ids{"x-y-z", "--"}, {}}},
      {"1.0.0-0a.0A", {1, 0, 0, Ids{"0a", "0A"}, {}}},  // leading zeros are fine when not numeric
      {"1.0.0+20130313144700", {1, 0, 0, {}, Ids{"20130313144700"}}},
      {"1.0.0+001.exp-sha.5114f85", {1, 0, 0, {}, Ids{"001", "exp-sha", "5114f85"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, Ids{"beta"}, Ids{"exp", "sha", "5114f85"}}},
      {"1.0.0-rc.1+build-1", {1, 0, 0, Ids{"rc", "1"}, Ids{"build-1"}}},
      {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, {}, {}}},
      {"1.0.0-18446744073709551615", {1, 0, 0, Ids{"18446744073709551615"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->major, c.expected.major);
    EXPECT_EQ(parsed->minor, c.expected.minor);
    EXPECT_EQ(parsed->patch, c.expected.patch);
    EXPECT_EQ(parsed->pre_release, c.expected.pre_release);
    EXPECT_EQ(parsed->build, c.expected.build);
    // Formatting back to the exact input shows the parser keeps every part, build metadata
    // included.
    EXPECT_EQ(format_semver(*parsed), c.text);
  }
}

TEST(SemVer, RefusesInvalidText) {
  // Covers missing or extra core parts, leading zeros in numbers, prefixes and surrounding
  // whitespace, an embedded NUL, empty identifiers, characters outside letters, digits and '-', a
  // second '+', and numbers one past the 64-bit limit.
  const std::string cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "1..3",
      ".1.2.3",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "00.0.0",
      "v1.2.3",
      "V1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.3\n",
      "1. 2.3",
      std::string("1.2.3\0", 6),
      "+1.2.3",
      "-1.2.3",
      "1.-2.3",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+build",
      "1.2.3-a..b",
      "1.2.3-.a",
      "1.2.3-a.",
      "1.2.3-01",
      "1.2.3-alpha.00",
      "1.2.3-a_b",
      "1.2.3-a b",
      "1.2.3-\xC3\xA9",
      "1.2.3+a..b",
      "1.2.3+a.",
      "1.2.3+a+b",
      "1.2.3+a_b",
      "a.b.c",
      "1.2.c",
      "1.2.3a",
      "18446744073709551616.0.0",
      "0.18446744073709551616.0",
      "0.0.99999999999999999999",
      "1.0.0-18446744073709551616",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
}

int compare(const std::string& a, const std::string& b) {
  const auto pa = parse_semver(a);
  const auto pb = parse_semver(b);
  if (!pa || !pb) ADD_FAILURE() << "unparsable: " << a << " or " << b;
  // 99 matches no expected result, so an unparsable input also fails the comparison that used it.
  return pa && pb ? compare_precedence(*pa, *pb) : 99;
}

// Every version in a chain ranks below every later one, and equal to itself.
void expect_ascending(const std::vector<std::string>& chain) {
  // Compares every ordered pair, not only neighbours, so order across the whole chain and its
  // reverse are both checked; a chain of 8 gives 64 comparisons, 8 of them a version against
  // itself, which must give 0.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = 0; j < chain.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare(chain[i], chain[j]), expected) << chain[i] << " vs " << chain[j];
    }
  }
}

TEST(SemVer, PrecedenceFollowsTheReferenceChain) {
  expect_ascending({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                    "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
}

TEST(SemVer, CoreNumbersCompareNumericallyInOrder) {
  // 0.0.10 above 0.0.1 and 0.10.0 above 0.9.9 show that the parts compare as numbers, not as text.
  expect_ascending({"0.0.0", "0.0.1", "0.0.10", "0.1.0", "0.9.9", "0.10.0", "1.0.0", "1.2.9",
                    "1.10.0", "2.0.0", "10.0.0", "18446744073709551615.0.0"});
}

TEST(SemVer, PreReleaseIdentifierRules) {
  // Numeric identifiers by value, below alphanumeric ones; alphanumerics in ASCII order
  // ('-' < digits < upper case < lower case); a longer set wins when the shared part is equal.
  expect_ascending({"1.0.0-2", "1.0.0-10", "1.0.0-18446744073709551615", "1.0.0--", "1.0.0-0a",
                    "1.0.0-Z", "1.0.0-a", "1.0.0-a.1", "1.0.0-a.1.1", "1.0.0-a.b", "1.0.0-a-b",
                    "1.0.0-aa", "1.0.0-b"});
  // As text "10" would sort before "2"; numeric identifiers must compare by value.
  EXPECT_EQ(compare("1.0.0-rc.2", "1.0.0-rc.10"), -1);
  EXPECT_EQ(compare("1.0.0-rc.10", "1.0.0-rc.a"), -1);
  EXPECT_EQ(compare("2.0.0-alpha", "1.9.9"), 1);  // the core decides before the pre-release
  // A pre-release of a later core version still ranks above an earlier release.
  EXPECT_EQ(compare("1.3.3", "1.3.4-rc.1"), -1);
}

TEST(SemVer, BuildMetadataDoesNotAffectPrecedence) {
  EXPECT_EQ(compare("1.0.0+a", "1.0.0+b"), 0);
  EXPECT_EQ(compare("1.0.0+zzz", "1.0.0"), 0);
  // Build metadata is ignored even when the pre-release parts match exactly.
  EXPECT_EQ(compare("1.0.0-alpha+1", "1.0.0-alpha+2.x"), 0);
  EXPECT_EQ(compare("1.0.0-alpha+999", "1.0.0-beta+1"), -1);
}

}  // namespace
}  // namespace corvel::base
