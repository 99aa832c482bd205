// corvel-inspect SUBCOMMAND: reads one JSON value per line on stdin and writes one JSON
// answer per line on stdout, computed by the program's own code.
#include <iostream>
#include <string>
#include <string_view>

#include "subcommands.hpp"

namespace {
using corvel::inspect::json;
using Subcommand = json (*)(const json&);

struct Entry {
  std::string_view name;
  Subcommand run;
};

// The first argument is matched against this table in order; a new subcommand needs a declaration
// in subcommands.hpp and a row here.
constexpr Entry kSubcommands[] = {
    {"url", corvel::inspect::url},
    {"semver", corvel::inspect::semver},
    {"download-name", corvel::inspect::download_name},
    {"navigation", corvel::inspect::navigation},
    {"permission", corvel::inspect::permission},
    {"tooltip", corvel::inspect::tooltip},
    {"access", corvel::inspect::access},
    {"invoke", corvel::inspect::invoke},
    {"check", corvel::inspect::check},
};

int usage() {
  std::cerr << "usage: corvel-inspect SUBCOMMAND < json-lines\nsubcommands:";
  for (const auto& entry : kSubcommands) std::cerr << ' ' << entry.name;
  std::cerr << '\n';
  // Exit status 2 marks a wrong command line.
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  const std::string_view name = argv[1];
  for (const auto& entry : kSubcommands) {
    if (entry.name != name) continue;
    std::string line;
    while (std::getline(std::cin, line)) {
      // Blank lines get no answer line, so answers pair up only with the non-empty input lines.
      if (line.empty()) continue;
      json answer;
      try {
        // A parse failure or any exception a subcommand throws, such as a missing key read with
        // at, becomes an error answer, so one bad line does not end the run.
        answer = entry.run(json::parse(line));
      } catch (const std::exception& e) {
        answer = {{"error", std::string("bad input: ") + e.what()}};
      }
      std::cout << answer.dump() << '\n' << std::flush;
    }
    return 0;
  }
  return usage();
}
