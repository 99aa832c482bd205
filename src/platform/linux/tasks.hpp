// The task runtime: each task on its own std::jthread, stoppable, and joined before the shell
// goes away (tasks hold references into the application).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// Sleeps on a condition variable; a stop request ends the sleep at once.
class StopClock final : public Clock {
 public:
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;
};

class TaskRunner {
 public:
  TaskRunner() = default;
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts task on a new thread; after stop() nothing starts any more.
  void spawn(std::function<void(std::stop_token)> task);

  // Asks every task to stop; idle() is called repeatedly until all have ended (the main
  // thread keeps serving work that tasks wait for), then they are joined.
  void stop(const std::function<void()>& idle);

  bool running() const;

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void prune();  // joins finished tasks; mutex_ held

  mutable std::mutex mutex_;
  std::list<Task> tasks_;
  bool stopped_ = false;
};

}  // namespace corvel::platform::linux_shell
