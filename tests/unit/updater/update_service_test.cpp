// The update service end to end against a local HTTPS server.
#include "updater/update_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "test_server.hpp"

namespace corvel::updater {
namespace {

using nlohmann::json;
using testing::bytes_of;
using testing::HttpsServer;
using testing::TestKey;

const auto kPackage = bytes_of(
    "\x7f"
    "ELF version 2 of the program");

// Each test gets its own server process, temporary folder and freshly generated signing key.
class UpdateServiceTest : public ::testing::Test {
 protected:
  HttpsServer server;
  TestKey key;

  HttpOptions http_options() const {
    HttpOptions options;
    options.extra_ca_pem = server.ca_pem();
    options.connect_timeout = std::chrono::seconds(5);
    // The 1-second stall timeout is what the "stalled" cases below run into.
    options.stall_timeout = std::chrono::seconds(1);  // test-only: keeps the stall test short
    return options;
  }

  std::unique_ptr<platform::UpdateChecker> checker(HttpOptions options) {
    // The endpoint list has one URL, and the current version 1.3.3 is the baseline that "2.0.0"
    // must be newer than.
    platform::UpdaterSettings settings{
        {server.url("/latest.json")}, key.pubkey_base64(), "passive", "1.3.3"};
    HttpUpdateService service(settings, linux_target(), std::move(options),
                              [](std::span<const std::uint8_t>) { return platform::Status{}; });
    auto made = service.create_checker();
    EXPECT_TRUE(made.has_value());
    // A failed creation is recorded by the EXPECT above and yields a null checker.
    return made ? std::move(*made) : nullptr;
  }
  std::unique_ptr<platform::UpdateChecker> checker() { return checker(http_options()); }

  // A manifest offering `version` with the package at /pkg, signed with `signature`.
  void publish(const std::string& version, const std::string& signature,
               json package_route = {{"file", "pkg"}}) {
    server.put_file("pkg", kPackage);
    json manifest = {
        {"version", version},
        {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg")}, {"signature", signature}}}}}};
    // The routes map /latest.json to the manifest text and /pkg to the route given, which by
    // default serves the stored file.
    server.set_routes({{"/latest.json", {{"body", manifest.dump()}}}, {"/pkg", package_route}});
  }

  platform::UpdateDescriptor descriptor_for(const std::string& path, const std::string& sig) {
    // Builds a descriptor by hand, so download can be tested without a check first.
    return {"2.0.0", server.url(path), sig, "", ""};
  }
};

TEST_F(UpdateServiceTest, DownloadsAndVerifiesANewerRelease) {
  publish("2.0.0", key.sign_base64(kPackage));
  auto c = checker();
  auto found = c->check();
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "2.0.0");
  auto package = c->download(**found);
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(*package, kPackage);

  const auto requests = server.requests();
  // There are exactly two requests, one to fetch the manifest and one to fetch the package, each
  // with its own Accept header.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/latest.json");
  EXPECT_EQ(requests[0]["accept"], "application/json");
  EXPECT_EQ(requests[1]["path"], "/pkg");
  EXPECT_EQ(requests[1]["accept"], "application/octet-stream");
}

TEST_F(UpdateServiceTest, NoContentAndOlderReleasesAreUpToDate) {
  // A 204 reply means no update, not an error.
  server.set_routes({{"/latest.json", {{"status", 204}}}});
  auto result = checker()->check();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());

  // A release equal to the current version 1.3.3 is not newer, so it is also reported as up to
  // date.
  publish("1.3.3", key.sign_base64(kPackage));
  result = checker()->check();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(server.requests().size(), 2u);  // the package was never asked for
}

TEST_F(UpdateServiceTest, BadSignaturesFailTheDownload) {
  const auto other_package = bytes_of(
      "\x7f"
      "ELF something else");
  const TestKey stranger;
  const std::pair<const char*, std::string> cases[] = {
      {"tampered package", key.sign_base64(other_package)},
      {"signed by another key", stranger.sign_base64(kPackage)},
      {"not a signature", "bm90IGEgc2lnbmF0dXJl"},
      {"empty signature", ""},
  };
  // The manifest itself is valid in every case, so check must find the release and only download
  // may fail.
  for (const auto& [name, signature] : cases) {
    SCOPED_TRACE(name);
    publish("2.0.0", signature);
    auto c = checker();
    auto found = c->check();
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_FALSE(c->download(**found).has_value());
  }
}

TEST_F(UpdateServiceTest, TransportFailuresFailTheCheck) {
  // 1 << 20 is 1048576 spaces; adding the manifest JSON pushes the body past the cap named in the
  // expected error.
  const std::string big(std::size_t{1} << 20, ' ');  // the manifest cap, plus the JSON below
  const json manifest = {{"version", "2.0.0"}, {"url", "https://x/p"}, {"signature", "s"}};
  // Each case names a piece of the failure text, so it fails for the reason it is meant to.
  const std::tuple<const char*, json, const char*> cases[] = {
      {"not found", {{"status", 404}, {"body", "gone"}}, "HTTP status 404"},
      {"server error", {{"status", 500}, {"body", manifest.dump()}}, "HTTP status 500"},
      {"redirect without a target", {{"status", 302}}, "HTTP status 302"},
      {"redirect to http",
       {{"status", 302}, {"location", "http://localhost:1/latest.json"}},
       "\"http\" not supported"},
      {"manifest over the cap", {{"body", big + manifest.dump()}}, "larger than 1048576 bytes"},
      {"manifest over the cap, no length",
       {{"body", big + manifest.dump()}, {"no_length", true}},
       "larger than 1048576 bytes"},
      {"truncated", {{"body", manifest.dump()}, {"announce", 4000}}, "bytes remaining"},
      {"stalled", {{"body", manifest.dump()}, {"stall_after", 5}}, "too slow"},
      {"not a manifest", {{"body", "<html>"}}, "not JSON"},
  };
  // The third element of each case is a substring the error must contain. The route keys are read
  // by the server script.
  for (const auto& [name, route, because] : cases) {
    SCOPED_TRACE(name);
    server.set_routes({{"/latest.json", route}});
    auto result = checker()->check();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(because), std::string::npos) << result.error();
  }
}

TEST_F(UpdateServiceTest, RedirectsStayOnHttps) {
  publish("2.0.0", key.sign_base64(kPackage));
  // /moved.json answers 301 with an https location on the same server, so following it must still
  // end at a valid manifest.
  json routes = {{"/moved.json", {{"status", 301}, {"location", server.url("/latest.json")}}},
                 {"/latest.json",
                  {{"body", json{{"version", "2.0.0"},
                                 {"url", server.url("/pkg")},
                                 {"signature", key.sign_base64(kPackage)}}
                                .dump()}}},
                 {"/pkg", {{"file", "pkg"}}}};
  server.set_routes(routes);
  platform::UpdaterSettings settings{
      {server.url("/moved.json")}, key.pubkey_base64(), "passive", "1.3.3"};
  HttpUpdateService service(settings, linux_target(), http_options(),
                            [](std::span<const std::uint8_t>) { return platform::Status{}; });
  auto found = (*service.create_checker())->check();
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_TRUE(found->has_value());
}

TEST_F(UpdateServiceTest, PackageTransferFailures) {
  server.put_file("pkg", kPackage);
  const auto sig = key.sign_base64(kPackage);
  HttpOptions small = http_options();
  // A limit one byte below the package size makes the package exceed it by exactly one byte.
  small.package_limit = kPackage.size() - 1;
  const std::tuple<const char*, json, HttpOptions, const char*> cases[] = {
      {"truncated",
       {{"file", "pkg"}, {"announce", kPackage.size() + 100}},
       http_options(),
       "bytes remaining"},
      {"stalled", {{"file", "pkg"}, {"stall_after", 3}}, http_options(), "too slow"},
      {"not found", {{"status", 404}}, http_options(), "HTTP status 404"},
      {"redirect to http",
       {{"status", 307}, {"location", "http://localhost:1/pkg"}},
       http_options(),
       "\"http\" not supported"},
      {"over the package cap", {{"file", "pkg"}}, small, "larger than"},
  };
  for (const auto& [name, route, options, because] : cases) {
    SCOPED_TRACE(name);
    server.set_routes({{"/pkg", route}});
    // Each case builds a checker from its own options, so the small package limit applies only to
    // its case.
    auto result = checker(options)->download(descriptor_for("/pkg", sig));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(because), std::string::npos) << result.error();
  }
  // The same package served plainly downloads: the failures above are the routes' doing.
  server.set_routes({{"/pkg", {{"file", "pkg"}}}});
  EXPECT_TRUE(checker()->download(descriptor_for("/pkg", sig)).has_value());
}

TEST_F(UpdateServiceTest, OnlyTrustedCertificatesAreAccepted) {
  publish("2.0.0", key.sign_base64(kPackage));
  HttpOptions untrusted = http_options();
  // With the extra CA cleared, the test certificate chains to nothing the client trusts.
  untrusted.extra_ca_pem.clear();  // the system store alone does not know the test CA
  auto result = checker(untrusted)->check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("certificate"), std::string::npos) << result.error();
}

TEST_F(UpdateServiceTest, PlainHttpEndpointIsRefused) {
  platform::UpdaterSettings settings{
      {"http://localhost:1/latest.json"}, key.pubkey_base64(), "passive", "1.3.3"};
  HttpUpdateService service(settings, linux_target(), http_options(),
                            [](std::span<const std::uint8_t>) { return platform::Status{}; });
  // Checker creation still succeeds for an http endpoint, and the refusal comes at check time.
  auto result = (*service.create_checker())->check();
  ASSERT_FALSE(result.has_value());
}

TEST(UpdateServiceSetup, UnusableSettingsFailCheckerCreation) {
  const TestKey key;
  // The cases are an empty endpoint list, a public key that does not decode, and a current version
  // of "1.3". Each must fail when the checker is created, with an error that starts with "updater:
  // ".
  const platform::UpdaterSettings cases[] = {
      {{}, key.pubkey_base64(), "passive", "1.3.3"},
      {{"https://localhost/latest.json"}, "not a key", "passive", "1.3.3"},
      {{"https://localhost/latest.json"}, key.pubkey_base64(), "passive", "1.3"},
  };
  for (const auto& settings : cases) {
    HttpUpdateService service(settings, linux_target(), HttpOptions{},
                              [](std::span<const std::uint8_t>) { return platform::Status{}; });
    auto made = service.create_checker();
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(made.error().starts_with("updater: "));
  }
}

}  // namespace
}  // namespace corvel::updater
