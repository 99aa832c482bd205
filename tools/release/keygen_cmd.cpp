// keygen: a new Ed25519 key pair in minisign's file formats.
#include <iostream>
#include <stdexcept>

#include "commands.hpp"
#include "updater/minisign.hpp"

namespace corvel::release {

int keygen(const Args& args) {
  const auto pub_path = args.get("-p");
  const auto sec_path = args.get("-s");
  if (!pub_path || !sec_path || !args.positional.empty())
    throw UsageError("keygen needs -p PUBKEY_FILE and -s SECKEY_FILE");
  const bool replace = args.has("--force");

  std::optional<std::string> password;
  if (!args.has("--unencrypted")) {
    // On a terminal the password is asked twice so a typo cannot go unnoticed; an empty password
    // is refused, and only --unencrypted skips it.
    password = read_password(/*confirm=*/true);
    if (password->empty())
      throw std::runtime_error("empty password; use --unencrypted to store the key in clear");
  }
  const auto pair = updater::generate_key_pair();
  auto secret = updater::format_secret_key_file(pair.secret_key, password);
  if (!secret) throw std::runtime_error(secret.error());
  const auto public_file = updater::format_public_key_file(pair.public_key);

  // The secret key is written first, with owner-only mode 0600, and the public key with 0644;
  // without --force either write fails if its file exists.
  write_file(*sec_path, *secret, 0600, replace);
  write_file(*pub_path, public_file, 0644, replace);
  const std::string file(public_file);
  // Standard output gets only the base64 of the whole public-key file, the value the usage text
  // calls CORVEL_UPDATE_PUBKEY, while the report goes to standard error.
  std::cout << updater::encode_base64(
                   std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))
            << "\n";
  std::cerr << "key id " << updater::key_id_hex(pair.public_key.key_id) << ": secret key in "
            << *sec_path << ", public key in " << *pub_path << "\n";
  return 0;
}

}  // namespace corvel::release
