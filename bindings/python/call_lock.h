// The lock that serialises the calls on one object, safe across fork(). A child forked
// while another thread was inside a call inherits the lock held by a thread it does not
// have, and the object halfway through that call: Enter then refuses at once instead of
// waiting forever, and the object is never touched again in that process. Objects that
// were not in a call at the fork serve the child as before.
#pragma once

#include <atomic>

namespace pyyorozu {

class CallLock {
 public:
  // Waits for the calls of other threads of this process to end, then holds the lock.
  // False at once when the lock was held at a fork by a thread of the parent.
  bool Enter();
  // Holds the lock when it is free, without waiting: kBusy when a thread of this
  // process holds it, kLost as Enter's false.
  enum Try { kEntered, kBusy, kLost };
  Try TryEnter();
  void Leave();
  // The lock was held by a thread of a parent process: the object's state is unknown.
  bool Lost() const;

 private:
  // 0, or the fork generation of the process whose thread holds the lock, plus one.
  std::atomic<unsigned> holder_{0};
};

// Counts the forks of the process from now on (pthread_atfork); called once at import.
void CountForks();

}  // namespace pyyorozu
