// semver: ["a", "b"] -> {"cmp": -1|0|1}, the precedence of a against b.
#include "base/semver.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {

json semver(const json& input) {
  // Both elements are checked as strings first, so the get_ref calls below cannot throw.
  if (!input.is_array() || input.size() != 2 || !input[0].is_string() || !input[1].is_string()) {
    return {{"error", "expected [\"a\", \"b\"]: two version texts"}};
  }
  const auto& a_text = input[0].get_ref<const std::string&>();
  const auto& b_text = input[1].get_ref<const std::string&>();
  const auto a = base::parse_semver(a_text);
  // The bad text is dumped as a JSON string, so quotes or control characters in it come out
  // escaped.
  if (!a) return {{"error", "not a semantic version: " + json(a_text).dump()}};
  const auto b = base::parse_semver(b_text);
  if (!b) return {{"error", "not a semantic version: " + json(b_text).dump()}};
  // The answer is whatever compare_precedence returns for a against b.
  return {{"cmp", base::compare_precedence(*a, *b)}};
}

}  // namespace corvel::inspect
