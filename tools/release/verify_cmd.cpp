// verify: the signature of FILE against a public key, as the update service checks it.
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "commands.hpp"
#include "updater/minisign.hpp"

namespace corvel::release {
namespace {

platform::Result<updater::PublicKey> public_key(const Args& args) {
  const auto path = args.get("-p");
  const auto inline_key = args.get("-P");
  if (path.has_value() == inline_key.has_value())
    throw UsageError("verify needs exactly one of -p PUBKEY_FILE and -P PUBKEY");
  if (path) return updater::parse_public_key_file(read_file(*path));
  // The configuration's form (base64 of the file), else the bare key line.
  if (auto key = updater::decode_public_key(*inline_key)) return key;
  // When both inline forms fail, the error reported is the one from parsing the key line.
  return updater::parse_public_key_line(*inline_key);
}

// A prehashed signature is checked while the file is read in pieces, as minisign does.
platform::Status verify_streamed(const updater::PublicKey& key, const updater::Signature& signature,
                                 const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  updater::StreamVerifier verifier(key, signature);
  // Pieces are 1 MiB, so memory use stays the same however large the package is.
  std::vector<std::uint8_t> piece(1 << 20);
  // The last read usually fills only part of the buffer, and gcount gives its length; when the
  // size is a multiple of the piece size, the final read passes an empty span.
  while (in) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    verifier.update(std::span(piece.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reading stops on end of file or on an error; only end of file means the whole file was seen.
  if (!in.eof()) throw std::runtime_error("cannot read " + file);
  return verifier.finish({});
}

platform::Status verify_whole(const updater::PublicKey& key, const updater::Signature& signature,
                              const std::string& file) {
  // Legacy signatures cover the file's bytes directly, so the whole file is read into memory and
  // verified at once.
  const std::string content = read_file(file);
  return updater::verify(
      key, signature,
      std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

}  // namespace

int verify(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("verify needs FILE");
  const std::string file = args.positional[0];
  const std::string sig_path = args.get("-x").value_or(file + ".minisig");
  auto key = public_key(args);
  if (!key) throw std::runtime_error("public key: " + key.error());
  auto signature = updater::parse_signature_file(read_file(sig_path));
  if (!signature) throw std::runtime_error(sig_path + ": " + signature.error());
  // The signature file's own prehashed flag, not a command-line option, picks the streamed or the
  // whole-file check.
  auto verified = signature->prehashed ? verify_streamed(*key, *signature, file)
                                       : verify_whole(*key, *signature, file);
  if (!verified) throw std::runtime_error(file + ": " + verified.error());
  // This is printed only after verification succeeds; any failure leaves through an exception and
  // exits with status 1.
  std::cout << "Signature and comment signature verified\nTrusted comment: "
            << signature->trusted_comment << "\n";
  return 0;
}

}  // namespace corvel::release
