// The lock each entry point holds through its call. Calls from several
// threads take turns; a program that calls from one thread pays no atomic
// step for it, even where other threads run: a mutex costs two (one each
// way), which a mesh passed a triangle a call feels.
//
// The first thread to call owns a fast path: its call marks itself busy in
// a word only it writes, then checks that the path is still open. The first
// call from any other thread closes the path for good: it takes the mutex,
// closes, has every thread of the process pass a memory barrier (so either
// the owner sees the path closed, or the closer sees the owner busy), and
// waits out the owner's call in progress. From then on every call takes the
// mutex. Where the system offers no such barrier, calls always take it.
#pragma once

#include <atomic>
#include <mutex>

namespace softboard {

class CallLock {
 public:
  // Recursive: a callback of the program's may call the library again.
  void lock();
  void unlock();
  bool FastPathOpen() const { return mode_.load(std::memory_order_relaxed) == kFast; }

 private:
  enum Mode { kUnowned, kFast, kShared };
  void TakeMutex(unsigned long self);

  std::atomic<int> mode_{kUnowned};
  std::atomic<unsigned long> owner_{0};  // the fast path's thread, set once
  std::atomic<int> busy_{0};             // its calls under way; written by it alone
  std::recursive_mutex mutex_;
};

}  // namespace softboard
