/*
 * Tests the command access check, both check_access against the built-in rules and
 * parse_access_rules on small rule documents. page_at derives both reported origins from the
 * address, so a caller looks consistent unless a test overrides one of them. Site splits the
 * configured site origin into host and port so that variants of it can be spelled out. The
 * built-in rules are parsed once into a function-local static and shared by every test. Refusals
 * are compared against the exact ACL failure text, which repeats the command name as sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "corvel/build_settings.hpp"
#include "lib/commands/access.hpp"
#include "lib/commands/names.hpp"

namespace corvel::testing {
namespace {

// A frame showing url that owns its origin, as a top page or a same-origin frame does.
platform::CallerContext page_at(const std::string& url) {
  platform::CallerContext caller;
  caller.href = url;
  // An address that does not parse leaves both origins empty; the refusal test relies on this for
  // "not a url" and "".
  if (const auto parsed = base::parse_url(url)) {
    caller.url_origin = parsed->origin();
    caller.self_origin = caller.url_origin;
  }
  return caller;
}

// Own content carries no address or origins; the flag alone identifies it.
platform::CallerContext own_content() {
  platform::CallerContext caller;
  caller.own_content = true;
  return caller;
}

// The site origin this build was configured with, taken apart for variants of it.
struct Site {
  std::string origin = build::kSiteOrigin;
  std::string host = build::kSiteHost;
  // 443 is assumed when the configured origin names no port; the constructor replaces it when one
  // is written out, and explicit_port records that so that variants can repeat the port.
  std::uint16_t port = 443;
  bool explicit_port = false;

  Site() {
    const auto url = base::parse_url(origin);
    if (url && url->port) {
      port = *url->port;
      explicit_port = true;
    }
  }
  // Always https, with the port written out even when it is the default.
  std::string at(std::uint16_t other_port) const {
    return "https://" + host + ":" + std::to_string(other_port) + "/";
  }
};

const commands::AccessRules& builtin() {
  // Parsed on first use and reused; a load failure is reported with its error text.
  static const auto rules = commands::builtin_access_rules();
  EXPECT_TRUE(rules) << rules.error();
  return *rules;
}

platform::Status check(const std::string& command, const std::string& window,
                       const platform::CallerContext& caller) {
  return commands::check_access(builtin(), command, window, caller);
}

std::string upper(std::string text) {
  // The lambda takes unsigned char so that std::toupper never sees a negative value for bytes
  // above 127.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Every command must pass for every caller: site addresses with path, query or fragment, the
// default port written out, the host in capitals, the development server at localhost:5173, and
// own content. Only the origin of the address counts, and neither host case nor a written default
// port changes it.
TEST(AccessRules, AdmitTheSiteItsDevelopmentServerAndOwnContentInMain) {
  const Site site;
  const std::vector<platform::CallerContext> callers = {
      page_at(site.origin + "/?source=app"),
      page_at(site.origin + "/inbox/42?tab=unread#top"),
      page_at(site.origin),
      page_at(site.at(site.port)),  // the default port written out
      page_at("https://" + upper(site.host) +
              (site.explicit_port ? ":" + std::to_string(site.port) : "") + "/"),
      page_at("http://localhost:5173/"),
      page_at("http://localhost:5173/src/App.tsx?t=1#x"),
      own_content(),
  };
  for (const auto command : commands::all_commands()) {
    for (const auto& caller : callers) {
      const std::string name(commands::command_name(command));
      // Own content has an empty href, so the trace names it instead.
      SCOPED_TRACE(name + " from " + (caller.own_content ? "own content" : caller.href));
      EXPECT_TRUE(check(name, "main", caller));
    }
  }
}

// Each page differs from an admitted origin in one respect (scheme, port, host spelling, a
// trailing dot, userinfo, or a path or query that merely mentions the site) or has no origin of
// its own, and each must get the ACL refusal.
TEST(AccessRules, RefuseEveryOtherOrigin) {
  const Site site;
  // The third entry picks a port that is not the site's own: 8443 normally, but 8444 when the site
  // itself uses 8443, so the case never matches the site.
  const std::vector<std::string> pages = {
      "https://elsewhere.test/?source=app",
      "http://" + site.host + (site.explicit_port ? ":" + std::to_string(site.port) : "") + "/",
      site.at(site.port == 8443 ? 8444 : 8443),
      "wss://" + site.host + "/",
      // Look-alikes of the site host.
      "https://" + site.host + ".evil.test/",
      "https://evil" + site.host + "/",
      "https://" + site.host + ".:" + std::to_string(site.port) + "/",
      "https://" + site.host + "@evil.test/",
      "https://evil.test\\@" + site.host + "/",
      "https://evil.test/" + site.origin + "/",
      "https://evil.test/?next=" + site.origin,
      // The development server only under its host name, scheme and port.
      "http://127.0.0.1:5173/",
      "http://[::1]:5173/",
      "http://localhost:5174/",
      "http://localhost/",
      "https://localhost:5173/",
      "http://localhost.:5173/",
      // Documents with no origin of their own.
      "about:blank",
      "about:srcdoc",
      "data:text/html,<script>corvel.invoke('set_unread')</script>",
      "blob:" + site.origin + "/7f1c0e0a-0000-4000-8000-000000000000",
      "file:///home/user/page.html",
      "not a url",
      "",
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    // set_unread stands for any command; comparing the full failure text shows that the refusal
    // came from the rules and not from some other error.
    EXPECT_EQ(check("set_unread", "main", page_at(page)),
              platform::Status(platform::fail("Command set_unread not allowed by ACL")));
  }
}

// The three callers each have one value that disagrees with the others. The sandboxed one has the
// site address but a null self origin. The mismatched one has the site address but foreign
// origins. The inherited one has a foreign address but the site's origins. All three are refused,
// so no single matching value is enough for admission.
TEST(AccessRules, JudgeTheFrameByItsOwnOrigin) {
  const Site site;
  // A sandboxed frame keeps the site's address but has an opaque origin.
  auto sandboxed = page_at(site.origin + "/embed");
  sandboxed.self_origin = "null";
  // A frame whose reported origins disagree with its address is not trusted either.
  auto mismatched = page_at(site.origin + "/");
  mismatched.url_origin = "https://elsewhere.test";
  mismatched.self_origin = "https://elsewhere.test";
  auto inherited = page_at("https://elsewhere.test/");
  inherited.url_origin = site.origin;
  inherited.self_origin = site.origin;
  for (const auto& caller : {sandboxed, mismatched, inherited}) {
    SCOPED_TRACE(caller.href + " " + caller.url_origin + " " + caller.self_origin);
    EXPECT_FALSE(check("show_window", "main", caller));
  }
}

// Window names match exactly: case, padding, a suffix, an empty name and "*" are all refused, even
// for own content.
TEST(AccessRules, OnlyTheMainWindow) {
  const Site site;
  for (const std::string window :
       {"Main", "MAIN", "main ", " main", "main2", "settings", "", "*"}) {
    SCOPED_TRACE(window);
    EXPECT_FALSE(check("notify", window, page_at(site.origin + "/")));
    EXPECT_FALSE(check("notify", window, own_content()));
  }
}

// Names are compared byte for byte as sent. The last one is 8 bytes long with a NUL after
// "notify", so a comparison that stopped at the NUL would see a real command.
TEST(AccessRules, RefuseEveryOtherNameAsSent) {
  const Site site;
  const std::vector<std::string> names = {"Set_unread",
                                          "SET_UNREAD",
                                          "set-unread",
                                          "set_unread ",
                                          " set_unread",
                                          "setUnread",
                                          "allow-set-unread",
                                          "",
                                          "plugin:window|close",
                                          "plugin:notification|notify",
                                          "plugin:process|exit",
                                          "window.close",
                                          "open_url",
                                          "exit",
                                          "restart",
                                          "install",
                                          std::string("notify\0x", 8)};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    for (const auto& caller : {page_at(site.origin + "/"), own_content()}) {
      // The failure text repeats the name exactly as the page sent it, including a NUL or an empty
      // name.
      EXPECT_EQ(check(name, "main", caller),
                platform::Status(platform::fail("Command " + name + " not allowed by ACL")));
    }
  }
}

// Expects the names in exactly this alphabetical order and exactly three entries for each name.
TEST(AccessRules, BuiltInRulesResolveToTheSixCommandsOnly) {
  std::vector<std::string> names;
  for (const auto& [name, entries] : builtin().commands) {
    names.push_back(name);
    EXPECT_EQ(entries.size(), 3u) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"check_updates", "notify", "restart_to_update",
                                             "set_unread", "show_window", "update_status"}));
}

// A small rules document: permissions for two commands and one grant.
std::string document(const std::string& grant_permissions,
                     const std::string& remote = "https://corvel.example/*",
                     const std::string& windows = R"(["main"])") {
  // Built by concatenation, so windows is inserted as raw JSON and remote is placed inside quotes
  // without escaping. The single grant ties the remote pattern and the window list to the given
  // permission identifiers.
  return R"({"permissions": [
      {"identifier": "allow-notify", "allow": ["notify"], "deny": []},
      {"identifier": "allow-show-window", "allow": ["show_window"], "deny": []},
      {"identifier": "deny-notify", "allow": [], "deny": ["notify"]}],
    "grants": [{"identifier": "site", "windows": )" +
         windows + R"(, "contexts": [{"remote": ")" + remote + R"("}], "permissions": )" +
         grant_permissions + "}]}";
}

// deny-notify in the same grant overrides allow-notify, while show_window, which nothing denies,
// stays allowed.
TEST(AccessRulesDocument, DenialWinsOverAllow) {
  const auto rules = commands::parse_access_rules(
      document(R"(["allow-notify", "allow-show-window", "deny-notify"])"));
  ASSERT_TRUE(rules) << rules.error();
  const auto site = page_at("https://corvel.example/");
  EXPECT_TRUE(commands::check_access(*rules, "show_window", "main", site));
  EXPECT_FALSE(commands::check_access(*rules, "notify", "main", site));
}

// A pattern written with :443 matches the https origin with no port, while :8443 is a different
// origin and is refused.
TEST(AccessRulesDocument, DefaultPortWrittenOutIsTheSameOrigin) {
  const auto rules =
      commands::parse_access_rules(document(R"(["allow-notify"])", "https://corvel.example:443/*"));
  ASSERT_TRUE(rules) << rules.error();
  EXPECT_TRUE(
      commands::check_access(*rules, "notify", "main", page_at("https://corvel.example/a")));
  EXPECT_FALSE(
      commands::check_access(*rules, "notify", "main", page_at("https://corvel.example:8443/")));
}

TEST(AccessRulesDocument, AnythingNotReadExactlyFailsToLoad) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{"},
      {"empty", "{}"},
      {"misspelt member",
       R"({"permissions": [{"identifier": "p", "allow": [], "denny": ["notify"]}], "grants": []})"},
      {"permission naming no command",
       R"({"permissions": [{"identifier": "p", "allow": ["plugin:window|close"], "deny": []}], "grants": []})"},
      {"duplicate permission",
       R"({"permissions": [{"identifier": "p", "allow": [], "deny": []}, {"identifier": "p", "allow": [], "deny": []}], "grants": []})"},
      {"unknown permission in grant", document(R"(["allow-everything"])")},
      {"pattern with a path", document(R"(["allow-notify"])", "https://corvel.example/app/*")},
      {"pattern without wildcard", document(R"(["allow-notify"])", "https://corvel.example/")},
      {"pattern with userinfo", document(R"(["allow-notify"])", "https://u@corvel.example/*")},
      {"pattern of another scheme", document(R"(["allow-notify"])", "ftp://corvel.example/*")},
      {"wildcard host", document(R"(["allow-notify"])", "https://*.corvel.example/*")},
      {"wildcard window", document(R"(["allow-notify"])", "https://corvel.example/*", R"(["*"])")},
      {"window not a name", document(R"(["allow-notify"])", "https://corvel.example/*", R"([1])")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Converting the result to bool tests only whether loading succeeded; the error text is not
    // checked.
    EXPECT_FALSE(commands::parse_access_rules(text));
  }
}

// Default-constructed rules contain no grants, so even own content is refused, with the usual ACL
// text.
TEST(AccessRulesDocument, EmptyRulesAdmitNothing) {
  const commands::AccessRules none;
  EXPECT_EQ(commands::check_access(none, "show_window", "main", own_content()),
            platform::Status(platform::fail("Command show_window not allowed by ACL")));
}

}  // namespace
}  // namespace corvel::testing
