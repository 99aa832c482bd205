/*
 * Reads the built-in configuration, registers the services and the invoke, setup and window-event
 * hooks on the builder, builds the shell, then creates the App and the invoke handler before
 * running. The hooks capture the local app pointer and invoke handler by reference and only see
 * them filled once the shell is built. So both must be assigned before builder.run(), and they
 * stay alive until it returns because they are locals of run.
 */
#include "lib/app/run.hpp"

#include <iostream>
#include <memory>

#include "lib/app/main_window.hpp"
#include "lib/app/setup.hpp"
#include "lib/commands/invoke.hpp"

namespace corvel::app {
namespace {

int fail_to_start(const std::string& reason) {
  std::cerr << "error while starting Corvel: " << reason << '\n';
  return 1;
}

void register_services(platform::ShellBuilder& builder, const Config& config,
                       const std::unique_ptr<App>& app) {
  // The second launch only ever reaches a running, set-up program.
  builder.add_single_instance([&app] {
    if (app) show_main_window(*app);
  });
  // Launch at login passes "--hidden", which is_hidden_start detects so that the main window
  // starts hidden.
  builder.add_login_items({"--hidden"});
  builder.add_notifications();
  builder.add_url_opener();
  builder.add_process_control();
  builder.add_updater(config.updater);
  platform::WindowStateSettings window_state;  // size, position, maximized, ...; never visibility
  window_state.file_name = ".window-state.json";
  builder.add_window_state(window_state);
}

}  // namespace

int run(platform::ShellBuilder& builder, std::vector<std::string> args) {
  auto config = builtin_config();
  if (!config) return fail_to_start(config.error());

  std::unique_ptr<App> app;
  platform::InvokeHandler invoke;
  register_services(builder, *config, app);
  builder.on_invoke([&invoke](platform::InvokeRequest request, platform::InvokeReply reply) {
    invoke(std::move(request), std::move(reply));
  });
  builder.on_setup([&app](platform::Shell&) { return setup(*app); });
  builder.on_window_event(close_rule);

  auto shell = builder.build();
  if (!shell) return fail_to_start(shell.error());
  app = std::make_unique<App>(**shell, std::move(*config), std::move(args));
  invoke = commands::make_invoke_handler(*app);
  return builder.run();
}

}  // namespace corvel::app
