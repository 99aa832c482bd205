/*
 * Turns a call's payload into typed command arguments. read_payload gives a JSON value, a bytes
 * marker or a malformed marker. decode_args wraps that in Arguments and runs the command's
 * decoder, which reads keys in order and stops at the first failure. Error details name the
 * offending value through describe, giving texts such as "invalid type: null, expected a string".
 */
#include "lib/commands/decode.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/concat.hpp"
#include "base/utf8.hpp"

namespace corvel::commands {
namespace {

using nlohmann::json;
using platform::fail;
using platform::Result;

// Long strings are echoed in error texts only up to this many characters.
constexpr std::size_t kEchoedChars = 40;

// Shows at most 40 characters, JSON-quoted, with "..." appended when cut: a 50-character string
// shows its first 40 followed by "...".
std::string describe_string(const std::string& text) {
  const auto head = base::utf8_prefix(text, kEchoedChars);
  auto quoted = json(head).dump();
  return "string " + quoted + (head.size() < text.size() ? "..." : "");
}

std::string describe_float(double value) {
  // NaN and infinities are named here because the JSON writer would print them as null.
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value > 0 ? "floating point `inf`" : "floating point `-inf`";
  // For example, 2.5 gives "floating point `2.5`".
  return "floating point `" + json(value).dump() + "`";
}

// What a JSON value is, as the error texts name it.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
      return base::concat("integer `", value.get<std::uint64_t>(), "`");
    case json::value_t::number_integer:
      // The reader keeps integers written with a minus sign apart, so "-0" stays negative.
      return value.get<std::int64_t>() == 0
                 ? "integer `-0`"
                 : base::concat("integer `", value.get<std::int64_t>(), "`");
    case json::value_t::number_float:
      return describe_float(value.get<double>());
    case json::value_t::string:
      return describe_string(value.get_ref<const std::string&>());
    case json::value_t::array:
    case json::value_t::binary:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return base::concat("invalid type: ", describe(value), ", expected ", expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return base::concat("invalid value: ", describe(value), ", expected ", expected);
}

constexpr std::string_view kU32 = "an integer from 0 to 4294967295";

// Only integers written without sign, fraction or exponent; 2.0 is a float and fails.
Result<std::uint32_t> read_u32(const json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    // For example, 7 reads as 7, while 4294967296 fails as an invalid value and a string fails as
    // an invalid type.
    const auto number = value.get<std::uint64_t>();
    if (number > kMax) return fail(invalid_value(value, kU32));
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) return fail(invalid_value(value, kU32));  // had a minus sign
  return fail(invalid_type(value, kU32));
}

Result<std::string> read_string(const json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const json& value) {
  // null reads as no value; only other non-string values fail.
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return fail(invalid_type(value, "a string or null"));
  return std::optional<std::string>{value.get<std::string>()};
}

// The call's arguments as the decoders see them: a JSON object, or the reason there is none.
class Arguments {
 public:
  // Holds a reference to value, so an Arguments must not outlive the ArgsValue it was built from;
  // decode_args keeps both local.
  Arguments(Command command, const ArgsValue& value)
      : command_(command_name(command)), value_(value) {}

  // Commands without arguments read nothing, yet a call whose JSON text is broken still fails.
  platform::Status check_no_args() const {
    if (std::holds_alternative<MalformedArgs>(value_)) {
      return fail(base::concat("invalid args for command `", command_, "`: ", kMalformed));
    }
    return {};
  }

  // The value under key; nothing when the key is absent. Fails when there is no object to read.
  Result<const json*> find(std::string_view key) const {
    // A bytes payload has no named arguments, so every key lookup fails.
    if (std::holds_alternative<BytesPayload>(value_)) {
      return fail(error(key, base::concat("command ", command_, " expected a value for key ", key,
                                          " but the IPC call used a bytes payload")));
    }
    if (std::holds_alternative<MalformedArgs>(value_)) return fail(error(key, kMalformed));
    const auto& object = std::get<json>(value_);
    // Valid JSON that is not an object, such as [1], fails here with "invalid type: sequence,
    // expected an object of named arguments".
    if (!object.is_object()) {
      return fail(error(key, invalid_type(object, "an object of named arguments")));
    }
    const auto found = object.find(key);
    // A null pointer means absent, which callers keep apart from a present JSON null.
    return found == object.end() ? nullptr : &*found;
  }

  Result<const json*> require(std::string_view key) const {
    // Errors from find pass through unchanged; only a readable object that lacks the key adds the
    // missing-key text.
    auto value = find(key);
    if (value && *value == nullptr) {
      return fail(error(key, base::concat("command ", command_, " missing required key ", key)));
    }
    return value;
  }

  template <class T>
  Result<T> decode(std::string_view key, Result<const json*> found,
                   Result<T> (*read)(const json&)) const {
    // Errors in found are already formatted with the key, so they pass through; only the reader's
    // detail is wrapped by error.
    if (!found) return fail(found.error());
    auto value = read(**found);
    if (!value) return fail(error(key, value.error()));
    return value;
  }

 private:
  static constexpr std::string_view kMalformed = "the argument object is not valid JSON";

  std::string error(std::string_view key, std::string_view detail) const {
    return base::concat("invalid args `", key, "` for command `", command_, "`: ", detail);
  }

  std::string_view command_;
  const ArgsValue& value_;
};

Result<CommandArgs> decode_set_unread(const Arguments& args) {
  // For {"count": -1}, the call fails with "invalid args `count` for command ...: invalid value:
  // integer `-1`, expected an integer from 0 to 4294967295".
  auto count = args.decode<std::uint32_t>("count", args.require("count"), read_u32);
  if (!count) return fail(count.error());
  return SetUnreadArgs{*count};
}

Result<CommandArgs> decode_notify(const Arguments& args) {
  auto title = args.decode<std::string>("title", args.require("title"), read_string);
  if (!title) return fail(title.error());
  // An absent body means no body. A present one must be a string or null, and read_optional_string
  // also turns null into no body.
  auto found_body = args.find("body");
  if (found_body && *found_body == nullptr) return NotifyArgs{std::move(*title), std::nullopt};
  auto body = args.decode<std::optional<std::string>>("body", found_body, read_optional_string);
  if (!body) return fail(body.error());
  return NotifyArgs{std::move(*title), std::move(*body)};
}

}  // namespace

ArgsValue read_payload(const Payload& payload) {
  // The bytes flag wins over any JSON text.
  if (payload.bytes) return BytesPayload{};
  // Empty or whitespace-only text is parsed as "{}", so a call with no argument text decodes like
  // one with an empty object.
  const bool blank = payload.args_json.find_first_not_of(" \t\r\n") == std::string_view::npos;
  // Not only parse errors: a number too large for a double is reported as out of range.
  auto value = json::parse(blank ? std::string_view("{}") : payload.args_json, nullptr,
                           /*allow_exceptions=*/false);
  // Any parse failure becomes MalformedArgs, which is reported later by whichever key lookup or
  // no-argument check meets it.
  if (value.is_discarded()) return MalformedArgs{};
  return value;
}

Result<CommandArgs> decode_args(Command command, const Payload& payload) {
  return decode_args(command, read_payload(payload));
}

Result<CommandArgs> decode_args(Command command, const ArgsValue& value) {
  const Arguments args(command, value);
  switch (command) {
    case Command::SetUnread:
      return decode_set_unread(args);
    case Command::Notify:
      return decode_notify(args);
    case Command::ShowWindow:
    case Command::UpdateStatus:
    case Command::CheckUpdates:
    case Command::RestartToUpdate:
      // These commands ignore any keys and accept a bytes payload; only argument text that is not
      // JSON fails them.
      if (auto ok = args.check_no_args(); !ok) return fail(ok.error());
      return NoArgs{};
  }
  // Reached only for a Command value outside the listed cases.
  std::unreachable();
}

}  // namespace corvel::commands
