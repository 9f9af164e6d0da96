#pragma once
// Shared states of the application, registered once at start-up and looked up by type.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

namespace velmar {

class StateRegistry {
 public:
  // Registers a state; registering one type twice is a broken invariant and ends the process.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) {
      std::fprintf(stderr, "state of type %s registered twice\n", typeid(T).name());
      std::abort();
    }
  }

  // The state of type T, or null when it is not registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The state of type T; a missing state is a broken invariant.
  template <class T>
  T& get() const {
    auto state = try_get<T>();
    if (!state) {
      std::fprintf(stderr, "state of type %s is not registered\n", typeid(T).name());
      std::abort();
    }
    return *state;  // states live until the process ends
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace velmar
