/*
 * Implements the helpers the updater tests share: byte and file helpers, TestKey's base64 key and
 * signature text, and HttpsServer. An HttpsServer owns a temporary folder holding a throw-away CA,
 * a localhost certificate, the route map, the served files and the request log. The constructor
 * must run make_pki before it spawns tests/support/https_server.py, because the script is given
 * the certificate and key paths. It then waits for the port the script prints on stdout. After
 * that, tests reach the server only through files in the folder: set_routes and put_file write
 * them, requests reads requests.log, and the destructor stops the process.
 */
#include "test_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Handed to posix_spawnp so the Python process inherits the test's environment.
extern char** environ;

namespace corvel::updater::testing {
namespace {

void run_or_throw(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// CA plus a leaf for localhost; EC keys keep this quick.
void make_pki(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  // The commands are chained with &&, so any openssl failure makes the whole command nonzero and
  // run_or_throw throws. The subjectAltName extension lets the leaf certificate match both
  // "localhost" and 127.0.0.1.
  run_or_throw("cd '" + d +
               "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
               "-days 2 -subj /CN=corvel-test-ca -keyout ca.key -out ca.pem 2>/dev/null && "
               "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
               "-subj /CN=localhost -keyout site.key -out site.csr 2>/dev/null && "
               "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
               "openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
               "-extfile san.ext -out site.pem 2>/dev/null");
}

}  // namespace

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // trunc means a file written twice holds only the new bytes. The stream state is checked after
  // the write, so an open failure and a write failure throw the same way.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields an empty string rather than an error. This is why
  // requests() returns an empty list before any request has been logged.
  text << in.rdbuf();
  return text.str();
}

HttpsServer::HttpsServer() {
  make_pki(dir_.path());
  ca_file_ = dir_.path() / "ca.pem";
  ca_pem_ = read_text(ca_file_);

  int out[2];
  // The child's stdout becomes the write end of this pipe, and the parent reads the port from the
  // read end.
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string script = std::string(CORVEL_SOURCE_DIR) + "/tests/support/https_server.py";
  const std::string cert = (dir_.path() / "site.pem").string();
  const std::string key = (dir_.path() / "site.key").string();
  const std::string root = dir_.path().string();
  std::vector<std::string> args = {"python3", script, "--cert", cert, "--key", key, "--root", root};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the test server");
  }
  FILE* stream = ::fdopen(out[0], "r");
  // Reads the first integer the script prints, waiting until it arrives. A missing number or a
  // non-positive port both count as failure.
  if (!stream || std::fscanf(stream, "%d", &port_) != 1 || port_ <= 0) {
    if (stream) std::fclose(stream);
    throw std::runtime_error("the test server did not report its port");
  }
  std::fclose(stream);
}

HttpsServer::~HttpsServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // waitpid reaps the child before the members are destroyed, so the server process is gone by the
  // time the temporary folder goes.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string HttpsServer::url(std::string_view path) const {
  // The host is localhost rather than an address, and the test certificate's subjectAltName covers
  // that name.
  return "https://localhost:" + std::to_string(port_) + std::string(path);
}

void HttpsServer::set_routes(const nlohmann::json& routes) {
  // Written then renamed, so the server never reads a half-written map.
  const auto temp = dir_.path() / "routes.json.tmp";
  write_file(temp, bytes_of(routes.dump()));
  std::filesystem::rename(temp, dir_.path() / "routes.json");
}

void HttpsServer::put_file(const std::string& name, std::span<const std::uint8_t> bytes) {
  write_file(dir_.path() / name, bytes);
}

std::vector<nlohmann::json> HttpsServer::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_text(dir_.path() / "requests.log"));
  // The log holds one JSON object per line, and empty lines are skipped.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::string TestKey::pubkey_base64() const {
  const auto file = format_public_key_file(pair.public_key);
  return encode_base64(bytes_of(file));
}

std::string TestKey::sign_base64(std::span<const std::uint8_t> message, bool prehashed,
                                 const std::string& trusted_comment) const {
  // Errors are thrown rather than returned, so a signing failure stops the test instead of
  // producing a signature that is only rejected later.
  auto signature = sign(pair.secret_key, message, trusted_comment, prehashed);
  if (!signature) throw std::runtime_error(signature.error());
  auto text = format_signature_file(*signature);
  if (!text) throw std::runtime_error(text.error());
  return encode_base64(bytes_of(*text));
}

}  // namespace corvel::updater::testing
