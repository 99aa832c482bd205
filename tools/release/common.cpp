/*
 * Holds the helpers the release commands share: option lookup on the parsed Args, whole-file
 * reading, creating files with a given mode, and reading the password. read_password takes the
 * environment variable first and otherwise calls read_line, which turns terminal echo off only
 * while the line is read.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "commands.hpp"

namespace corvel::release {
namespace {

std::string read_line(bool echo_off, const char* prompt) {
  termios saved{};
  // The prompt and echo handling apply only when standard input is a terminal whose settings could
  // be read; piped input is read without a prompt.
  const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    std::cerr << prompt << std::flush;
    if (echo_off) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (tty) {
    // The saved settings are restored before the throw below, so a failed read never leaves the
    // terminal without echo; the newline stands in for the Enter the user typed but did not see.
    if (echo_off) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!got) throw std::runtime_error("no password on standard input");
  // A trailing carriage return from CRLF input is dropped.
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> Args::get(const std::string& name) const {
  auto range = options.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  // A single-valued option given twice is a usage error rather than silently taking one of the
  // values.
  if (std::next(range.first) != range.second) throw UsageError(name + " given more than once");
  return range.first->second;
}

std::vector<std::string> Args::all(const std::string& name) const {
  std::vector<std::string> out;
  for (auto [it, end] = options.equal_range(name); it != end; ++it) out.push_back(it->second);
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  // Read in one piece into a buffer of the file's size: packages run to hundreds of MB.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Opening at the end makes tellg the file size, so a 300 MB package is read into a single 300 MB
  // allocation.
  std::string content(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(content.data(), static_cast<std::streamsize>(content.size())))
    throw std::runtime_error("cannot read " + path.string());
  return content;
}

void write_file(const std::filesystem::path& path, const std::string& content, unsigned mode,
                bool replace) {
  // Without replace, O_EXCL makes open fail with EEXIST on an existing file, which the message
  // below points to --force.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0)
    throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno) +
                             (errno == EEXIST ? " (--force replaces it)" : ""));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string());
}

std::string read_password(bool confirm) {
  if (const char* env = std::getenv("CORVEL_RELEASE_PASSWORD")) return env;
  std::string password = read_line(true, "Password: ");
  if (confirm && ::isatty(STDIN_FILENO) && read_line(true, "Password (again): ") != password)
    throw std::runtime_error("the passwords differ");
  return password;
}

}  // namespace corvel::release
