// The update manager's shared state: the tray item "install" and the slot holding at most one
// downloaded, verified update. The only state shared between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::app {
class App;
}

namespace corvel::updates {

struct PendingUpdate {
  platform::UpdateDescriptor update;
  std::vector<std::uint8_t> bytes;  // the verified package, in memory only
};

class Updates {
 public:
  explicit Updates(platform::MenuItemPtr install_item);

  platform::MenuItem& install_item() { return *install_item_; }

  // Each takes the lock only to copy, swap or move.
  std::optional<std::string> pending_version() const;
  void store(PendingUpdate update);  // replaces any earlier pending update
  std::optional<PendingUpdate> take();

 private:
  platform::MenuItemPtr install_item_;
  mutable std::mutex mutex_;
  std::optional<PendingUpdate> pending_;
};

// The running version as semantic-version text.
std::string current_version_text(const app::App& app);

// The update status record as JSON text: {"current":"1.3.3","ready":null}.
std::string read_status(app::App& app);

}  // namespace corvel::updates
