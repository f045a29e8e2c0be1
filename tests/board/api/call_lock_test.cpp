// The entry points' lock: one thread's calls take the fast path, calls nest,
// and any other thread's call closes the path and waits out the owner's.
#include "api/call_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace softboard {
namespace {

// Whether this system has the barrier the fast path needs (qemu's user mode,
// for one, has not): without it every call takes the mutex.
bool BarrierOffered() {
#if defined(__linux__) && defined(SYS_membarrier)
  const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  return commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0;
#else
  return false;
#endif
}

TEST(CallLock, OneThreadsCallsTakeTheFastPathAndNest) {
  CallLock lock;
  lock.lock();  // the first call owns the path
  lock.lock();
  lock.unlock();
  lock.unlock();
  EXPECT_EQ(lock.FastPathOpen(), BarrierOffered());
  for (int depth = 1; depth <= 3; depth++) {
    for (int i = 0; i < depth; i++) lock.lock();
    for (int i = 0; i < depth; i++) lock.unlock();
  }
  EXPECT_EQ(lock.FastPathOpen(), BarrierOffered());
  // Another thread's call, once the owner's are over, closes the path.
  std::thread([&] {
    lock.lock();
    lock.unlock();
  }).join();
  EXPECT_FALSE(lock.FastPathOpen());
  lock.lock();
  lock.lock();
  lock.unlock();
  lock.unlock();
}

// The owner and three other threads, all at once: no two ever inside, and
// every increment of a plain counter kept.
TEST(CallLock, ThreadsAndTheOwnerTakeTurns) {
  CallLock lock;
  lock.lock();
  lock.unlock();
  constexpr int kCalls = 20000, kThreads = 4;
  long counter = 0;
  std::atomic<int> inside{0}, most{0};
  const auto calls = [&] {
    for (int i = 0; i < kCalls; i++) {
      lock.lock();
      const int now = inside.fetch_add(1, std::memory_order_relaxed) + 1;
      if (now > most.load(std::memory_order_relaxed)) most.store(now, std::memory_order_relaxed);
      if (i % 7 == 0) {  // a call from inside a call
        lock.lock();
        counter++;
        lock.unlock();
      } else {
        counter++;
      }
      inside.fetch_sub(1, std::memory_order_relaxed);
      lock.unlock();
    }
  };
  std::vector<std::thread> others;
  for (int t = 1; t < kThreads; t++) others.emplace_back(calls);
  calls();  // the owner's, the fast path closing under it
  for (std::thread& t : others) t.join();
  EXPECT_EQ(counter, long(kCalls) * kThreads);
  EXPECT_EQ(most.load(), 1);
  EXPECT_FALSE(lock.FastPathOpen());
}

// A thread that calls while the owner is inside a call waits for the call to
// end, the owner's calls from inside it going on meanwhile, and then sees
// all it wrote.
TEST(CallLock, AnotherThreadWaitsOutTheOwnersCall) {
  CallLock lock;
  lock.lock();
  lock.unlock();
  lock.lock();  // the owner's call, on the fast path where there is one
  bool written = false;
  std::atomic<bool> other_inside{false};
  std::thread other([&] {
    lock.lock();
    other_inside = true;
    EXPECT_TRUE(written);
    lock.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  lock.lock();  // from inside the call, while the other thread closes the path
  lock.unlock();
  EXPECT_FALSE(other_inside);
  written = true;
  lock.unlock();
  other.join();
  EXPECT_TRUE(other_inside);
  EXPECT_FALSE(lock.FastPathOpen());
}

}  // namespace
}  // namespace softboard
