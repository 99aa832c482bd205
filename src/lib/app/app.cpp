/*
 * Keeps the shell reference, configuration and arguments, and owns the update state that manage
 * stores.
 */
#include "lib/app/app.hpp"

#include "lib/updates/updates.hpp"

namespace corvel::app {

App::App(platform::Shell& shell, Config config, std::vector<std::string> args)
    : shell_(shell), config_(std::move(config)), args_(std::move(args)) {}

App::~App() = default;

void App::manage(std::unique_ptr<updates::Updates> updates) { updates_ = std::move(updates); }

// Dereferences without a check, so manage must have run first.
updates::Updates& App::updates() { return *updates_; }

}  // namespace corvel::app
