// corvel-release: makes the release signing key, signs packages and writes latest.json, so a
// maker can publish an update with the project alone. Keys and signatures are minisign files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvel::release {

// Options as given: "-p PATH", "--version 1.2.3", flags map to "", repeatable options collect
// every value; whatever is not an option is a positional argument.
struct Args {
  std::multimap<std::string, std::string> options;
  std::vector<std::string> positional;

  std::optional<std::string> get(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
  bool has(const std::string& name) const { return options.count(name) > 0; }
};

// Thrown for a wrong command line (exit status 2); failures of the work are std::runtime_error
// (exit status 1).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int keygen(const Args& args);
int sign(const Args& args);
int verify(const Args& args);
int manifest(const Args& args);

// Helpers shared by the commands.
std::string read_file(const std::filesystem::path& path);
// Creates the file with the given mode; an existing file is replaced only when `replace`.
void write_file(const std::filesystem::path& path, const std::string& content, unsigned mode,
                bool replace);
// The password: $CORVEL_RELEASE_PASSWORD when set, else one line of standard input (asked for
// on the terminal without echo when standard input is one; twice when `confirm`).
std::string read_password(bool confirm);

}  // namespace corvel::release
