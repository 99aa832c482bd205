/*
 * Evaluates the webview's navigation rules for one URL. "hook" picks the top-level navigation
 * decision or the new-window decision, and the answer tells whether the URL is allowed and gives
 * the external target, null when there is none.
 */
#include "lib/webview/navigation.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {

json navigation(const json& input) {
  const std::string hook = input.at("hook").get<std::string>();
  const std::string url = input.at("url").get<std::string>();
  webview::HookDecision decision;
  if (hook == "navigate") {
    decision = webview::navigation_decision(url);
  } else if (hook == "new-window") {
    decision = webview::new_window_decision(url);
  } else {
    return {{"error", "hook must be \"navigate\" or \"new-window\""}};
  }
  json out = {{"allow", decision.allow}, {"open_external", nullptr}};
  if (decision.open_external) out["open_external"] = *decision.open_external;
  return out;
}

}  // namespace corvel::inspect
