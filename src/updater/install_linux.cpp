#include "updater/install_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvel::updater {
namespace {

using platform::fail;
using platform::Result;
using platform::Status;

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("cannot write the new executable"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes and flushes the temporary file; the caller removes it on failure.
Status fill(int fd, std::span<const std::uint8_t> executable) {
  if (auto s = write_all(fd, executable); !s) return s;
  if (::fchmod(fd, 0755) != 0) return fail(os_error("cannot make the new executable runnable"));
  if (::fsync(fd) != 0) return fail(os_error("cannot flush the new executable"));
  return {};
}

// Makes the rename durable; a failure here does not undo the swap, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running executable: " + error.message());
  // After an update has renamed a new executable over the running one, the link names the old
  // file with this suffix, while the path itself now holds the new program.
  constexpr std::string_view kDeleted = " (deleted)";
  const std::string& text = path.native();
  if (text.ends_with(kDeleted)) {
    std::filesystem::path current = text.substr(0, text.size() - kDeleted.size());
    if (std::filesystem::exists(current, error)) return current;
    return fail("the running executable was removed: " + current.string());
  }
  return path;
}

Status replace_executable(std::span<const std::uint8_t> executable,
                          const std::filesystem::path& target) {
  static constexpr std::uint8_t kElf[] = {0x7f, 'E', 'L', 'F'};
  if (executable.size() < sizeof kElf || std::memcmp(executable.data(), kElf, sizeof kElf) != 0)
    return fail("the update package is not a Linux executable");
  const auto folder = target.parent_path();
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error("cannot write beside " + target.string()));
  Status status = fill(fd, executable);
  if (::close(fd) != 0 && status) status = fail(os_error("cannot write the new executable"));
  if (status && ::rename(temp.c_str(), target.c_str()) != 0)
    status = fail(os_error("cannot replace " + target.string()));
  if (!status) {
    ::unlink(temp.c_str());
    return status;
  }
  sync_folder(folder);
  return {};
}

}  // namespace corvel::updater
