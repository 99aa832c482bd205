/*
 * Reads, writes, creates and checks minisign-format Ed25519 keys and signatures with libsodium.
 * Keys and signatures are text files of comment lines and base64 lines. The parse functions split
 * them with exact_lines and decode them with decode_fixed, and the format functions write the same
 * layout back. A signature covers the message or its 64-byte BLAKE2b prehash, and a global
 * signature covers that signature plus the trusted comment; verify and StreamVerifier require
 * both. Secret keys may be encrypted by XOR with an scrypt stream from a password, and a BLAKE2b
 * checksum over the clear key tells whether the password was right.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "updater/sodium_init.hpp"

namespace corvel::updater {
namespace {

using platform::fail;
using platform::Result;
using platform::Status;

// Every file starts with an untrusted comment line; only the signature file's trusted comment is
// covered by a signature.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two-byte tags at the start of decoded lines: Ed marks a key, or a signature over the message
// itself, and ED a signature over its prehash. The others tag the secret key's key-derivation and
// checksum methods, where two zero bytes mean no derivation.
constexpr std::array<std::uint8_t, 2> kLegacyAlg = {'E', 'd'};
constexpr std::array<std::uint8_t, 2> kHashedAlg = {'E', 'D'};
constexpr std::array<std::uint8_t, 2> kScryptKdf = {'S', 'c'};
constexpr std::array<std::uint8_t, 2> kNoKdf = {0, 0};
constexpr std::array<std::uint8_t, 2> kBlake2Chk = {'B', '2'};

// Layout of the decoded secret-key line.
constexpr std::size_t kSkSigAlg = 0, kSkKdfAlg = 2, kSkChkAlg = 4, kSkSalt = 6, kSkOps = 38,
                      kSkMem = 46, kSkKeyNum = 54, kSkKey = 62, kSkChk = 126, kSkEnd = 158;
// The last 104 bytes (158 - 54) are what the password stream covers; before them come three 2-byte
// tags, a 32-byte salt and two 8-byte little-endian limits.
constexpr std::size_t kSkSecretPart = kSkEnd - kSkKeyNum;  // key id, key, checksum: encrypted

// Splits text into lines, dropping one trailing "\r" from each, as the minisign tool reads them.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Example: "a\r\nb\n" gives a and b, since a final newline adds no empty line, while "a\n\nb"
  // keeps the empty middle line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Exactly `count` lines, allowing only empty lines after them.
Result<std::vector<std::string_view>> exact_lines(std::string_view text, std::size_t count,
                                                  const char* what) {
  auto lines = split_lines(text);
  if (lines.size() < count) return fail(std::string(what) + ": too few lines");
  // Trailing empty lines are tolerated and then cut off by resize, so a file ending in extra
  // newlines still parses.
  if (std::any_of(lines.begin() + count, lines.end(), [](auto l) { return !l.empty(); }))
    return fail(std::string(what) + ": unexpected text after the last line");
  lines.resize(count);
  return lines;
}

template <std::size_t N>
Result<std::array<std::uint8_t, N>> decode_fixed(std::string_view text, const char* what) {
  auto raw = decode_base64(text);
  // The decoded length must equal N exactly. The temporary buffer may hold secret-key bytes, so it
  // is wiped once copied; the copy in `out` is the caller's to wipe.
  if (!raw || raw->size() != N) return fail(std::string(what) + " is not valid base64 of its size");
  std::array<std::uint8_t, N> out;
  std::memcpy(out.data(), raw->data(), N);
  sodium_memzero(raw->data(), raw->size());
  return out;
}

// Little-endian, with p[0] least significant: the bytes 01 02 followed by six zeros give 0x0201 =
// 513.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le64(std::uint8_t* p, std::uint64_t v) {
  // Inverse of load_le64: the least significant byte goes to p[0].
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool bytes_equal(const std::uint8_t* p, const std::array<std::uint8_t, 2>& tag) {
  // Compares the two tag bytes at `p`; callers pass offsets with at least two bytes behind them.
  return p[0] == tag[0] && p[1] == tag[1];
}

// BLAKE2b-256 of the algorithm, key id and secret key: tells a wrong password from a right one.
std::array<std::uint8_t, 32> secret_key_checksum(const std::array<std::uint8_t, kSkEnd>& raw) {
  // The derivation tag, salt and limits are left out, so the checksum depends only on the
  // algorithm, key id and key in clear form.
  std::array<std::uint8_t, 32> out;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, out.size());
  crypto_generichash_update(&state, raw.data() + kSkSigAlg, 2);
  crypto_generichash_update(&state, raw.data() + kSkKeyNum, 8);
  crypto_generichash_update(&state, raw.data() + kSkKey, 64);
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

// XORs the secret part with the scrypt stream of the password (encryption and decryption alike).
Status apply_password(std::array<std::uint8_t, kSkEnd>& raw, std::string_view password) {
  std::array<std::uint8_t, kSkSecretPart> stream;
  // The salt and both limits come from `raw`, so opening uses the parameters stored when the key
  // was written. On failure `raw` is still unchanged, since the XOR runs only afterwards.
  if (crypto_pwhash_scryptsalsa208sha256(
          stream.data(), stream.size(), password.data(), password.size(), raw.data() + kSkSalt,
          load_le64(raw.data() + kSkOps),
          static_cast<std::size_t>(load_le64(raw.data() + kSkMem))) != 0)
    return fail("secret key: key derivation failed (out of memory?)");
  // XOR is its own inverse, so the same call encrypts and decrypts; only the 104 bytes from the
  // key id onwards change.
  for (std::size_t i = 0; i < kSkSecretPart; ++i) raw[kSkKeyNum + i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return {};
}

// Unkeyed 64-byte BLAKE2b of the whole message, which ED signatures sign in place of the message.
std::array<std::uint8_t, 64> prehash(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 64> digest;
  crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
  return digest;
}

// The bytes the global signature covers: the 64 signature bytes followed by the trusted comment
// text, which ties the comment to that one signature.
std::vector<std::uint8_t> global_message(const Signature& s) {
  std::vector<std::uint8_t> out(s.signature.begin(), s.signature.end());
  out.insert(out.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  return out;
}

// Comments are written as whole lines, so a CR or LF in one would add a line and break the fixed
// line count that exact_lines expects.
bool one_line(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

SecretKey::~SecretKey() {
  sodium_memzero(key.data(), key.size());
}
SecretKeyFile::~SecretKeyFile() {
  sodium_memzero(raw.data(), raw.size());
}

bool SecretKeyFile::encrypted() const {
  // Any derivation tag other than two zero bytes counts as encrypted; parse_secret_key_file lets
  // only Sc or the zero tag through.
  return !bytes_equal(raw.data() + kSkKdfAlg, kNoKdf);
}

Result<std::string> decode_base64(std::string_view text) {
  ensure_sodium();
  // Upper bound on the decoded size, since every 4 characters give at most 3 bytes, with 3 to
  // spare for an unpadded tail: "AAAA" gets a 6-byte buffer and a length of 3.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // `end` must reach the end of the text, so trailing characters that are not base64 make the call
  // fail instead of being skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("not valid base64");
  out.resize(length);
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  // ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<PublicKey> parse_public_key_line(std::string_view line) {
  // 42 bytes: the two-byte tag, an 8-byte key id and a 32-byte key.
  auto raw = decode_fixed<42>(line, "public key");
  if (!raw) return std::unexpected(raw.error());
  if (!bytes_equal(raw->data(), kLegacyAlg)) return fail("public key: not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = exact_lines(text, 2, "public key");
  if (!lines) return std::unexpected(lines.error());
  if (!(*lines)[0].starts_with(kUntrustedPrefix))
    return fail("public key: the first line is not an untrusted comment");
  return parse_public_key_line((*lines)[1]);
}

Result<PublicKey> decode_public_key(std::string_view base64_of_file) {
  // The argument is base64 of the whole two-line file, so decoding happens twice, here and on the
  // key line; a failure of this outer decode gets its own message.
  auto text = decode_base64(base64_of_file);
  if (!text) return fail("public key: not valid base64");
  return parse_public_key_file(*text);
}

Result<Signature> parse_signature_file(std::string_view text) {
  // Four lines in order: untrusted comment, signature, trusted comment, global signature.
  auto lines = exact_lines(text, 4, "signature");
  if (!lines) return std::unexpected(lines.error());
  auto& l = *lines;
  if (!l[0].starts_with(kUntrustedPrefix))
    return fail("signature: the first line is not an untrusted comment");
  if (!l[2].starts_with(kTrustedPrefix))
    return fail("signature: the third line is not a trusted comment");
  // 74 bytes: the tag, an 8-byte key id and a 64-byte signature.
  auto raw = decode_fixed<74>(l[1], "signature");
  if (!raw) return std::unexpected(raw.error());
  auto global = decode_fixed<64>(l[3], "global signature");
  if (!global) return std::unexpected(global.error());

  Signature s;
  if (bytes_equal(raw->data(), kHashedAlg))
    s.prehashed = true;
  else if (bytes_equal(raw->data(), kLegacyAlg))
    s.prehashed = false;
  else
    return fail("signature: unsupported algorithm");
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  // The trusted comment is kept without its prefix, which is also how global_message signs it.
  s.trusted_comment = std::string(l[2].substr(kTrustedPrefix.size()));
  s.global_signature = *global;
  return s;
}

Result<Signature> decode_signature(std::string_view base64_of_file) {
  auto text = decode_base64(base64_of_file);
  if (!text) return fail("signature: not valid base64");
  return parse_signature_file(*text);
}

namespace {

// Checked first, so that a signature made by another key reports both key ids instead of a plain
// verification failure.
Status check_key_id(const PublicKey& key, const Signature& signature) {
  if (key.key_id != signature.key_id)
    return fail("signature: made with key " + key_id_hex(signature.key_id) + ", not with key " +
                key_id_hex(key.key_id));
  return {};
}

// The signed text is the prehash of the message, or the message itself for a legacy signature.
Status check_signatures(const PublicKey& key, const Signature& signature,
                        std::span<const std::uint8_t> signed_text) {
  if (crypto_sign_verify_detached(signature.signature.data(), signed_text.data(),
                                  signed_text.size(), key.key.data()) != 0)
    return fail("signature: does not verify the file");
  // Both signatures must verify, so a valid file signature with an altered trusted comment still
  // fails here.
  auto global = global_message(signature);
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return fail("signature: the trusted comment's signature does not verify");
  return {};
}

}  // namespace

Status verify(const PublicKey& key, const Signature& signature,
              std::span<const std::uint8_t> message) {
  ensure_sodium();
  if (auto s = check_key_id(key, signature); !s) return s;
  // A legacy signature is checked over the message bytes, an ED one over their 64-byte prehash.
  if (!signature.prehashed) return check_signatures(key, signature, message);
  const auto digest = prehash(message);
  return check_signatures(key, signature, digest);
}

struct StreamVerifier::HashState {
  crypto_generichash_state state;
};

StreamVerifier::StreamVerifier(PublicKey key, Signature signature)
    : key_(std::move(key)), signature_(std::move(signature)), hash_(std::make_unique<HashState>()) {
  ensure_sodium();
  // crypto_generichash_BYTES_MAX is 64, the digest length prehash uses, so hashing the pieces
  // gives the same digest verify computes over the whole message.
  crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::update(std::span<const std::uint8_t> piece) {
  // Pieces must arrive in message order; for a legacy signature nothing is hashed, and the whole
  // message must be given to finish.
  if (signature_.prehashed) crypto_generichash_update(&hash_->state, piece.data(), piece.size());
}

// For a prehashed signature `whole_message` is not read and the digest comes from the pieces given
// to update. The hash state is finalised here, so every update must come before finish.
Status StreamVerifier::finish(std::span<const std::uint8_t> whole_message) {
  if (auto s = check_key_id(key_, signature_); !s) return s;
  if (!signature_.prehashed) return check_signatures(key_, signature_, whole_message);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
  crypto_generichash_final(&hash_->state, digest.data(), digest.size());
  return check_signatures(key_, signature_, digest);
}

std::string key_id_hex(const KeyId& key_id) {
  // The bytes are printed from last to first in uppercase hex: a key id stored as 01 02 03 04 05
  // 06 07 08 prints as 0807060504030201.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 15];
  }
  return out;
}

KeyPair generate_key_pair() {
  ensure_sodium();
  KeyPair pair;
  // The random key id is shared by both halves; crypto_sign_keypair writes the 64-byte secret key
  // and the 32-byte public key.
  randombytes_buf(pair.secret_key.key_id.data(), pair.secret_key.key_id.size());
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  pair.public_key.key_id = pair.secret_key.key_id;
  return pair;
}

std::string format_public_key_line(const PublicKey& key) {
  // Always written with the Ed tag, in the 42-byte layout that parse_public_key_line reads.
  std::array<std::uint8_t, 42> raw;
  std::memcpy(raw.data(), kLegacyAlg.data(), 2);
  std::memcpy(raw.data() + 2, key.key_id.data(), 8);
  std::memcpy(raw.data() + 10, key.key.data(), 32);
  return encode_base64(raw);
}

std::string format_public_key_file(const PublicKey& key) {
  // Two newline-terminated lines, the form parse_public_key_file accepts.
  return std::string(kUntrustedPrefix) + "minisign public key " + key_id_hex(key.key_id) + "\n" +
         format_public_key_line(key) + "\n";
}

Result<SecretKeyFile> parse_secret_key_file(std::string_view text) {
  auto lines = exact_lines(text, 2, "secret key");
  if (!lines) return std::unexpected(lines.error());
  if (!(*lines)[0].starts_with(kUntrustedPrefix))
    return fail("secret key: the first line is not an untrusted comment");
  auto raw = decode_fixed<kSkEnd>((*lines)[1], "secret key");
  if (!raw) return std::unexpected(raw.error());
  SecretKeyFile file;
  file.raw = *raw;
  // The decoded temporary is wiped once copied into `file`, whose destructor wipes its own copy.
  sodium_memzero(raw->data(), raw->size());
  if (!bytes_equal(file.raw.data() + kSkSigAlg, kLegacyAlg))
    return fail("secret key: not an Ed25519 key");
  if (!bytes_equal(file.raw.data() + kSkChkAlg, kBlake2Chk))
    return fail("secret key: unsupported checksum algorithm");
  auto kdf = file.raw.data() + kSkKdfAlg;
  // Only scrypt or no derivation is accepted, while the signature and checksum tags must match
  // exactly.
  if (!bytes_equal(kdf, kScryptKdf) && !bytes_equal(kdf, kNoKdf))
    return fail("secret key: unsupported key derivation algorithm");
  return file;
}

Result<SecretKey> open_secret_key(const SecretKeyFile& file,
                                  std::optional<std::string_view> password) {
  ensure_sodium();
  // Decryption works on a copy, so `file` stays as read; the copy is wiped by its destructor when
  // the function returns.
  SecretKeyFile clear = file;
  if (file.encrypted()) {
    if (!password) return fail("secret key: the key is encrypted; a password is needed");
    if (auto s = apply_password(clear.raw, *password); !s) return std::unexpected(s.error());
  }
  auto checksum = secret_key_checksum(clear.raw);
  const auto* stored = clear.raw.data() + kSkChk;
  // The minisign tool leaves the checksum of an unencrypted key zero.
  bool zero = std::all_of(stored, stored + 32, [](std::uint8_t b) { return b == 0; });
  // A zero checksum is accepted only for an unencrypted key. For an encrypted key, a wrong
  // password scrambles key and checksum alike, so the comparison fails; sodium_memcmp compares in
  // constant time.
  if (!(zero && !file.encrypted()) && sodium_memcmp(checksum.data(), stored, 32) != 0)
    return fail(file.encrypted() ? "secret key: wrong password" : "secret key: checksum mismatch");
  SecretKey key;
  std::memcpy(key.key_id.data(), clear.raw.data() + kSkKeyNum, 8);
  std::memcpy(key.key.data(), clear.raw.data() + kSkKey, 64);
  return key;
}

Result<std::string> format_secret_key_file(const SecretKey& key,
                                           std::optional<std::string_view> password,
                                           KdfLimits limits) {
  ensure_sodium();
  SecretKeyFile file;
  auto& raw = file.raw;
  std::memcpy(raw.data() + kSkSigAlg, kLegacyAlg.data(), 2);
  // The derivation tag records whether a password was given; open_secret_key reads it back through
  // encrypted().
  std::memcpy(raw.data() + kSkKdfAlg, (password ? kScryptKdf : kNoKdf).data(), 2);
  std::memcpy(raw.data() + kSkChkAlg, kBlake2Chk.data(), 2);
  if (password) {
    randombytes_buf(raw.data() + kSkSalt, 32);
    // The limits are stored little-endian and read back by apply_password when the key is opened.
    store_le64(raw.data() + kSkOps, limits.opslimit);
    store_le64(raw.data() + kSkMem, limits.memlimit);
  }
  std::memcpy(raw.data() + kSkKeyNum, key.key_id.data(), 8);
  std::memcpy(raw.data() + kSkKey, key.key.data(), 64);
  // The checksum is taken over the clear key and stored before encryption, so it ends up inside
  // the encrypted part and only the right password restores it.
  auto checksum = secret_key_checksum(raw);
  std::memcpy(raw.data() + kSkChk, checksum.data(), 32);
  if (password)
    if (auto s = apply_password(raw, *password); !s) return std::unexpected(s.error());
  std::string comment = password ? "minisign encrypted secret key" : "minisign secret key";
  return std::string(kUntrustedPrefix) + comment + "\n" + encode_base64(raw) + "\n";
}

Result<Signature> sign(const SecretKey& key, std::span<const std::uint8_t> message,
                       std::string trusted_comment, bool prehashed) {
  ensure_sodium();
  // The trusted comment is checked before anything is signed; `prehashed` chooses between signing
  // the BLAKE2b digest (ED) and signing the message (Ed).
  if (!one_line(trusted_comment)) return fail("the trusted comment must be one line");
  Signature s;
  s.prehashed = prehashed;
  s.key_id = key.key_id;
  s.trusted_comment = std::move(trusted_comment);
  if (prehashed) {
    auto digest = prehash(message);
    crypto_sign_detached(s.signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
  } else {
    crypto_sign_detached(s.signature.data(), nullptr, message.data(), message.size(),
                         key.key.data());
  }
  // The global signature comes last because it covers the finished signature bytes.
  auto global = global_message(s);
  crypto_sign_detached(s.global_signature.data(), nullptr, global.data(), global.size(),
                       key.key.data());
  return s;
}

Result<std::string> format_signature_file(const Signature& signature,
                                          std::string_view untrusted_comment) {
  // Either comment holding a line break is refused, since each is written as a single line.
  if (!one_line(untrusted_comment) || !one_line(signature.trusted_comment))
    return fail("comments must be one line");
  std::array<std::uint8_t, 74> raw;
  std::memcpy(raw.data(), (signature.prehashed ? kHashedAlg : kLegacyAlg).data(), 2);
  std::memcpy(raw.data() + 2, signature.key_id.data(), 8);
  std::memcpy(raw.data() + 10, signature.signature.data(), 64);
  // Writes the four lines in the order parse_signature_file reads them, each ending in a newline.
  return std::string(kUntrustedPrefix) + std::string(untrusted_comment) + "\n" +
         encode_base64(raw) + "\n" + std::string(kTrustedPrefix) + signature.trusted_comment +
         "\n" + encode_base64(signature.global_signature) + "\n";
}

}  // namespace corvel::updater
