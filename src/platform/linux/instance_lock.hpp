// One process per user when there is no session bus to own the application id on: a lock file
// and a Unix socket in the user's runtime folder. The first process holds the lock and listens;
// a later one connects, is answered, and ends.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

class InstanceLock {
 public:
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Serves later launches on the main loop: each one runs on_second_launch there.
  void serve(std::function<void()> on_second_launch);

 private:
  friend struct InstanceClaim;
  InstanceLock(int lock_fd, std::filesystem::path socket_path);
  int lock_fd_;
  std::filesystem::path socket_path_;
  GSocketService* service_ = nullptr;
  std::function<void()> on_second_launch_;
};

// Either this process is the first (it holds the lock), or it has handed over to the first.
struct InstanceClaim {
  std::unique_ptr<InstanceLock> lock;  // null: handed over, end with status 0

  // folder is created with mode 0700 when missing. Fails when the lock cannot be taken and the
  // running process cannot be reached either.
  static Result<InstanceClaim> claim(const std::filesystem::path& folder);
};

// $XDG_RUNTIME_DIR/<app id> (GLib falls back to the cache folder when the variable is unset).
std::filesystem::path instance_folder(const std::string& app_id);

}  // namespace corvel::platform::linux_shell
