#pragma once
// A bound on the calls of one kind that wait on a service at once, like the
// pending voice requests: a service that never answers holds at most `cap`
// of the program's threads, and the next call is refused at once.
#include <cstddef>
#include <mutex>
#include <optional>

namespace voice {

class PendingCap {
 public:
  explicit PendingCap(std::size_t cap) : cap_(cap) {}
  PendingCap(const PendingCap&) = delete;
  PendingCap& operator=(const PendingCap&) = delete;

  // One admitted call's place, given back when it goes.
  class Place {
   public:
    Place(Place&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
      if (owner_) owner_->give_back();
    }

   private:
    friend class PendingCap;
    explicit Place(PendingCap* owner) : owner_(owner) {}
    PendingCap* owner_;
  };

  // A place, or none when `cap` calls already hold one.
  std::optional<Place> admit() {
    std::lock_guard lock(m_);
    if (held_ >= cap_) return std::nullopt;
    ++held_;
    return Place(this);
  }
  std::size_t pending() const {
    std::lock_guard lock(m_);
    return held_;
  }

 private:
  void give_back() {
    std::lock_guard lock(m_);
    --held_;
  }
  mutable std::mutex m_;
  std::size_t held_ = 0;
  const std::size_t cap_;
};

}  // namespace voice
