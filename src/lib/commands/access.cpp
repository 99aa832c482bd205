/*
 * Parses the access-rules JSON strictly into a lookup table and checks calls against it.
 * parse_access_rules reads every permission (an identifier with allow and deny command sets) and
 * every grant (windows, contexts, permission identifiers). resolve then flattens them into a list
 * of context and window pairs per command, dropping any command denied by any permission a grant
 * uses. check_access finds the command's list, works out the caller's origin once, and admits the
 * call when an entry's window label matches exactly and its context admits the caller.
 */
#include "lib/commands/access.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "base/concat.hpp"
#include "base/url.hpp"
#include "lib/commands/names.hpp"

namespace corvel::commands {
namespace {

using nlohmann::json;
using platform::fail;
using platform::Result;
using platform::Status;

// One permission's command names, each checked to be a known command; duplicates within a list
// collapse.
struct Permission {
  std::set<std::string> allow;
  std::set<std::string> deny;
};

// A grant as read, before resolve looks up its permission identifiers.
struct Grant {
  std::vector<std::string> windows;
  std::vector<CallerKind> contexts;
  std::vector<std::string> permissions;
};

std::unexpected<std::string> bad(std::string_view what) {
  return fail(base::concat("access rules: ", what));
}

// Unknown members are refused rather than skipped: a misspelt "deny" must not widen access.
Status only_members(const json& object, std::initializer_list<std::string_view> names,
                    std::string_view what) {
  // An entry that is a string, number or list rather than an object is refused here too.
  if (!object.is_object()) return bad(base::concat(what, " is not an object"));
  for (const auto& [name, value] : object.items()) {
    if (std::ranges::find(names, std::string_view(name)) == names.end()) {
      return bad(base::concat(what, " has an unknown member \"", name, "\""));
    }
  }
  return {};
}

// An empty list is accepted and yields no names; a missing key, a non-list, or any non-string or
// empty entry fails the whole document.
Result<std::vector<std::string>> strings(const json& object, std::string_view key,
                                         std::string_view what) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) {
    return bad(base::concat(what, " needs a list \"", key, "\""));
  }
  std::vector<std::string> list;
  for (const auto& item : *found) {
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      return bad(base::concat(what, " has an entry in \"", key, "\" that is not a name"));
    }
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<std::string> identifier(const json& object, std::string_view what) {
  const auto found = object.find("identifier");
  if (found == object.end() || !found->is_string() ||
      found->get_ref<const std::string&>().empty()) {
    return bad(base::concat(what, " needs an \"identifier\""));
  }
  return found->get<std::string>();
}

// Names are checked against the program's commands, so a rule for a misspelt command fails instead
// of being ignored.
Result<std::set<std::string>> command_set(const json& object, std::string_view key,
                                          std::string_view what) {
  auto names = strings(object, key, what);
  if (!names) return fail(names.error());
  for (const auto& name : *names) {
    if (!find_command(name))
      return bad(base::concat(what, " names \"", name, "\", which is no command"));
  }
  return std::set<std::string>(names->begin(), names->end());
}

Result<std::map<std::string, Permission>> read_permissions(const json& document) {
  const auto list = document.find("permissions");
  if (list == document.end() || !list->is_array()) return bad("needs a list \"permissions\"");
  std::map<std::string, Permission> permissions;
  for (const auto& entry : *list) {
    if (auto ok = only_members(entry, {"identifier", "allow", "deny"}, "a permission"); !ok) {
      return fail(ok.error());
    }
    auto id = identifier(entry, "a permission");
    if (!id) return fail(id.error());
    const auto what = base::concat("permission \"", *id, "\"");
    auto allow = command_set(entry, "allow", what);
    if (!allow) return fail(allow.error());
    auto deny = command_set(entry, "deny", what);
    if (!deny) return fail(deny.error());
    // emplace reports false for an identifier already in the map, so a second declaration fails
    // rather than replacing the first.
    if (!permissions.emplace(*id, Permission{std::move(*allow), std::move(*deny)}).second) {
      return bad(base::concat(what, " is declared twice"));
    }
  }
  return permissions;
}

bool plain_pattern_text(std::string_view text) {
  // Allows only printable ASCII from '!' to '~' except backslash, so spaces, control characters,
  // non-ASCII text and backslashes are refused before the URL parser sees the text.
  return std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f && c != '\\'; });
}

// "scheme://host[:port]/*": the wildcard path is the only form; rules cannot narrow by path,
// since a page can change its own path.
Result<OriginPattern> read_pattern(std::string_view text) {
  const auto refuse = [&] {
    return bad(base::concat("\"", text, "\" is not an origin followed by /*"));
  };
  if (!text.ends_with("/*") || !plain_pattern_text(text)) return refuse();
  // A URL host may contain "*", so "https://*.x/*" would parse and then match only that host.
  const auto origin = text.substr(0, text.size() - 1);
  if (origin.find('*') != std::string_view::npos) return refuse();
  const auto url = base::parse_url(origin);
  // Only http and https with a non-empty host and nothing but the root path are accepted;
  // credentials, a query or a fragment refuse the pattern.
  if (!url || (url->scheme != "https" && url->scheme != "http") || !url->host ||
      url->host->empty() || !url->username.empty() || !url->password.empty() || url->path != "/" ||
      url->query || url->fragment) {
    return refuse();
  }
  // An omitted port is filled from the scheme's default, the same way caller_origin fills it, so
  // the two compare equal.
  return OriginPattern{url->scheme, *url->host,
                       url->port ? url->port : base::default_port(url->scheme)};
}

Result<CallerKind> read_context(const json& entry) {
  if (auto ok = only_members(entry, {"own", "remote"}, "a context"); !ok) return fail(ok.error());
  const auto own = entry.find("own");
  const auto remote = entry.find("remote");
  // Exactly one member is allowed, and "own" must be the literal true, so {"own": false} or both
  // members together are refused.
  if (own != entry.end() && remote == entry.end() && *own == json(true)) return OwnContent{};
  if (remote != entry.end() && own == entry.end() && remote->is_string()) {
    auto pattern = read_pattern(remote->get_ref<const std::string&>());
    if (!pattern) return fail(pattern.error());
    return *pattern;
  }
  return bad("a context is neither {\"own\": true} nor {\"remote\": pattern}");
}

Result<Grant> read_grant(const json& entry) {
  if (auto ok =
          only_members(entry, {"identifier", "windows", "contexts", "permissions"}, "a grant");
      !ok) {
    return fail(ok.error());
  }
  auto id = identifier(entry, "a grant");
  if (!id) return fail(id.error());
  const auto what = base::concat("grant \"", *id, "\"");
  Grant grant;
  auto windows = strings(entry, "windows", what);
  if (!windows) return fail(windows.error());
  for (const auto& label : *windows) {
    // Labels match exactly; a wildcard would silently match only a window named "*".
    if (label.find('*') != std::string::npos)
      return bad(base::concat(what, ": window patterns are not supported"));
  }
  grant.windows = std::move(*windows);
  const auto contexts = entry.find("contexts");
  if (contexts == entry.end() || !contexts->is_array())
    return bad(base::concat(what, " needs a list \"contexts\""));
  for (const auto& context : *contexts) {
    auto kind = read_context(context);
    if (!kind) return fail(kind.error());
    grant.contexts.push_back(std::move(*kind));
  }
  // Permission identifiers are only checked to be names here; resolve fails on one that no
  // permission declares.
  auto permissions = strings(entry, "permissions", what);
  if (!permissions) return fail(permissions.error());
  grant.permissions = std::move(*permissions);
  return grant;
}

Result<std::vector<Grant>> read_grants(const json& document) {
  const auto list = document.find("grants");
  if (list == document.end() || !list->is_array()) return bad("needs a list \"grants\"");
  std::vector<Grant> grants;
  for (const auto& entry : *list) {
    auto grant = read_grant(entry);
    if (!grant) return fail(grant.error());
    grants.push_back(std::move(*grant));
  }
  return grants;
}

Result<AccessRules> resolve(const std::map<std::string, Permission>& permissions,
                            const std::vector<Grant>& grants) {
  std::set<std::string> denied;
  std::vector<std::set<std::string>> allowed(grants.size());
  // First pass: each grant's allowed commands are gathered separately, while the denials from
  // every permission that any grant uses go into one shared set.
  for (std::size_t i = 0; i < grants.size(); ++i) {
    for (const auto& id : grants[i].permissions) {
      const auto permission = permissions.find(id);
      if (permission == permissions.end())
        return bad(base::concat("unknown permission \"", id, "\""));
      allowed[i].insert(permission->second.allow.begin(), permission->second.allow.end());
      denied.insert(permission->second.deny.begin(), permission->second.deny.end());
    }
  }
  AccessRules rules;
  // Second pass: a command in the shared denied set is skipped for every grant. If grant A uses a
  // permission allowing some command and grant B uses one denying it, A gets no entry for that
  // command either. Each remaining command gets one entry per context and window pair, so two
  // contexts and three windows give six.
  for (std::size_t i = 0; i < grants.size(); ++i) {
    for (const auto& command : allowed[i]) {
      if (denied.contains(command)) continue;
      // operator[] creates the command's list even when the grant has no contexts or windows; an
      // empty list admits nothing.
      auto& entries = rules.commands[command];
      for (const auto& context : grants[i].contexts) {
        for (const auto& window : grants[i].windows) entries.push_back({context, window});
      }
    }
  }
  return rules;
}

// The caller's own origin as a pattern to compare, or nothing when the frame does not own the
// origin of its address (sandboxed, about:, srcdoc, data: and other opaque or inherited origins).
std::optional<OriginPattern> caller_origin(const platform::CallerContext& caller) {
  const auto url = base::parse_url(caller.href);
  if (!url || !url->host) return std::nullopt;
  const auto origin = url->origin();
  // The address's origin must not be the opaque "null" and must equal both the origin the page
  // reports and its own frame's origin; a sandboxed frame, whose own origin differs, is refused.
  if (origin == "null" || caller.url_origin != origin || caller.self_origin != origin) {
    return std::nullopt;
  }
  return OriginPattern{url->scheme, *url->host,
                       url->port ? url->port : base::default_port(url->scheme)};
}

bool admits(const Admission& entry, const platform::CallerContext& caller,
            const std::optional<OriginPattern>& origin) {
  // Own-content entries admit only own-content callers. Pattern entries admit only other callers
  // whose scheme, host and port equal the pattern exactly, and a caller without an origin matches
  // none.
  if (std::holds_alternative<OwnContent>(entry.context)) return caller.own_content;
  return !caller.own_content && origin && *origin == std::get<OriginPattern>(entry.context);
}

}  // namespace

Result<AccessRules> parse_access_rules(std::string_view json_text) {
  // With exceptions off, a parse error gives a discarded value instead of throwing.
  const auto document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return bad("not valid JSON");
  if (auto ok = only_members(document, {"permissions", "grants"}, "the document"); !ok) {
    return fail(ok.error());
  }
  // All permissions are read before any grant, and resolve runs last, so a grant may name a
  // permission declared anywhere in the document.
  auto permissions = read_permissions(document);
  if (!permissions) return fail(permissions.error());
  auto grants = read_grants(document);
  if (!grants) return fail(grants.error());
  return resolve(*permissions, *grants);
}

std::string refusal_text(std::string_view command) {
  return base::concat("Command ", command, " not allowed by ACL");
}

Status check_access(const AccessRules& rules, std::string_view command,
                    std::string_view window_label, const platform::CallerContext& caller) {
  // The map's transparent comparator lets the string_view be looked up directly. A command with no
  // entries is refused with the same text as one that no entry admits.
  const auto entries = rules.commands.find(command);
  if (entries == rules.commands.end()) return fail(refusal_text(command));
  // The origin is parsed once per call, and not at all for own content, since admits does not use
  // it there.
  const auto origin = caller.own_content ? std::nullopt : caller_origin(caller);
  for (const auto& entry : entries->second) {
    if (entry.window == window_label && admits(entry, caller, origin)) return {};
  }
  return fail(refusal_text(command));
}

}  // namespace corvel::commands
