// Per-object state of the feature folders: an object keeps one slot for each feature
// that needs state between calls; the feature defines what the slot holds, so core
// knows none of those types. A slot's state is made at the first use and destroyed with
// the object.
#pragma once

#include <memory>

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// The base of every feature's state.
struct ObjectState {
  virtual ~ObjectState() = default;
};

// The slots, one for each feature that keeps state.
enum class StateSlot { kForm, kCount };

class ObjectStates {
 public:
  // The state of slot, made by T's default constructor at the first call (a slot holds
  // one type only: the feature that owns it names it).
  template <class T>
  T& Get(StateSlot slot) {
    std::unique_ptr<ObjectState>& p = slots_[static_cast<int>(slot)];
    if (!p) p = std::make_unique<T>();
    return static_cast<T&>(*p);
  }

 private:
  std::unique_ptr<ObjectState> slots_[static_cast<int>(StateSlot::kCount)];
};

#pragma GCC visibility pop
