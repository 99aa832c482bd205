/*
 * Makes one process the one that serves the user. claim takes an exclusive flock on instance.lock
 * in the runtime folder, and the holder later calls serve to listen on instance.socket. A process
 * that loses the lock connects to that socket, retrying for up to five seconds. It counts as
 * handed over only after it reads the one-byte answer. The lock lasts as long as its descriptor,
 * which InstanceLock closes in its destructor after stopping the service and removing the socket
 * file.
 */
#include "platform/linux/instance_lock.hpp"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/linux/glib_ptr.hpp"

namespace corvel::platform::linux_shell {
namespace {

namespace fs = std::filesystem;

// The first process may hold the lock a moment before it listens.
constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr auto kConnectRetry = std::chrono::milliseconds(50);
constexpr char kAnswer = '1';

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Connects to the first process and waits for its answer; false while it is not listening.
bool hand_over(const fs::path& socket_path) {
  // Any failure here just reports no answer, so claim keeps retrying until its patience runs out.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // claim has already refused paths that do not fit, so this copy is never cut short.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  bool answered = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    char byte = 0;
    // A connect can succeed before the answer comes, so only the expected byte counts as handed
    // over. A closed connection or any other byte means failure.
    answered = read(fd, &byte, 1) == 1 && byte == kAnswer;
  }
  close(fd);
  return answered;
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* on_second_launch = static_cast<std::function<void()>*>(self);
  // The arguments of the later launch are not used, so nothing is read from it.
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  const char answer = kAnswer;
  // The answer is written before the callback runs, so the waiting launch can end without waiting
  // on the callback's work.
  g_output_stream_write_all(out, &answer, 1, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  if (*on_second_launch) (*on_second_launch)();
  // Returning TRUE marks the connection as handled, so no later handler of the signal runs.
  return TRUE;
}

}  // namespace

fs::path instance_folder(const std::string& app_id) {
  return fs::path(g_get_user_runtime_dir()) / app_id;
}

InstanceLock::InstanceLock(int lock_fd, fs::path socket_path)
    : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {}

InstanceLock::~InstanceLock() {
  if (service_ != nullptr) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    ::unlink(socket_path_.c_str());
  }
  close(lock_fd_);  // releases the lock
}

void InstanceLock::serve(std::function<void()> on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  // A second serve only replaces the callback, because the running service already holds a pointer
  // to this same member.
  if (service_ != nullptr) return;
  ::unlink(socket_path_.c_str());  // left by a process that died; the lock proves it is gone
  GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
  service_ = g_socket_service_new();
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
    // On failure service_ stays set but is never started. The destructor still stops, closes and
    // releases it, and removes the socket path.
    GErrorPtr error(raw);  // later launches then cannot hand over, and say so
    g_object_unref(address);
    return;
  }
  g_object_unref(address);
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), &on_second_launch_);
  g_socket_service_start(service_);
}

Result<InstanceClaim> InstanceClaim::claim(const fs::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return fail(errno_text("cannot create the runtime folder"));
  const fs::path socket_path = folder / "instance.socket";
  // sun_path also needs room for the terminating zero, hence >=.
  if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    return fail("the runtime folder's path is too long for a socket");
  }
  const fs::path lock_path = folder / "instance.lock";
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text("cannot open the instance lock"));
  // LOCK_NB makes a held lock fail at once instead of blocking. The winner's fd stays open inside
  // the InstanceLock.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return InstanceClaim{std::unique_ptr<InstanceLock>(new InstanceLock(fd, socket_path))};
  }
  // This descriptor never held the lock, so closing it releases nothing.
  close(fd);
  const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    if (hand_over(socket_path)) return InstanceClaim{};
    std::this_thread::sleep_for(kConnectRetry);
  }
  return fail("Corvel is already running but does not answer");
}

}  // namespace corvel::platform::linux_shell
