/*
 * Tests for the web view hooks that decide where links go and what the page may use. on_navigate
 * returns whether the web view may follow a link, and it hands mail and phone links to the system
 * opener. on_new_window hands some addresses to the opener, and on_permission answers from the
 * configured site origin. Each case uses a fresh AppFixture, so the opener's list of opened URLs
 * starts empty.
 */
#include <gtest/gtest.h>

#include "lib/webview/navigation.hpp"
#include "support/app_fixture.hpp"

namespace corvel::testing {
namespace {

using platform::PermissionAnswer;
using platform::PermissionKind;

// Schemes match regardless of case. The handed-on URL has a lowercased scheme and keeps the rest
// as written. Every other URL, including text that does not parse, is allowed and nothing is
// opened.
TEST(NavigationHook, MailAndPhoneLinksGoToTheSystemInAnyCase) {
  struct Case {
    std::string url;
    bool allow;
    std::string opened;  // empty: nothing handed on
  };
  const std::vector<Case> cases = {
      {"mailto:someone@corvel.example", false, "mailto:someone@corvel.example"},
      {"MAILTO:Someone@Corvel.Example", false, "mailto:Someone@Corvel.Example"},
      {"tel:+1-555-0100", false, "tel:+1-555-0100"},
      {"TeL:+1 555", false, "tel:+1 555"},
      {"https://corvel.example/inbox", true, ""},
      {"https://elsewhere.test/", true, ""},
      {"http://elsewhere.test/", true, ""},
      {"about:blank", true, ""},
      {"data:text/html,hi", true, ""},
      {"ftp://files.test/x", true, ""},
      {"not a url", true, ""},
  };
  for (const auto& c : cases) {
    AppFixture f;
    EXPECT_EQ(webview::on_navigate(f.app, c.url), c.allow) << c.url;
    // Expects a one-element vector when a URL was handed on, otherwise an empty one.
    EXPECT_EQ(f.shell.opener().opened,
              c.opened.empty() ? std::vector<std::string>{} : std::vector{c.opened})
        << c.url;
  }
}

// Only http, https, mailto and tel addresses are handed on. Web addresses appear normalised, with
// a lowercase scheme and host and a slash for an empty path. Every other scheme, and the empty
// string, opens nothing.
TEST(NewWindowHook, HandsWebMailAndPhoneAddressesOnAndNothingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://corvel.example/doc", "https://corvel.example/doc"},
      {"HTTP://Elsewhere.Test", "http://elsewhere.test/"},
      {"mailto:a@b.test", "mailto:a@b.test"},
      {"tel:123", "tel:123"},
      {"", ""},
      {"about:blank", ""},
      {"ws://corvel.example/socket", ""},
      {"wss://corvel.example/socket", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"data:text/html,x", ""},
      {"blob:https://corvel.example/uuid", ""},
      {"corvel-custom:thing", ""},
  };
  for (const auto& [url, opened] : cases) {
    AppFixture f;
    webview::on_new_window(f.app, url);
    EXPECT_EQ(f.shell.opener().opened,
              opened.empty() ? std::vector<std::string>{} : std::vector{opened})
        << url;
  }
}

// A failing opener is still called exactly once, and the mail link is still kept out of the web
// view.
TEST(OpenExternal, OpenerFailureIsDropped) {
  AppFixture f;
  f.shell.fail("open_url");
  EXPECT_FALSE(webview::on_navigate(f.app, "mailto:x@y.test"));
  EXPECT_EQ(f.shell.log.matching("open_url").size(), 1u);
}

// Only microphone and camera are granted, and only for pages whose origin matches the https site
// in test_config exactly. The explicit default port 443 and a query string still match. A
// lookalike host, user info before another host, plain http or another port get Default, as does
// every other permission kind even on the site.
TEST(PermissionHook, MicrophoneAndCameraForTheSiteOnly) {
  const auto config = test_config();
  struct Case {
    PermissionKind kind;
    std::string page;
    PermissionAnswer answer;
  };
  const std::vector<Case> cases = {
      {PermissionKind::Microphone, "https://corvel.example/call", PermissionAnswer::Grant},
      {PermissionKind::Camera, "https://corvel.example:443/?source=app", PermissionAnswer::Grant},
      {PermissionKind::Camera, "https://evil.test/", PermissionAnswer::Default},
      {PermissionKind::Camera, "https://corvel.example.evil.test/", PermissionAnswer::Default},
      {PermissionKind::Camera, "https://corvel.example@evil.test/", PermissionAnswer::Default},
      {PermissionKind::Camera, "http://corvel.example/", PermissionAnswer::Default},
      {PermissionKind::Microphone, "https://corvel.example:8443/", PermissionAnswer::Default},
      {PermissionKind::Geolocation, "https://corvel.example/", PermissionAnswer::Default},
      {PermissionKind::Notifications, "https://corvel.example/", PermissionAnswer::Default},
      {PermissionKind::ClipboardRead, "https://corvel.example/", PermissionAnswer::Default},
      {PermissionKind::Other, "https://corvel.example/", PermissionAnswer::Default},
  };
  for (const auto& c : cases)
    EXPECT_EQ(webview::on_permission(config, c.kind, c.page), c.answer) << c.page;
}

}  // namespace
}  // namespace corvel::testing
