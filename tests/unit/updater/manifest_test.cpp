#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace corvel::updater {
namespace {

using nlohmann::json;

const base::SemVer kRunning = *base::parse_semver("1.3.3");

json entry(const std::string& tag) {
  return {{"url", "https://corvel.example/" + tag}, {"signature", "sig-" + tag}};
}

auto evaluate(const json& manifest, const PlatformTarget& target = linux_target(),
              long status = 200) {
  return evaluate_manifest(status, manifest.dump(), target, kRunning);
}

TEST(Manifest, NoContentMeansUpToDate) {
  auto result = evaluate_manifest(204, "", linux_target(), kRunning);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

TEST(Manifest, OnlyAHigherPrecedenceIsAnUpdate) {
  struct Case {
    const char* version;
    bool newer;
  };
  const Case cases[] = {
      {"1.3.3", false},         {"1.3.2", false}, {"0.9.9", false},
      {"1.3.3+build.7", false},  // build metadata does not make it newer
      {"1.3.3-rc.1", false},     // a pre-release of the running version is older
      {"1.3.4-alpha", true},    {"1.3.4", true},  {"1.4.0", true},
      {"2.0.0-0", true},        {"10.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto result = evaluate({{"version", c.version}, {"url", "https://x/p"}, {"signature", "s"}});
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->has_value(), c.newer);
    if (c.newer) {
      EXPECT_EQ((*result)->version, c.version);
    }
  }
  // Pre-releases against a pre-release running version.
  const auto running = *base::parse_semver("2.0.0-beta.2");
  const std::pair<const char*, bool> pre[] = {
      {"2.0.0-beta.10", true}, {"2.0.0-beta.1", false}, {"2.0.0-alpha", false}, {"2.0.0", true}};
  for (const auto& [version, newer] : pre) {
    SCOPED_TRACE(version);
    json m = {{"version", version}, {"url", "https://x/p"}, {"signature", "s"}};
    auto result = evaluate_manifest(200, m.dump(), linux_target(), running);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->has_value(), newer);
  }
}

TEST(Manifest, ReadsTheFullDescriptor) {
  json m = {{"name", "1.4.0"},
            {"notes", "Faster."},
            {"pub_date", "2026-01-02T03:04:05.5+01:00"},
            {"unknown", {1, 2}},
            {"platforms", {{"linux-x86_64", entry("linux")}, {"windows-x86_64", entry("win")}}}};
  auto result = evaluate(m);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  const auto& d = **result;
  EXPECT_EQ(d.version, "1.4.0");
  EXPECT_EQ(d.url, "https://corvel.example/linux");
  EXPECT_EQ(d.signature, "sig-linux");
  EXPECT_EQ(d.notes, "Faster.");
  EXPECT_EQ(d.pub_date, "2026-01-02T03:04:05.5+01:00");
}

TEST(Manifest, PlatformKeyLookup) {
  struct Case {
    const char* name;
    PlatformTarget target;
    json platforms;
    const char* chosen;  // nullptr: the check fails
  };
  const Case cases[] = {
      {"installer type first",
       windows_msi_target(),
       {{"windows-x86_64", entry("plain")}, {"windows-x86_64-msi", entry("msi")}},
       "msi"},
      {"plain key when the typed one is absent",
       windows_msi_target(),
       {{"windows-x86_64", entry("plain")}, {"windows-x86_64-nsis", entry("nsis")}},
       "plain"},
      {"neither key",
       windows_msi_target(),
       {{"windows-x86", entry("x86")}, {"linux-x86_64", entry("linux")}},
       nullptr},
      {"no mark: only the plain key",
       linux_target(),
       {{"linux-x86_64-deb", entry("deb")}},
       nullptr},
      {"linux plain key",
       linux_target(),
       {{"linux-x86_64", entry("linux")}, {"windows-x86_64", entry("win")}},
       "linux"},
      {"empty platforms", linux_target(), json::object(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json m = {{"version", "2.0.0"}, {"platforms", c.platforms}};
    // A top-level url must not be used when platforms is present.
    m["url"] = "https://corvel.example/top";
    m["signature"] = "top";
    auto result = evaluate(m, c.target);
    if (!c.chosen) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)->url, std::string("https://corvel.example/") + c.chosen);
  }
}

TEST(Manifest, RefusesInvalidManifests) {
  const json good = {{"version", "2.0.0"}, {"url", "https://x/p"}, {"signature", "s"}};
  auto without = [&](const char* key) {
    json m = good;
    m.erase(key);
    return m.dump();
  };
  auto with = [&](const char* key, json value) {
    json m = good;
    m[key] = std::move(value);
    return m.dump();
  };
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "{"},
      {"not an object", "[1]"},
      {"both version and name", with("name", "2.0.0")},
      {"no version", without("version")},
      {"version not a string", with("version", 2)},
      {"version not semver", with("version", "v2.0")},
      {"no url and no platforms", without("url")},
      {"no signature", without("signature")},
      {"url not a string", with("url", json::array())},
      {"notes not a string", with("notes", 5)},
      {"pub_date not RFC 3339", with("pub_date", "2026-01-02 03:04:05")},
      {"platforms not an object", with("platforms", json::array())},
      {"platform entry without signature",
       with("platforms", {{"linux-x86_64", {{"url", "https://x/p"}}}})},
      {"platform entry without url", with("platforms", {{"linux-x86_64", {{"signature", "s"}}}})},
      {"another platform's entry broken",
       with("platforms", {{"linux-x86_64", entry("l")}, {"windows-x86_64", "oops"}})},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(evaluate_manifest(200, body, linux_target(), kRunning).has_value());
  }
}

TEST(Manifest, Rfc3339DateTimes) {
  for (const char* ok : {"2026-01-02T03:04:05Z", "2024-02-29t23:59:60z",
                         "2026-12-31T00:00:00-11:30", "2026-01-02T03:04:05.123456Z"})
    EXPECT_TRUE(is_rfc3339(ok)) << ok;
  for (const char* bad :
       {"", "2026-01-02", "2026-01-02T03:04Z", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-01-02T24:00:00Z", "2026-01-02T03:04:05", "2026-01-02T03:04:05.Z",
        "2026-01-02T03:04:05+0100", "2026-01-02T03:04:05Z ", "2026-01-02T03:04:05+01:60"})
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace corvel::updater
