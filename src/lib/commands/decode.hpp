// Decoding a call's named arguments, key by key in each command's order. The first failure
// fails the call with "invalid args `{key}` for command `{command}`: {detail}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/commands/names.hpp"
#include "platform/ports.hpp"

namespace corvel::commands {

struct NoArgs {};
struct SetUnreadArgs {
  std::uint32_t count = 0;
};
struct NotifyArgs {
  std::string title;
  std::optional<std::string> body;  // absent or null: no body
};
using CommandArgs = std::variant<NoArgs, SetUnreadArgs, NotifyArgs>;

// What a call carries: its argument object as JSON text, or a raw bytes payload.
struct Payload {
  std::string_view args_json;  // empty text counts as an empty object
  bool bytes = false;
};

// A call's arguments once read: a JSON value, a raw bytes payload, or text that is not JSON.
struct BytesPayload {};
struct MalformedArgs {};
using ArgsValue = std::variant<nlohmann::json, BytesPayload, MalformedArgs>;

ArgsValue read_payload(const Payload& payload);

platform::Result<CommandArgs> decode_args(Command command, const ArgsValue& args);
platform::Result<CommandArgs> decode_args(Command command, const Payload& payload);

}  // namespace corvel::commands
