#include "lib/updates/updates.hpp"

#include <nlohmann/json.hpp>

#include "base/semver.hpp"
#include "lib/app/app.hpp"

namespace corvel::updates {

Updates::Updates(platform::MenuItemPtr install_item) : install_item_(std::move(install_item)) {}

std::optional<std::string> Updates::pending_version() const {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return pending_->update.version;
}

void Updates::store(PendingUpdate update) {
  std::optional<PendingUpdate> previous(std::move(update));
  {
    std::lock_guard lock(mutex_);
    pending_.swap(previous);
  }
  // The replaced package is freed here, outside the lock.
}

std::optional<PendingUpdate> Updates::take() {
  std::optional<PendingUpdate> taken;
  std::lock_guard lock(mutex_);
  taken.swap(pending_);
  return taken;
}

std::string current_version_text(const app::App& app) {
  const auto version = base::parse_semver(app.config().version);
  return version ? base::format_semver(*version) : app.config().version;
}

std::string read_status(app::App& app) {
  const auto ready = app.updates().pending_version();
  nlohmann::ordered_json record;
  record["current"] = current_version_text(app);
  record["ready"] = ready ? nlohmann::ordered_json(*ready) : nlohmann::ordered_json(nullptr);
  return record.dump();
}

}  // namespace corvel::updates
