/*
 * Builds the invoke handler, which checks each call against the access table before handle_call
 * decodes and runs it. Copies of the handler share one immutable table. If the built-in rules fail
 * to parse, the table is empty and every call is refused.
 */
#include "lib/commands/invoke.hpp"

#include <memory>
#include <utility>

#include "lib/commands/commands.hpp"

namespace corvel::commands {

void handle_invoke(app::App& app, const AccessRules& rules, platform::InvokeRequest request,
                   platform::InvokeReply reply) {
  if (auto admitted = check_access(rules, request.command, request.window_label, request.caller);
      !admitted) {
    // A refused call is answered with the refusal text and is never decoded.
    return reply(platform::fail(std::move(admitted.error())));
  }
  handle_call(app, request, std::move(reply));
}

platform::InvokeHandler make_invoke_handler(app::App& app, AccessRules rules) {
  auto shared = std::make_shared<const AccessRules>(std::move(rules));
  return [&app, shared](platform::InvokeRequest request, platform::InvokeReply reply) {
    handle_invoke(app, *shared, std::move(request), std::move(reply));
  };
}

platform::InvokeHandler make_invoke_handler(app::App& app) {
  auto rules = builtin_access_rules();
  return make_invoke_handler(app, rules ? std::move(*rules) : AccessRules{});
}

}  // namespace corvel::commands
