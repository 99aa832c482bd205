// corvel-release COMMAND [options]: the maker's tool for signed updates.
#include <iostream>
#include <set>
#include <stdexcept>
#include <string_view>

#include "commands.hpp"

namespace {

using corvel::release::Args;

// Printed when no command is given and after every usage error.
constexpr std::string_view kUsage = R"(usage:
  corvel-release keygen -p PUBKEY_FILE -s SECKEY_FILE [--unencrypted] [--force]
      Makes a key pair. The secret key is encrypted with a password read from
      $CORVEL_RELEASE_PASSWORD or standard input; --unencrypted stores it in clear.
      Prints the public key as the 152-character CORVEL_UPDATE_PUBKEY value.
  corvel-release sign -s SECKEY_FILE [-t TRUSTED_COMMENT] [--legacy] [-x SIG_FILE] FILE
      Writes FILE.minisig (prehashed; --legacy signs the file itself).
  corvel-release verify (-p PUBKEY_FILE | -P PUBKEY) [-x SIG_FILE] FILE
      PUBKEY: the base64 public-key file (152 characters) or its key line ("RW...").
  corvel-release manifest --version VERSION [--notes TEXT] [--date RFC3339]
                          --platform KEY=URL,SIG_FILE [--platform ...] [-o FILE]
      Writes latest.json (default name) with each signature embedded.
)";

// Options that take a value; every other "-x"/"--x" is a flag.
const std::set<std::string_view> kValued = {"-p", "-s",        "-P",      "-t",     "-x",
                                            "-o", "--version", "--notes", "--date", "--platform"};
// Flags take no value and are stored with an empty string, so has() finds them; any other word
// starting with "-" is rejected.
const std::set<std::string_view> kFlags = {"--unencrypted", "--force", "--legacy"};

Args parse(int argc, char** argv) {
  Args args;
  // argv[1] is the command, so options start at index 2; options and positional arguments may be
  // interleaved in any order.
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (kValued.contains(arg)) {
      if (i + 1 >= argc) throw corvel::release::UsageError(std::string(arg) + " needs a value");
      // The next argument is taken as the value even if it starts with "-", e.g. "-t -x" sets -t
      // to "-x".
      args.options.emplace(arg, argv[++i]);
    } else if (kFlags.contains(arg)) {
      args.options.emplace(arg, "");
    } else if (arg.starts_with('-') && arg.size() > 1) {
      throw corvel::release::UsageError("unknown option " + std::string(arg));
    } else {
      // A lone "-" counts as a positional argument, since the option check needs more than one
      // character.
      args.positional.emplace_back(arg);
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvel::release;
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string_view command = argv[1];
  try {
    // Parsing runs inside the try so an unknown option also gets the usage text; the command name
    // is checked only after parsing succeeds.
    const Args args = parse(argc, argv);
    if (command == "keygen") return keygen(args);
    if (command == "sign") return sign(args);
    if (command == "verify") return verify(args);
    if (command == "manifest") return manifest(args);
    throw UsageError("unknown command " + std::string(command));
  } catch (const UsageError& e) {
    // UsageError is caught before std::exception because it derives from it; all other failures
    // exit with 1 and no usage text.
    std::cerr << "corvel-release: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "corvel-release: " << e.what() << "\n";
    return 1;
  }
}
