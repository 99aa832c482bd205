#include "platform/linux/shell_builder.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "corvel/build_settings.hpp"
#include "lib/resources.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/dbus_notifier.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "platform/linux/url_opener.hpp"
#include "platform/linux/web_context.hpp"
#include "updater/install_linux.hpp"
#include "updater/update_service.hpp"

namespace corvel::platform::linux_shell {
namespace {

constexpr char kProductName[] = "Corvel";

gboolean on_terminate(gpointer application) {
  // A session ending or a kill is an orderly exit too: the window state is written.
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

}  // namespace

LinuxShellBuilder::LinuxShellBuilder(int argc, char** argv) : argc_(argc), argv_(argv) {}

LinuxShellBuilder::~LinuxShellBuilder() {
  shell_.reset();  // windows and tray go before the application that holds them
  lock_.reset();
  if (application_ != nullptr) g_object_unref(application_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

void LinuxShellBuilder::add_single_instance(std::function<void()> on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
}
void LinuxShellBuilder::add_login_items(std::vector<std::string> args) {
  login_args_ = std::move(args);
}
void LinuxShellBuilder::add_notifications() {
  notifications_ = true;
}
void LinuxShellBuilder::add_url_opener() {
  url_opener_ = true;
}
void LinuxShellBuilder::add_process_control() {}  // exit and restart are the shell's own
void LinuxShellBuilder::add_updater(const UpdaterSettings& settings) {
  updater_ = settings;
}
void LinuxShellBuilder::add_window_state(const WindowStateSettings& settings) {
  window_state_ = settings;
}

void LinuxShellBuilder::on_invoke(InvokeHandler handler) {
  *invoke_ = std::move(handler);
}
void LinuxShellBuilder::on_setup(std::function<Status(Shell&)> setup) {
  setup_ = std::move(setup);
}
void LinuxShellBuilder::on_window_event(std::function<void(Window&, WindowEvent&)> handler) {
  on_window_event_ = std::move(handler);
}

Result<ShellServices> LinuxShellBuilder::make_services(GDBusConnection* bus) {
  ShellServices services;
  if (login_args_)
    services.login_items = create_xdg_autostart(build::kAppId, kProductName, *login_args_);
  if (notifications_) services.notifier = create_dbus_notifier(bus, kProductName, build::kAppId);
  if (url_opener_) services.url_opener = create_gio_url_opener();
  if (updater_) {
    services.update_service =
        updater::make_linux_update_service(*updater_, resources::as_text(resources::dev_cert_pem));
  }
  services.window_state = window_state_;
  return services;
}

Result<Shell*> LinuxShellBuilder::build() {
  if (application_ != nullptr) return fail("the shell is already built");
  application_ = gtk_application_new(build::kAppId, G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* raw = nullptr;
  // Owning the application id on the session bus is what makes this the first process.
  if (!g_application_register(G_APPLICATION(application_), nullptr, &raw)) {
    GErrorPtr error(raw);
    return fail(error_text(error.get(), "cannot register the application"));
  }
  remote_ = g_application_get_is_remote(G_APPLICATION(application_));
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
  // Kept beyond the run: the application forgets its connection when the loop ends.
  if (bus != nullptr) bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  if (!remote_ && bus == nullptr) {
    // No session bus: GApplication would let every launch be first.
    auto claim = InstanceClaim::claim(instance_folder(build::kAppId));
    if (!claim) return fail(claim.error());
    handed_over_ = claim->lock == nullptr;
    lock_ = std::move(claim->lock);
  }

  ShellParts parts;
  parts.application = application_;
  parts.bus = bus;
  parts.app_id = build::kAppId;
  parts.invoke = invoke_;
  parts.on_window_event = on_window_event_;
  if (!remote_ && !handed_over_) {
    // Nothing is set up in a process that only hands over.
    auto services = make_services(bus);
    if (!services) return fail(services.error());
    parts.services = std::move(*services);
    auto context = create_web_context(
        {build::kAppId, build::kSiteHost, resources::as_text(resources::dev_cert_pem)});
    if (!context) return fail(context.error());
    parts.web_context = *context;
  }
  shell_ = std::make_unique<LinuxShell>(std::move(parts));
  return shell_.get();
}

int LinuxShellBuilder::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                                       gpointer self) {
  return static_cast<LinuxShellBuilder*>(self)->command_line(command_line);
}

int LinuxShellBuilder::command_line(GApplicationCommandLine* command_line) {
  if (g_application_command_line_get_is_remote(command_line) || set_up_) {
    // A later launch: its arguments and folder are not used. Its exit status is this answer.
    if (on_second_launch_) on_second_launch_();
    return 0;
  }
  set_up_ = true;
  if (setup_) {
    if (auto done = setup_(*shell_); !done) {
      fatal_ = done.error();
      g_application_quit(G_APPLICATION(application_));
      return 1;
    }
  }
  return 0;
}

int LinuxShellBuilder::run() {
  if (!shell_) return 1;
  if (handed_over_) return 0;
  if (remote_) {
    // Sends this launch's command line to the first process and ends with its answer.
    return g_application_run(G_APPLICATION(application_), argc_, argv_);
  }
  return run_primary();
}

int LinuxShellBuilder::run_primary() {
  g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
  if (lock_)
    lock_->serve([this] {
      if (on_second_launch_) on_second_launch_();
    });
  const guint term = g_unix_signal_add(SIGTERM, on_terminate, application_);
  const guint interrupt = g_unix_signal_add(SIGINT, on_terminate, application_);
  // Hidden in the tray the program has no visible window; it runs until asked to stop.
  g_application_hold(G_APPLICATION(application_));
  const int status = g_application_run(G_APPLICATION(application_), argc_, argv_);
  g_application_release(G_APPLICATION(application_));
  g_source_remove(term);
  g_source_remove(interrupt);

  shell_->shut_down();
  if (fatal_) {
    std::cerr << "error while starting Corvel: " << *fatal_ << '\n';
    return status != 0 ? status : 1;
  }
  if (shell_->restart_requested()) return restart_now();
  return shell_->exit_status();
}

int LinuxShellBuilder::restart_now() {
  // Let go of the application id and the lock first, so the new process becomes the first.
  if (bus_ != nullptr) {
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  }
  lock_.reset();
  // The path, not /proc/self/exe: after an update that link still names the replaced file.
  const auto program = updater::running_executable();
  execv(program ? program->c_str() : "/proc/self/exe", argv_);
  std::cerr << "error while restarting Corvel: " << std::strerror(errno) << '\n';
  return 1;
}

}  // namespace corvel::platform::linux_shell
