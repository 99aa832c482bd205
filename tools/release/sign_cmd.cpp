// sign: FILE.minisig, prehashed unless --legacy, with a trusted comment.
#include <ctime>
#include <iostream>
#include <stdexcept>

#include "commands.hpp"
#include "updater/minisign.hpp"

namespace corvel::release {
namespace {

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

int sign(const Args& args) {
  const auto key_path = args.get("-s");
  if (!key_path || args.positional.size() != 1) throw UsageError("sign needs -s SECKEY_FILE FILE");
  const std::filesystem::path file = args.positional[0];
  const bool prehashed = !args.has("--legacy");
  // By default the signature goes next to the file as FILE.minisig.
  const std::string sig_path = args.get("-x").value_or(file.string() + ".minisig");
  // The default trusted comment holds the Unix time, the file's base name and, for prehashed
  // signatures, a "hashed" marker, separated by tabs, e.g.
  // "timestamp:1700000000\tfile:app.tar.gz\thashed".
  const std::string trusted =
      args.get("-t").value_or("timestamp:" + std::to_string(std::time(nullptr)) +
                              "\tfile:" + file.filename().string() + (prehashed ? "\thashed" : ""));

  auto key_file = updater::parse_secret_key_file(read_file(*key_path));
  if (!key_file) throw std::runtime_error(*key_path + ": " + key_file.error());
  std::optional<std::string> password;
  // A password is read, without confirmation, only when the key file is encrypted.
  if (key_file->encrypted()) password = read_password(/*confirm=*/false);
  auto key = updater::open_secret_key(*key_file, password);
  if (!key) throw std::runtime_error(*key_path + ": " + key.error());

  // The whole package is read into memory only after the key is opened, so a wrong password fails
  // before the large read.
  const std::string content = read_file(file);
  auto signature = updater::sign(*key, bytes(content), trusted, prehashed);
  if (!signature) throw std::runtime_error(signature.error());
  auto text = updater::format_signature_file(*signature);
  if (!text) throw std::runtime_error(text.error());
  // An existing signature file is replaced.
  write_file(sig_path, *text, 0644, /*replace=*/true);
  std::cerr << "signature written to " << sig_path << "\n";
  return 0;
}

}  // namespace corvel::release
