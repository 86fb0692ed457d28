// The object lock: one atomic word holds both "held" and "by which process", so that a
// fork cannot fall between taking the lock and marking it.
#include "bindings/python/call_lock.h"

#include <pthread.h>

namespace pyyorozu {

namespace {

// The forks between the import and this process: each child adds one to what it
// inherited, so no descendant has its parent's number.
std::atomic<unsigned> g_generation{0};

void InChild() { g_generation.fetch_add(1, std::memory_order_relaxed); }

unsigned Mine() { return g_generation.load(std::memory_order_relaxed) + 1; }

}  // namespace

bool CallLock::Enter() {
  const unsigned mine = Mine();
  for (;;) {
    unsigned held = 0;
    if (holder_.compare_exchange_weak(held, mine, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
    if (held == 0) continue;       // a spurious failure
    if (held != mine) return false;  // held by a thread that stayed in a parent process
    holder_.wait(held, std::memory_order_relaxed);
  }
}

CallLock::Try CallLock::TryEnter() {
  const unsigned mine = Mine();
  for (;;) {
    unsigned held = 0;
    if (holder_.compare_exchange_weak(held, mine, std::memory_order_acquire, std::memory_order_relaxed))
      return kEntered;
    if (held != 0) return held == mine ? kBusy : kLost;
  }
}

void CallLock::Leave() {
  holder_.store(0, std::memory_order_release);
  holder_.notify_one();
}

bool CallLock::Lost() const {
  unsigned held = holder_.load(std::memory_order_relaxed);
  return held != 0 && held != Mine();
}

void CountForks() {
  static const int registered = pthread_atfork(nullptr, nullptr, InChild);
  (void)registered;
}

}  // namespace pyyorozu
