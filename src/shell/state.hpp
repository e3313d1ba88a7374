#pragma once
// Managed states: one shared object per type, registered in a fixed order at
// start-up and looked up by type by every command that needs it.
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace shell {

class StateRegistry {
 public:
  // Registers `value` as the state of type T. A second registration of the
  // same type is refused (false), so a state is never silently replaced.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    if (find(typeid(T))) return false;
    entries_.push_back({std::type_index(typeid(T)), std::move(value)});
    return true;
  }

  // The registered state of type T, or nullptr.
  template <class T>
  std::shared_ptr<T> try_get() const {
    const Entry* e = find(typeid(T));
    return e ? std::static_pointer_cast<T>(e->value) : nullptr;
  }

  // Registration order, for start-up checks and tests.
  std::vector<std::type_index> order() const {
    std::vector<std::type_index> out;
    for (const auto& e : entries_) out.push_back(e.type);
    return out;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  const Entry* find(const std::type_info& t) const {
    for (const auto& e : entries_)
      if (e.type == std::type_index(t)) return &e;
    return nullptr;
  }
  std::vector<Entry> entries_;
};

}  // namespace shell
