/*
 * Exercises the minisign layer the updater uses to sign and verify packages. TestKey, from the
 * shared test helpers, signs and returns the signature file as base64 text. Tests check that text
 * through verify_package, through decode_signature with a StreamVerifier, and through verify. The
 * helpers with_line and line_of decode that base64 and find a line by counting newlines, so a test
 * can alter or copy one of the four lines of a valid signature. Public and secret key files are
 * round-tripped, and the last test checks that keys and signatures work both ways with the
 * external minisign tool.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_server.hpp"
#include "updater/update_service.hpp"

namespace corvel::updater {
namespace {

using testing::bytes_of;
using testing::TestKey;

// The 0x7f byte is a separate literal because a hex escape takes every hex digit that follows it,
// and "\x7fE" would read 'E' as part of the escape.
const auto kPackage = bytes_of(
    "\x7f"
    "ELF the new executable");

// The signature file text with one of its four lines replaced.
std::string with_line(std::string_view base64_sig, int index, const std::string& line) {
  std::string text = *decode_base64(base64_sig);
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start);
  // Only the line's characters are replaced and its newline is kept, so the text still has four
  // lines and only the chosen rule is broken.
  text.replace(start, end - start, line);
  // Re-encoded so the altered text reaches the verifier through the same base64 path as an
  // untouched signature.
  return encode_base64(bytes_of(text));
}

// Same line walk as with_line, but returns the line without its newline. Index 1 is the base64
// signature line, and index 3 is the global signature.
std::string line_of(std::string_view base64_sig, int index) {
  std::string text = *decode_base64(base64_sig);
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(Minisign, SignedPackageVerifiesInBothAlgorithms) {
  const TestKey key;
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    const auto sig = key.sign_base64(kPackage, prehashed);
    // 'E' (0x45) gives the first base64 character 'R'. Its low two bits, 01, joined with the high
    // nibble of 'D' (0100) give 'U', or with the high nibble of 'd' (0110) give 'W'. So "RU" marks
    // the prehashed "ED" form and "RW" marks "Ed".
    EXPECT_TRUE(line_of(sig, 1).starts_with(prehashed ? "RU" : "RW"));
    EXPECT_TRUE(verify_package(key.pubkey_base64(), sig, kPackage).has_value());
    auto tampered = kPackage;
    // Flipping the lowest bit of the last byte must be enough to make verification fail.
    tampered.back() ^= 1;
    EXPECT_FALSE(verify_package(key.pubkey_base64(), sig, tampered).has_value());
  }
}

// The pieces are 1 byte, 0 bytes, 7 bytes and the rest. finish must give the same answer as
// verifying the whole message: success unless byte 3 was flipped.
TEST(Minisign, StreamVerifierAgreesWithWholeMessageVerification) {
  const TestKey key;
  const auto public_key = *decode_public_key(key.pubkey_base64());
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    const auto sig = *decode_signature(key.sign_base64(kPackage, prehashed));
    for (bool tamper : {false, true}) {
      auto received = kPackage;
      if (tamper) received[3] ^= 1;
      StreamVerifier verifier(public_key, sig);
      // Uneven pieces, one of them empty, as a transfer delivers them.
      const std::span all(received);
      verifier.update(all.first(1));
      verifier.update(all.subspan(1, 0));
      verifier.update(all.subspan(1, 7));
      verifier.update(all.subspan(8));
      EXPECT_EQ(verifier.finish(received).has_value(), !tamper);
    }
  }
}

TEST(Minisign, RefusesSignaturesFromAnotherKey) {
  const TestKey signer;
  const auto sig = signer.sign_base64(kPackage);

  const TestKey other;  // another key id
  // A different generated key has a different key id, so the rejection comes from the key id
  // comparison, whose error names the key.
  const auto mismatch = verify_package(other.pubkey_base64(), sig, kPackage);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_NE(mismatch.error().find("made with key"), std::string::npos);

  // Same key id, different key: only the signature check itself can catch it.
  TestKey impostor;
  // Copying the signer's key id onto the impostor's public key gets past the id comparison, so the
  // rejection must come from the signature check itself.
  impostor.pair.public_key.key_id = signer.pair.public_key.key_id;
  const auto forged = verify_package(impostor.pubkey_base64(), sig, kPackage);
  ASSERT_FALSE(forged.has_value());
  EXPECT_NE(forged.error().find("does not verify the file"), std::string::npos);
}

TEST(Minisign, TrustedCommentIsCoveredByTheGlobalSignature) {
  const TestKey key;
  const auto sig = key.sign_base64(kPackage);
  const auto altered = with_line(sig, 2, "trusted comment: timestamp:9999999999\tfile:pkg");
  const auto result = verify_package(key.pubkey_base64(), altered, kPackage);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("trusted comment"), std::string::npos);

  // A global signature taken from another signature by the same key does not fit either.
  const auto other = key.sign_base64(kPackage, true, "another comment");
  // The splice keeps this signature's own file signature and comment but takes the global
  // signature made over "another comment".
  EXPECT_FALSE(verify_package(key.pubkey_base64(), with_line(sig, 3, line_of(other, 3)), kPackage));
}

TEST(Minisign, RefusesMalformedSignatureText) {
  const TestKey key;
  const auto sig = key.sign_base64(kPackage);
  const std::string text = *decode_base64(sig);
  // raw_line holds the decoded bytes of the signature line; its first byte is the first character
  // of the algorithm name.
  auto raw_line = *decode_base64(line_of(sig, 1));
  raw_line[0] = 'X';  // unknown algorithm
  const std::string cases[] = {
      "",
      "not base64!",
      sig.substr(0, sig.size() - 4),                                               // cut short
      encode_base64(bytes_of(text.substr(0, text.rfind('\n', text.size() - 2)))),  // 3 lines
      encode_base64(bytes_of(text + "extra line\n")),
      with_line(sig, 0, "comment without its prefix"),
      with_line(sig, 2, "comment without its prefix"),
      with_line(sig, 1, line_of(sig, 1).substr(4)),          // wrong length
      with_line(sig, 1, encode_base64(bytes_of(raw_line))),  // algorithm "XD"
      with_line(sig, 3, "AAAA"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(verify_package(key.pubkey_base64(), c, kPackage).has_value());
  }
  // Windows line ends are read like the minisign tool reads them.
  std::string crlf;
  // Rebuilds the text with every "\n" turned into "\r\n".
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(verify_package(key.pubkey_base64(), encode_base64(bytes_of(crlf)), kPackage));
}

TEST(Minisign, PublicKeyForms) {
  const TestKey key;
  const auto file = format_public_key_file(key.pair.public_key);
  EXPECT_EQ(key.pubkey_base64().size(), 152u);
  EXPECT_EQ(decode_public_key(key.pubkey_base64())->key, key.pair.public_key.key);
  EXPECT_EQ(parse_public_key_line(format_public_key_line(key.pair.public_key))->key_id,
            key.pair.public_key.key_id);
  // The bad cases are an empty string, a string too short to be a key, the file without its
  // comment line, and the file with a line added.
  const std::string bad[] = {"", "AAAA", encode_base64(bytes_of(file.substr(file.find('\n') + 1))),
                             encode_base64(bytes_of(file + "more\n"))};
  for (const auto& b : bad) EXPECT_FALSE(decode_public_key(b).has_value()) << b;
}

TEST(Minisign, SecretKeyFilesRoundTripWithAndWithoutPassword) {
  const TestKey key;
  const KdfLimits cheap{1 << 15, 1 << 20};  // test-only cost
  auto encrypted = format_secret_key_file(key.pair.secret_key, "s3cret", cheap);
  ASSERT_TRUE(encrypted.has_value());
  auto file = parse_secret_key_file(*encrypted);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->encrypted());
  // An encrypted file must refuse both a missing password and a wrong one before the right one is
  // tried.
  EXPECT_FALSE(open_secret_key(*file, std::nullopt).has_value());
  EXPECT_FALSE(open_secret_key(*file, "wrong").has_value());
  auto opened = open_secret_key(*file, "s3cret");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->key, key.pair.secret_key.key);

  // Without a password the file is written unencrypted, and it opens with no password.
  auto clear = format_secret_key_file(key.pair.secret_key, std::nullopt);
  ASSERT_TRUE(clear.has_value());
  auto clear_file = parse_secret_key_file(*clear);
  ASSERT_TRUE(clear_file.has_value());
  EXPECT_FALSE(clear_file->encrypted());
  EXPECT_EQ(open_secret_key(*clear_file, std::nullopt)->key_id, key.pair.secret_key.key_id);
}

// Signatures and keys made by the minisign tool, read through the program's own path.
TEST(Minisign, VerifiesWhatTheMinisignToolSigns) {
  testing::TempFolder dir;
  const auto d = dir.path().string();
  testing::write_file(dir.path() / "pkg", kPackage);
  // -W makes a key without a password, -t sets the trusted comment of the default pkg.minisig, and
  // -l writes a legacy signature to pkg.legacy. The commands are joined with &&, so any failing
  // step makes the exit status nonzero.
  const std::string command = "cd '" + d +
                              "' && minisign -G -W -p k.pub -s k.key >/dev/null 2>&1 && "
                              "minisign -S -s k.key -m pkg -t 'hashed one' >/dev/null 2>&1 && "
                              "minisign -S -l -s k.key -m pkg -x pkg.legacy >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "minisign (Debian package) is needed";
  const auto pubkey = encode_base64(bytes_of(testing::read_text(dir.path() / "k.pub")));
  // Checks both signature forms the tool wrote against the right package and against other bytes.
  for (const char* sig_file : {"pkg.minisig", "pkg.legacy"}) {
    SCOPED_TRACE(sig_file);
    const auto sig = encode_base64(bytes_of(testing::read_text(dir.path() / sig_file)));
    EXPECT_TRUE(verify_package(pubkey, sig, kPackage).has_value());
    EXPECT_FALSE(verify_package(pubkey, sig, bytes_of("other bytes")).has_value());
  }
  // And the tool's secret key signs in the program.
  auto file = parse_secret_key_file(testing::read_text(dir.path() / "k.key"));
  ASSERT_TRUE(file.has_value());
  // The key was made with -W, so it opens without a password.
  auto secret = open_secret_key(*file, std::nullopt);
  ASSERT_TRUE(secret.has_value());
  auto signature = sign(*secret, kPackage, "from the program");
  ASSERT_TRUE(signature.has_value());
  // The signature the program makes must verify under the public key file the tool wrote.
  EXPECT_TRUE(verify(*decode_public_key(pubkey), *signature, kPackage).has_value());
}

}  // namespace
}  // namespace corvel::updater
