/*
 * Reads the JSON update manifest and decides whether it offers this build a newer release.
 * evaluate_manifest handles the HTTP status. parse_manifest then checks the version, the optional
 * notes and pub_date, and has select_entry pick the url and signature for the target under the
 * keys from lookup_keys. The parsed version is compared with the running one only after the whole
 * manifest has been accepted, so a malformed manifest fails even when it would offer nothing
 * newer.
 */
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace corvel::updater {
namespace {

using nlohmann::json;
using platform::fail;
using platform::Result;

// The download location and its signature text, both kept exactly as the manifest gives them.
struct Entry {
  std::string url;
  std::string signature;
};

// `where` names the object in error messages. Both members must be present and must be strings;
// any other members are ignored.
Result<Entry> read_entry(const json& object, const std::string& where) {
  if (!object.is_object()) return fail("manifest: " + where + " is not an object");
  auto url = object.find("url");
  auto signature = object.find("signature");
  if (url == object.end() || !url->is_string())
    return fail("manifest: " + where + " has no string `url`");
  if (signature == object.end() || !signature->is_string())
    return fail("manifest: " + where + " has no string `signature`");
  return Entry{url->get<std::string>(), signature->get<std::string>()};
}

// An optional string member: absent gives "", present must be a string.
Result<std::string> optional_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::string();
  if (!it->is_string()) return fail(std::string("manifest: `") + key + "` is not a string");
  return it->get<std::string>();
}

// `name` is accepted in place of `version`, but a manifest holding both is rejected rather than
// one being picked.
Result<base::SemVer> read_version(const json& object) {
  auto version = object.find("version");
  auto name = object.find("name");
  if (version != object.end() && name != object.end())
    return fail("manifest: both `version` and `name` are present");
  auto it = version != object.end() ? version : name;
  if (it == object.end()) return fail("manifest: no `version`");
  if (!it->is_string()) return fail("manifest: the version is not a string");
  auto parsed = base::parse_semver(it->get<std::string>());
  if (!parsed) return fail("manifest: the version is not a semantic version");
  return *parsed;
}

// The entry for the target: every entry of `platforms` must be well formed; the first lookup key
// present wins. Without `platforms`, the top-level `url` and `signature` serve every platform.
Result<Entry> select_entry(const json& manifest, const PlatformTarget& target) {
  auto platforms = manifest.find("platforms");
  // Without `platforms`, the manifest object itself must carry url and signature.
  if (platforms == manifest.end()) return read_entry(manifest, "the manifest");
  if (!platforms->is_object()) return fail("manifest: `platforms` is not an object");
  // Every platform entry is checked before the lookup, so one malformed entry for another platform
  // makes the whole manifest fail.
  for (auto& [key, value] : platforms->items())
    if (auto entry = read_entry(value, "platform `" + key + "`"); !entry)
      return std::unexpected(entry.error());
  // For the Windows MSI target the keys are windows-x86_64-msi, then windows-x86_64, so a plain
  // entry serves only when no marked one exists.
  for (const auto& key : lookup_keys(target))
    if (auto it = platforms->find(key); it != platforms->end()) return read_entry(*it, key);
  return fail("manifest: no entry for " + target.platform_key);
}

// Parses `count` decimal digits starting at `at` into `value`. The bounds check comes first, so a
// short text is never read past its end; on failure `value` may be left partly written.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12, which is_rfc3339 checks before calling. February has 29 days in a year
// divisible by 4 but not by 100, or by 400; a year divisible by 100 only gets 28.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

PlatformTarget linux_target() {
  return {"linux-x86_64", std::nullopt};
}
PlatformTarget windows_msi_target() {
  return {"windows-x86_64", "msi"};
}

std::vector<std::string> lookup_keys(const PlatformTarget& target) {
  // A target without an installer type has one key; with one, the marked key comes first.
  if (!target.installer_type) return {target.platform_key};
  return {target.platform_key + "-" + *target.installer_type, target.platform_key};
}

Result<Release> parse_manifest(std::string_view body, const PlatformTarget& target) {
  // With exceptions off, a parse error yields a discarded value instead of throwing.
  auto manifest = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return fail("manifest: not JSON");
  if (!manifest.is_object()) return fail("manifest: not a JSON object");
  auto version = read_version(manifest);
  if (!version) return std::unexpected(version.error());
  auto notes = optional_string(manifest, "notes");
  if (!notes) return std::unexpected(notes.error());
  auto pub_date = optional_string(manifest, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // An absent or empty pub_date is accepted; any other value must pass is_rfc3339.
  if (!pub_date->empty() && !is_rfc3339(*pub_date))
    return fail("manifest: `pub_date` is not an RFC 3339 date-time");
  auto entry = select_entry(manifest, target);
  if (!entry) return std::unexpected(entry.error());
  Release release;
  release.version = *version;
  // The descriptor carries the version formatted again from the parsed value, not the manifest's
  // own text.
  release.descriptor = {base::format_semver(*version), std::move(entry->url),
                        std::move(entry->signature), std::move(*notes), std::move(*pub_date)};
  return release;
}

Result<std::optional<platform::UpdateDescriptor>> evaluate_manifest(long status,
                                                                    std::string_view body,
                                                                    const PlatformTarget& target,
                                                                    const base::SemVer& running) {
  // 204 means no update before the body is looked at; any other status outside 200 to 299 is a
  // failure.
  if (status == 204) return std::nullopt;
  if (status < 200 || status > 299) return fail("manifest: HTTP status " + std::to_string(status));
  auto release = parse_manifest(body, target);
  if (!release) return std::unexpected(release.error());
  // Build metadata does not count: a version that differs from the running one only there is
  // not newer, and nothing older is ever offered.
  if (base::compare_precedence(release->version, running) <= 0) return std::nullopt;
  return std::move(release->descriptor);
}

bool is_rfc3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The year needs 4 characters, and t.size() < 20 is tested before t[4] or any later index is
  // read, since the shortest valid value, seconds followed by Z, is 20 characters long.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
      t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
      !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second))
    return false;
  // Second may be 60 to allow a leap second; the fields are parsed from digits only, so none can
  // be negative.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return false;
  // Position 19 follows the seconds, and the length check above keeps it inside the text.
  std::size_t at = 19;
  // A fraction is a dot followed by at least one digit, with no limit on the number of digits.
  if (t[at] == '.') {
    std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start) return false;
  }
  // A Z ends the value, and anything after it fails.
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) return at + 1 == t.size();
  int offset_hour, offset_minute;
  // Otherwise exactly six characters must remain, a sign, two hour digits, a colon and two minute
  // digits, as in +05:30, with hours up to 23 and minutes up to 59.
  return at + 6 == t.size() && (t[at] == '+' || t[at] == '-') &&
         digits(t, at + 1, 2, offset_hour) && t[at + 3] == ':' &&
         digits(t, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

}  // namespace corvel::updater
