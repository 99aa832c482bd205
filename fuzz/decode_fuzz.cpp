// Argument decoding on arbitrary call payloads. The first byte picks the command and whether
// the payload is raw bytes; the rest is the argument text. Beyond not crashing, every answer
// must be one the page may see: the decoded values, or an error naming the command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "lib/commands/decode.hpp"
#include "lib/commands/names.hpp"

namespace {

using namespace corvel;

void require(bool condition) {
  if (!condition) std::abort();
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

// The cut that notify makes: a valid prefix of at most limit characters, never splitting one.
void check_cut(const std::string& text, std::size_t limit) {
  const auto cut = base::utf8_prefix(text, limit);
  require(text.starts_with(cut));
  require(base::utf8_sanitize(cut) == cut);
  require(scalar_count(cut) == std::min(limit, scalar_count(text)));
}

void check_error(const std::string& error, std::string_view command) {
  const bool keyed = error.starts_with("invalid args `");
  const bool whole = error.starts_with("invalid args for command `");
  require(keyed || whole);
  require(error.find(std::string("for command `") + std::string(command) + "`: ") !=
          std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto commands = commands::all_commands();
  const auto command = commands[data[0] % commands.size()];
  const bool bytes = (data[0] & 0x80) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto decoded = commands::decode_args(command, {.args_json = text, .bytes = bytes});
  if (!decoded) {
    check_error(decoded.error(), commands::command_name(command));
    return 0;
  }
  require(!bytes || command != commands::Command::SetUnread);
  if (const auto* unread = std::get_if<commands::SetUnreadArgs>(&*decoded)) {
    // Only an unsigned JSON integer that fits decodes, and to its own value.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    require(value.is_object() && value.at("count").is_number_unsigned());
    require(value.at("count").get<std::uint64_t>() == unread->count);
  }
  if (const auto* notify = std::get_if<commands::NotifyArgs>(&*decoded)) {
    require(!bytes);
    check_cut(notify->title, 120);
    if (notify->body) check_cut(*notify->body, 400);
  }
  return 0;
}
