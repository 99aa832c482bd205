/*
 * Checks how decode_bridge_message turns a frame's JSON message and the receiving window's label
 * into a request, and how is_own_content judges a caller from its href, its URL origin and its own
 * effective origin. The first test checks that every field arrives, the second that each malformed
 * message is rejected, and the third works through a table of callers.
 */
#include "platform/linux/bridge.hpp"

#include <gtest/gtest.h>

namespace corvel::platform::linux_shell {
namespace {

// The args field is a JSON string that is kept as text, so args_json is the unescaped inner object
// and not a parsed value. The window label comes from the second argument, not from the message.
TEST(BridgeMessage, CarriesTheFramesOwnIdentity) {
  auto request = decode_bridge_message(
      R"({"command": "set_unread", "args": "{\"count\":3}", "bytes": false,
          "href": "https://localhost:47443/inbox?x=1", "urlOrigin": "https://localhost:47443",
          "selfOrigin": "https://localhost:47443"})",
      "main");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->command, "set_unread");
  EXPECT_EQ(request->args_json, R"({"count":3})");
  EXPECT_FALSE(request->bytes_payload);
  EXPECT_EQ(request->window_label, "main");
  EXPECT_EQ(request->caller.href, "https://localhost:47443/inbox?x=1");
  EXPECT_EQ(request->caller.url_origin, "https://localhost:47443");
  EXPECT_EQ(request->caller.self_origin, "https://localhost:47443");
  // An https frame is not own content even though its three identity fields agree with each other.
  EXPECT_FALSE(request->caller.own_content);
}

// Each case breaks one rule: empty text, a non-object, a missing command, a command, args or bytes
// of the wrong type, a missing href, and a null urlOrigin.
TEST(BridgeMessage, AnythingElseIsRefused) {
  const char* cases[] = {
      "",
      "null",
      R"("set_unread")",
      R"({"args": "{}", "bytes": false, "href": "h", "urlOrigin": "o", "selfOrigin": "o"})",
      R"({"command": 5, "args": "{}", "bytes": false, "href": "h", "urlOrigin": "o", "selfOrigin": "o"})",
      R"({"command": "c", "args": {}, "bytes": false, "href": "h", "urlOrigin": "o", "selfOrigin": "o"})",
      R"({"command": "c", "args": "{}", "bytes": "no", "href": "h", "urlOrigin": "o", "selfOrigin": "o"})",
      R"({"command": "c", "args": "{}", "bytes": false, "urlOrigin": "o", "selfOrigin": "o"})",
      R"({"command": "c", "args": "{}", "bytes": false, "href": "h", "urlOrigin": null, "selfOrigin": "o"})",
  };
  // The text is streamed with a failure so that the rejected case is named in the output.
  for (const char* text : cases) EXPECT_FALSE(decode_bridge_message(text, "main")) << text;
}

// Own content needs the app's scheme (compared without regard to case), a parseable href, and URL
// and self origins that are both that same origin. An opaque "null" origin in either field,
// another host or another scheme is enough to refuse.
TEST(BridgeMessage, OnlyAnUnsandboxedFrameOfTheOwnSchemeIsOwnContent) {
  struct Case {
    const char* href;
    const char* url_origin;
    const char* self_origin;
    bool own;
  };
  const Case cases[] = {
      {"corvel://localhost/index.html", "corvel://localhost", "corvel://localhost", true},
      {"CORVEL://localhost/", "corvel://localhost", "corvel://localhost", true},
      // sandboxed: the frame's effective origin is opaque
      {"corvel://localhost/index.html", "corvel://localhost", "null", false},
      {"corvel://localhost/index.html", "null", "null", false},
      // the identity does not belong to the address
      {"corvel://localhost/index.html", "corvel://other", "corvel://other", false},
      {"https://localhost:47443/", "https://localhost:47443", "https://localhost:47443", false},
      {"about:blank", "null", "corvel://localhost", false},
      {"not a url", "corvel://localhost", "corvel://localhost", false},
  };
  for (const auto& c : cases) {
    // Only the three strings vary between cases, so each result depends on them alone.
    CallerContext caller{false, c.href, c.url_origin, c.self_origin};
    EXPECT_EQ(is_own_content(caller), c.own)
        << c.href << " " << c.url_origin << " " << c.self_origin;
  }
}

}  // namespace
}  // namespace corvel::platform::linux_shell
