#include "api/call_lock.h"

#include <chrono>
#include <thread>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace softboard {
namespace {

#if defined(__linux__) && defined(SYS_membarrier)
unsigned long ThisThread() {
  return static_cast<unsigned long>(pthread_self());
}
bool RegisterBarrier() {
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}
// Every running thread of the process passes a full memory barrier before
// this returns. A child of fork() is not registered until it registers
// again; the slow global barrier needs no registration.
void EveryThreadPassesABarrier() {
  const auto barrier = [](int command) { return syscall(SYS_membarrier, command, 0, 0) == 0; };
  if (barrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return;
  if (RegisterBarrier() && barrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return;
  barrier(MEMBARRIER_CMD_GLOBAL);
}
#else
unsigned long ThisThread() {
  return 1;
}
bool RegisterBarrier() {
  return false;
}
void EveryThreadPassesABarrier() {}
#endif

}  // namespace

void CallLock::lock() {
  const unsigned long self = ThisThread();
  if (owner_.load(std::memory_order_relaxed) == self) {
    const int busy = busy_.load(std::memory_order_relaxed);
    if (busy > 0) {  // called again from inside its own call
      busy_.store(busy + 1, std::memory_order_relaxed);
      return;
    }
    if (mode_.load(std::memory_order_relaxed) == kFast) {
      busy_.store(1, std::memory_order_relaxed);
      // Kept in order by the compiler alone: a closer's barrier orders them
      // for the processor.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (mode_.load(std::memory_order_relaxed) == kFast) return;
      busy_.store(0, std::memory_order_release);  // closed meanwhile
    }
  }
  TakeMutex(self);
}

void CallLock::TakeMutex(unsigned long self) {
  mutex_.lock();
  const int mode = mode_.load(std::memory_order_relaxed);
  if (mode == kUnowned) {
    // The first call: its thread owns the fast path, where there is one.
    if (RegisterBarrier()) {
      owner_.store(self, std::memory_order_relaxed);
      mode_.store(kFast, std::memory_order_relaxed);
    } else {
      mode_.store(kShared, std::memory_order_relaxed);
    }
  } else if (mode == kFast && owner_.load(std::memory_order_relaxed) != self) {
    // Another thread calls: the fast path closes, and the owner's call under
    // way (seen busy after the barrier, or it sees the path closed) ends
    // first. Its calls from inside that call go on; none takes the mutex.
    mode_.store(kShared, std::memory_order_relaxed);
    EveryThreadPassesABarrier();
    for (int spins = 0; busy_.load(std::memory_order_acquire) != 0; spins++) {
      if (spins < 64)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
}

void CallLock::unlock() {
  if (owner_.load(std::memory_order_relaxed) == ThisThread()) {
    const int busy = busy_.load(std::memory_order_relaxed);
    if (busy > 0) {
      busy_.store(busy - 1, std::memory_order_release);
      return;
    }
  }
  mutex_.unlock();
}

}  // namespace softboard
