/*
 * Implements the scripted update service. create_checker counts each call and either fails with
 * the script's create_error text or returns a checker that shares the same script and service.
 * Each checker counts its check and download calls on the service and reads its answers from the
 * script at call time, so a test can change them between calls. install records the version and
 * returns the script's install status.
 */
#include "support/scripted_update_service.hpp"

#include <utility>

namespace corvel::testing {
namespace {

class ScriptedChecker : public platform::UpdateChecker {
 public:
  ScriptedChecker(UpdateScript& script, ScriptedUpdateService& service)
      : script_(script), service_(service) {}

  platform::Result<std::optional<platform::UpdateDescriptor>> check() override {
    ++service_.checks;
    return script_.check;
  }

  platform::Result<std::vector<std::uint8_t>> download(const platform::UpdateDescriptor&) override {
    ++service_.downloads;
    auto answer = script_.download;  // copied first: during_download may change the script
    // std::exchange clears the hook before calling it, so it runs at most once however many
    // downloads follow, and a hook that installs a new during_download keeps it for the next
    // download.
    if (script_.during_download) std::exchange(script_.during_download, nullptr)();
    return answer;
  }

 private:
  UpdateScript& script_;
  ScriptedUpdateService& service_;
};

}  // namespace

platform::UpdateDescriptor descriptor(const std::string& version) {
  platform::UpdateDescriptor update;
  update.version = version;
  update.url = "https://corvel.example/downloads/corvel-" + version;
  update.signature = "signature of " + version;
  return update;
}

platform::Result<std::unique_ptr<platform::UpdateChecker>> ScriptedUpdateService::create_checker() {
  ++checkers;
  if (script_.create_error) return platform::fail(*script_.create_error);
  return std::make_unique<ScriptedChecker>(script_, *this);
}

platform::Status ScriptedUpdateService::install(const platform::UpdateDescriptor& update,
                                                std::vector<std::uint8_t>) {
  installed.push_back(update.version);
  return script_.install;
}

}  // namespace corvel::testing
