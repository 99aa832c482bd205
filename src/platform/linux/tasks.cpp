/*
 * Runs each spawned task on its own std::jthread, paired with a shared done flag that the thread
 * sets after the task returns. spawn drops finished entries under the mutex. stop marks the runner
 * stopped, asks every thread to stop, and calls idle until every flag is set. It then swaps the
 * list out and destroys it, joining the threads without holding the lock.
 */
#include "platform/linux/tasks.hpp"

namespace corvel::platform::linux_shell {

bool StopClock::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing but a stop request notifies: the predicate only looks at the token.
  wake.wait_for(lock, stop, duration, [] { return false; });
  // True only when the whole duration passed without a stop request.
  return !stop.stop_requested();
}

TaskRunner::~TaskRunner() {
  stop([] { std::this_thread::yield(); });
}

void TaskRunner::spawn(std::function<void(std::stop_token)> task) {
  std::scoped_lock lock(mutex_);
  if (stopped_) return;
  prune();
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::jthread([task = std::move(task), done](std::stop_token stop) {
                      task(stop);
                      done->store(true);
                    }),
                    done});
}

void TaskRunner::prune() {
  tasks_.remove_if([](const Task& task) { return task.done->load(); });
}

bool TaskRunner::running() const {
  std::scoped_lock lock(mutex_);
  for (const auto& task : tasks_)
    if (!task.done->load()) return true;
  return false;
}

void TaskRunner::stop(const std::function<void()>& idle) {
  {
    std::scoped_lock lock(mutex_);
    stopped_ = true;
    for (auto& task : tasks_) task.thread.request_stop();
  }
  while (running()) idle();
  std::list<Task> finished;
  {
    std::scoped_lock lock(mutex_);
    finished.swap(tasks_);
  }
  finished.clear();  // joins
}

}  // namespace corvel::platform::linux_shell
