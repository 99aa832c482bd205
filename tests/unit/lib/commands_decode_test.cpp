/*
 * Tests decode_args, which turns one call's JSON argument text, or a bytes payload, into the typed
 * arguments of its command, and tests the name lookup. decode reduces each result to a short
 * summary or to the error text, so successes and failures can share one table of DecodeCase rows.
 * expect_decodes treats an expected text that ends in ": " as a prefix and also requires a detail
 * after it that is not the missing-key message. set_unread and notify read named keys and report
 * only the first key that fails. The other four commands ignore the value they receive but still
 * fail on text that is not JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/commands/decode.hpp"
#include "lib/commands/names.hpp"

namespace corvel::testing {
namespace {

using commands::Command;

// One call's arguments and what decoding them gives: the decoded values in a short form, or
// the error text (a text ending in ": " stands for that prefix of a reader's description).
struct DecodeCase {
  Command command;
  std::string args;  // JSON text; "<bytes>" for a raw bytes payload
  std::string expected;
};

// Only the two commands that carry arguments get a summary; every other alternative becomes "no
// args".
std::string summary(const commands::CommandArgs& args) {
  if (const auto* unread = std::get_if<commands::SetUnreadArgs>(&args)) {
    return "count " + std::to_string(unread->count);
  }
  if (const auto* notify = std::get_if<commands::NotifyArgs>(&args)) {
    // Brackets show an empty title or body as "[]", so it cannot be confused with an absent body
    // ("none").
    return "title [" + notify->title + "] body " +
           (notify->body ? "[" + *notify->body + "]" : "none");
  }
  return "no args";
}

std::string decode(const DecodeCase& c) {
  const bool bytes = c.args == "<bytes>";
  const auto decoded =
      commands::decode_args(c.command, {.args_json = bytes ? "" : c.args, .bytes = bytes});
  return decoded ? summary(*decoded) : decoded.error();
}

void expect_decodes(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(commands::command_name(c.command)) + " " + c.args);
    const auto actual = decode(c);
    // A prefix row must be followed by some detail, and that detail must not be the missing-key
    // message, so a present but wrong value is never reported as a missing one.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(actual.starts_with(c.expected)) << actual;
      EXPECT_GT(actual.size(), c.expected.size()) << "no detail";
      EXPECT_EQ(actual.find("missing required key"), std::string::npos) << actual;
    } else {
      EXPECT_EQ(actual, c.expected);
    }
  }
}

constexpr char kCountError[] = "invalid args `count` for command `set_unread`: ";
constexpr char kCountMissing[] =
    "invalid args `count` for command `set_unread`: command set_unread missing required key count";

// Only JSON integers from 0 to 4294967295 are accepted. 4294967296 is one past the limit, and -0,
// 2.0 and 1e2 are refused even though each equals a whole number in range. Unknown keys are
// ignored, a key spelt with other case counts as missing, and so does empty text.
TEST(DecodeArgs, SetUnreadTakesOnlyUnsigned32BitIntegers) {
  expect_decodes({
      {Command::SetUnread, R"({"count":0})", "count 0"},
      {Command::SetUnread, R"({"count":1})", "count 1"},
      {Command::SetUnread, R"({"count":4294967295})", "count 4294967295"},
      {Command::SetUnread, R"({"count":3,"badge":"red","count2":-1})", "count 3"},
      {Command::SetUnread, R"({"count":4294967296})", kCountError},
      {Command::SetUnread, R"({"count":18446744073709551615})", kCountError},
      {Command::SetUnread, R"({"count":18446744073709551616})", kCountError},
      {Command::SetUnread, R"({"count":-1})", kCountError},
      {Command::SetUnread, R"({"count":-0})", kCountError},
      {Command::SetUnread, R"({"count":-9223372036854775808})", kCountError},
      {Command::SetUnread, R"({"count":2.5})", kCountError},
      {Command::SetUnread, R"({"count":2.0})", kCountError},
      {Command::SetUnread, R"({"count":1e2})", kCountError},
      {Command::SetUnread, R"({"count":"3"})", kCountError},
      {Command::SetUnread, R"({"count":true})", kCountError},
      {Command::SetUnread, R"({"count":[3]})", kCountError},
      {Command::SetUnread, R"({"count":{"n":3}})", kCountError},
      {Command::SetUnread, R"({"count":null})", kCountError},
      {Command::SetUnread, R"({})", kCountMissing},
      {Command::SetUnread, R"({"Count":3})", kCountMissing},
      {Command::SetUnread, "", kCountMissing},
      {Command::SetUnread, "<bytes>",
       "invalid args `count` for command `set_unread`: command set_unread expected a value for key "
       "count but the IPC call used a bytes payload"},
  });
}

// Each detail must quote what was sent and also state the 4294967295 limit.
TEST(DecodeArgs, ReaderDescriptionsNameWhatWasSent) {
  // The detail is free wording, but it must tell the page what was wrong with its value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"count":-1})", "-1"},
      {R"({"count":4294967296})", "4294967296"},
      {R"({"count":2.0})", "floating point"},
      {R"({"count":"3"})", "string \"3\""},
  };
  for (const auto& [args, mention] : cases) {
    // An empty expected value is fine here because only the error text is examined.
    const auto error = decode({Command::SetUnread, args, ""});
    EXPECT_NE(error.find(mention), std::string::npos) << error;
    EXPECT_NE(error.find("4294967295"), std::string::npos) << error;
  }
}

TEST(DecodeArgs, NotifyReadsTitleThenOptionalBody) {
  constexpr char kTitleError[] = "invalid args `title` for command `notify`: ";
  constexpr char kBodyError[] = "invalid args `body` for command `notify`: ";
  expect_decodes({
      {Command::Notify, R"({"title":"Hi"})", "title [Hi] body none"},
      {Command::Notify, R"({"title":"Hi","body":null})", "title [Hi] body none"},
      {Command::Notify, R"({"title":"Hi","body":""})", "title [Hi] body []"},
      {Command::Notify, R"({"title":"","body":"text","icon":"x.png"})", "title [] body [text]"},
      {Command::Notify, R"({"title":"caf\u00e9 \ud83d\ude00"})",
       "title [caf\u00e9 \U0001F600] body none"},
      {Command::Notify, R"({})",
       "invalid args `title` for command `notify`: command notify missing required key title"},
      {Command::Notify, R"({"body":"text"})",
       "invalid args `title` for command `notify`: command notify missing required key title"},
      {Command::Notify, R"({"title":null})", kTitleError},
      {Command::Notify, R"({"title":12})", kTitleError},
      {Command::Notify, R"({"title":["Hi"]})", kTitleError},
      // Title first: a bad body is not reported while the title is wrong.
      {Command::Notify, R"({"title":12,"body":12})", kTitleError},
      {Command::Notify, R"({"title":"Hi","body":12})", kBodyError},
      {Command::Notify, R"({"title":"Hi","body":false})", kBodyError},
      {Command::Notify, "<bytes>",
       "invalid args `title` for command `notify`: command notify expected a value for key title "
       "but the IPC call used a bytes payload"},
  });
}

TEST(DecodeArgs, ArgumentlessCommandsIgnoreWhatTheyAreGiven) {
  for (const auto command : {Command::ShowWindow, Command::UpdateStatus, Command::CheckUpdates,
                             Command::RestartToUpdate}) {
    expect_decodes({
        {command, "", "no args"},
        {command, "{}", "no args"},
        {command, R"({"window":"other","count":-1})", "no args"},
        {command, "null", "no args"},
        {command, "<bytes>", "no args"},
    });
  }
}

// Covers text cut short, a number too large for a double, a lone surrogate escape, an invalid raw
// byte, and trailing text after the object. Each must fail the first key's read, and show_window
// fails too even though it reads no key.
TEST(DecodeArgs, TextThatIsNotAnArgumentObjectFailsTheCall) {
  // A bridge sends JSON text; anything else must fail cleanly, never throw.
  const std::vector<std::string> broken = {"{",
                                           R"({"count":})",
                                           R"({"count":1e999})",
                                           R"({"title":"\ud800"})",
                                           "{\"title\":\"\xff\"}",
                                           R"({"count":3} trailing)"};
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(decode({Command::SetUnread, text, ""}).starts_with(kCountError));
    EXPECT_TRUE(decode({Command::Notify, text, ""})
                    .starts_with("invalid args `title` for command `notify`: "));
    EXPECT_FALSE(commands::decode_args(Command::ShowWindow, {.args_json = text}));
  }
  // A JSON value that is no object has no named arguments.
  for (const std::string text : {"[3]", "3", "\"count\"", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(decode({Command::SetUnread, text, ""}).starts_with(kCountError));
  }
}

TEST(CommandNames, MatchExactlyAndCaseSensitively) {
  for (const auto command : commands::all_commands()) {
    // Every name that command_name produces must map back to the same command.
    EXPECT_EQ(commands::find_command(commands::command_name(command)), command);
  }
  EXPECT_EQ(commands::all_commands().size(), 6u);
  // Any change of case, padding, separator or a plugin-style prefix gives no command.
  for (const std::string name : {"Set_unread", "SET_UNREAD", "set-unread", "set_unread ", " notify",
                                 "notify\n", "", "plugin:notification|notify"}) {
    EXPECT_FALSE(commands::find_command(name)) << name;
  }
}

}  // namespace
}  // namespace corvel::testing
