/*
 * Dispatches a call that has already passed the access check. handle_call resolves the name to a
 * Command, decodes the arguments and hands them to run_command, which answers through the reply at
 * most once. Most commands reply "null" at once; check_updates replies from a spawned task, and
 * restart_to_update replies only when install_update reports no restart.
 */
#include "lib/commands/commands.hpp"

#include <string>
#include <utility>

#include "base/concat.hpp"
#include "base/utf8.hpp"
#include "lib/app/app.hpp"
#include "lib/app/main_window.hpp"
#include "lib/tray/unread.hpp"
#include "lib/updates/check.hpp"
#include "lib/updates/install.hpp"
#include "lib/updates/updates.hpp"

namespace corvel::commands {
namespace {

// JSON text answered by a command with no result.
constexpr char kNull[] = "null";

// A notification the site asked for is best effort: the page is not told it failed.
void show_ignoring_failure(platform::Notifier& notifier,
                           const platform::Notification& notification) {
  [[maybe_unused]] const auto ignored = notifier.show(notification);
}

void notify(app::App& app, const NotifyArgs& args) {
  // Title and body are cut to kTitleChars and kBodyChars characters, and a missing body becomes
  // empty text; a 500-character body keeps its first 400.
  const platform::Notification notification{
      .title = base::utf8_prefix(args.title, kTitleChars),
      .body = base::utf8_prefix(args.body.value_or(""), kBodyChars),
  };
  show_ignoring_failure(app.shell().notifier(), notification);
}

// The page's call stays open until the task answers.
void check_updates(app::App& app, platform::InvokeReply reply) {
  // The reply is moved into the task so it can answer after this function returns; the stop token
  // is not consulted.
  app.shell().spawn([&app, reply = std::move(reply)](std::stop_token) {
    if (auto outcome = updates::check_and_download(app); !outcome) {
      reply(platform::fail(outcome.error()));
      return;
    }
    reply(updates::read_status(app));
  });
}

}  // namespace

void run_command(app::App& app, Command command, CommandArgs args, platform::InvokeReply reply) {
  switch (command) {
    case Command::ShowWindow:
      app::show_main_window(app);
      return reply(kNull);
    case Command::SetUnread:
      tray::apply_unread_count(app, std::get<SetUnreadArgs>(args).count);
      return reply(kNull);
    case Command::Notify:
      notify(app, std::get<NotifyArgs>(args));
      return reply(kNull);
    case Command::UpdateStatus:
      return reply(updates::read_status(app));
    case Command::CheckUpdates:
      return check_updates(app, std::move(reply));
    case Command::RestartToUpdate:
      // A program on its way to restart leaves the call unanswered.
      if (updates::install_update(app)) return;
      return reply(kNull);
  }
}

void handle_call(app::App& app, const platform::InvokeRequest& request,
                 platform::InvokeReply reply) {
  const auto command = find_command(request.command);
  // An unknown name fails with "command {name} not found" before any decoding.
  if (!command)
    return reply(platform::fail(base::concat("command ", request.command, " not found")));
  auto args =
      decode_args(*command, {.args_json = request.args_json, .bytes = request.bytes_payload});
  if (!args) return reply(platform::fail(std::move(args.error())));
  run_command(app, *command, std::move(*args), std::move(reply));
}

}  // namespace corvel::commands
