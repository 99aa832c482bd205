/*
 * Hands work to the GLib default main context from any thread. post wraps each function and the
 * shared State in a heap Job; an idle source runs the Job once, and its destroy callback deletes
 * it. call posts a wrapper that stores the Status and wakes the waiter. The closed flag in State,
 * read under its mutex, makes later posts and already queued jobs do nothing, and it releases
 * every caller blocked in call.
 */
#include "platform/linux/main_thread.hpp"

#include <glib.h>

#include <optional>

namespace corvel::platform::linux_shell {

// Shared with every queued job, so a job that outlives the MainThread object still finds it.
struct MainThread::State {
  std::mutex mutex;
  std::condition_variable done;
  bool closed = false;
};

namespace {

struct Job {
  std::shared_ptr<MainThread::State> state;
  std::function<void()> work;
};

}  // namespace

MainThread::MainThread()
    : main_id_(std::this_thread::get_id()), state_(std::make_shared<State>()) {}

MainThread::~MainThread() {
  close();
}

void MainThread::post(std::function<void()> work) {
  {
    std::scoped_lock lock(state_->mutex);
    if (state_->closed) return;
  }
  auto* job = new Job{state_, std::move(work)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        bool closed;
        {
          std::scoped_lock lock(job->state->mutex);
          closed = job->state->closed;
        }
        if (!closed) job->work();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
}

Status MainThread::call(std::function<Status()> work) {
  if (is_current()) return work();

  struct Outcome {
    std::optional<Status> result;
  };
  auto outcome = std::make_shared<Outcome>();
  auto state = state_;
  post([state, outcome, work = std::move(work)] {
    Status result = work();
    std::scoped_lock lock(state->mutex);
    outcome->result = std::move(result);
    state->done.notify_all();
  });

  std::unique_lock lock(state->mutex);
  // Waking on closed as well is needed: after close the queued wrapper skips its work, so a wait
  // on the result alone would block forever.
  state->done.wait(lock, [&] { return outcome->result.has_value() || state->closed; });
  if (outcome->result) return std::move(*outcome->result);
  return fail("the program is shutting down");
}

void MainThread::close() {
  std::scoped_lock lock(state_->mutex);
  state_->closed = true;
  state_->done.notify_all();
}

}  // namespace corvel::platform::linux_shell
