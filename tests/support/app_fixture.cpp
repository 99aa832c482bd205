/*
 * Builds an app::App on a MemoryShell with a configuration of fixed values, where only the updater
 * endpoint's origin can be chosen. manage_updates creates the install entry, hands it to the app's
 * update state, and then clears the log, so tests see only the calls made after setup.
 */
#include "support/app_fixture.hpp"

#include "lib/app/config.hpp"
#include "lib/updates/updates.hpp"

namespace corvel::testing {

app::Config test_config(const std::string& origin) {
  // The origin is spliced into the updater endpoint, so tests can point update checks at an origin
  // of their own.
  const std::string text = R"({
    "productName": "Corvel", "version": "1.3.3", "identifier": "example.corvel.app.desktop",
    "description": "Corvel for Windows, macOS and Linux", "packageName": "corvel-desktop",
    "authors": ["Corvel"], "localContent": "../offline",
    "plugins": {"updater": {"endpoints": [")" + origin + R"(/downloads/desktop/latest.json"],
      "pubkey": "key", "windows": {"installMode": "passive"}}}})";
  // value() assumes that the fixed text always parses.
  return app::parse_config(text).value();
}

AppFixture::AppFixture(std::vector<std::string> args)
    : app(shell, test_config(), std::move(args)) {}

void AppFixture::manage_updates() {
  auto install = shell.create_menu_entry(
      {platform::MenuEntryKind::Item, "install", "Restart to update", false, false});
  app.manage(std::make_unique<updates::Updates>(*install));
  // Clears the entry creation from the log so it doesn't appear in what tests later inspect.
  shell.log.clear();
}

}  // namespace corvel::testing
