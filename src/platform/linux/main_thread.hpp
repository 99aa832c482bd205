// The main thread's work queue: posting work to the GTK main loop from any thread, and running
// work there while the calling thread waits for its result.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

class MainThread {
 public:
  // Must be made on the thread that runs the default main context.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == main_id_; }

  // Queues work for the main loop, also when called on the main thread (it never runs inline).
  // Work posted after close() is dropped.
  void post(std::function<void()> work);

  // Runs work on the main thread and returns its result: inline on the main thread, otherwise
  // queued while the caller waits. Fails without running the work once the loop has closed.
  Status call(std::function<Status()> work);

  // The loop is ending: queued work is dropped and every waiting caller gets a failure.
  void close();

  // Shared with every queued job, so a job that outlives this object still finds it.
  struct State;

 private:
  std::thread::id main_id_;
  std::shared_ptr<State> state_;
};

}  // namespace corvel::platform::linux_shell
