// The application handle: what every handler reaches the shell, the configuration and the
// shared update state through. One per process; handlers hold a reference to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/app/config.hpp"
#include "platform/ports.hpp"

namespace corvel::updates {
class Updates;
}

namespace corvel::app {

class App {
 public:
  App(platform::Shell& shell, Config config, std::vector<std::string> args);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Shell& shell() { return shell_; }
  const Config& config() const { return config_; }
  const std::vector<std::string>& args() const { return args_; }

  // The shared update state, registered once by the setup step.
  void manage(std::unique_ptr<updates::Updates> updates);
  updates::Updates& updates();

 private:
  platform::Shell& shell_;
  Config config_;
  std::vector<std::string> args_;
  std::unique_ptr<updates::Updates> updates_;
};

}  // namespace corvel::app
