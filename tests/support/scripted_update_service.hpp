// An update service whose answers a test sets in advance, counting what the program asked of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::testing {

platform::UpdateDescriptor descriptor(const std::string& version);

struct UpdateScript {
  std::optional<std::string> create_error;  // create_checker fails with this text
  platform::Result<std::optional<platform::UpdateDescriptor>> check = std::nullopt;
  platform::Result<std::vector<std::uint8_t>> download = std::vector<std::uint8_t>{1, 2, 3};
  std::function<void()> during_download;  // runs inside download(), before it answers
  platform::Status install = {};
};

class ScriptedUpdateService : public platform::UpdateService {
 public:
  explicit ScriptedUpdateService(UpdateScript& script) : script_(script) {}
  platform::Result<std::unique_ptr<platform::UpdateChecker>> create_checker() override;
  platform::Status install(const platform::UpdateDescriptor& update,
                           std::vector<std::uint8_t> package) override;

  std::atomic<int> checkers{0};
  std::atomic<int> checks{0};
  std::atomic<int> downloads{0};
  std::vector<std::string> installed;  // versions handed to install

 private:
  UpdateScript& script_;
};

}  // namespace corvel::testing
