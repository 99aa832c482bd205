// The minisign key and signature formats on libsodium (Ed25519): reading, verifying, and, for the
// release tool, key generation, secret-key files and signing. Files made here are read by the
// minisign tool and the other way round.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ports.hpp"

namespace corvel::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // signs BLAKE2b-512 of the message ("ED"), else the message ("Ed")
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Wiped when destroyed.
struct SecretKey {
  KeyId key_id{};
  std::array<std::uint8_t, 64> key{};  // libsodium's Ed25519 secret key (seed || public key)
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();
};

struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};

// scrypt cost of an encrypted secret key; the default is the minisign tool's.
struct KdfLimits {
  std::uint64_t opslimit = 33554432;
  std::uint64_t memlimit = 1073741824;
};

// A secret-key file as read, before the password (if any) is applied.
struct SecretKeyFile {
  std::array<std::uint8_t, 158> raw{};
  bool encrypted() const;
  ~SecretKeyFile();
};

// Decodes base64 (standard alphabet, padded); nothing but base64 is allowed.
platform::Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Public keys: the key line ("RW..."), the two-line file, or the base64 of that file (the form
// the configuration carries).
platform::Result<PublicKey> parse_public_key_line(std::string_view line);
platform::Result<PublicKey> parse_public_key_file(std::string_view text);
platform::Result<PublicKey> decode_public_key(std::string_view base64_of_file);

// Signatures: the four-line .minisig text, or the base64 of it (the form a manifest carries).
platform::Result<Signature> parse_signature_file(std::string_view text);
platform::Result<Signature> decode_signature(std::string_view base64_of_file);

// Key id must match, the signature must verify the message, the global signature must verify
// the signature and trusted comment.
platform::Status verify(const PublicKey& key, const Signature& signature,
                        std::span<const std::uint8_t> message);

// Verifies a message that arrives in pieces. A prehashed signature is checked against the
// BLAKE2b-512 of the pieces as they come, so the message is never read twice; a legacy signature
// needs the whole message, which finish() then takes.
class StreamVerifier {
 public:
  StreamVerifier(PublicKey key, Signature signature);
  ~StreamVerifier();
  StreamVerifier(const StreamVerifier&) = delete;
  StreamVerifier& operator=(const StreamVerifier&) = delete;
  void update(std::span<const std::uint8_t> piece);
  platform::Status finish(std::span<const std::uint8_t> whole_message);

 private:
  struct HashState;
  PublicKey key_;
  Signature signature_;
  std::unique_ptr<HashState> hash_;
};

// The key id as the minisign tool prints it: upper-case hex of the little-endian number.
std::string key_id_hex(const KeyId& key_id);

KeyPair generate_key_pair();
std::string format_public_key_file(const PublicKey& key);
std::string format_public_key_line(const PublicKey& key);

platform::Result<SecretKeyFile> parse_secret_key_file(std::string_view text);
// Opens the file with the password (encrypted keys) or none (unencrypted ones); a wrong password
// fails on the checksum.
platform::Result<SecretKey> open_secret_key(const SecretKeyFile& file,
                                            std::optional<std::string_view> password);
// Encrypted with scrypt when a password is given, stored in clear otherwise.
platform::Result<std::string> format_secret_key_file(const SecretKey& key,
                                                     std::optional<std::string_view> password,
                                                     KdfLimits limits = {});

// Signs the message; the trusted comment must be one line.
platform::Result<Signature> sign(const SecretKey& key, std::span<const std::uint8_t> message,
                                 std::string trusted_comment, bool prehashed = true);
platform::Result<std::string> format_signature_file(
    const Signature& signature,
    std::string_view untrusted_comment = "signature from minisign secret key");

}  // namespace corvel::updater
