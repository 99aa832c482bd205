// corvel-inspect invoke: how a call's arguments decode, without running the command.
// In: {"command","args"}; args is the argument value (absent = {}) or {"$bytes":"<base64>"} for a
// raw bytes payload. Out: {"decoded": the decoded arguments} or {"error": the call's error text}.
#include <algorithm>
#include <string_view>

#include "lib/commands/access.hpp"
#include "lib/commands/decode.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {
namespace {

bool is_base64(std::string_view text) {
  const auto data = text.substr(0, text.find_last_not_of('=') + 1);
  const bool alphabet = std::ranges::all_of(data, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  });
  return alphabet && text.size() % 4 == 0 && text.size() - data.size() <= 2;
}

bool is_bytes_marker(const json& args) {
  return args.is_object() && args.size() == 1 && args.contains("$bytes");
}

json to_json(const commands::CommandArgs& args) {
  if (const auto* unread = std::get_if<commands::SetUnreadArgs>(&args)) {
    return {{"count", unread->count}};
  }
  if (const auto* notify = std::get_if<commands::NotifyArgs>(&args)) {
    return {{"title", notify->title}, {"body", notify->body ? json(*notify->body) : json(nullptr)}};
  }
  return json::object();
}

}  // namespace

json invoke(const json& input) {
  const auto& name = input.at("command").get_ref<const std::string&>();
  const auto command = commands::find_command(name);
  // A name that is none of the commands never gets past the access check.
  if (!command) return {{"error", commands::refusal_text(name)}};

  const auto args = input.value("args", json::object());
  commands::ArgsValue payload = args;
  if (is_bytes_marker(args)) {
    const auto& bytes = args.at("$bytes");
    if (!bytes.is_string() || !is_base64(bytes.get_ref<const std::string&>())) {
      return {{"error", "invoke: $bytes must be a base64 string"}};
    }
    payload = commands::BytesPayload{};  // no command reads the bytes themselves
  }
  const auto decoded = commands::decode_args(*command, payload);
  if (!decoded) return {{"error", decoded.error()}};
  return {{"decoded", to_json(*decoded)}};
}

}  // namespace corvel::inspect
