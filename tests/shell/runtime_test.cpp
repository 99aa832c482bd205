// Threads and processes: the task runtime, the main thread's queue, the fallback instance lock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/linux/instance_lock.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/tasks.hpp"
#include "support/temp_folder.hpp"

namespace corvel::platform::linux_shell {
namespace {

// Runs the default GLib context one step at a time, without blocking, until done() holds. This
// lets work queued for the main thread run on the test thread.
void iterate_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, FALSE);
}

TEST(StopClock, ASleepEndsByTimeOrByStop) {
  StopClock clock;
  // A default stop_token can never be stopped, so the 1 ms sleep runs to its end and returns true.
  EXPECT_TRUE(clock.sleep_for(std::chrono::milliseconds(1), std::stop_token{}));

  std::stop_source stop;
  auto sleeper = std::async(
      std::launch::async, [&] { return clock.sleep_for(std::chrono::hours(6), stop.get_token()); });
  // The stop may come before or after the sleep begins, and false is expected either way.
  stop.request_stop();
  EXPECT_FALSE(sleeper.get());  // a six-hour wait that did not end here would hang the test
}

TEST(TaskRunner, StopEndsEveryTaskAndStartsNoMore) {
  TaskRunner tasks;
  StopClock clock;
  std::atomic<int> ended = 0;
  for (int i = 0; i < 3; ++i) {
    // Each task keeps sleeping for as long as sleep_for returns true, so only the stop request can
    // end it.
    tasks.spawn([&](std::stop_token stop) {
      while (clock.sleep_for(std::chrono::hours(1), stop)) {
      }
      ++ended;
    });
  }
  int idles = 0;
  // stop calls this callback repeatedly while it waits for the tasks. The count is not checked.
  tasks.stop([&] {
    ++idles;
    std::this_thread::yield();
  });
  EXPECT_EQ(ended, 3);
  EXPECT_FALSE(tasks.running());

  std::atomic<bool> ran = false;
  // A spawn after stop must never run the task.
  tasks.spawn([&](std::stop_token) { ran = true; });
  tasks.stop([] {});
  EXPECT_FALSE(ran);
}

TEST(TaskRunner, ATaskWaitingForTheMainThreadIsServedWhileStopping) {
  MainThread main;
  TaskRunner tasks;
  std::atomic<bool> answered = false;
  // The task waits until stop has begun and only then asks the main thread for work.
  tasks.spawn([&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
    answered = main.call([] { return Status{}; }).has_value();
  });
  // The callback runs the main context, so the pending call is served. Without it, stop would wait
  // forever on a task that is blocked in call.
  tasks.stop([] { g_main_context_iteration(nullptr, FALSE); });
  EXPECT_TRUE(answered);
}

TEST(MainThread, WorkFromOtherThreadsRunsOnTheMainThread) {
  MainThread main;
  std::atomic<bool> on_main = false;
  // Posting from another thread only queues the work, and it runs when the test thread iterates
  // the context.
  std::thread worker([&] { main.post([&] { on_main = main.is_current(); }); });
  worker.join();
  iterate_until([&] { return on_main.load(); });

  auto result = std::async(std::launch::async, [&] {
    return main.call([&]() -> Status {
      // The failure must come from the work itself, which shows that call returned the work's own
      // Status unchanged.
      if (!main.is_current()) return fail("not on the main thread");
      return fail("the work's own failure");
    });
  });
  iterate_until(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  auto status = result.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "the work's own failure");
}

TEST(MainThread, AfterCloseWaitersFailAndQueuedWorkIsDropped) {
  MainThread main;
  std::atomic<bool> ran = false;
  main.post([&] { ran = true; });
  auto waiter = std::async(std::launch::async, [&] {
    return main.call([&] {
      ran = true;
      return Status{};
    });
  });
  // close comes before any iteration. The pending call fails, and the posted and called work is
  // dropped, so draining the context afterwards runs neither.
  main.close();
  EXPECT_FALSE(waiter.get());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

TEST(InstanceLock, ALaterLaunchHandsOverToTheFirst) {
  testing::TempFolder folder;
  auto first = InstanceClaim::claim(folder.path() / "app");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->lock);
  std::atomic<int> launches = 0;
  // serve registers what runs when a later launch hands over to this instance.
  first->lock->serve([&] { ++launches; });

  // The later launch blocks while it waits for the answer; the first answers on its loop.
  // (It answers whether it became the first: g++ 12 misreads a claim moved out of a future.)
  auto later = std::async(std::launch::async, [&]() -> Result<bool> {
    // Runs on another thread because a later claim blocks until the first instance answers on the
    // main loop that the test thread is iterating.
    auto claim = InstanceClaim::claim(folder.path() / "app");
    if (!claim) return fail(claim.error());
    return claim->lock != nullptr;
  });
  iterate_until(
      [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  auto became_first = later.get();
  ASSERT_TRUE(became_first) << became_first.error();
  EXPECT_FALSE(*became_first);
  // The hand-over is counted once the first instance's loop has processed it.
  iterate_until([&] { return launches.load() == 1; });

  // Once the first has gone, the next launch is the first again.
  first->lock.reset();
  auto next = InstanceClaim::claim(folder.path() / "app");
  ASSERT_TRUE(next);
  EXPECT_NE(next->lock, nullptr);
}

}  // namespace
}  // namespace corvel::platform::linux_shell
