// The access rules: which window, showing which content, may call which command. Built once at
// start from the rules compiled into the program; every call is checked before it is decoded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::commands {

// Pages served from the program's built-in assets.
struct OwnContent {
  bool operator==(const OwnContent&) const = default;
};

// Any address with this scheme, host and port, whatever path, query and fragment follow.
struct OriginPattern {
  std::string scheme;
  std::string host;                   // serialized, as the URL parser gives it
  std::optional<std::uint16_t> port;  // explicit or the scheme's default
  bool operator==(const OriginPattern&) const = default;
};

using CallerKind = std::variant<OwnContent, OriginPattern>;

struct Admission {
  CallerKind context;
  std::string window;  // exact label
  bool operator==(const Admission&) const = default;
};

struct AccessRules {
  // Command name (exact, case-sensitive) -> the entries that admit a call to it.
  std::map<std::string, std::vector<Admission>, std::less<>> commands;
};

// Builds the table from an access-rules document: permissions naming the program's commands,
// and grants giving windows and contexts a set of those permissions. A denial anywhere wins.
// Fails on anything it cannot read exactly, so a malformed document admits nothing.
platform::Result<AccessRules> parse_access_rules(std::string_view json_text);

// The rules compiled into the program, with the site origin it was built for.
platform::Result<AccessRules> builtin_access_rules();

// "Command {command} not allowed by ACL"
std::string refusal_text(std::string_view command);

// Admits the call or fails it with the refusal text. A page is judged by its own frame: it must
// be its own origin (location.origin == self.origin == the origin of its address).
platform::Status check_access(const AccessRules& rules, std::string_view command,
                              std::string_view window_label, const platform::CallerContext& caller);

}  // namespace corvel::commands
